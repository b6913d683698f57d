#include "molecule/mmcif_reader.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/model.hpp>

#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "molecule/model_numbers.hpp"
#include "molecule/pdb_fields.hpp"

namespace kesp {

namespace {

namespace pegtl = tao::pegtl;
namespace rules = gemmi::cif::rules;

[[noreturn]] void fail_at(std::size_t line, const std::string& reason) {
    throw mmcif_format_error("line " + std::to_string(line) + ": " + reason);
}

// The _atom_site items the molecule is made from.
enum column : int { id, auth_atom, label_atom, auth_comp, label_comp, auth_asym, label_asym, cartn_x, cartn_y, cartn_z,
                    type_symbol, model_num, group, auth_seq, label_seq, ins_code, alt_id, occupancy, b_iso,
                    column_count };

struct column_name {
    std::string_view item;  // after "_atom_site."; compared ignoring case
    column role;
};

constexpr column_name column_names[] = {
    {"id", id},
    {"auth_atom_id", auth_atom},
    {"label_atom_id", label_atom},
    {"auth_comp_id", auth_comp},
    {"label_comp_id", label_comp},
    {"auth_asym_id", auth_asym},
    {"label_asym_id", label_asym},
    {"Cartn_x", cartn_x},
    {"Cartn_y", cartn_y},
    {"Cartn_z", cartn_z},
    {"type_symbol", type_symbol},
    {"pdbx_PDB_model_num", model_num},
    {"group_PDB", group},
    {"auth_seq_id", auth_seq},
    {"label_seq_id", label_seq},
    {"pdbx_PDB_ins_code", ins_code},
    {"label_alt_id", alt_id},
    {"occupancy", occupancy},
    {"B_iso_or_equiv", b_iso},
};
static_assert(std::size(column_names) == column_count);
static_assert([] {
    for (int i = 0; i < column_count; ++i)
        if (column_names[i].role != i) return false;
    return true;
}());

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

constexpr std::string_view category = "_atom_site.";

bool in_atom_site(std::string_view tag) {
    return tag.size() > category.size() && equal_ignoring_case(tag.substr(0, category.size()), category);
}

// The column of an _atom_site tag, or -1 for one the molecule does not use.
int role_of(std::string_view tag) {
    const std::string_view item = tag.substr(category.size());
    for (const column_name& c : column_names)
        if (equal_ignoring_case(item, c.item)) return c.role;
    return -1;
}

// CIF's null values: '?' (unknown) and '.' (not applicable), unquoted.
bool is_null(std::string_view v) { return v.size() == 1 && (v[0] == '?' || v[0] == '.'); }

// The text of a value without its quotes or text-field delimiters.
std::string_view unquoted(std::string_view v) {
    if (v.empty() || is_null(v)) return {};
    if (v[0] == '\'' || v[0] == '"') return v.substr(1, v.size() - 2);
    // A text field ";text\n;": the line end before the closing ';' belongs
    // to it. (An unquoted value may start with ';' too, away from a line start.)
    if (v[0] == ';' && v.size() > 2 && v[v.size() - 2] == '\n') {
        v = v.substr(1, v.size() - 3);
        if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    }
    return v;
}

// Digits only, within 32 bits.
bool parse_id(std::string_view v, std::uint32_t& value) {
    if (v.empty() || v.size() > 10) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xffffffffu) return false;
    value = static_cast<std::uint32_t>(n);
    return true;
}

// An optional sign and digits only, within 32 bits.
bool parse_number(std::string_view v, std::int32_t& value) {
    if (v.empty()) return false;
    const bool negative = v[0] == '-';
    if (negative || v[0] == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 10) return false;
    std::int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (negative) n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return false;
    value = static_cast<std::int32_t>(n);
    return true;
}

// One _atom_site row: the raw values of the columns in use, where present.
struct row_values {
    std::array<std::optional<std::string_view>, column_count> values;
    std::size_t line = 0;

    std::string_view text(column c) const { return values[c] ? unquoted(*values[c]) : std::string_view(); }
    // The first of two columns whose value is not null.
    std::string_view either(column first, column second) const {
        const std::string_view a = text(first);
        return !a.empty() ? a : text(second);
    }
};

// Turns rows into atoms, grouped into models by pdbx_PDB_model_num.
class atom_site_mapper {
public:
    atom_site_mapper(structure& target, read_report& report) : out_(target), report_(report) {}

    // Called once per table (loop or pairs) before its rows.
    void check_columns(const std::array<bool, column_count>& present, std::size_t line) const {
        for (column c : {id, cartn_x, cartn_y, cartn_z}) {
            if (!present[c]) fail_at(line, "_atom_site has no " + std::string(column_names[c].item) + " item");
        }
        if (!present[auth_atom] && !present[label_atom]) fail_at(line, "_atom_site has no atom_id item");
    }

    void row(const row_values& r) {
        std::uint32_t serial = 0;
        if (!parse_id(r.text(id), serial)) {
            report_.unreadable.add(r.line);
            return;
        }
        float xyz[3];
        const column coordinates[] = {cartn_x, cartn_y, cartn_z};
        for (int i = 0; i < 3; ++i) {
            if (!pdb_fields::parse_float(r.text(coordinates[i]), xyz[i])) {
                report_.bad_coordinates.add(r.line);
                return;
            }
        }
        const std::string_view symbol = r.text(type_symbol);
        const std::string_view chain = r.either(auth_asym, label_asym);
        const std::string name = padded_name(r.either(auth_atom, label_atom), symbol);

        atom a{name, chain.empty() ? std::string_view(" ") : chain.substr(0, 1), xyz[0], xyz[1], xyz[2],
               r.either(auth_comp, label_comp), symbol};
        if (!parse_number(r.text(auth_seq), a.residue_number)) (void)parse_number(r.text(label_seq), a.residue_number);
        if (const std::string_view code = r.text(ins_code); !code.empty()) a.insertion_code = code[0];
        if (const std::string_view alt = r.text(alt_id); !alt.empty()) a.alt_loc = alt[0];
        a.hetero = r.text(group) == "HETATM";
        (void)pdb_fields::parse_float(r.text(occupancy), a.occupancy);
        (void)pdb_fields::parse_float(r.text(b_iso), a.b_factor);
        model& m = out_.models[model_of(r)];
        a.model = m.number;

        auto& atoms = m.atoms;
        if (atoms.empty() || std::prev(atoms.end())->first < serial) {
            atoms.emplace_hint(atoms.end(), serial, a);
        } else if (!atoms.insert_or_assign(serial, a).second) {
            ++report_.reused_serials;
        }
    }

private:
    // The model of a row: its number, or model 1 where the row names none;
    // a model named by text that is no number gets one after the largest.
    std::size_t model_of(const row_values& r) {
        const std::string_view text = r.text(model_num);
        if (last_model_ && text == last_text_) return *last_model_;
        std::int32_t number = 1;
        std::optional<std::size_t> index;
        const bool numbered = text.empty() || parse_number(text, number);
        if (numbered) {
            index = numbers_.find(number);
        } else {
            const auto named = by_text_.find(std::string(text));
            if (named != by_text_.end()) {
                index = named->second;
            } else {
                report_.renumbered_models.add(r.line);
                number = numbers_.unused();
            }
        }
        if (!index) {
            out_.models.push_back({number, {}});
            index = out_.models.size() - 1;
            numbers_.add(number, *index);
            if (!numbered) by_text_.emplace(std::string(text), *index);
        }
        last_text_ = text;
        last_model_ = index;
        return *index;
    }

    // As gemmi's PDB writer fills columns 13-16: a blank first when the
    // element has one letter and the name starts with it and is shorter than
    // four characters, then blanks up to four, and at most four characters.
    std::string padded_name(std::string_view name, std::string_view symbol) {
        char element[4] = {};
        symbol.copy(element, std::min<std::size_t>(symbol.size(), 3));
        scratch_.name.assign(name);
        scratch_.element = gemmi::Element(element);
        std::string padded = scratch_.padded_name();
        padded.resize(4, ' ');
        return padded;
    }

    structure& out_;
    read_report& report_;
    model_numbers numbers_;
    std::map<std::string, std::size_t> by_text_;
    std::string_view last_text_;  // the input's text, which outlives the parse
    std::optional<std::size_t> last_model_;
    gemmi::Atom scratch_;
};

// What the parse actions keep: only the _atom_site items of the first data
// block, streamed into atoms as their rows complete.
struct parse_state {
    explicit parse_state(structure& target, read_report& report) : atoms(target, report) {}

    atom_site_mapper atoms;
    int blocks = 0;
    bool in_frame = false;
    bool reading() const { return blocks == 1 && !in_frame; }

    // Each _atom_site item once, as loop column or pair.
    std::array<bool, column_count> seen{};
    bool atom_site_found = false;

    // The loop being read.
    std::size_t loop_line = 0;
    std::vector<int> loop_roles;  // per tag: column, or -1
    bool loop_has_atom_site = false;
    std::size_t values_in_loop = 0;
    std::size_t column_index = 0;
    row_values row;

    // Pairs (_atom_site.id 1 ...): a single row, mapped when the block ends.
    row_values pairs;
    bool have_pairs = false;
    int pair_role = -1;

    // The first _atom_site tag of a loop or of pairs: the category is given
    // once per block.
    void second_table(std::size_t line) {
        if (atom_site_found) fail_at(line, "_atom_site is given twice");
        atom_site_found = true;
    }

    void tag_seen(int role, std::size_t line, std::string_view tag) {
        if (role < 0) return;
        if (seen[role]) fail_at(line, "duplicate tag " + std::string(tag));
        seen[role] = true;
    }

    void end_of_block() {
        if (!have_pairs) return;
        have_pairs = false;
        atoms.check_columns(seen, pairs.line);
        atoms.row(pairs);
    }
};

template <typename Rule>
struct action : pegtl::nothing<Rule> {};

template <>
struct action<rules::datablockname> {
    template <typename Input>
    static void apply(const Input&, parse_state& s) {
        s.end_of_block();
        ++s.blocks;
    }
};
template <>
struct action<rules::str_global> : action<rules::datablockname> {};

template <>
struct action<rules::framename> {
    template <typename Input>
    static void apply(const Input&, parse_state& s) {
        s.in_frame = true;
    }
};
template <>
struct action<rules::endframe> {
    template <typename Input>
    static void apply(const Input&, parse_state& s) {
        s.in_frame = false;
    }
};

template <>
struct action<rules::item_tag> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        s.pair_role = -1;
        if (!s.reading() || !in_atom_site(in.string_view())) return;
        const std::size_t line = in.iterator().line;
        const int role = role_of(in.string_view());
        if (!s.have_pairs) {
            s.second_table(line);
            s.have_pairs = true;
            s.pairs.line = line;
        }
        s.tag_seen(role, line, in.string_view());
        s.pair_role = role;
    }
};
template <>
struct action<rules::item_value> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        if (s.pair_role >= 0) s.pairs.values[s.pair_role] = in.string_view();
    }
};
// A tag followed by the next tag or keyword: gemmi's reader refuses it.
template <>
struct action<rules::missing_value> {
    template <typename Input>
    static void apply(const Input& in, parse_state&) {
        throw pegtl::parse_error("tag without value", in);
    }
};

template <>
struct action<rules::str_loop> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        s.loop_line = in.iterator().line;
        s.loop_roles.clear();
        s.loop_has_atom_site = false;
        s.values_in_loop = 0;
        s.column_index = 0;
        s.row = {};
    }
};
template <>
struct action<rules::loop_tag> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        int role = -1;
        if (s.reading() && in_atom_site(in.string_view())) {
            if (!s.loop_has_atom_site) {
                s.second_table(in.iterator().line);
                s.loop_has_atom_site = true;
            }
            role = role_of(in.string_view());
            s.tag_seen(role, in.iterator().line, in.string_view());
        }
        s.loop_roles.push_back(role);
    }
};
template <>
struct action<rules::loop_value> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        ++s.values_in_loop;
        if (!s.loop_has_atom_site) return;
        if (s.column_index == 0) {
            if (s.values_in_loop == 1) s.atoms.check_columns(s.seen, s.loop_line);
            s.row.line = in.iterator().line;
        }
        const int role = s.loop_roles[s.column_index];
        if (role >= 0) s.row.values[role] = in.string_view();
        if (++s.column_index == s.loop_roles.size()) {
            s.atoms.row(s.row);
            s.column_index = 0;
        }
    }
};
template <>
struct action<rules::loop> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        if (s.values_in_loop % s.loop_roles.size() != 0) throw pegtl::parse_error("wrong number of values in the loop", in);
    }
};

// gemmi's messages for its grammar's failures.
template <typename Rule>
using errors = gemmi::cif::Errors<Rule>;

}  // namespace

structure read_mmcif_models(std::string_view text, read_report* report) {
    structure result;
    read_report noticed;
    parse_state state(result, noticed);
    pegtl::memory_input<> in(text.data(), text.size(), "");
    try {
        pegtl::parse<rules::file, action, errors>(in, state);
    } catch (const pegtl::parse_error& e) {
        const std::size_t line = e.positions().empty() ? 0 : e.positions().front().line;
        fail_at(line, std::string(e.message()));
    }
    state.end_of_block();
    if (report != nullptr) *report = noticed;
    return result;
}

molecule read_mmcif(std::string_view text, read_report* report) {
    structure s = read_mmcif_models(text, report);
    if (s.models.empty()) return {};
    return molecule_of_model(std::move(s), 0);
}

}  // namespace kesp
