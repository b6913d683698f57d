/*
 * Finds the residues with a whole backbone in an atom map and gives each one a secondary-structure
 * code, either computed from geometry or taken from file ranges. backbone_residues groups atoms
 * into runs by residue id, keeps residues with all four backbone roles, and marks where a segment
 * starts. assign_secondary_structure places amide hydrogens and uses close_pairs on the CA atoms
 * to limit which residue pairs get a hydrogen-bond energy. sheet_finder then builds bridges and
 * ladders for E and B, and helices, turns and bends fill what is left. apply_secondary_structure
 * maps ranges onto residues by id instead, and secondary_structure_of chooses between the two.
 */
#include "molecule/secondary_structure.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "molecule/pdb_fields.hpp"

namespace kesp {

namespace {

using point = std::array<float, 3>;

// Plain 3-vector arithmetic on float coordinates, used for the hydrogen-bond energies, hydrogen
// placement and the bend angle.
point minus(const point& a, const point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const point& a, const point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float distance(const point& a, const point& b) {
    const point d = minus(a, b);
    return std::sqrt(dot(d, d));
}

// Blanks around an atom name do not matter: " CA " and "CA" alike.
int backbone_role(std::string_view name) {
    name = pdb_fields::trim_blanks(name);
    if (name == "N") return backbone_n;
    if (name == "CA") return backbone_ca;
    if (name == "C") return backbone_c;
    if (name == "O") return backbone_o;
    // -1 marks any other atom, and callers test role >= 0 before using the role as a bit or an
    // array index.
    return -1;
}

struct residue_hash {
    std::size_t operator()(const residue_id& id) const {
        std::size_t h = std::hash<std::string_view>()(id.chain.view());
        // The number is shifted left by 8 so the low byte holds the insertion code. Residue 12
        // with 'A' and residue 12 with a blank therefore hash differently. The result is then
        // mixed into the chain's hash.
        h ^= std::hash<std::int64_t>()((std::int64_t{id.number} << 8) | static_cast<unsigned char>(id.insertion_code)) +
             0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

residue_id id_of(const atom& a) { return {a.chain, a.residue_number, a.insertion_code}; }

// The largest C(i) to N(i+1) distance, in Å, for which two kept residues stay in one segment.
constexpr float max_peptide_bond = 2.5f;

// --- Hydrogen bonds ------------------------------------------------------

constexpr float coupling = -27.888f;  // -0.084 * 332, kcal/mol A
// A floor for every energy. Atoms closer than minimal_distance take this value directly.
constexpr double lowest_energy = -9.9;
// bonded() counts an energy strictly below this as a hydrogen bond.
constexpr double bond_energy = -0.5;
constexpr float minimal_distance = 0.5f;
// Only residue pairs whose CA atoms lie within this distance get an energy, so no pair farther
// apart can ever be bonded.
constexpr float pairing_distance = 9.0f;  // between CA atoms

// Marks an empty hbond slot.
constexpr std::uint32_t no_residue = UINT32_MAX;

struct hbond {
    std::uint32_t partner = no_residue;
    // Starting at 0 means only a negative energy can fill a slot in add_hbond.
    double energy = 0;
};

// The working copy of one residue for the computation: backbone positions, the placed hydrogen h,
// a segment index that rises along the list, and the two best bonds in each direction.
struct residue_state {
    point n, ca, c, o, h;
    bool has_hydrogen = false;
    std::uint32_t segment = 0;
    hbond acceptors[2];  // the C=O this N-H gives to, best first
    hbond donors[2];     // the N-H this C=O takes from
};

// The energy of N-H(donor) to O=C(acceptor), rounded to 0.001 as the
// reference program does, and kept as the two best of either residue.
void add_hbond(std::vector<residue_state>& r, std::uint32_t donor, std::uint32_t acceptor) {
    residue_state& d = r[donor];
    residue_state& a = r[acceptor];
    double e = 0;
    // A donor without a hydrogen (proline, or the first residue of a segment) keeps e = 0, which
    // never enters a slot, so it never donates.
    if (d.has_hydrogen) {
        const double ho = distance(d.h, a.o), hc = distance(d.h, a.c), nc = distance(d.n, a.c),
                     no = distance(d.n, a.o);
        if (ho < minimal_distance || hc < minimal_distance || nc < minimal_distance || no < minimal_distance) {
            e = lowest_energy;
        } else {
            // An example with H-O 2.0, H-C 3.0, N-C 3.2 and N-O 2.9 Å: e = -13.944 + 9.296 - 8.715
            // + 9.617 = -3.746, which is then rounded and clamped at -9.9.
            e = coupling / ho - coupling / hc + coupling / nc - coupling / no;
        }
        e = std::round(e * 1000) / 1000;
        e = std::max(e, lowest_energy);
    }
    // A new lowest energy moves the old best to second place. An energy equal to the best goes to
    // second place only if it is below that one, so on a tie the partner seen first keeps first
    // place.
    auto keep = [e](hbond (&best)[2], std::uint32_t partner) {
        if (e < best[0].energy) {
            best[1] = best[0];
            best[0] = {partner, e};
        } else if (e < best[1].energy) {
            best[1] = {partner, e};
        }
    };
    keep(d.acceptors, acceptor);
    keep(a.donors, donor);
}

// N-H of `donor` bonds to O=C of `acceptor`.
bool bonded(const std::vector<residue_state>& r, std::uint32_t donor, std::uint32_t acceptor) {
    // Only the donor's two best acceptors are checked. A third bond below -0.5 from the same N-H
    // is not seen.
    for (const hbond& b : r[donor].acceptors)
        if (b.partner == acceptor && b.energy < bond_energy) return true;
    return false;
}

// --- Bridges and ladders -------------------------------------------------

enum class bridge_kind { none, parallel, antiparallel };

// A run of bridges of one kind. i ascends as bridges are added. For antiparallel ladders, new
// partners are pushed to the front of j, so j also ascends and j.front() to j.back() spans the
// other side.
struct ladder {
    bridge_kind kind;
    std::deque<std::uint32_t> i, j;  // partners: i[k] with j[k] (parallel) or j[size-1-k]
};

class sheet_finder {
public:
    explicit sheet_finder(const std::vector<residue_state>& r) : r_(r) {}

    // Residues i - 1, i, i + 1 and j - 1, j, j + 1 in one segment each.
    bridge_kind bridge(std::uint32_t i, std::uint32_t j) const {
        const std::size_t n = r_.size();
        // Both i and j need a neighbour on each side. Segment indices only rise, so equal segments
        // at i - 1 and i + 1 keep a bridge from spanning a break.
        if (i == 0 || j == 0 || i + 1 >= n || j + 1 >= n) return bridge_kind::none;
        if (r_[i - 1].segment != r_[i + 1].segment || r_[j - 1].segment != r_[j + 1].segment) return bridge_kind::none;
        const std::uint32_t a = i - 1, b = i, c = i + 1, d = j - 1, e = j, f = j + 1;
        // Parallel: N-H(i+1) to O(j) with N-H(j) to O(i-1), or N-H(j+1) to O(i) with N-H(i) to
        // O(j-1). Antiparallel: i+1 to j-1 with j+1 to i-1, or i and j bonded both ways. Parallel
        // is tested first and wins when a pair matches both.
        if ((bonded(r_, c, e) && bonded(r_, e, a)) || (bonded(r_, f, b) && bonded(r_, b, d)))
            return bridge_kind::parallel;
        if ((bonded(r_, c, d) && bonded(r_, f, a)) || (bonded(r_, e, b) && bonded(r_, b, e)))
            return bridge_kind::antiparallel;
        return bridge_kind::none;
    }

    // Bridges of consecutive pairs grow into ladders as the pairs come, in
    // the order of close_pairs.
    void add(std::uint32_t i, std::uint32_t j) {
        const bridge_kind kind = bridge(i, j);
        if (kind == bridge_kind::none) return;
        // The pair continues a ladder whose last bridge was (i-1, j-1) for parallel or (i-1, j+1)
        // for antiparallel. Because pairs come ordered by i, that bridge was added already. For
        // example, antiparallel (10, 40) and then (11, 39): the second looks up key(10, 40).
        const auto found = open_.find(key(kind, i - 1, kind == bridge_kind::parallel ? j - 1 : j + 1));
        if (found != open_.end()) {
            const std::size_t l = found->second;
            open_.erase(found);
            ladders_[l].i.push_back(i);
            if (kind == bridge_kind::parallel) {
                ladders_[l].j.push_back(j);
            } else {
                ladders_[l].j.push_front(j);
            }
            // The end key moves to (i, j) so that the bridge at i + 1 can find it.
            open_[key(kind, i, j)] = l;
            return;
        }
        // No ladder ends next to this bridge, so a new one-bridge ladder opens.
        ladders_.push_back({kind, {i}, {j}});
        open_[key(kind, i, j)] = ladders_.size() - 1;
    }

    // Ladders of one kind whose sides follow each other closely within a
    // segment each are joined across a bulge (the gaps measured as the
    // reference program measures them, in unsigned arithmetic). Then the
    // residues from the first to the last of each side are E, or B for a
    // ladder of one bridge; E stays.
    void mark(std::vector<backbone_residue>& residues) {
        // The sort keeps ladders ordered by their first i, which the break below relies on. Being
        // stable, it keeps ladders that start equally in creation order.
        std::stable_sort(ladders_.begin(), ladders_.end(),
                         [](const ladder& x, const ladder& y) { return x.i.front() < y.i.front(); });
        for (std::size_t x = 0; x < ladders_.size(); ++x) {
            for (std::size_t y = x + 1; y < ladders_.size(); ++y) {
                ladder& p = ladders_[x];
                const ladder& q = ladders_[y];
                const std::uint32_t ibi = p.i.front(), iei = p.i.back(), jbi = p.j.front(), jei = p.j.back();
                const std::uint32_t ibj = q.i.front(), iej = q.i.back(), jbj = q.j.front(), jej = q.j.back();
                // Sorted by the first i: none further on can join.
                if (r_[ibj].segment != r_[ibi].segment || (ibj > iei && ibj - iei >= 6)) break;
                // The differences are unsigned, so when q starts before p ends, ibj - iei wraps to
                // a large value, the >= 6 test holds, and the pair is skipped.
                if (p.kind != q.kind || r_[std::min(ibi, ibj)].segment != r_[std::max(iei, iej)].segment ||
                    r_[std::min(jbi, jbj)].segment != r_[std::max(jei, jej)].segment || ibj - iei >= 6 ||
                    (iei >= ibj && ibi <= iej))
                    continue;
                // The gap on the i side must be under 3 with the j gap under 6, or else the j gap
                // must be under 3. Antiparallel measures the j gap from q's j.back() to p's
                // j.front(), because q's j lies before p's. For example, parallel p with i 10..12
                // and j 40..42, and q with i 14 and j 45: the gaps are 2 and 3, so they join.
                const bool bulge = p.kind == bridge_kind::parallel
                                       ? ((jbj - jei < 6 && ibj - iei < 3) || jbj - jei < 3)
                                       : ((jbi - jej < 6 && ibj - iei < 3) || jbi - jej < 3);
                if (!bulge) continue;
                // For antiparallel, q's j is added at the front so that j stays ascending.
                p.i.insert(p.i.end(), q.i.begin(), q.i.end());
                if (p.kind == bridge_kind::parallel) {
                    p.j.insert(p.j.end(), q.j.begin(), q.j.end());
                } else {
                    p.j.insert(p.j.begin(), q.j.begin(), q.j.end());
                }
                // --y makes the next step look again at the ladder that moved into slot y, against
                // the grown p.
                ladders_.erase(ladders_.begin() + static_cast<std::ptrdiff_t>(y));
                --y;
            }
        }
        // A one-bridge ladder marks one residue on each side with B. B never replaces E, but a
        // later E replaces B.
        for (const ladder& l : ladders_) {
            const ss_code code = l.i.size() > 1 ? ss_code::strand : ss_code::bridge;
            for (const auto* side : {&l.i, &l.j})
                for (std::uint32_t k = side->front(); k <= side->back(); ++k)
                    if (residues[k].code != ss_code::strand) residues[k].code = code;
        }
    }

private:
    static std::uint64_t key(bridge_kind kind, std::uint32_t i, std::uint32_t j) {
        // i fills the high 32 bits and j the low 32, and antiparallel flips the top bit so the two
        // kinds of bridge at one (i, j) differ.
        return (std::uint64_t{i} << 32 | j) ^ (kind == bridge_kind::parallel ? 0 : 0x8000000000000000ull);
    }

    const std::vector<residue_state>& r_;
    std::vector<ladder> ladders_;
    // The ladder each growing end belongs to, by kind, last i and the j next to it.
    std::unordered_map<std::uint64_t, std::size_t> open_;
};

}  // namespace

// Returns each pair i < j with squared distance at most reach squared, ordered by i and then j. It
// uses a grid of cells reach wide: points are sorted by cell key, each cell's run in that order is
// recorded, and each point tests only the 27 cells around its own. A reach of zero or less uses
// cells of 1.
std::vector<std::pair<std::uint32_t, std::uint32_t>> close_pairs(const std::vector<std::array<float, 3>>& points,
                                                                 float reach) {
    const float cell = reach > 0 ? reach : 1.0f;
    // Cells far out are clamped together: the distance test stays exact.
    auto cell_of = [cell](float v) {
        // The clamp keeps x + 1048576 within 1..2097151, which fits the 21 bits key_of gives each
        // axis. With a cell of 9, the value 20 falls in cell floor(2.22) = 2.
        return static_cast<std::int64_t>(std::clamp(std::floor(v / cell), -1048575.0f, 1048575.0f));
    };
    auto key_of = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::uint64_t>(x + 1048576) << 42 | static_cast<std::uint64_t>(y + 1048576) << 21 |
               static_cast<std::uint64_t>(z + 1048576);
    };
    const std::size_t n = points.size();
    std::vector<std::array<std::int64_t, 3>> cells(n);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        cells[i] = {cell_of(points[i][0]), cell_of(points[i][1]), cell_of(points[i][2])};
        order[i] = {key_of(cells[i][0], cells[i][1], cells[i][2]), static_cast<std::uint32_t>(i)};
    }
    // Sorting by key and then by index keeps each cell's run contiguous with ascending indices.
    std::sort(order.begin(), order.end());
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> ranges;
    ranges.reserve(n);
    // Each distinct key maps to its half-open run [k, end) in order.
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k;
        while (end < n && order[end].first == order[k].first) ++end;
        ranges.emplace(order[k].first, std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(k),
                                                                                static_cast<std::uint32_t>(end)));
        k = end;
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // Twelve partners per point is only an initial capacity; the vector grows as needed.
    pairs.reserve(n * 12);
    std::vector<std::uint32_t> near;
    for (std::uint32_t i = 0; i < n; ++i) {
        near.clear();
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    // Neighbour cells are clamped the same way as cell_of, so at the edge two
                    // offsets can name one cell, which is why near is deduplicated below.
                    const auto found = ranges.find(key_of(std::clamp<std::int64_t>(cells[i][0] + dx, -1048575, 1048575),
                                                          std::clamp<std::int64_t>(cells[i][1] + dy, -1048575, 1048575),
                                                          std::clamp<std::int64_t>(cells[i][2] + dz, -1048575, 1048575)));
                    if (found == ranges.end()) continue;
                    for (std::uint32_t k = found->second.first; k < found->second.second; ++k) {
                        const std::uint32_t j = order[k].second;
                        // Skipping j <= i yields each pair once, with i first.
                        if (j <= i) continue;
                        const point d = minus(points[i], points[j]);
                        if (dot(d, d) <= reach * reach) near.push_back(j);
                    }
                }
        // Clamped cells can be visited twice.
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (const std::uint32_t j : near) pairs.emplace_back(i, j);
    }
    return pairs;
}

// Atoms are walked in serial order. Each one, backbone or not, advances index, so
// backbone_residue::index is the atom's position in the map, not its serial.
std::vector<backbone_residue> backbone_residues(const std::map<std::uint32_t, atom>& atoms) {
    struct gathered {
        backbone_residue residue;
        unsigned seen = 0;  // one bit per backbone atom
    };
    // A residue is a run of atoms with one id: the same id further on is
    // another residue (chains whose names were cut to one character).
    std::vector<gathered> all;
    std::uint32_t index = 0;
    for (const auto& [serial, a] : atoms) {
        (void)serial;
        const residue_id id = id_of(a);
        if (all.empty() || all.back().residue.id != id) {
            all.push_back({});
            all.back().residue.id = id;
            all.back().residue.name = a.residue;
        }
        gathered& g = all.back();
        const int role = backbone_role(a.name.view());
        // Only the first atom of each role in a residue is taken; a later atom with the same role
        // is ignored.
        if (role >= 0 && (g.seen & (1u << role)) == 0) {
            g.seen |= 1u << role;
            g.residue.index[static_cast<std::size_t>(role)] = index;
            g.residue.position[static_cast<std::size_t>(role)] = {a.x, a.y, a.z};
        }
        ++index;
    }

    std::vector<backbone_residue> residues;
    bool gap = true;  // a residue without a whole backbone since the last one kept
    for (gathered& g : all) {
        // A residue is kept only when seen equals 0xf. Otherwise it is dropped and gap makes the
        // next kept residue start a segment.
        if (g.seen != 0xf) {
            gap = true;
            continue;
        }
        backbone_residue& r = g.residue;
        // A new segment also starts at a change of chain or when C(prev) to N is not within 2.5 Å.
        // The !(<=) form also starts one when the distance is NaN.
        r.segment_start = gap || residues.empty() || residues.back().id.chain != r.id.chain ||
                          !(distance(residues.back().position[backbone_c], r.position[backbone_n]) <= max_peptide_bond);
        residues.push_back(r);
        gap = false;
    }
    return residues;
}

void assign_secondary_structure(std::vector<backbone_residue>& residues) {
    const std::size_t n = residues.size();
    std::vector<residue_state> r(n);
    std::uint32_t segment = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const backbone_residue& b = residues[i];
        // The segment index rises at each start after the first residue, so equal indices always
        // mean one unbroken run.
        const bool start = b.segment_start || i == 0;
        if (start && i > 0) ++segment;
        residue_state& s = r[i];
        s.n = b.position[backbone_n];
        s.ca = b.position[backbone_ca];
        s.c = b.position[backbone_c];
        s.o = b.position[backbone_o];
        s.segment = segment;
        s.h = s.n;
        // Proline's N carries no hydrogen; a segment's first residue has no
        // C=O before it to place one by.
        s.has_hydrogen = !start && pdb_fields::trim_blanks(b.name.view()) != "PRO";
        if (s.has_hydrogen) {
            // H is placed at N plus the unit vector from the previous O to the previous C, one Å
            // from N. If C and O coincide, H stays on N.
            const point co = minus(r[i - 1].c, r[i - 1].o);
            const float length = std::sqrt(dot(co, co));
            if (length > 0) {
                for (int k = 0; k < 3; ++k) s.h[static_cast<std::size_t>(k)] += co[static_cast<std::size_t>(k)] / length;
            }
        }
        // Every code is reset, so the sheet and helix passes start from none.
        residues[i].code = ss_code::none;
    }

    // Ordered by i, then j, so that ties between equal energies fall as in
    // the reference program.
    std::vector<point> alpha_carbons(n);
    for (std::size_t i = 0; i < n; ++i) alpha_carbons[i] = r[i].ca;
    const auto pairs = close_pairs(alpha_carbons, pairing_distance);
    for (const auto& [i, j] : pairs) {
        add_hbond(r, i, j);
        // For neighbours, only i as donor to i + 1 gets an energy; i + 1 never donates to i.
        if (j != i + 1) add_hbond(r, j, i);
    }

    sheet_finder sheets(r);
    // Pairs are fed in the order of close_pairs, which add needs so that the bridge at i - 1 comes
    // first.
    for (const auto& [i, j] : pairs) sheets.add(i, j);
    sheets.mark(residues);

    // n-turns at i: N-H(i + n) bonds to C=O(i), all in one segment.
    std::array<std::vector<bool>, 6> turn_at;
    // turn_at is indexed by stride, so slots 0 to 2 stay empty.
    for (std::uint32_t stride : {3u, 4u, 5u}) {
        auto& starts = turn_at[stride];
        starts.assign(n, false);
        for (std::uint32_t i = 0; i + stride < n; ++i)
            starts[i] = r[i].segment == r[i + stride].segment && bonded(r, i + stride, i);
    }
    // Two n-turns in a row, at i - 1 and i, mark residues i to i + n - 1. For example, 4-turns
    // starting at 9 and 10 make 10 to 13 H, but only if may_take accepts every one of them.
    auto set_helix = [&](std::uint32_t stride, ss_code code, auto may_take) {
        const auto& starts = turn_at[stride];
        for (std::size_t i = 1; i + stride < n; ++i) {
            if (!starts[i] || !starts[i - 1]) continue;
            bool free = true;
            for (std::size_t k = i; free && k < i + stride; ++k) free = may_take(residues[k].code);
            if (!free) continue;
            for (std::size_t k = i; k < i + stride; ++k) residues[k].code = code;
        }
    };
    set_helix(4, ss_code::alpha_helix, [](ss_code) { return true; });
    set_helix(3, ss_code::helix_3_10, [](ss_code c) { return c == ss_code::none || c == ss_code::helix_3_10; });
    set_helix(5, ss_code::pi_helix, [](ss_code c) {
        return c == ss_code::none || c == ss_code::pi_helix || c == ss_code::alpha_helix;
    });

    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (residues[i].code != ss_code::none) continue;
        bool turn = false;
        for (std::size_t stride = 3; stride <= 5 && !turn; ++stride)
            for (std::size_t k = 1; k < stride && !turn; ++k) turn = i >= k && turn_at[stride][i - k];
        if (turn) {
            residues[i].code = ss_code::turn;
            continue;
        }
        // Bend: the chain turns by more than 70 degrees over CA(i-2), CA(i), CA(i+2).
        if (i < 2 || i + 2 >= n || r[i - 2].segment != r[i + 2].segment) continue;
        const point in = minus(r[i].ca, r[i - 2].ca), out = minus(r[i + 2].ca, r[i].ca);
        const float lengths = dot(in, in) * dot(out, out);
        const float cosine = lengths > 0 ? dot(in, out) / std::sqrt(lengths) : 0.0f;
        // The factor converts radians to degrees. A cosine of 0 gives 90 degrees, a bend; 0.5
        // gives 60 degrees, not a bend.
        const float kappa = std::atan2(std::sqrt(1 - cosine * cosine), cosine) * 57.29578f;
        if (kappa > 70) residues[i].code = ss_code::bend;
    }
}

namespace {

// H B E G I T S -: the first wins where file ranges overlap.
int rank(ss_code code) {
    constexpr ss_code order[] = {ss_code::alpha_helix, ss_code::bridge, ss_code::strand, ss_code::helix_3_10,
                                 ss_code::pi_helix,    ss_code::turn,   ss_code::bend,   ss_code::none};
    // The rank is the code's position in order, so a lower rank wins. A code missing from the list
    // ranks 8, after none.
    return static_cast<int>(std::find(std::begin(order), std::end(order), code) - std::begin(order));
}

// By number, then insertion code, none first.
bool before_or_same(const residue_id& a, const residue_id& b) {
    // A blank insertion code counts as 0 and so sorts before any letter.
    auto code = [](char c) { return c == ' ' ? 0 : static_cast<unsigned char>(c); };
    return a.number < b.number || (a.number == b.number && code(a.insertion_code) <= code(b.insertion_code));
}

}  // namespace

// Every code is cleared first. A range whose two end ids both exist marks the positions between
// them, limited to the start's chain. Otherwise numbers and insertion codes are compared over
// every residue of that chain. emplace keeps the first index of a repeated id, and take applies
// the rank where ranges overlap.
void apply_secondary_structure(std::vector<backbone_residue>& residues, const std::vector<ss_range>& ranges) {
    std::unordered_map<residue_id, std::size_t, residue_hash> by_id;
    by_id.reserve(residues.size());
    for (std::size_t i = 0; i < residues.size(); ++i) {
        residues[i].code = ss_code::none;
        by_id.emplace(residues[i].id, i);
    }
    auto take = [&](std::size_t i, ss_code code) {
        if (rank(code) < rank(residues[i].code)) residues[i].code = code;
    };
    for (const ss_range& range : ranges) {
        const auto first = by_id.find(range.first), last = by_id.find(range.last);
        if (first != by_id.end() && last != by_id.end()) {
            // When the last id comes before the first in the list, this loop marks nothing.
            for (std::size_t i = first->second; i <= last->second; ++i)
                if (residues[i].id.chain == range.first.chain) take(i, range.code);
            continue;
        }
        for (std::size_t i = 0; i < residues.size(); ++i) {
            const residue_id& id = residues[i].id;
            if (id.chain == range.first.chain && before_or_same(range.first, id) && before_or_same(id, range.last))
                take(i, range.code);
        }
    }
}

std::vector<backbone_residue> secondary_structure_of(const std::map<std::uint32_t, atom>& atoms,
                                                     const std::vector<ss_range>& ranges, bool assign) {
    std::vector<backbone_residue> residues = backbone_residues(atoms);
    // Geometry is used when it is asked for, and also when there are no ranges to apply.
    if (assign || ranges.empty()) {
        assign_secondary_structure(residues);
    } else {
        apply_secondary_structure(residues, ranges);
    }
    return residues;
}

// The three helix codes map to helix, E and B map to strand, and turn, bend and none map to other.
ss_class class_of(ss_code code) {
    switch (code) {
    case ss_code::alpha_helix:
    case ss_code::helix_3_10:
    case ss_code::pi_helix:
        return ss_class::helix;
    case ss_code::strand:
    case ss_code::bridge:
        return ss_class::strand;
    default:
        return ss_class::other;
    }
}

}  // namespace kesp
