#pragma once
// What the command field does with keys, without the field: the history
// that Up and Down walk through, and what Tab makes of the completion's
// candidates. Plain C++, no Qt.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/command_syntax.hpp"

namespace kesp {

// The commands run, oldest first. Up goes back from the text being typed,
// which Down returns to; a command run twice in a row is kept once.
class command_history {
public:
    // A command was run: it joins the history, and the walk starts again
    // from the end.
    void add(std::string_view text);
    // Up: the command before the one shown; `typed` is the field's text,
    // kept when the walk starts. None at the oldest.
    std::optional<std::string> older(std::string_view typed);
    // Down: the command after it, or the text that was being typed. None
    // when not walking.
    std::optional<std::string> newer();
    const std::vector<std::string>& entries() const { return commands; }

    static constexpr std::size_t most_kept = 200;

private:
    std::vector<std::string> commands;
    std::size_t place = 0;  // commands.size(): not walking
    std::string draft;
};

// Tab in a field holding `text` with the cursor at `cursor`: the field's
// new text and cursor, and the candidates to show when more than one word
// could stand there. One candidate is written out whole with a blank after
// it; several, their common beginning.
struct completed_text {
    std::string text;
    std::size_t cursor = 0;
    std::vector<std::string> shown;  // empty when there was no choice to show
};
completed_text apply_completion(std::string_view text, std::size_t cursor, const completion& found);

}  // namespace kesp
