/*
 * Evaluates parsed atom-selection expressions over one molecule. selection_atoms first copies the
 * molecule's atoms into parallel per-atom arrays, in the molecule's iteration order: serial, atom
 * pointer, position, packed element code, a residue number, and class bits. classify sets those
 * bits residue by residue and consults bonds only for residues the name checks leave open.
 * evaluate then walks the expression's nodes from the last one, and the evaluator turns every node
 * into one 0/1 byte per atom, combining children's masks element by element. chosen_serials and
 * chosen_count read the final mask.
 */
#include "query/selection_eval.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "molecule/bonds.hpp"
#include "molecule/tables.hpp"
#include "query/neighbour_grid.hpp"
#include "query/typed_text.hpp"

namespace kesp {

namespace {

using namespace typed_text;
constexpr auto trimmed = without_spaces;

// Packs up to four characters big-endian into one integer, so element keys compare as numbers. For
// example, "AB" gives 0x4142. Earlier characters of a longer key shift out of the top.
constexpr std::uint32_t pack(std::string_view key) {
    std::uint32_t v = 0;
    for (char c : key) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// '*' matches any run of characters; the pattern is in capitals unless
// case counts.
bool glob_match(std::string_view pattern, std::string_view text, bool fold_case) {
    const auto same = [fold_case](char p, char t) { return p == (fold_case ? upper(t) : t); };
    // star remembers the last '*' seen, and resume the text position it was tried from. A mismatch
    // retries with the star swallowing one more character.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && same(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Example: pattern C*A on text CBA. C matches, and the star is noted at text position
            // 1. A fails against B, so the star takes B, and A then matches the final A.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Any one pattern suffices, and an empty pattern list matches nothing. An exact pattern needs
// equal length and, when folding, the upper-cased text must equal the pattern.
bool matches(const std::vector<value_pattern>& patterns, std::string_view text, bool fold_case) {
    for (const value_pattern& p : patterns) {
        if (p.wildcard ? glob_match(p.text, text, fold_case)
                       : p.text.size() == text.size() &&
                             std::equal(text.begin(), text.end(), p.text.begin(), [&](char t, char c) {
                                 return c == (fold_case ? upper(t) : t);
                             }))
            return true;
    }
    return false;
}

// A name compared with the prefix of a three-letter code, as PyMOL's tables
// compare: "ALA" also names "ALAX".
bool starts_with_code(std::string_view residue, std::string_view code) {
    // A residue shorter than the code never matches, and only the residue is upper-cased.
    if (residue.size() < code.size()) return false;
    for (std::size_t i = 0; i < code.size(); ++i)
        if (upper(residue[i]) != code[i]) return false;
    return true;
}

constexpr std::string_view protein_codes[] = {"ALA", "ARG", "ASP", "ASN", "CYS", "CYX", "GLN", "GLU", "GLY",
                                              "HIS", "HID", "HIE", "HIP", "ILE", "LEU", "LYS", "MET", "MSE",
                                              "PHE", "PRO", "PTR", "SER", "THR", "TRP", "TYR", "VAL"};
constexpr std::string_view solvent_codes[] = {"HOH", "H2O", "DOD", "TIP", "T3P", "T4P", "WAT", "SOL", "SPC"};

// PyMOL's backbone: amino acids' and nucleotides' main-chain atoms and
// their hydrogens, by exact name.
constexpr std::string_view backbone_names[] = {
    "CA",   "C",    "O",    "N",    "OXT",  "H",    "P",    "OP1",  "OP2",  "OP3",  "C1'",
    "C2'",  "O2'",  "C3'",  "O3'",  "C4'",  "O4'",  "C5'",  "O5'",  "H1'",  "H3'",  "H4'",
    "H2'",  "H2''", "H12'", "H22'", "H5'",  "H5''", "H15'", "H25'", "HO2'", "HO3'", "HO5'",
};

// Exact and case-sensitive, so "ca" is not a backbone name.
bool is_backbone_name(std::string_view name) {
    return std::find(std::begin(backbone_names), std::end(backbone_names), name) != std::end(backbone_names);
}

// Compared against elements_, which holds pack(element_key(a)) for each atom.
constexpr std::uint32_t carbon = pack(" C  "), nitrogen = pack(" N  "), oxygen = pack(" O  "),
                        phosphorus = pack(" P  "), hydrogen = pack(" H  ");

}  // namespace

bool is_protein_residue_name(std::string_view residue) {
    return std::any_of(std::begin(protein_codes), std::end(protein_codes),
                       [&](std::string_view code) { return starts_with_code(residue, code); });
}

bool is_nucleic_residue_name(std::string_view residue) {
    // One optional leading D is dropped, and then exactly one letter must remain: "DA" and "U" are
    // nucleic, but "D" and "ADE" are not.
    if (!residue.empty() && upper(residue[0]) == 'D') residue.remove_prefix(1);
    if (residue.size() != 1) return false;
    const char c = upper(residue[0]);
    return c == 'A' || c == 'C' || c == 'G' || c == 'I' || c == 'T' || c == 'U';
}

bool is_solvent_residue_name(std::string_view residue) {
    return std::any_of(std::begin(solvent_codes), std::end(solvent_codes),
                       [&](std::string_view code) { return starts_with_code(residue, code); });
}

selection_atoms::selection_atoms(const molecule& model) {
    const std::size_t n = model.atoms.size();
    serials_.reserve(n);
    atoms_.reserve(n);
    positions_.reserve(n);
    elements_.reserve(n);
    residues_.reserve(n);
    // Residues as PyMOL tells them apart: chain, number, insertion code,
    // name (in any case) and record type. Runs of atoms of one residue,
    // then one number for the runs that share a residue.
    using residue_key = std::tuple<std::string, std::int32_t, char, std::string, bool>;
    // The name is upper-cased only in this key; the run test below compares names as stored.
    const auto key_of = [](const atom& a) {
        std::string name(a.residue.view());
        std::transform(name.begin(), name.end(), name.begin(), upper);
        return residue_key{std::string(a.chain.view()), a.residue_number, a.insertion_code, std::move(name), a.hetero};
    };
    std::map<residue_key, std::uint32_t> numbers;
    // run points at the first atom of the current run. Consecutive atoms with matching fields
    // share its number without a map lookup.
    const atom* run = nullptr;
    std::uint32_t run_number = 0;
    for (const auto& [serial, a] : model.atoms) {
        serials_.push_back(serial);
        // These are pointers into model.atoms, so the molecule must outlive this object and keep
        // its atoms in place.
        atoms_.push_back(&a);
        positions_.push_back({a.x, a.y, a.z});
        elements_.push_back(pack(element_key(a)));
        const bool same_run = run != nullptr && run->chain == a.chain && run->residue_number == a.residue_number &&
                              run->insertion_code == a.insertion_code && run->hetero == a.hetero &&
                              run->residue == a.residue;
        if (!same_run) {
            // emplace keeps an existing entry, so a residue met again after other atoms gets its
            // earlier number. A new key gets numbers.size(), which keeps the numbers dense from 0.
            // Example: A 10 ALA, then A 11 GLY, then A 10 ALA again are numbered 0, 1, 0.
            run_number = numbers.emplace(key_of(a), static_cast<std::uint32_t>(numbers.size())).first->second;
            run = &a;
        }
        residues_.push_back(run_number);
    }
    // classify reads residues_, elements_, positions_ and serials_, so it runs only after they are
    // complete.
    classify(model);
}

// PyMOL's classes, residue by residue: known amino acids and nucleotides of
// ATOM records are polymer, known water names solvent; any other residue
// is polymer when it has the atoms of one and the bond to its neighbour
// (MSE as HETATM in a chain), organic when it has carbon, solvent when it
// is a lone oxygen, inorganic otherwise (unless it is only hydrogens).
void selection_atoms::classify(const molecule& model) {
    const std::size_t n = atoms_.size();
    classes_.assign(n, 0);
    std::uint32_t residue_count = 0;
    // Residue numbers are dense, so the largest plus one counts them.
    for (const std::uint32_t r : residues_) residue_count = std::max(residue_count, r + 1);
    // The atoms of each residue, residue by residue.
    std::vector<std::uint32_t> starts(residue_count + 1, 0), members(n);
    for (const std::uint32_t r : residues_) ++starts[r + 1];
    for (std::size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
    {
        std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
        // A counting sort, as in the neighbour grid: members lists atom indices residue by
        // residue, with each residue's atoms in atom order.
        for (std::uint32_t i = 0; i < n; ++i) members[fill[residues_[i]]++] = i;
    }

    // Bonds by distance or CONECT, asked only of residues that might be a
    // polymer's without a known name; the grid is built on first need.
    std::vector<std::uint32_t> named_ends;  // atoms named N, C, P, O3' or O3*
    std::unique_ptr<neighbour_grid> ends_grid;
    std::map<std::uint32_t, std::vector<std::uint32_t>> conect;  // index -> partner indices
    bool conect_read = false;
    const auto name_of = [this](std::uint32_t i) { return trimmed(atoms_[i]->name); };
    const auto bonded_to_name = [&](std::uint32_t i, std::initializer_list<std::string_view> names) {
        const auto wanted = [&](std::uint32_t j) {
            return j != i && std::find(names.begin(), names.end(), name_of(j)) != names.end();
        };
        // The bond list is read once, on the first question, and bonds naming a serial the
        // molecule lacks are skipped. The lower_bound lookup needs serials_ in ascending order.
        if (!conect_read) {
            conect_read = true;
            for (const bond& b : model.bonds) {
                const auto a = std::lower_bound(serials_.begin(), serials_.end(), b.first);
                const auto c = std::lower_bound(serials_.begin(), serials_.end(), b.second);
                if (a == serials_.end() || *a != b.first || c == serials_.end() || *c != b.second) continue;
                const auto ia = static_cast<std::uint32_t>(a - serials_.begin());
                const auto ic = static_cast<std::uint32_t>(c - serials_.begin());
                conect[ia].push_back(ic);
                conect[ic].push_back(ia);
            }
        }
        // A listed bond to a wanted name answers at once; otherwise distance decides.
        if (const auto it = conect.find(i); it != conect.end())
            for (const std::uint32_t j : it->second)
                if (wanted(j)) return true;
        if (!ends_grid) {
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::string_view name = name_of(j);
                if (name == "N" || name == "C" || name == "P" || name == "O3'" || name == "O3*") named_ends.push_back(j);
            }
            // The longest bond asked for, P-O, by the stick styles' rule.
            ends_grid = std::make_unique<neighbour_grid>(positions_, named_ends, 1.07f + 0.66f + bond_tolerance);
        }
        const float ri = covalent_radius(element_key(*atoms_[i]));
        return ends_grid->any_near(positions_, positions_[i], [&](std::uint32_t j) {
            if (!wanted(j)) return false;
            const float most = ri + covalent_radius(element_key(*atoms_[j])) + bond_tolerance;
            // ri > 0 rejects atoms with no known radius, and partners closer than shortest_bond
            // are not counted. The first accepted partner ends the search.
            return ri > 0 && !within_distance(positions_[i], positions_[j], shortest_bond) &&
                   within_distance(positions_[i], positions_[j], most);
        });
    };

    for (std::uint32_t r = 0; r < residue_count; ++r) {
        const std::uint32_t* first = members.data() + starts[r];
        const std::uint32_t* last = members.data() + starts[r + 1];
        if (first == last) continue;
        // Every atom of a residue shares its record type and upper-cased name, which are part of
        // its key, so the first atom decides for all of them.
        const atom& a = *atoms_[*first];
        std::uint8_t mask = 0;
        // Known names count only in ATOM records. A HETATM residue with a protein name goes on to
        // the atom checks below, while known water names win whatever the record type.
        if (!a.hetero && is_protein_residue_name(a.residue)) {
            mask = polymer | protein;
        } else if (!a.hetero && is_nucleic_residue_name(a.residue)) {
            mask = polymer | nucleic;
        } else if (is_solvent_residue_name(a.residue)) {
            mask = solvent;
        } else {
            bool only_h = true, ca = false, n_ = false, c = false, o = false, oh2 = false, any_carbon = false;
            bool c3 = false, c4 = false, c5 = false, o3 = false, o5 = false;
            std::uint32_t c_atom = 0, n_atom = 0, o3_atom = 0;
            std::vector<std::uint32_t> p_atoms;
            for (const std::uint32_t* m = first; m != last; ++m) {
                const std::uint32_t e = elements_[*m];
                const std::string_view name = name_of(*m);
                // star marks three-character names ending in a prime or '*', such as C3' or O5*.
                const bool star = name.size() == 3 && (name[2] == '\'' || name[2] == '*');
                if (e == carbon) {
                    any_carbon = true;
                    if (name == "C") {
                        c = true;
                        c_atom = *m;
                    }
                    ca = ca || name == "CA";
                    c3 = c3 || (star && name[0] == 'C' && name[1] == '3');
                    c4 = c4 || (star && name[0] == 'C' && name[1] == '4');
                    c5 = c5 || (star && name[0] == 'C' && name[1] == '5');
                } else if (e == nitrogen && name == "N") {
                    n_ = true;
                    n_atom = *m;
                } else if (e == oxygen) {
                    o = o || name == "O";
                    oh2 = oh2 || name == "OH2";
                    if (star && name[0] == 'O' && name[1] == '3') {
                        o3 = true;
                        o3_atom = *m;
                    }
                    o5 = o5 || (star && name[0] == 'O' && name[1] == '5');
                } else if (e == phosphorus && name == "P") {
                    p_atoms.push_back(*m);
                }
                if (e != hydrogen) only_h = false;
            }
            // A protein residue needs CA, N, C and O, plus a bond from its C to an atom named N or
            // from its N to an atom named C.
            if (ca && n_ && c && o && (bonded_to_name(c_atom, {"N"}) || bonded_to_name(n_atom, {"C"}))) {
                mask = polymer | protein;
            } else if (o3 && c3 && c4 && c5 && o5 &&
                       (bonded_to_name(o3_atom, {"P"}) ||
                        std::any_of(p_atoms.begin(), p_atoms.end(), [&](std::uint32_t p) { return bonded_to_name(p, {"O3*", "O3'"}); }))) {
                // Reached when the residue has O3', C3', C4', C5' and O5' (or their * forms), plus
                // a bond from O3' to a P or from one of its P atoms to an O3'.
                mask = polymer | nucleic;
            } else if (any_carbon) {
                mask = organic;
            } else if ((o || oh2) && last - first == 1) {
                mask = solvent;
            } else if (!only_h) {
                // A residue of hydrogens alone falls through with mask 0 and belongs to no class.
                // A lone sodium atom, for example, lands here as inorganic.
                mask = inorganic;
            }
        }
        // The backbone_name bit follows each atom's own name, whatever its residue's class;
        // backbone and sidechain also require the polymer bit.
        for (const std::uint32_t* m = first; m != last; ++m)
            classes_[*m] = mask | (is_backbone_name(name_of(*m)) ? backbone_name : 0);
    }
}

namespace {

// Turns one expression into masks by recursion over its nodes. Each node yields a fresh mask of
// atoms_.size() bytes, and parents combine them in place. It holds only references, so the
// expression, the atoms and the names must outlive it.
class evaluator {
public:
    evaluator(const selection_expression& e, const selection_atoms& atoms, const named_selections& names)
        : e_(e), atoms_(atoms), names_(names) {}

    atom_mask run(std::int32_t node) {
        const selection_node& n = e_.nodes[static_cast<std::size_t>(node)];
        const std::size_t count = atoms_.size();
        switch (n.op) {
        case selection_op::not_: {
            atom_mask m = run(n.left);
            // !v keeps every byte 0 or 1, which chosen_count relies on.
            for (auto& v : m) v = !v;
            return m;
        }
        case selection_op::and_: {
            atom_mask m = run(n.left);
            const atom_mask r = run(n.right);
            for (std::size_t i = 0; i < count; ++i) m[i] &= r[i];
            return m;
        }
        case selection_op::or_: {
            atom_mask m = run(n.left);
            const atom_mask r = run(n.right);
            for (std::size_t i = 0; i < count; ++i) m[i] |= r[i];
            return m;
        }
        case selection_op::byres: return whole_residues(run(n.left));
        case selection_op::around: {
            const atom_mask s = run(n.left);
            // around takes every atom within the distance of s, then removes s's own atoms, since
            // each is at distance 0 from itself.
            atom_mask m = near(atom_mask(count, 1), s, n.distance);
            for (std::size_t i = 0; i < count; ++i) m[i] &= !s[i];
            return m;
        }
        // within keeps the left atoms near any right atom, so an atom on both sides can qualify
        // through itself.
        case selection_op::within: return near(run(n.left), run(n.right), n.distance);
        case selection_op::all: return atom_mask(count, 1);
        case selection_op::none: return atom_mask(count, 0);
        case selection_op::hetatm: return each([](const atom& a, std::size_t) { return a.hetero; });
        case selection_op::hydrogens:
            return each([this](const atom&, std::size_t i) { return atoms_.element(i) == hydrogen; });
        case selection_op::protein: return with_class(selection_atoms::protein);
        case selection_op::nucleic: return with_class(selection_atoms::nucleic);
        case selection_op::polymer: return with_class(selection_atoms::polymer);
        case selection_op::solvent: return with_class(selection_atoms::solvent);
        case selection_op::organic: return with_class(selection_atoms::organic);
        case selection_op::backbone:
        case selection_op::sidechain: {
            const bool backbone = n.op == selection_op::backbone;
            // Backbone wants polymer with backbone_name, and sidechain wants polymer without it.
            // Example: an amino acid's CA has polymer|protein|backbone_name and is backbone, while
            // its CB has only polymer|protein and is sidechain. A ligand atom named CA lacks
            // polymer and is neither.
            const std::uint8_t want = selection_atoms::polymer | (backbone ? selection_atoms::backbone_name : 0);
            return each([&](const atom&, std::size_t i) {
                return (atoms_.classes(i) & (selection_atoms::polymer | selection_atoms::backbone_name)) == want;
            });
        }
        case selection_op::name:
            // Atom names are trimmed and case-folded. Residue names below are folded but passed as
            // stored, without trimming.
            return each([&](const atom& a, std::size_t) { return matches(n.patterns, trimmed(a.name), true); });
        case selection_op::resn:
            return each([&](const atom& a, std::size_t) { return matches(n.patterns, a.residue, true); });
        case selection_op::elem:
            return each([&](const atom&, std::size_t i) {
                const std::uint32_t k = atoms_.element(i);
                // Unpacks the element key into four characters again and trims it; a key of zero
                // becomes the empty text.
                const char key[4] = {char(k >> 24), char(k >> 16), char(k >> 8), char(k)};
                return matches(n.patterns, k == 0 ? std::string_view() : trimmed(std::string_view(key, 4)), true);
            });
        case selection_op::chain:
            // Only chain identifiers compare with case counting.
            return each([&](const atom& a, std::size_t) { return matches(n.patterns, trimmed(a.chain), false); });
        case selection_op::alt:
            return each([&](const atom& a, std::size_t) {
                const char c = a.alt_loc;
                // A blank or NUL alternate location becomes the empty text, which only an empty or
                // all-star pattern matches.
                return matches(n.patterns, c == ' ' || c == '\0' ? std::string_view() : std::string_view(&c, 1), true);
            });
        case selection_op::resi:
            return each([&](const atom& a, std::size_t) {
                return std::any_of(n.ranges.begin(), n.ranges.end(), [&](const number_range& r) {
                    // A range checks the number alone, inclusive at both ends. A single number
                    // must also agree on the insertion code, with NUL read as a space and letters
                    // upper-cased.
                    if (!r.single) return a.residue_number >= r.first && a.residue_number <= r.last;
                    const char code = a.insertion_code == '\0' ? ' ' : upper(a.insertion_code);
                    return a.residue_number == r.first && code == r.insertion_code;
                });
            });
        case selection_op::id:
            // id matches serial numbers and model matches the model number, both by inclusive
            // ranges.
            return each([&](const atom&, std::size_t i) { return in_ranges(n.ranges, atoms_.serial(i)); });
        case selection_op::model:
            return each([&](const atom& a, std::size_t) { return in_ranges(n.ranges, a.model); });
        case selection_op::b:
        case selection_op::q: {
            const bool b = n.op == selection_op::b;
            return each([&](const atom& a, std::size_t) { return compare(b ? a.b_factor : a.occupancy, n.comparison, n.number); });
        }
        case selection_op::named: return named(n);
        }
        // Reached only by an op the switch has no case for, and it selects nothing.
        return atom_mask(count, 0);
    }

private:
    const selection_expression& e_;
    const selection_atoms& atoms_;
    const named_selections& names_;

    template <typename Test>
    atom_mask each(Test test) const {
        // Calls test once per atom in order, with the atom and its index, and writes 0 or 1.
        atom_mask m(atoms_.size());
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = test(atoms_.at(i), i) ? 1 : 0;
        return m;
    }

    atom_mask with_class(std::uint8_t bit) const {
        return each([&](const atom&, std::size_t i) { return (atoms_.classes(i) & bit) != 0; });
    }

    static bool in_ranges(const std::vector<number_range>& ranges, std::int64_t v) {
        return std::any_of(ranges.begin(), ranges.end(), [v](const number_range& r) { return v >= r.first && v <= r.last; });
    }

    // PyMOL's equality allows a difference below 1e-4.
    static bool compare(float value, comparison_op op, float number) {
        // Example: a value of 2.00005 against 2 counts as equal, so >= 2 and <= 2 both hold, while
        // < 2 does not.
        const bool equal = std::fabs(value - number) < 1e-4f;
        switch (op) {
        case comparison_op::less: return value < number;
        case comparison_op::greater: return value > number;
        case comparison_op::equal: return equal;
        case comparison_op::less_equal: return value < number || equal;
        case comparison_op::greater_equal: return value > number || equal;
        }
        return false;
    }

    atom_mask whole_residues(const atom_mask& s) const {
        std::vector<std::uint8_t> chosen;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (!s[i]) continue;
            const std::uint32_t r = atoms_.residue(i);
            // chosen grows only up to the largest selected residue number, so higher residues read
            // as 0 below.
            if (chosen.size() <= r) chosen.resize(r + 1, 0);
            chosen[r] = 1;
        }
        return each([&](const atom&, std::size_t i) {
            const std::uint32_t r = atoms_.residue(i);
            return r < chosen.size() && chosen[r] != 0;
        });
    }

    // The atoms of `s` within `d` of an atom of `t`. The larger set goes
    // into a grid and the atoms of the smaller one ask it for their
    // neighbours: sorting atoms into cells costs less than a question, so
    // the work stays linear and the questions few.
    atom_mask near(const atom_mask& s, const atom_mask& t, float d) const {
        std::vector<std::uint32_t> in_s, in_t;
        for (std::uint32_t i = 0; i < s.size(); ++i) {
            if (s[i]) in_s.push_back(i);
            if (t[i]) in_t.push_back(i);
        }
        atom_mask m(atoms_.size(), 0);
        if (in_s.empty() || in_t.empty()) return m;
        const std::vector<vec3>& p = atoms_.positions();
        // Distance is symmetric, so both branches give the same mask. Example: for around 5 of a
        // 10-atom ligand among 5000 atoms, s holds all 5000 and t the ligand, so the grid takes s
        // and ten questions mark every atom they reach.
        if (in_s.size() <= in_t.size()) {
            const neighbour_grid grid(p, in_t, d);
            // One hit suffices, so the visitor stops at the first.
            for (const std::uint32_t i : in_s) m[i] = grid.any_near(p, p[i], [](std::uint32_t) { return true; }) ? 1 : 0;
        } else {
            const neighbour_grid grid(p, in_s, d);
            for (const std::uint32_t j : in_t)
                grid.any_near(p, p[j], [&](std::uint32_t i) {
                    m[i] = 1;
                    // Returning false keeps the walk going, so every s atom within reach of this t
                    // atom is marked.
                    return false;
                });
        }
        return m;
    }

    atom_mask named(const selection_node& n) const {
        // Tries the exact name first, then the first name equal to it ignoring case, in the
        // container's order.
        auto it = names_.find(n.selection_name);
        if (it == names_.end())
            it = std::find_if(names_.begin(), names_.end(),
                              [&](const auto& entry) { return same_ignoring_case(entry.first, n.selection_name); });
        if (it == names_.end()) {
            // An unknown sele selects nothing instead of failing; any other unknown name throws
            // with its column.
            if (same_ignoring_case(n.selection_name, "sele")) return atom_mask(atoms_.size(), 0);
            throw syntax_error(e_.text, "'" + n.selection_name + "' is no keyword and no selection's name", n.column);
        }
        // Both lists ascend: one walk.
        atom_mask m(atoms_.size(), 0);
        const std::vector<std::uint32_t>& serials = atoms_.serials();
        auto s = it->second.begin();
        // s advances past the serials below each atom's serial, and the walk ends when either list
        // runs out. Named serials the molecule lacks are passed over.
        for (std::size_t i = 0; i < serials.size() && s != it->second.end(); ++i) {
            while (s != it->second.end() && *s < serials[i]) ++s;
            if (s != it->second.end() && *s == serials[i]) m[i] = 1;
        }
        return m;
    }
};

}  // namespace

atom_mask evaluate(const selection_expression& selection, const selection_atoms& atoms, const named_selections& names) {
    // An empty expression selects nothing.
    if (selection.nodes.empty()) return atom_mask(atoms.size(), 0);
    // The last node is taken as the root.
    return evaluator(selection, atoms, names).run(static_cast<std::int32_t>(selection.nodes.size() - 1));
}

std::vector<std::uint32_t> chosen_serials(const atom_mask& mask, const selection_atoms& atoms) {
    std::vector<std::uint32_t> out;
    // Serials come out in atom order.
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) out.push_back(atoms.serial(i));
    return out;
}

std::size_t chosen_count(const atom_mask& mask) {
    // Counts the bytes equal to 1; every mask built here holds only 0 and 1.
    return static_cast<std::size_t>(std::count(mask.begin(), mask.end(), std::uint8_t{1}));
}

}  // namespace kesp
