#include "viewer/view_commands.hpp"

#include <exception>
#include <type_traits>
#include <variant>

namespace kesp {

completion view_commands::complete(std::string_view text, std::size_t cursor) const {
    return complete_command(text, cursor, context());
}

void view_commands::forget() {
    saved.clear();
    runner.forget();
}

static_assert(std::variant_size_v<command> == command_descriptions.size());

std::string_view command_name(const command& c) {
    // The variant's alternatives are in the order of the command table.
    return command_descriptions.at(c.index()).name;
}

namespace {

// Where the command's selection starts in what was typed (0 when it has none).
std::size_t selection_offset(const command& c, std::string_view text) {
    return std::visit(
        [text](const auto& cmd) -> std::size_t {
            if constexpr (requires { cmd.selection.text; }) {
                const std::size_t at = text.rfind(cmd.selection.text);
                return at == std::string_view::npos ? 0 : at;
            } else {
                return 0;
            }
        },
        c);
}

}  // namespace

command_result view_commands::run(std::string_view text, scene_state& scene, const scene_hooks& hooks) {
    command c;
    try {
        c = parse_command(text, context());
    } catch (const syntax_error& e) {
        return {e.what(), true, e.column()};
    }
    try {
        return {runner.run(c, scene, hooks), false, 0};
    } catch (const syntax_error& e) {
        // A saved selection's name unknown when it is evaluated: told in the
        // command's text and its columns, as a reading error is.
        const syntax_error in_command(text, e.expected(), selection_offset(c, text) + e.column());
        return {in_command.what(), true, in_command.column()};
    } catch (const std::exception& e) {
        return {std::string(command_name(c)) + ": " + e.what(), true, 0};
    }
}

}  // namespace kesp
