#include "molecule/bonds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "molecule/tables.hpp"

namespace kesp {

namespace {

// The table sorted by key for a binary search.
constexpr auto sorted_radii = [] {
    std::array<covalent_radius_row, covalent_radii.size()> rows = covalent_radii;
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return rows;
}();
static_assert(std::adjacent_find(sorted_radii.begin(), sorted_radii.end(),
                                 [](const auto& a, const auto& b) { return a.key == b.key; }) == sorted_radii.end());

// Sorts (key, value) pairs by key, least significant 16 bits first: linear
// in their number for keys of a fixed width.
void radix_sort(std::vector<std::pair<std::uint64_t, std::uint32_t>>& items, std::uint64_t largest_key) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> spare(items.size());
    std::vector<std::uint32_t> counts(1u << 16);
    for (unsigned shift = 0; shift < 64 && (largest_key >> shift) != 0; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (const auto& item : items) ++counts[(item.first >> shift) & 0xffff];
        std::uint32_t sum = 0;
        for (std::uint32_t& c : counts) sum += std::exchange(c, sum);
        for (const auto& item : items) spare[counts[(item.first >> shift) & 0xffff]++] = item;
        items.swap(spare);
    }
}

struct placed_atom {
    double x, y, z;
    double radius;
    char alt_loc;
};

bool may_bond(const placed_atom& a, const placed_atom& b) {
    if (a.alt_loc != ' ' && b.alt_loc != ' ' && a.alt_loc != b.alt_loc) return false;
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const double d2 = dx * dx + dy * dy + dz * dz;
    const double most = a.radius + b.radius + static_cast<double>(bond_tolerance);
    const double least = static_cast<double>(shortest_bond);
    return d2 >= least * least && d2 <= most * most;
}

// Cells per axis at most, so that three cell numbers fit one key.
constexpr double most_cells = 1 << 20;

}  // namespace

float covalent_radius(std::string_view element_key) {
    const auto it = std::lower_bound(sorted_radii.begin(), sorted_radii.end(), element_key,
                                     [](const covalent_radius_row& row, std::string_view k) { return row.key < k; });
    return it != sorted_radii.end() && it->key == element_key ? it->radius : 0.0f;
}

std::vector<bond> find_bonds(const molecule& mol) {
    const std::size_t n = mol.atoms.size();
    std::vector<std::uint32_t> serials;
    std::vector<placed_atom> atoms;
    serials.reserve(n);
    atoms.reserve(n);
    // Atoms that may bond by distance (those with a radius and a place).
    std::vector<std::uint32_t> candidates;
    candidates.reserve(n);
    double largest = 0;
    double lo[3] = {0, 0, 0};
    for (const auto& [serial, a] : mol.atoms) {
        const double radius = covalent_radius(element_key(a));
        const auto index = static_cast<std::uint32_t>(atoms.size());
        serials.push_back(serial);
        atoms.push_back({a.x, a.y, a.z, radius, a.alt_loc});
        if (!(radius > 0) || !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) continue;
        const double p[3] = {a.x, a.y, a.z};
        for (int axis = 0; axis < 3; ++axis) lo[axis] = candidates.empty() ? p[axis] : std::min(lo[axis], p[axis]);
        largest = std::max(largest, radius);
        candidates.push_back(index);
    }

    // Pairs of atom indices (positions in serial order), the smaller first.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    const auto add = [&](std::uint32_t a, std::uint32_t b) {
        pairs.push_back(a < b ? std::pair{a, b} : std::pair{b, a});
    };

    if (!candidates.empty()) {
        // Cells as wide as the longest bond any two candidates may form: a
        // partner lies in the atom's cell or one of the 26 around it.
        const double cell = 2 * largest + static_cast<double>(bond_tolerance);
        std::uint64_t cells_per_axis[3] = {0, 0, 0};
        std::vector<std::uint64_t> cell_of(candidates.size() * 3);
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const placed_atom& a = atoms[candidates[c]];
            const double p[3] = {a.x, a.y, a.z};
            for (int axis = 0; axis < 3; ++axis) {
                // From 1, so that the cell before the first still has a number.
                const double v = std::min(std::floor((p[axis] - lo[axis]) / cell), most_cells) + 1;
                const auto i = static_cast<std::uint64_t>(v);
                cell_of[3 * c + static_cast<std::size_t>(axis)] = i;
                cells_per_axis[axis] = std::max(cells_per_axis[axis], i + 2);
            }
        }
        const std::uint64_t stride_y = cells_per_axis[2];
        const std::uint64_t stride_x = cells_per_axis[1] * stride_y;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
        keyed.reserve(candidates.size());
        std::uint64_t largest_key = 0;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const std::uint64_t key = cell_of[3 * c] * stride_x + cell_of[3 * c + 1] * stride_y + cell_of[3 * c + 2];
            largest_key = std::max(largest_key, key);
            keyed.push_back({key, candidates[c]});
        }
        radix_sort(keyed, largest_key);

        // Runs of one cell, in key order.
        struct run {
            std::uint64_t key;
            std::size_t begin, end;
        };
        std::vector<run> runs;
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (runs.empty() || runs.back().key != keyed[i].first) runs.push_back({keyed[i].first, i, i});
            runs.back().end = i + 1;
        }

        // Each pair of neighbouring cells once: the cell itself and the 13
        // of its neighbours with larger keys, as five ranges of consecutive
        // keys. A range's start grows with the cell's key, so one cursor
        // per range walks the runs once.
        struct neighbour_range {
            std::uint64_t from, to;  // offsets to the cell's key
        };
        const neighbour_range ranges[5] = {
            {1, 1},
            {stride_y - 1, stride_y + 1},
            {stride_x - stride_y - 1, stride_x - stride_y + 1},
            {stride_x - 1, stride_x + 1},
            {stride_x + stride_y - 1, stride_x + stride_y + 1},
        };
        std::size_t cursor[5] = {0, 0, 0, 0, 0};
        for (const run& r : runs) {
            for (std::size_t i = r.begin; i < r.end; ++i)
                for (std::size_t j = i + 1; j < r.end; ++j)
                    if (may_bond(atoms[keyed[i].second], atoms[keyed[j].second])) add(keyed[i].second, keyed[j].second);
            for (int k = 0; k < 5; ++k) {
                const std::uint64_t from = r.key + ranges[k].from, to = r.key + ranges[k].to;
                std::size_t& c = cursor[k];
                while (c < runs.size() && runs[c].key < from) ++c;
                for (std::size_t other = c; other < runs.size() && runs[other].key <= to; ++other)
                    for (std::size_t i = r.begin; i < r.end; ++i)
                        for (std::size_t j = runs[other].begin; j < runs[other].end; ++j)
                            if (may_bond(atoms[keyed[i].second], atoms[keyed[j].second]))
                                add(keyed[i].second, keyed[j].second);
            }
        }
    }

    for (const bond& b : mol.bonds) {
        const auto first = std::lower_bound(serials.begin(), serials.end(), b.first);
        const auto second = std::lower_bound(serials.begin(), serials.end(), b.second);
        if (first == serials.end() || *first != b.first || second == serials.end() || *second != b.second) continue;
        if (first == second) continue;  // an atom bonded to itself is no pair
        add(static_cast<std::uint32_t>(first - serials.begin()), static_cast<std::uint32_t>(second - serials.begin()));
    }

    // In order without a comparison sort: bucketed by the first atom, each
    // bucket (a handful of partners) sorted on its own.
    std::vector<std::uint32_t> start(n + 1, 0);
    for (const auto& p : pairs) ++start[p.first + 1];
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<std::uint32_t> partners(pairs.size());
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (const auto& p : pairs) partners[fill[p.first]++] = p.second;
    }
    std::vector<bond> out;
    out.reserve(pairs.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto begin = partners.begin() + start[i], end = partners.begin() + start[i + 1];
        std::sort(begin, end);
        for (auto it = begin; it != end; ++it)
            if (it == begin || *it != *(it - 1)) out.push_back({serials[i], serials[*it]});
    }
    return out;
}

}  // namespace kesp
