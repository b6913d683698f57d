/*
 * Reads a typed selection into a flat node tree in three stages: split_words cuts the text into
 * words with their columns, the parser walks those words by precedence climbing, and
 * find_selection_keyword maps each word to a row of selection_keywords. The parser appends each
 * node after its operands, so every operand index points backwards and the last node is the root.
 * Every error throws syntax_error at the column of the offending word, or one past the text's end
 * when the words run out. Two bounds, one on node count and one on recursion depth, keep any input
 * from growing the tree or the stack without limit.
 */
#include "query/selection_syntax.hpp"

#include "query/typed_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace kesp {

namespace {

using namespace typed_text;

// Characters that stand alone as words, as PyMOL splits a selection.
bool is_single(char c) { return c == '(' || c == ')' || c == '!' || c == '&' || c == '|' || c == '%'; }
bool is_comparison(char c) { return c == '<' || c == '>' || c == '='; }

struct token {
    std::string_view text;  // quotes included
    std::size_t column;     // from 1
};

// Words split at blanks; the single characters above and comparison
// signs (<, >, =, <=, >=, ==) are words of their own. A quote at the start
// of a word runs to the matching quote, blanks included.
std::vector<token> split_words(std::string_view text) {
    std::vector<token> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        if (is_single(c)) {
            ++i;
        } else if (is_comparison(c)) {
            // A sign followed by '=' is one word of two characters, so "b>=50" splits into "b",
            // ">=", "50".
            i += i + 1 < text.size() && text[i + 1] == '=' ? 2 : 1;
        } else {
            while (i < text.size() && !is_blank(text[i]) && !is_single(text[i]) && !is_comparison(text[i])) {
                if (text[i] == '"' || text[i] == '\'') {
                    // A quote opens at the word's start or after a list's '+'.
                    const bool opens = i == start || text[i - 1] == '+';
                    // An unmatched quote, or one inside a word such as O5', stays an ordinary
                    // character, and the word goes on to the next blank, single character or sign.
                    const std::size_t close = opens ? text.find(text[i], i + 1) : std::string_view::npos;
                    if (close != std::string_view::npos) {
                        i = close + 1;
                        continue;
                    }
                }
                ++i;
            }
        }
        words.push_back({text.substr(start, i - start), start + 1});
    }
    return words;
}

// Each blank-separated spelling of a keyword.
template <typename Visit>
bool any_spelling(const selection_keyword& k, Visit visit) {
    // The name is tried first, then each alias in turn; an empty alias list adds no further tries.
    if (visit(k.name)) return true;
    std::string_view rest = k.aliases;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        if (visit(rest.substr(0, blank))) return true;
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return false;
}

class parser {
public:
    explicit parser(std::string_view text) : text_(text), words_(split_words(text)) {}

    selection_expression run() {
        selection_expression e;
        e.text = std::string(text_);
        nodes_ = &e.nodes;
        // parse(-1) stops only at the end or at a word it cannot continue with; any leftover word
        // is reported at its own column.
        parse(-1);
        if (at_end()) return e;
        if (word() == ")") fail("')' without its '('", column());
        fail("an operator expected", column());
    }

private:
    std::string_view text_;
    std::vector<token> words_;
    std::size_t next_ = 0;
    std::vector<selection_node>* nodes_ = nullptr;

    [[noreturn]] void fail(std::string_view expected, std::size_t column) const {
        throw syntax_error(text_, expected, column);
    }
    bool at_end() const { return next_ >= words_.size(); }
    std::string_view word() const { return words_[next_].text; }
    // Past the last word the column is one beyond the text, so "chain" alone reports "a chain name
    // expected at column 6".
    std::size_t column() const { return at_end() ? text_.size() + 1 : words_[next_].column; }

    static selection_node make_node(selection_op op, std::size_t column, std::int32_t left = -1, std::int32_t right = -1) {
        selection_node n;
        n.op = op;
        n.column = column;
        n.left = left;
        n.right = right;
        return n;
    }

    std::int32_t add(selection_node node) {
        // The count is checked before the push, so a tree never holds more than most_terms nodes;
        // since operands are added first, each node's left and right indices are smaller than its
        // own.
        if (nodes_->size() == most_terms) fail("a shorter selection (at most " + std::to_string(most_terms) + " terms)", node.column);
        nodes_->push_back(std::move(node));
        return static_cast<std::int32_t>(nodes_->size() - 1);
    }

    // Reading and evaluating recurse once a level: bounds that keep the
    // stack small whatever a script holds.
    static constexpr std::size_t most_terms = 5000, deepest = 500;
    std::size_t depth_ = 0;
    // One level is counted for each parse call, which every '(' and every prefix keyword makes;
    // the destructor gives the level back when that call returns or throws.
    struct deeper {
        explicit deeper(parser& p) : p_(p) {
            if (++p_.depth_ > deepest) p_.fail("fewer nested parentheses and prefixes (at most " + std::to_string(deepest) + ")", p_.column());
        }
        ~deeper() { --p_.depth_; }
        parser& p_;
    };

    // The keyword the next word spells, if it is an operator that follows
    // a selection (and, or, around, within).
    const selection_keyword* next_operator() const {
        if (at_end()) return nullptr;
        const selection_keyword* k = find_selection_keyword(word());
        if (k == nullptr) return nullptr;
        const bool follows = k->form == keyword_form::infix || k->form == keyword_form::around ||
                             k->form == keyword_form::within;
        return follows ? k : nullptr;
    }

    // Whether the next word can begin a selection (for the 'or' PyMOL
    // reads between two selections written side by side).
    bool next_begins_selection() const {
        // '(' is no keyword, so it begins a selection; ')' and the operator keywords do not.
        if (at_end() || word() == ")") return false;
        const selection_keyword* k = find_selection_keyword(word());
        return k == nullptr || (k->form != keyword_form::infix && k->form != keyword_form::around &&
                                k->form != keyword_form::within);
    }

    // Operators binding tighter than `floor`, from the left.
    std::int32_t parse(int floor) {
        const deeper guard(*this);
        std::int32_t left = parse_operand();
        // An operator with a priority above floor takes the tree so far as its left operand and
        // parses its right one with its own priority as the new floor, so equal priorities group
        // from the left: "A and B or C" gives or(and(A, B), C), because 'or' (0x40) is not above
        // the floor 0x60 of the right side of 'and'.
        for (;;) {
            const selection_keyword* k = next_operator();
            if (k == nullptr) {
                // Implicit 'or' has the lowest priority, 0x10, so it applies only at floors below
                // it: "byres chain A chain B" reads as or(byres(chain A), chain B), because byres
                // parses its operand at floor 0x20.
                if (implicit_or_priority > floor && next_begins_selection()) {
                    const std::size_t at = column();
                    const std::int32_t right = parse(implicit_or_priority);
                    selection_node n = make_node(selection_op::or_, at, left, right);
                    left = add(std::move(n));
                    continue;
                }
                return left;
            }
            if (k->priority <= floor) return left;
            const std::size_t at = column();
            ++next_;
            selection_node n = make_node(k->op, at, left);
            // 'around' is postfix and keeps only a left operand; 'within' also needs 'of' and a
            // right selection read at floor 0x30, so "A within 3 of B and C" is within(A, and(B,
            // C)).
            if (k->form == keyword_form::around || k->form == keyword_form::within) {
                n.distance = read_distance();
                if (k->form == keyword_form::within) {
                    if (at_end() || !same_ignoring_case(word(), "of")) fail("'of' expected", column());
                    ++next_;
                }
            }
            if (k->form != keyword_form::around) n.right = parse(k->priority);
            left = add(std::move(n));
        }
    }

    float read_distance() {
        const std::size_t at = column();
        if (at_end()) fail("a distance expected", at);
        float d = 0;
        const std::string_view w = word();
        // The whole word must be a finite, non-negative number: "3.5" reads, while "-1", "3.5A"
        // and "inf" fail at the distance's column.
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), d);
        if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(d) || d < 0)
            fail("a distance expected", at);
        ++next_;
        return d;
    }

    std::int32_t parse_operand() {
        const std::size_t at = column();
        if (at_end()) fail("a selection expected", at);
        const std::string_view w = word();
        if (w == ")") fail("a selection expected", at);
        // A parenthesised group resets the floor to -1, so any operator may appear inside it; the
        // group adds no node of its own.
        if (w == "(") {
            ++next_;
            const std::int32_t inner = parse(-1);
            if (at_end() || word() != ")") fail(at_end() ? "')' expected" : "an operator or ')' expected", column());
            ++next_;
            return inner;
        }
        const selection_keyword* k = find_selection_keyword(w);
        if (k == nullptr) {
            // A word that is no keyword names a selection.
            ++next_;
            selection_node n = make_node(selection_op::named, at);
            // The quotes are dropped, so the word 'my sel' (quotes included, kept whole by
            // split_words) names the selection my sel.
            n.selection_name = unquoted(w);
            return add(std::move(n));
        }
        ++next_;
        selection_node n = make_node(k->op, at);
        switch (k->form) {
        case keyword_form::prefix:
            n.left = parse(k->priority);
            break;
        case keyword_form::infix:
        case keyword_form::around:
        case keyword_form::within:
            // An operator where a selection should start, as in "and chain A", fails here; fail
            // never returns, so this case does not fall through to plain.
            fail("a selection expected before '" + std::string(w) + "'", at);
        case keyword_form::plain:
            break;
        case keyword_form::comparison:
            read_comparison(n);
            break;
        case keyword_form::values:
            read_values(n, *k);
            break;
        }
        return add(std::move(n));
    }

    void read_comparison(selection_node& n) {
        const std::size_t at = column();
        static constexpr std::pair<std::string_view, comparison_op> signs[] = {
            {"<", comparison_op::less},        {">", comparison_op::greater},
            {"=", comparison_op::equal},       {"==", comparison_op::equal},
            {"<=", comparison_op::less_equal}, {">=", comparison_op::greater_equal},
        };
        // Only these six spellings are accepted; at the end of the text the search is skipped and
        // the failure points one past it.
        const auto sign = at_end() ? std::end(signs)
                                   : std::find_if(std::begin(signs), std::end(signs),
                                                  [&](const auto& s) { return s.first == word(); });
        if (sign == std::end(signs)) fail("a comparison (<, >, =, <=, >=) expected", at);
        n.comparison = sign->second;
        ++next_;
        const std::size_t number_at = column();
        if (at_end()) fail("a number expected", number_at);
        const std::string_view w = word();
        // Unlike a distance, the number may be negative, but it must be finite and fill the whole
        // word.
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n.number);
        if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(n.number)) fail("a number expected", number_at);
        ++next_;
    }

    static std::string unquoted(std::string_view item) {
        if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front())
            return std::string(item.substr(1, item.size() - 2));
        return std::string(item);
    }

    // The value word after name, resi, ...: items joined by '+'.
    void read_values(selection_node& n, const selection_keyword& k) {
        const std::size_t at = column();
        const std::string what = value_noun(k.op);
        // A parenthesis cannot be a value, so "name (" fails here with the value's noun.
        if (at_end() || word() == "(" || word() == ")") fail(what + " expected", at);
        const std::string_view w = word();
        ++next_;
        // A '%' name is taken whole: its '+' signs are not split.
        if (k.op == selection_op::named) {
            n.selection_name = unquoted(w);
            return;
        }
        std::size_t start = 0;
        for (;;) {
            // A '+' inside quotes belongs to the item.
            std::size_t plus = start;
            // A quote at an item's start moves the search for '+' past its closing quote, so the
            // word "C+1"+CA gives the two items "C+1" and CA; without a closing quote the search
            // starts at the quote itself.
            if (plus < w.size() && (w[plus] == '"' || w[plus] == '\'')) {
                const std::size_t close = w.find(w[plus], plus + 1);
                plus = close == std::string_view::npos ? plus : close;
            }
            plus = w.find('+', plus);
            const std::string_view item = w.substr(start, plus == std::string_view::npos ? plus : plus - start);
            // Each item is reported at its own column: the word's column plus the item's offset
            // within the word.
            const std::size_t item_at = at + start;
            read_item(n, k.op, item, item_at, what);
            if (plus == std::string_view::npos) return;
            start = plus + 1;
            // A trailing '+' fails at the column just after it ("CA+" at column 6 fails at 9); an
            // empty item between two '+' signs fails in read_item or read_range.
            if (start == w.size()) fail(what + " expected", at + start);
        }
    }

    static std::string value_noun(selection_op op) {
        switch (op) {
        case selection_op::name: return "an atom name";
        case selection_op::elem: return "an element symbol";
        case selection_op::resn: return "a residue name";
        case selection_op::resi: return "a residue number";
        case selection_op::chain: return "a chain name";
        case selection_op::model: return "a model number";
        case selection_op::alt: return "an alternate location";
        case selection_op::id: return "a serial number";
        default: return "a selection name";
        }
    }

    void read_item(selection_node& n, selection_op op, std::string_view item, std::size_t at, const std::string& what) {
        if (op == selection_op::resi || op == selection_op::id || op == selection_op::model) {
            n.ranges.push_back(read_range(op, item, at));
            return;
        }
        // The test comes before unquoting, so '' passes and yields an empty text, which is how alt
        // names no alternate location.
        if (item.empty()) fail(what + " expected", at);
        value_pattern p;
        p.text = unquoted(item);
        // Chain names keep their case; everything else is compared in capitals.
        if (op != selection_op::chain) std::transform(p.text.begin(), p.text.end(), p.text.begin(), upper);
        // The test runs after unquoting, so a quoted '*' is still a wildcard.
        p.wildcard = p.text.find('*') != std::string::npos;
        n.patterns.push_back(std::move(p));
    }

    // "10", "-3" or "\-3" (negative, PyMOL's escape), "52A", "10-20",
    // "10:20"; serials and models without insertion codes.
    number_range read_range(selection_op op, std::string_view item, std::size_t at) const {
        const bool residues = op == selection_op::resi;
        const std::string number_noun = op == selection_op::resi ? "a number" : value_noun(op);
        std::size_t i = 0;
        const auto read_number = [&](std::int64_t& value, char& code) {
            const std::size_t begin = i;
            // A leading backslash is allowed only before '-', and '-' only for residue numbers;
            // for id and model either one fails at the number's column.
            if (i < item.size() && item[i] == '\\') ++i;
            const bool negative = i < item.size() && item[i] == '-';
            if (negative) ++i;
            const std::size_t digits = i;
            while (i < item.size() && item[i] >= '0' && item[i] <= '9') ++i;
            if (i == digits || (negative && !residues) || (item[begin] == '\\' && !negative))
                fail(number_noun + " expected", at + begin);
            std::int64_t v = 0;
            const auto [end, ec] = std::from_chars(item.data() + digits, item.data() + i, v);
            // Serials may reach UINT32_MAX, residue and model numbers INT32_MAX; a longer run of
            // digits fails in from_chars or against this limit.
            const std::int64_t most = op == selection_op::id ? std::int64_t{UINT32_MAX} : std::int64_t{INT32_MAX};
            if (ec != std::errc() || end != item.data() + i || v > most) fail(number_noun + " expected", at + begin);
            value = negative ? -v : v;
            code = ' ';
            // Only a single letter right after a residue number is an insertion code, and it is
            // upper-cased: "52a" gives 52 with code 'A'.
            if (residues && i < item.size() && ((item[i] >= 'A' && item[i] <= 'Z') || (item[i] >= 'a' && item[i] <= 'z')))
                code = upper(item[i++]);
        };
        number_range r;
        read_number(r.first, r.insertion_code);
        r.last = r.first;
        // "10-20" and "10:20" are the same range; "resi 10-" fails in the second read_number at
        // column 9 (the word at column 6, plus offset 3).
        if (i < item.size() && (item[i] == '-' || item[i] == ':')) {
            ++i;
            char ignored = ' ';
            // Ranges compare numbers only, as PyMOL's do: "52A-53" holds 52.
            read_number(r.last, ignored);
            r.single = false;
        }
        // Anything left after the number or range, as in "52AB" or "10-20x", is reported at the
        // column where it starts.
        if (i != item.size()) fail("'+' expected", at + i);
        return r;
    }
};

}  // namespace

const selection_keyword* find_selection_keyword(std::string_view word) {
    // Whole spellings are tried across the entire table first, so a word that spells one keyword
    // exactly is never taken as the beginning of another.
    for (const selection_keyword& k : selection_keywords)
        if (any_spelling(k, [&](std::string_view s) { return same_ignoring_case(s, word); })) return &k;
    // Only words of four or more characters abbreviate, checked against names alone, with the
    // first match in table order winning: "poly" is polymer, while "hyd" is no keyword and so
    // names a selection.
    if (word.size() < 4) return nullptr;
    for (const selection_keyword& k : selection_keywords)
        if (begins_ignoring_case(k.name, word)) return &k;
    return nullptr;
}

selection_expression parse_selection(std::string_view text) { return parser(text).run(); }

}  // namespace kesp
