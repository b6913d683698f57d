/*
 * Builds the one-line what() message, putting the text and ": " in front only when the text holds
 * a character other than space or tab.
 */
#include "query/syntax_error.hpp"

namespace kesp {

syntax_error::syntax_error(std::string_view text, std::string_view expected, std::size_t column)
    : std::runtime_error((text.find_first_not_of(" \t") == std::string_view::npos ? std::string() : std::string(text) + ": ") +
                         std::string(expected) + " at column " + std::to_string(column)),
      text_(text),
      expected_(expected),
      column_(column) {}

}  // namespace kesp
