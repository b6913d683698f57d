#pragma once
// Commands typed into the viewer, run on the file shown: what the command
// field hands the view, and what comes back. Only counting is carried out
// here so far; every other command is read and answered "not yet". Plain
// C++, no Qt.

#include <cstddef>
#include <string>
#include <string_view>

#include "query/command_syntax.hpp"
#include "query/selection_eval.hpp"
#include "viewer/molecule_session.hpp"

namespace kesp {

// What a command gave: a line to show, or an error and the column (from 1)
// it points at in the command's text.
struct command_result {
    std::string text;
    bool failed = false;
    std::size_t column = 0;
};

class view_commands {
public:
    // What the reader and Tab completion are given: the parameters `set`
    // takes and the selections saved so far.
    explicit view_commands(std::vector<std::string> parameter_names = {});

    command_context context() const;
    completion complete(std::string_view text, std::size_t cursor) const;

    // Carries out a command read from `text` on the model shown (hidden
    // atoms count).
    command_result run(const command& c, std::string_view text, const molecule_session& session);

private:
    std::vector<std::string> parameters;
    named_selections saved;
};

// The name a command goes by, as typed: "count", "show".
std::string_view command_name(const command& c);

}  // namespace kesp
