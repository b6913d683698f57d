/*
 * Keeps the commands that Up and Down walk through, with place as the entry shown and draft as the
 * text typed when the walk began, and turns a completion's candidates into the field's new text
 * and cursor.
 */
#include "viewer/command_line.hpp"

#include <algorithm>

namespace kesp {

void command_history::add(std::string_view text) {
    // Empty text, or text of only blanks and tabs, is not kept.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return;
    if (commands.empty() || commands.back() != text) commands.emplace_back(text);
    // Each add grows the list by at most one, so dropping one oldest entry keeps the size at
    // most_kept.
    if (commands.size() > most_kept) commands.erase(commands.begin());
    place = commands.size();
    draft.clear();
}

std::optional<std::string> command_history::older(std::string_view typed) {
    if (place == 0) return std::nullopt;
    // Only the first Up of a walk saves the typed text.
    if (place == commands.size()) draft = typed;
    return commands[--place];
}

std::optional<std::string> command_history::newer() {
    if (place >= commands.size()) return std::nullopt;
    ++place;
    return place == commands.size() ? draft : commands[place];
}

completed_text apply_completion(std::string_view text, std::size_t cursor, const completion& found) {
    cursor = std::min(cursor, text.size());
    completed_text out{std::string(text), cursor, {}};
    if (found.candidates.empty() || found.start > cursor) return out;
    std::string common = found.candidates.front();
    for (const std::string& c : found.candidates) {
        std::size_t same = 0;
        while (same < common.size() && same < c.size() && common[same] == c[same]) ++same;
        // For example, candidates "select" and "selection" leave "select".
        common.resize(same);
    }
    std::string insert = common;
    if (found.candidates.size() == 1) {
        // A blank after a whole word, unless one follows already.
        if (cursor >= text.size() || text[cursor] != ' ') insert += ' ';
    } else {
        out.shown = found.candidates;
    }
    const std::size_t typed = cursor - found.start;
    // What was typed may differ in case: the candidate's spelling wins, but
    // a shorter common beginning never takes typed letters away.
    if (insert.size() < typed) return out;
    out.text = std::string(text.substr(0, found.start)) + insert + std::string(text.substr(cursor));
    out.cursor = found.start + insert.size();
    return out;
}

}  // namespace kesp
