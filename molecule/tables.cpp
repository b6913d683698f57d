/*
 * Provides colour and size lookups for atoms and chains. At compile time the element colour and
 * radius rows are copied into arrays sorted by a packed four-byte key, and static_asserts check
 * that every key has four characters and that none repeats; find binary-searches these arrays and
 * falls back to white or 1.0. element_key turns an atom's element column or name into one of the
 * colour table's own keys, which element_color and element_radius then take. One-character chains
 * use a 256-slot array, and longer names get a hashed colour.
 */
#include "molecule/tables.hpp"

#include <algorithm>

#include "molecule/pdb_fields.hpp"

namespace kesp {

namespace {

// A four-character key packed into one integer; other lengths never match.
constexpr std::uint32_t pack(std::string_view key) {
    // Each character shifts the earlier ones up a byte. For four characters the integer holds all
    // of them, and numeric order equals byte-wise string order.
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
    // The sort is needed both by the adjacent-duplicate check and by the lower_bound in find.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return out;
}

template <typename Entries>
constexpr bool unique_four_char_keys(const Entries& entries) {
    // Only neighbours are compared, so this holds only for sorted input, as sorted_by_key leaves
    // it.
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
    // Other lengths are rejected before packing, because packing a longer key shifts its leading
    // bytes out and could match an unrelated entry.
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
        // A later row with the same first character replaces an earlier one. Bytes without a row
        // stay absent and give white.
        slots[static_cast<unsigned char>(row.key[0])] = {true, to_color(row)};
    }
    return slots;
}();

static_assert(std::all_of(chain_colors.begin(), chain_colors.end(), [](const color_row& r) { return r.key.size() == 1; }));

// A colour for a chain name of several characters: the hue from a hash of
// the name, leaving out the band about the background's blue, with
// saturation and value high enough that no name comes out white or grey.
color hashed_chain_color(std::string_view chain) {
    std::uint32_t h = 2166136261u;
    // A byte-wise xor-then-multiply hash over the whole name, so names of any length are covered.
    for (char c : chain) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    // Names differing in one letter ("AA", "AB") differ in few bits of the
    // hash until they are mixed (murmur3's finaliser).
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    // The background (0.4, 0.5, 0.6) has hue 210 degrees: 185 to 235 is skipped.
    float hue = static_cast<float>(h & 0xffffu) / 65536.0f * 310.0f;
    if (hue >= 185.0f) hue += 50.0f;
    const float saturation = 0.5f + 0.35f * static_cast<float>((h >> 16) & 0xffu) / 255.0f;
    const float value = 0.8f + 0.2f * static_cast<float>(h >> 24) / 255.0f;
    // Standard HSV to RGB: the 60-degree sector picks which channel is value, which is p, and
    // which ramps by the fraction f (q falling, t rising). Example: 239.2 is sector 3.99, so i = 3
    // gives (p, q, value), a blue.
    const float sector = hue / 60.0f;
    const int i = static_cast<int>(sector) % 6;
    const float f = sector - static_cast<float>(static_cast<int>(sector));
    const float p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    switch (i) {
    case 0: return {value, t, p};
    case 1: return {q, value, p};
    case 2: return {p, value, t};
    case 3: return {p, q, value};
    case 4: return {t, p, value};
    default: return {value, p, q};
    }
}

// Element keys by packed key, for turning a symbol into the table's own key.
struct key_entry {
    std::uint32_t key;
    std::string_view text;
};

constexpr auto element_key_index = [] {
    std::array<key_entry, element_colors.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {pack(element_colors[i].key), element_colors[i].key};
    std::sort(out.begin(), out.end(), [](const key_entry& a, const key_entry& b) { return a.key < b.key; });
    return out;
}();

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One or two upper-case letters as the table's key, or empty.
std::string_view key_of_letters(char first, char second) {
    // A lone D (deuterium) is looked up as hydrogen; two-letter keys starting with D are left as
    // they are.
    if (first == 'D' && second == ' ') first = 'H';  // deuterium
    // One letter goes in the second column (" C  "), and two letters fill the first two ("FE  "),
    // padded to the table's four characters.
    const char key[4] = {second == ' ' ? ' ' : first, second == ' ' ? first : second, ' ', ' '};
    const std::uint32_t k = pack(std::string_view(key, 4));
    const auto it = std::lower_bound(element_key_index.begin(), element_key_index.end(), k,
                                     [](const key_entry& e, std::uint32_t v) { return e.key < v; });
    // The view returned comes from the index, not from the local buffer, and is empty when the
    // table lacks the element.
    return it != element_key_index.end() && it->key == k ? it->text : std::string_view();
}

bool is_symbol(std::string_view s) {
    return (s.size() == 1 || s.size() == 2) && is_letter(s[0]) && (s.size() == 1 || is_letter(s[1]));
}

bool is_standard_residue(std::string_view residue) {
    residue = pdb_fields::trim_blanks(residue);
    // Trimmed names longer than three characters are never standard, and the three-byte buffer
    // below relies on this.
    if (residue.empty() || residue.size() > 3) return false;
    char name[3] = {};
    for (std::size_t i = 0; i < residue.size(); ++i) name[i] = upper(residue[i]);
    const std::string_view upper_name(name, residue.size());
    return std::find(std::begin(standard_residues), std::end(standard_residues), upper_name) != std::end(standard_residues);
}

}  // namespace

std::string_view symbol_key(std::string_view symbol) {
    symbol = pdb_fields::trim_blanks(symbol);
    // Anything other than one or two letters, after trimming, has no key.
    if (!is_symbol(symbol)) return {};
    return key_of_letters(upper(symbol[0]), symbol.size() == 2 ? upper(symbol[1]) : ' ');
}

std::string_view element_key(std::string_view name, std::string_view residue, std::string_view element) {
    // An element column holding one or two letters wins over the name.
    if (is_symbol(pdb_fields::trim_blanks(element))) return symbol_key(element);
    const char first = name.empty() ? ' ' : upper(name[0]);
    const char second = name.size() < 2 ? ' ' : upper(name[1]);
    // A name starting with a blank or a digit (" CA ", "1HB ") gives the element as its second
    // character alone; if that is not a letter, there is no key.
    if (first == ' ' || is_digit(first)) return is_letter(second) ? key_of_letters(second, ' ') : std::string_view();
    if (!is_letter(first)) return {};
    // In standard residues these first letters are taken as the element, so "CA" is carbon rather
    // than calcium and "HG" hydrogen rather than mercury.
    if (is_standard_residue(residue)) {
        switch (first) {
        case 'C': case 'N': case 'O': case 'S': case 'P': case 'H': case 'D':
            return key_of_letters(first, ' ');
        default:
            break;
        }
    }
    // Otherwise two letters are tried first, when the table holds them, and then the first letter
    // alone.
    if (is_letter(second)) {
        const std::string_view two = key_of_letters(first, second);
        if (!two.empty()) return two;
    }
    return key_of_letters(first, ' ');
}

std::string_view element_key(const atom& a) { return element_key(a.name, a.residue, a.element); }

color element_color(std::string_view name) { return find(element_color_index, name, white); }

float element_radius(std::string_view name) { return find(element_radius_index, name, 1.0f); }

color chain_color(std::string_view chain) {
    // Names of two or more characters always get the hashed colour, never a table row.
    if (chain.size() > 1) return hashed_chain_color(chain);
    if (chain.empty()) return white;
    const chain_slot& slot = chain_index[static_cast<unsigned char>(chain[0])];
    return slot.present ? slot.value : white;
}

color bfactor_color(float b, float lowest, float highest) {
    // The negated test is also true when either bound is NaN, so an empty or undefined range gives
    // white.
    if (!(highest > lowest)) return white;
    // In double: the span of two extreme floats overflows a float.
    const double t = std::clamp((double{b} - lowest) / (double{highest} - lowest), 0.0, 1.0);
    // The low half runs from blue (0, 0, 1) to white and the high half from white to red. Example:
    // for range 10 to 50, b = 20 gives t = 0.25 and (0.5, 0.5, 1), while b = 45 gives t = 0.875
    // and (1, 0.25, 0.25).
    if (t < 0.5) {
        const auto s = static_cast<float>(2 * t);
        return {s, s, 1.0f};
    }
    const auto s = static_cast<float>(2 * (1 - t));
    return {1.0f, s, s};
}

}  // namespace kesp
