#pragma once
// Commands typed into the viewer: what the command field hands the view,
// carried out by the same runner as kesp-render's --run, and what comes
// back, errors pointing at their column in what was typed. The selections
// saved by name live here as long as the file does. Plain C++, no Qt.

#include <cstddef>
#include <string>
#include <string_view>

#include "query/command_syntax.hpp"
#include "query/selection_eval.hpp"
#include "scene/command_runner.hpp"

namespace kesp {

// What a command gave: a line to show, or an error and the column (from 1)
// it points at in the command's text (0: the whole command).
struct command_result {
    std::string text;
    bool failed = false;
    std::size_t column = 0;
};

class view_commands {
public:
    // What the reader and Tab completion are given: the parameters `set`
    // takes and the selections saved so far.
    command_context context() const { return runner.context(saved); }
    completion complete(std::string_view text, std::size_t cursor) const;

    // Reads `text` and carries it out on `scene`, whose selections must be
    // selections().
    command_result run(std::string_view text, scene_state& scene, const scene_hooks& hooks);

    named_selections& selections() { return saved; }
    // Another file is open: its atoms are others.
    void forget();

private:
    command_runner runner;
    named_selections saved;
};

// The name a command goes by, as typed: "count", "show".
std::string_view command_name(const command& c);

}  // namespace kesp
