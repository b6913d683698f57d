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

// One row of a category: the raw values of the columns in use, where present.
template <std::size_t count>
struct values_of_row {
    std::array<std::optional<std::string_view>, count> values;
    std::size_t line = 0;

    std::string_view text(int c) const { return values[c] ? unquoted(*values[c]) : std::string_view(); }
    // The first of two columns whose value is not null.
    std::string_view either(int first, int second) const {
        const std::string_view a = text(first);
        return !a.empty() ? a : text(second);
    }
};
using row_values = values_of_row<column_count>;

// The _struct_conf and _struct_sheet_range items a secondary-structure
// range is made from; both categories name the residues alike.
enum range_item : int { conf_type, helix_class, beg_auth_asym, beg_label_asym, beg_auth_seq, beg_label_seq, beg_ins,
                        end_auth_asym, end_label_asym, end_auth_seq, end_label_seq, end_ins, range_item_count };

constexpr std::string_view range_item_names[] = {
    "conf_type_id",     "pdbx_PDB_helix_class", "beg_auth_asym_id", "beg_label_asym_id",
    "beg_auth_seq_id",  "beg_label_seq_id",     "pdbx_beg_PDB_ins_code", "end_auth_asym_id",
    "end_label_asym_id", "end_auth_seq_id",     "end_label_seq_id", "pdbx_end_PDB_ins_code",
};
static_assert(std::size(range_item_names) == range_item_count);

using range_values = values_of_row<range_item_count>;

enum range_table : int { struct_conf, struct_sheet_range, range_table_count };
constexpr std::string_view range_categories[] = {"_struct_conf.", "_struct_sheet_range."};
static_assert(std::size(range_categories) == range_table_count);

// The secondary-structure category of a tag, or -1.
int range_table_of(std::string_view tag) {
    for (int t = 0; t < range_table_count; ++t) {
        const std::string_view c = range_categories[t];
        if (tag.size() > c.size() && equal_ignoring_case(tag.substr(0, c.size()), c)) return t;
    }
    return -1;
}

// The item of a tag in its secondary-structure category, or -1.
int range_item_of(std::string_view tag, int table) {
    const std::string_view item = tag.substr(range_categories[table].size());
    for (int i = 0; i < range_item_count; ++i)
        if (equal_ignoring_case(item, range_item_names[i])) return i;
    return -1;
}

// The code of a _struct_conf row: helices by their type (HELX_RH_AL_P,
// HELX_RH_3T_P, HELX_RH_PI_P) or, for HELX_P, other right-handed helices
// and rows without a type, by pdbx_PDB_helix_class as in PDB files. None
// for the rest (turns, bends, polyproline, the strands that DSSP writes
// there as well as in _struct_sheet_range).
std::optional<ss_code> conf_code(const range_values& r) {
    const std::string_view type = r.text(conf_type);
    if (equal_ignoring_case(type, "HELX_RH_AL_P")) return ss_code::alpha_helix;
    if (equal_ignoring_case(type, "HELX_RH_3T_P")) return ss_code::helix_3_10;
    if (equal_ignoring_case(type, "HELX_RH_PI_P")) return ss_code::pi_helix;
    if (type.empty() || equal_ignoring_case(type, "HELX_P") || equal_ignoring_case(type.substr(0, 8), "HELX_RH_")) {
        const std::string_view helix = r.text(helix_class);
        return helix == "5" ? ss_code::helix_3_10 : helix == "3" ? ss_code::pi_helix : ss_code::alpha_helix;
    }
    return std::nullopt;
}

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

        atom a{name, chain.empty() ? std::string_view(" ") : chain, xyz[0], xyz[1], xyz[2],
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

// Rows of _struct_conf and _struct_sheet_range into the structure's
// secondary structure. The residues are keyed as the atoms are: chain and
// number from the auth items (the label items where those are missing),
// the insertion code. A row naming no residue number, or two chains, is
// left out and counted.
class range_mapper {
public:
    range_mapper(structure& target, read_report& report) : out_(target), report_(report) {}

    void row(int table, const range_values& r) {
        std::optional<ss_code> code = ss_code::strand;
        if (table == struct_conf) code = conf_code(r);
        if (!code) return;
        ss_range range{*code, {}, {}};
        if (!residue_of(r, beg_auth_asym, beg_label_asym, beg_auth_seq, beg_label_seq, beg_ins, range.first) ||
            !residue_of(r, end_auth_asym, end_label_asym, end_auth_seq, end_label_seq, end_ins, range.last) ||
            range.first.chain != range.last.chain) {
            report_.secondary_structure.add(r.line);
            return;
        }
        out_.secondary_structure.push_back(range);
    }

private:
    static bool residue_of(const range_values& r, int auth_asym_item, int label_asym_item, int auth_seq_item,
                           int label_seq_item, int ins_item, residue_id& id) {
        if (!parse_number(r.text(auth_seq_item), id.number) && !parse_number(r.text(label_seq_item), id.number))
            return false;
        const std::string_view chain = r.either(auth_asym_item, label_asym_item);
        id.chain = chain.empty() ? std::string_view(" ") : chain;
        const std::string_view code = r.text(ins_item);
        id.insertion_code = code.empty() ? ' ' : code[0];
        return true;
    }

    structure& out_;
    read_report& report_;
};

// The secondary-structure tables of the first data block, as loops or
// pairs, their rows mapped as they complete.
struct range_tables {
    explicit range_tables(structure& target, read_report& report) : ranges(target, report) {}

    range_mapper ranges;

    // The loop being read: its table (-1 for another category) and the
    // item of each of its tags.
    int loop_table = -1;
    std::vector<int> loop_items;
    std::size_t column = 0;
    range_values row;

    // Pairs, one row per table, mapped when the block ends.
    std::array<range_values, range_table_count> pairs;
    std::array<bool, range_table_count> have_pairs{};
    int pair_table = -1, pair_item = -1;

    void start_loop() {
        loop_table = -1;
        loop_items.clear();
        column = 0;
    }
    // Every tag of a loop; a loop is read only as the table of its first
    // tag of ours.
    void loop_tag(std::string_view tag) {
        const int table = range_table_of(tag);
        if (table >= 0 && loop_table < 0) loop_table = table;
        loop_items.push_back(table >= 0 && table == loop_table ? range_item_of(tag, table) : -1);
    }
    void loop_value(std::string_view value, std::size_t line) {
        if (loop_table < 0) return;
        if (column == 0) {
            row = {};
            row.line = line;
        }
        if (const int item = loop_items[column]; item >= 0) row.values[item] = value;
        if (++column == loop_items.size()) {
            ranges.row(loop_table, row);
            column = 0;
        }
    }

    void pair_tag(std::string_view tag, std::size_t line) {
        pair_table = range_table_of(tag);
        pair_item = -1;
        if (pair_table < 0) return;
        if (!have_pairs[pair_table]) {
            have_pairs[pair_table] = true;
            pairs[pair_table] = {};
            pairs[pair_table].line = line;
        }
        pair_item = range_item_of(tag, pair_table);
    }
    void pair_value(std::string_view value) {
        if (pair_table >= 0 && pair_item >= 0) pairs[pair_table].values[pair_item] = value;
    }

    void end_of_block() {
        for (int t = 0; t < range_table_count; ++t) {
            if (have_pairs[t]) ranges.row(t, pairs[t]);
            have_pairs[t] = false;
        }
    }
};

// What the parse actions keep: the _atom_site items of the first data
// block, streamed into atoms as their rows complete, and its secondary
// structure.
struct parse_state {
    explicit parse_state(structure& target, read_report& report) : atoms(target, report), tables(target, report) {}

    atom_site_mapper atoms;
    range_tables tables;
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
        if (blocks == 1) tables.end_of_block();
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
        s.tables.pair_table = -1;
        if (s.reading() && !in_atom_site(in.string_view())) s.tables.pair_tag(in.string_view(), in.iterator().line);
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
        s.tables.pair_value(in.string_view());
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
        s.tables.start_loop();
    }
};
template <>
struct action<rules::loop_tag> {
    template <typename Input>
    static void apply(const Input& in, parse_state& s) {
        int role = -1;
        if (s.reading()) s.tables.loop_tag(in.string_view());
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
        s.tables.loop_value(in.string_view(), in.iterator().line);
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
