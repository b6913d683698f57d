#pragma once
// The in-memory molecule: atoms keyed by PDB serial number, plus the bonds
// that CONECT records list, in their order.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kesp {

// Up to `capacity` characters kept inside the owner, without an allocation:
// per-atom text that is always short. Longer text keeps its first
// `capacity` characters.
template <std::size_t capacity>
class short_text {
    static_assert(capacity < 256);

    // Text types compared by their characters. (Written for C++17 as well:
    // the mmCIF reader is built as C++17, see molecule/CMakeLists.txt.)
    template <typename Text>
    using if_text =
        std::enable_if_t<std::is_convertible_v<const Text&, std::string_view> && !std::is_same_v<Text, short_text>, bool>;

public:
    constexpr short_text() = default;
    constexpr short_text(std::string_view text) : size_(static_cast<std::uint8_t>(std::min(text.size(), capacity))) {
        for (std::size_t i = 0; i < size_; ++i) chars_[i] = text[i];
    }
    constexpr short_text(const char* text) : short_text(std::string_view(text)) {}
    short_text(const std::string& text) : short_text(std::string_view(text)) {}

    constexpr std::string_view view() const { return {chars_, size_}; }
    constexpr operator std::string_view() const { return view(); }
    constexpr bool empty() const { return size_ == 0; }
    constexpr std::size_t size() const { return size_; }

    friend constexpr bool operator==(const short_text& a, const short_text& b) { return a.view() == b.view(); }
    friend constexpr bool operator!=(const short_text& a, const short_text& b) { return !(a == b); }
    template <typename Text, if_text<Text> = true>
    friend constexpr bool operator==(const short_text& a, const Text& b) {
        return a.view() == std::string_view(b);
    }
    template <typename Text, if_text<Text> = true>
    friend constexpr bool operator==(const Text& a, const short_text& b) {
        return std::string_view(a) == b.view();
    }
    template <typename Text, if_text<Text> = true>
    friend constexpr bool operator!=(const short_text& a, const Text& b) {
        return !(a == b);
    }
    template <typename Text, if_text<Text> = true>
    friend constexpr bool operator!=(const Text& a, const short_text& b) {
        return !(a == b);
    }
    friend std::ostream& operator<<(std::ostream& out, const short_text& t) { return out << t.view(); }

private:
    char chars_[capacity] = {};
    std::uint8_t size_ = 0;
};

// How an atom is drawn and coloured, as commands set it ("show sticks,
// organic", "color salmon, chain B"); choosing a style or a colour mode for
// the whole molecule sets every atom back to following it. Two bytes, kept
// in the atom's padding.
struct atom_look {
    // Bit `chosen` set: the representations of the other bits; clear: those
    // of the style drawn (all atoms follow it until a command says
    // otherwise).
    std::uint8_t representations = 0;
    // A colour_rule: the molecule's colour mode, a rule of the atom's own,
    // or a colour of the molecule's palette.
    std::uint8_t colour = 0;

    static constexpr std::uint8_t spheres = 1, sticks = 2, balls = 4, cartoon = 8, surface = 16;
    static constexpr std::uint8_t every_representation = spheres | sticks | balls | cartoon | surface;
    static constexpr std::uint8_t chosen = 128;

    // Written out: the mmCIF reader includes this as C++17.
    friend bool operator==(const atom_look& a, const atom_look& b) {
        return a.representations == b.representations && a.colour == b.colour;
    }
    friend bool operator!=(const atom_look& a, const atom_look& b) { return !(a == b); }
};

// Where an atom's colour comes from: the colour mode chosen for the
// molecule, a scheme of the atom's own, or an entry of the palette
// (palette_first + its index).
enum class colour_rule : std::uint8_t { colour_mode = 0, element, chain, bfactor, palette_first };
// The palette holds at most this many colours.
inline constexpr std::size_t most_palette_colours = 256 - static_cast<std::size_t>(colour_rule::palette_first);

// An RGB colour, 0 to 1 a channel, of the palette.
struct palette_colour {
    float r = 1, g = 1, b = 1;
    friend bool operator==(const palette_colour& p, const palette_colour& q) {
        return p.r == q.r && p.g == q.g && p.b == q.b;
    }
    friend bool operator!=(const palette_colour& p, const palette_colour& q) { return !(p == q); }
};

// The atom's text fields live inside it, without allocations, so that a
// large file's atoms stay compact in memory (52 bytes each, where two
// strings alone took 64). The first seven fields keep their order: atoms
// are written as {name, chain, x, y, z, residue, element}.
struct atom {
    short_text<4> name;   // columns 13-16, blanks kept
    // Column 22 (empty only for NUL); mmCIF auth_asym_id, whose names run
    // to several characters in large structures ("AA", "A1"), up to 4.
    short_text<4> chain;
    float x = 0, y = 0, z = 0;
    // Residue name without blanks: columns 18-20, mmCIF comp_id (component
    // ids have at most five characters).
    short_text<5> residue{};
    // Element symbol as the file writes it, without blanks and in its own
    // case: columns 77-78, mmCIF type_symbol (its first two characters: no
    // element has more); empty when the file has none.
    short_text<2> element{};
    // Residue insertion code (blank for none): column 27, mmCIF
    // pdbx_PDB_ins_code.
    char insertion_code = ' ';
    // Alternate location, blank for none: column 17; mmCIF label_alt_id.
    char alt_loc = ' ';
    // A HETATM record rather than ATOM (mmCIF group_PDB).
    bool hetero = false;
    // Residue sequence number: columns 23-26 (decimal, or hybrid-36 past
    // 9999); mmCIF auth_seq_id. 0 when the file has none.
    std::int32_t residue_number = 0;
    // Columns 55-60 and 61-66; mmCIF occupancy and B_iso_or_equiv. 1 and 0
    // when the file has none.
    float occupancy = 1;
    float b_factor = 0;
    // The number of the model the atom belongs to (see model).
    std::int32_t model = 1;
    // How it is drawn and coloured.
    atom_look look{};
};
static_assert(sizeof(atom) == 56, "the atom's fields pack without padding beyond its floats' alignment");

// Waters: residues HOH, WAT and DOD.
constexpr bool is_water(const atom& a) { return a.residue == "HOH" || a.residue == "WAT" || a.residue == "DOD"; }

struct bond {
    std::uint32_t first = 0;   // the CONECT record's own atom
    std::uint32_t second = 0;  // one bonded partner
};

// One model of a file (a MODEL block of PDB, one pdbx_PDB_model_num of
// mmCIF): its atoms keyed by serial. The number is the file's own, unique
// within the file; a file without models has one, numbered 1.
struct model {
    std::int32_t number = 1;
    std::map<std::uint32_t, atom> atoms;
};

// Secondary structure of a residue, by DSSP's one-letter codes.
enum class ss_code : char {
    alpha_helix = 'H',
    helix_3_10 = 'G',
    pi_helix = 'I',
    strand = 'E',
    bridge = 'B',
    turn = 'T',
    bend = 'S',
    none = '-',
};

// A residue as its atoms name it.
struct residue_id {
    decltype(atom::chain) chain;
    std::int32_t number = 0;
    char insertion_code = ' ';

    friend bool operator==(const residue_id& a, const residue_id& b) {
        return a.chain == b.chain && a.number == b.number && a.insertion_code == b.insertion_code;
    }
    friend bool operator!=(const residue_id& a, const residue_id& b) { return !(a == b); }
};

// Secondary structure as the file states it (PDB HELIX and SHEET records,
// mmCIF _struct_conf and _struct_sheet_range): the residues of one chain
// from `first` to `last`, both included.
struct ss_range {
    ss_code code = ss_code::alpha_helix;
    residue_id first, last;
};

// What is drawn: atoms keyed by serial, and bonds by serial.
struct molecule {
    std::map<std::uint32_t, atom> atoms;
    std::vector<bond> bonds;
    // The colours atoms' looks name (colour_rule::palette_first on).
    std::vector<palette_colour> palette{};
    // What the file states of the secondary structure (structure's).
    std::vector<ss_range> secondary_structure{};
};

// Everything a structure file holds: its models in file order, none of
// them empty, the bonds the CONECT records list, which name serials of
// every model alike, and the secondary structure the file states, which
// holds for every model alike too.
struct structure {
    std::vector<model> models;
    std::vector<bond> bonds;
    std::vector<ss_range> secondary_structure;
    // The colours atoms' looks name, for every model.
    std::vector<palette_colour> palette{};
};

// The molecule of the model at `index` (0-based, file order): its atoms and
// every bond. The second form moves the atoms out. Throws std::out_of_range
// for an index past the last model.
molecule molecule_of_model(const structure& s, std::size_t index);
molecule molecule_of_model(structure&& s, std::size_t index);

// The index of the model numbered `number`; none when the file has none.
std::optional<std::size_t> find_model(const structure& s, std::int32_t number);

// The model numbers for a message, runs joined: "1", "1 and 2", "1 to 12",
// "1 to 3, 7 and 9".
std::string model_numbers_text(const structure& s);

}  // namespace kesp
