/*
 * Parses typed commands and scripts into command values, offers completions and prints help, all
 * driven by the command_descriptions table of names and argument kinds. A text is first cut into
 * commands at semicolons outside quotes. command_reader then finds the command word, splits the
 * rest at commas outside quotes (or keeps it whole for the ten-number form), checks the argument
 * count and builds the typed command. Each reader fails with a syntax_error holding the column,
 * counted from 1, of the offending piece. parse_script turns that into a script_error naming the
 * line or command number.
 */
#include "query/command_syntax.hpp"

#include "query/typed_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace kesp {

namespace {

using namespace typed_text;

// A piece of a line and the column (from 1) of its first character.
struct piece {
    std::string_view text;
    std::size_t column;
};

// Leading blanks advance the column so that errors point at the first visible character. Trailing
// blanks change only the length.
piece trimmed(piece p) {
    while (!p.text.empty() && is_blank(p.text.front())) {
        p.text.remove_prefix(1);
        ++p.column;
    }
    while (!p.text.empty() && is_blank(p.text.back())) p.text.remove_suffix(1);
    return p;
}

// Splits at `separator` outside quotes.
std::vector<piece> split_outside_quotes(piece whole, char separator) {
    std::vector<piece> out;
    std::size_t start = 0;
    char quote = 0;
    // The loop runs one step past the end and treats the end as a separator, so the last piece is
    // always emitted, even when empty: "a," gives "a" and "".
    for (std::size_t i = 0; i <= whole.text.size(); ++i) {
        const char c = i < whole.text.size() ? whole.text[i] : separator;
        if (quote != 0) {
            if (c == quote) quote = 0;
            // Inside quotes separators are ignored. At the end, even an unclosed quote still lets
            // the final piece out.
            if (i < whole.text.size()) continue;
        } else if (c == '"' || c == '\'') {
            // A quote opens a quoted part only at the start of a word, so
            // that primes in atom names (C1') stay what they are.
            if (i == 0 || is_blank(whole.text[i - 1]) || whole.text[i - 1] == separator || whole.text[i - 1] == '+' ||
                whole.text[i - 1] == '(')
                quote = c;
            continue;
        }
        if (c != separator) continue;
        // A piece's column is the whole's column plus its offset, so later errors can point into
        // the original line.
        out.push_back({whole.text.substr(start, i - start), whole.column + start});
        start = i + 1;
    }
    return out;
}

std::string unquoted(std::string_view text) {
    // Only a matching quote at both ends is stripped, so "'a" stays as it is.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

std::string joined(const auto& names, std::string_view last_joint) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last two names are joined by last_joint: {a, b, c} with " or " gives "a, b or c".
        if (i > 0) out += i + 1 == names.size() ? last_joint : ", ";
        out += std::string(names[i]);
    }
    return out;
}

class command_reader {
public:
    command_reader(std::string_view text, const command_context& context) : text_(text), context_(context) {}

    command run() {
        const piece whole = trimmed({text_, 1});
        std::size_t end = 0;
        while (end < whole.text.size() && !is_blank(whole.text[end]) && whole.text[end] != ',') ++end;
        const piece word{whole.text.substr(0, end), whole.column};
        if (word.text.empty()) fail("a command expected", whole.column);
        const auto known = std::find_if(command_descriptions.begin(), command_descriptions.end(),
                                        [&](const command_description& c) { return same_ignoring_case(c.name, word.text); });
        if (known == command_descriptions.end()) fail("'" + std::string(word.text) + "' is no command", word.column);
        description_ = &*known;

        const piece rest = trimmed({whole.text.substr(end), whole.column + end});
        std::vector<piece> arguments;
        // For the numbers form the rest is kept whole, commas included, because read_numbers
        // splits it itself.
        if (description_->arguments[0].kind == argument_kind::numbers) {
            if (!rest.text.empty()) arguments.push_back(rest);
        } else if (!rest.text.empty()) {
            for (const piece& p : split_outside_quotes(rest, ',')) arguments.push_back(trimmed(p));
        }
        // Too many arguments fail at the first extra piece: "show sticks, all, x" points at x.
        if (arguments.size() > description_->argument_count) {
            const piece& extra = arguments[description_->argument_count];
            fail(description_->argument_count == 0 ? "no arguments expected" : "no more arguments expected", extra.column);
        }
        // The end column lets argument() point just past the text when a required argument is
        // missing.
        return build(arguments, rest.column + rest.text.size());
    }

private:
    std::string_view text_;
    const command_context& context_;
    const command_description* description_ = nullptr;

    [[noreturn]] void fail(std::string_view expected, std::size_t column) const { throw syntax_error(text_, expected, column); }

    // The argument at `index`, or none when it is left out.
    const piece* argument(const std::vector<piece>& arguments, std::size_t index, std::size_t end_column) const {
        // An argument that is present but empty, as in "color ,all", fails at its own column. A
        // missing optional argument gives nullptr; a missing required one fails at the end of the
        // line.
        if (index < arguments.size()) {
            if (arguments[index].text.empty()) fail(noun(description_->arguments[index].kind) + " expected", arguments[index].column);
            return &arguments[index];
        }
        if (!description_->arguments[index].optional)
            fail(noun(description_->arguments[index].kind) + " expected", end_column);
        return nullptr;
    }

    static std::string noun(argument_kind kind) {
        switch (kind) {
        case argument_kind::representation: return "a representation (" + joined(representation_names, " or ") + ")";
        case argument_kind::colour: return "a colour (a name, #rrggbb, by_element, by_chain or by_bfactor)";
        case argument_kind::selection: return "a selection";
        case argument_kind::name: return "a name";
        case argument_kind::axis: return "an axis (x, y or z)";
        case argument_kind::number: return "a number";
        case argument_kind::integer: return "a whole number";
        case argument_kind::parameter: return "a parameter";
        case argument_kind::value: return "a value";
        case argument_kind::numbers: return "ten numbers";
        case argument_kind::file: return "a file name ending in .png";
        case argument_kind::size: return "a size WxH";
        case argument_kind::entry: return "a PDB id (4 characters, a digit first)";
        }
        return "an argument";
    }

    // A left-out selection means "all". The selection parser counts columns from 1 within the
    // piece, so a piece at column 10 with an error at its column 3 reports column 12.
    selection_expression selection(const piece* p) const {
        if (p == nullptr) return parse_selection("all");
        try {
            return parse_selection(p->text);
        } catch (const syntax_error& e) {
            fail(e.expected(), p->column + e.column() - 1);
        }
    }

    representation read_representation(const piece& p) const {
        for (std::size_t i = 0; i < representation_names.size(); ++i)
            if (same_ignoring_case(representation_names[i], p.text)) return static_cast<representation>(i);
        fail(noun(argument_kind::representation), p.column);
    }

    colour_choice read_colour(const piece& p) const {
        colour_choice c;
        for (std::size_t i = 0; i < colour_schemes.size(); ++i)
            if (same_ignoring_case(colour_schemes[i], p.text)) {
                // Scheme values are the table index plus one.
                c.kind = static_cast<colour_choice::scheme>(i + 1);
                return c;
            }
        for (const named_colour& n : named_colours)
            if (same_ignoring_case(n.name, p.text)) {
                c.r = n.r, c.g = n.g, c.b = n.b;
                return c;
            }
        // "#ff8000" is read as a 24-bit value and split into channels: 255, 128, 0, which become
        // 1.0, about 0.502 and 0.0.
        if (p.text.size() == 7 && p.text[0] == '#') {
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(p.text.data() + 1, p.text.data() + 7, value, 16);
            if (ec == std::errc() && end == p.text.data() + 7) {
                c.r = static_cast<float>((value >> 16) & 0xff) / 255.0f;
                c.g = static_cast<float>((value >> 8) & 0xff) / 255.0f;
                c.b = static_cast<float>(value & 0xff) / 255.0f;
                return c;
            }
        }
        fail(noun(argument_kind::colour), p.column);
    }

    template <typename Number>
    Number read_number(piece p, argument_kind kind) const {
        Number value{};
        // The whole piece must be consumed, so "12x" fails, and from_chars takes no leading '+'.
        // For floating point, the finiteness check also refuses the inf and nan that from_chars
        // would accept.
        const auto [end, ec] = std::from_chars(p.text.data(), p.text.data() + p.text.size(), value);
        bool good = ec == std::errc() && end == p.text.data() + p.text.size();
        if constexpr (std::is_floating_point_v<Number>) good = good && std::isfinite(value);
        if (!good) fail(noun(kind), p.column);
        return value;
    }

    std::string read_name(const piece& p) const {
        const bool plain = std::all_of(p.text.begin(), p.text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        });
        if (!plain) fail("a name of letters, digits, '_' and '.'", p.column);
        // A keyword's name could never be asked for again.
        if (find_selection_keyword(p.text) != nullptr)
            fail("'" + std::string(p.text) + "' is a selection keyword; another name", p.column);
        return std::string(p.text);
    }

    std::string read_parameter(const piece& p) const {
        // With no parameter names known, any text is taken as typed. Otherwise the list's own
        // spelling is returned whatever case was typed.
        if (context_.parameter_names.empty()) return std::string(p.text);
        for (const std::string& name : context_.parameter_names)
            if (same_ignoring_case(name, p.text)) return name;
        fail("a parameter (" + joined(context_.parameter_names, " or ") + ")", p.column);
    }

    std::array<double, 10> read_numbers(const piece& p) const {
        std::array<double, 10> numbers{};
        std::size_t count = 0, i = 0;
        while (true) {
            while (i < p.text.size() && (is_blank(p.text[i]) || p.text[i] == ',')) ++i;
            if (i == p.text.size()) break;
            std::size_t end = i;
            while (end < p.text.size() && !is_blank(p.text[end]) && p.text[end] != ',') ++end;
            const piece number{p.text.substr(i, end - i), p.column + i};
            // An eleventh number fails at its own column.
            if (count == numbers.size()) fail("no more numbers expected", number.column);
            numbers[count++] = read_number<double>(number, argument_kind::number);
            i = end;
        }
        if (count != numbers.size())
            fail("ten numbers (w x y z zoom px py cx cy cz) expected; " + std::to_string(count) + " given", p.column);
        // The first four numbers, named w x y z in the message, must not all be zero.
        if (numbers[0] == 0 && numbers[1] == 0 && numbers[2] == 0 && numbers[3] == 0)
            fail("a rotation that is not zero", p.column);
        return numbers;
    }

    std::string read_file(const piece& p) const {
        const std::string name = unquoted(p.text);
        // The name must be longer than ".png" itself, so ".png" alone is refused, while a ".PNG"
        // ending is accepted.
        if (name.size() <= 4 || !same_ignoring_case(std::string_view(name).substr(name.size() - 4), ".png"))
            fail(noun(argument_kind::file), p.column);
        return name;
    }

    std::array<std::uint32_t, 2> read_size(const piece& p) const {
        // The first x or X splits the size: "800x600" gives 800 and 600, and the second side's
        // column starts after the x.
        const std::size_t x = p.text.find_first_of("xX");
        if (x == std::string_view::npos) fail(noun(argument_kind::size), p.column);
        const auto side = [&](piece s) {
            const auto v = read_number<std::uint32_t>(s, argument_kind::size);
            if (v < 1 || v > 65536) fail("a size from 1 to 65536", s.column);
            return v;
        };
        return {side({p.text.substr(0, x), p.column}), side({p.text.substr(x + 1), p.column + x + 1})};
    }

    std::string read_entry(const piece& p) const {
        // Four characters, the first a digit from 1 to 9 and the rest letters or digits; the
        // result is lowercased, so "1ABC" becomes "1abc".
        const bool id = p.text.size() == 4 && p.text[0] >= '1' && p.text[0] <= '9' &&
                        std::all_of(p.text.begin(), p.text.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                        });
        if (!id) fail(noun(argument_kind::entry), p.column);
        std::string out(p.text);
        std::transform(out.begin(), out.end(), out.begin(), lower);
        return out;
    }

    command build(const std::vector<piece>& args, std::size_t end) const {
        const std::string_view name = description_->name;
        const auto first = [&] { return argument(args, 0, end); };
        const auto second = [&] { return argument(args, 1, end); };
        if (name == "show") return show_command{read_representation(*first()), selection(second())};
        if (name == "hide") {
            const piece* rep = first();
            // Without a representation, hide uses representation::everything.
            return hide_command{rep ? read_representation(*rep) : representation::everything, selection(second())};
        }
        if (name == "as") return as_command{read_representation(*first()), selection(second())};
        if (name == "color") return color_command{read_colour(*first()), selection(second())};
        if (name == "select") {
            // One argument is the selection, saved as 'sele'.
            if (args.size() == 1) return select_command{"sele", selection(first())};
            return select_command{read_name(*first()), selection(second())};
        }
        if (name == "count") return count_command{selection(first())};
        if (name == "center") return center_command{selection(first())};
        if (name == "zoom") return zoom_command{selection(first())};
        if (name == "orient") return orient_command{selection(first())};
        if (name == "turn") {
            const piece& axis = *first();
            // The axis is a single letter, x, y or z in either case, and is stored lowercased.
            if (axis.text.size() != 1 || (lower(axis.text[0]) < 'x' || lower(axis.text[0]) > 'z'))
                fail(noun(argument_kind::axis), axis.column);
            return turn_command{lower(axis.text[0]), read_number<float>(*second(), argument_kind::number)};
        }
        if (name == "reset") return reset_command{};
        if (name == "model") return model_command{read_number<std::int32_t>(*first(), argument_kind::integer)};
        if (name == "set") {
            const std::string parameter = read_parameter(*first());
            const piece& value = *second();
            // The value is kept unparsed together with its column, so that it can be read later
            // and an error can still point at the right place.
            return set_command{parameter, std::string(value.text), value.column};
        }
        if (name == "view") {
            const piece* numbers = first();
            // Without numbers the view command is built empty.
            return numbers ? view_command{read_numbers(*numbers)} : view_command{};
        }
        if (name == "save") {
            const std::string file = read_file(*first());
            const piece* size = second();
            return save_command{file, size ? std::optional(read_size(*size)) : std::nullopt};
        }
        // Every command name not tested above is built as a fetch command, so the table's names
        // decide which ones reach this line.
        return fetch_command{read_entry(*first())};
    }
};

std::vector<script_command> split_line(std::string_view line, std::size_t line_number, std::size_t first_number) {
    std::vector<script_command> out;
    // Commands are cut at semicolons outside quotes. Blank ones are skipped and the rest are
    // numbered one after another from first_number: "a; ;b" gives a as 1 and b as 2.
    for (const piece& p : split_outside_quotes({line, 1}, ';')) {
        const piece t = trimmed(p);
        if (t.text.empty()) continue;
        out.push_back({std::string(t.text), line_number, first_number + out.size()});
    }
    return out;
}

std::string place_of(const script_command& c) {
    return c.line == 0 ? "command " + std::to_string(c.number) : "line " + std::to_string(c.line);
}

}  // namespace

command parse_command(std::string_view text, const command_context& context) { return command_reader(text, context).run(); }

std::vector<script_command> split_commands(std::string_view text) { return split_line(text, 0, 1); }

std::vector<script_command> split_script(std::string_view text) {
    std::vector<script_command> out;
    std::size_t line_number = 0, start = 0;
    // The `<=` lets a last line without a newline be read. A text ending in '\n' gives an empty
    // final line, which is then skipped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        ++line_number;
        const std::size_t first = line.find_first_not_of(" \t\r");
        // Lines whose first visible character is '#', and blank lines, give no commands but are
        // still counted, so reported line numbers match the file.
        if (first != std::string_view::npos && line[first] != '#')
            for (script_command& c : split_line(line, line_number, 1)) out.push_back(std::move(c));
        start = end + 1;
    }
    return out;
}

script_error::script_error(const script_command& where, const syntax_error& error)
    : std::runtime_error(place_of(where) + ": " + error.what()) {}

std::vector<command> parse_script(const std::vector<script_command>& commands, const command_context& context) {
    std::vector<command> out;
    out.reserve(commands.size());
    for (const script_command& c : commands) {
        try {
            // The first command that fails stops the parse; the commands parsed before it are
            // discarded.
            out.push_back(parse_command(c.text, context));
        } catch (const syntax_error& e) {
            throw script_error(c, e);
        }
    }
    return out;
}

completion complete_command(std::string_view text, std::size_t cursor, const command_context& context) {
    cursor = std::min(cursor, text.size());
    const std::string_view before = text.substr(0, cursor);
    // Only the command that holds the cursor, after the last ';' before it, is completed.
    const std::size_t command_start = before.rfind(';') == std::string_view::npos ? 0 : before.rfind(';') + 1;
    const std::string_view line = before.substr(command_start);

    std::set<std::string> candidates;
    const auto offer = [&](std::string_view word, std::string_view candidate) {
        if (begins_ignoring_case(candidate, word)) candidates.emplace(candidate);
    };
    // The word that ends at the cursor.
    std::size_t word_start = line.size();
    // Words also end at the selection operators ( ) ! & |, so "(chain" completes "chain".
    while (word_start > 0 && !is_blank(line[word_start - 1]) && line[word_start - 1] != ',' &&
           line[word_start - 1] != '(' && line[word_start - 1] != ')' && line[word_start - 1] != '!' &&
           line[word_start - 1] != '&' && line[word_start - 1] != '|')
        --word_start;
    const std::string_view word = line.substr(word_start);
    completion result;
    // The start is an offset into the whole text, where the caller replaces the word.
    result.start = command_start + word_start;

    const std::size_t first = line.find_first_not_of(" \t");
    // With the cursor in the first word, or on an empty line, command names are offered.
    if (first == std::string_view::npos || first == word_start) {
        for (const command_description& c : command_descriptions) offer(word, c.name);
        result.candidates.assign(candidates.begin(), candidates.end());
        return result;
    }
    std::size_t name_end = first;
    while (name_end < line.size() && !is_blank(line[name_end]) && line[name_end] != ',') ++name_end;
    const std::string_view name = line.substr(first, name_end - first);
    const auto known = std::find_if(command_descriptions.begin(), command_descriptions.end(),
                                    [&](const command_description& c) { return same_ignoring_case(c.name, name); });
    if (known == command_descriptions.end()) return result;
    const std::string_view arguments = line.substr(name_end);
    // The argument index is the number of commas typed so far: "color red, ch" is in argument 1.
    std::size_t index = static_cast<std::size_t>(std::count(arguments.begin(), arguments.end(), ','));
    // The numbers form has a single argument, whatever commas it holds.
    if (known->arguments[0].kind == argument_kind::numbers) index = 0;
    if (index >= known->argument_count) return result;
    argument_kind kind = known->arguments[index].kind;
    if (known->name == "select" && index == 0) kind = argument_kind::selection;  // select SEL saves 'sele'

    switch (kind) {
    case argument_kind::representation:
        for (std::string_view r : representation_names) offer(word, r);
        break;
    case argument_kind::colour:
        for (std::string_view s : colour_schemes) offer(word, s);
        for (const named_colour& c : named_colours) offer(word, c.name);
        break;
    case argument_kind::axis:
        for (std::string_view a : {"x", "y", "z"}) offer(word, a);
        break;
    case argument_kind::parameter:
        for (const std::string& p : context.parameter_names) offer(word, p);
        break;
    case argument_kind::selection: {
        // Not where a value is written (after name, resn, b >, ...).
        const std::string_view in_argument = arguments.substr(arguments.rfind(',') == std::string_view::npos ? 0 : arguments.rfind(',') + 1);
        const std::string_view earlier = in_argument.substr(0, in_argument.size() - word.size());
        std::size_t e = earlier.find_last_not_of(" \t");
        std::string_view previous;
        if (e != std::string_view::npos) {
            std::size_t s = e;
            while (s > 0 && !is_blank(earlier[s - 1]) && earlier[s - 1] != '(') --s;
            previous = earlier.substr(s, e - s + 1);
        }
        const selection_keyword* k = previous.empty() ? nullptr : find_selection_keyword(previous);
        const bool value_place = (k != nullptr && (k->form == keyword_form::values || k->form == keyword_form::comparison ||
                                                   k->form == keyword_form::around || k->form == keyword_form::within)) ||
                                 previous == "<" || previous == ">" || previous == "=" || previous == "<=" ||
                                 previous == ">=" || previous == "==";
        if (value_place) break;
        for (const selection_keyword& s : selection_keywords)
            if (s.name != "%") offer(word, s.name);
        for (const std::string& n : context.selection_names) offer(word, n);
        break;
    }
    default:
        break;
    }
    // The std::set gives the candidates sorted, each once.
    result.candidates.assign(candidates.begin(), candidates.end());
    return result;
}

std::string command_help() {
    std::string text = "Commands (arguments in brackets may be left out):\n";
    for (const command_description& c : command_descriptions) {
        std::string usage(c.name);
        // "show REP [, SEL]", "hide [REP] [, SEL]", "select [NAME,] SEL".
        for (std::size_t i = 0; i < c.argument_count; ++i) {
            const argument_description& a = c.arguments[i];
            const std::string hint(a.hint);
            if (i == 0)
                usage += a.optional ? " [" + hint + (c.argument_count > 1 && !c.arguments[1].optional ? ",]" : "]") : " " + hint;
            else
                usage += a.optional ? " [, " + hint + "]" : (c.arguments[0].optional ? " " : ", ") + hint;
        }
        // The usage is padded to 30 characters, with at least one blank, so the help texts line
        // up.
        text += "  " + usage + std::string(usage.size() < 30 ? 30 - usage.size() : 1, ' ') + std::string(c.help) + "\n";
    }
    text += "Selections (S, T: selections; D: a distance in angstrom):\n";
    for (const selection_keyword& k : selection_keywords) {
        std::string usage;
        switch (k.form) {
        case keyword_form::infix: usage = "S " + std::string(k.name) + " T"; break;
        case keyword_form::around:
        case keyword_form::within: usage = "S " + std::string(k.name) + " " + std::string(k.argument); break;
        case keyword_form::prefix: usage = std::string(k.name) + " " + std::string(k.argument); break;
        default:
            // "%" is written straight against its argument, with no blank between them.
            usage = std::string(k.name) + (k.argument.empty() || k.name == "%" ? "" : " ") + std::string(k.argument);
            break;
        }
        if (!k.aliases.empty()) usage += " (" + std::string(k.aliases) + ")";
        text += "  " + usage + std::string(usage.size() < 30 ? 30 - usage.size() : 1, ' ') + std::string(k.help) + "\n";
    }
    return text;
}

}  // namespace kesp
