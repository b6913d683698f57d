#pragma once
// A line a user typed (a selection, a command) that cannot be read.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kesp {

// what() is one line: the text, what was expected and where, counting
// columns from 1: "resi 10-: a number expected at column 9" (the text is
// left out when it is blank).
class syntax_error : public std::runtime_error {
public:
    syntax_error(std::string_view text, std::string_view expected, std::size_t column);
    const std::string& text() const { return text_; }
    const std::string& expected() const { return expected_; }
    std::size_t column() const { return column_; }

private:
    std::string text_, expected_;
    std::size_t column_;
};

}  // namespace kesp
