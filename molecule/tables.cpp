#include "molecule/tables.hpp"

#include <algorithm>

namespace kesp {

namespace {

// A four-character key packed into one integer; other lengths never match.
constexpr std::uint32_t pack(std::string_view key) {
    std::uint32_t v = 0;
    for (char c : key) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

constexpr color to_color(const color_row& row) {
    return {static_cast<float>(row.r) / 255.0f, static_cast<float>(row.g) / 255.0f,
            static_cast<float>(row.b) / 255.0f};
}

template <typename Value>
struct packed_entry {
    std::uint32_t key;
    Value value;
};

// The rows sorted by packed key for a binary search. The tables hold no
// duplicate keys (checked below), so no row can shadow another.
template <typename Value, typename Row, std::size_t N, typename Make>
constexpr std::array<packed_entry<Value>, N> sorted_by_key(const std::array<Row, N>& rows, Make make) {
    std::array<packed_entry<Value>, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = {pack(rows[i].key), make(rows[i])};
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return out;
}

template <typename Entries>
constexpr bool unique_four_char_keys(const Entries& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].key == entries[i].key) return false;
    }
    return true;
}

constexpr auto element_color_index = sorted_by_key<color>(element_colors, to_color);
constexpr auto element_radius_index =
    sorted_by_key<float>(element_radii, [](const radius_row& row) { return row.radius; });

static_assert(std::all_of(element_colors.begin(), element_colors.end(), [](const color_row& r) { return r.key.size() == 4; }));
static_assert(std::all_of(element_radii.begin(), element_radii.end(), [](const radius_row& r) { return r.key.size() == 4; }));
static_assert(unique_four_char_keys(element_color_index));
static_assert(unique_four_char_keys(element_radius_index));

template <typename Entries, typename Value>
Value find(const Entries& entries, std::string_view key, Value fallback) {
    if (key.size() != 4) return fallback;
    const std::uint32_t k = pack(key);
    const auto it = std::lower_bound(entries.begin(), entries.end(), k,
                                     [](const auto& e, std::uint32_t v) { return e.key < v; });
    return it != entries.end() && it->key == k ? it->value : fallback;
}

// Chains are single characters: one slot per byte value.
struct chain_slot {
    bool present = false;
    color value{};
};

constexpr std::array<chain_slot, 256> chain_index = [] {
    std::array<chain_slot, 256> slots{};
    for (const color_row& row : chain_colors) {
        slots[static_cast<unsigned char>(row.key[0])] = {true, to_color(row)};
    }
    return slots;
}();

static_assert(std::all_of(chain_colors.begin(), chain_colors.end(), [](const color_row& r) { return r.key.size() == 1; }));

}  // namespace

color element_color(std::string_view name) { return find(element_color_index, name, white); }

float element_radius(std::string_view name) { return find(element_radius_index, name, 1.0f); }

color chain_color(std::string_view chain) {
    if (chain.size() != 1) return white;
    const chain_slot& slot = chain_index[static_cast<unsigned char>(chain[0])];
    return slot.present ? slot.value : white;
}

}  // namespace kesp
