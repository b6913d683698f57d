#include "viewer/view_commands.hpp"

#include <utility>

#include "molecule/read_report.hpp"

namespace kesp {

view_commands::view_commands(std::vector<std::string> parameter_names) : parameters(std::move(parameter_names)) {}

command_context view_commands::context() const {
    command_context c;
    c.parameter_names = parameters;
    for (const auto& entry : saved) c.selection_names.push_back(entry.first);
    return c;
}

completion view_commands::complete(std::string_view text, std::size_t cursor) const {
    return complete_command(text, cursor, context());
}

static_assert(std::variant_size_v<command> == command_descriptions.size());

std::string_view command_name(const command& c) {
    // The variant's alternatives are in the order of the command table.
    return command_descriptions.at(c.index()).name;
}

command_result view_commands::run(const command& c, std::string_view text, const molecule_session& session) {
    if (const auto* count = std::get_if<count_command>(&c)) {
        if (!session.is_open()) return {"no molecule is open", true, 0};
        const molecule model = molecule_of_model(session.content(), session.shown_model());
        const selection_atoms atoms(model);
        try {
            const std::size_t n = chosen_count(evaluate(count->selection, atoms, saved));
            return {with_thousands(n) + (n == 1 ? " atom" : " atoms"), false, 0};
        } catch (const syntax_error& e) {
            // Told in the command's text and its columns, as a reading error is.
            const std::size_t at = text.rfind(count->selection.text);
            const syntax_error in_command(text, e.expected(), (at == std::string_view::npos ? 0 : at) + e.column());
            return {in_command.what(), true, in_command.column()};
        }
    }
    return {std::string(command_name(c)) + ": not yet carried out in the viewer", true, 1};
}

}  // namespace kesp
