// libFuzzer target: the PDB reader on arbitrary bytes must not crash, hang
// or grow without bound, and must give exactly the models and bonds the
// literal getline/substr/stream reading gives, whatever the stream buffer's
// size, from a stream or from memory, with the same report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "molecule/pdb_reader.hpp"
#include "molecule/tables.hpp"
#include "tests/molecule/reference_reader.hpp"

namespace {

// Hands out its text through a get area of a fixed small size, so line
// ends fall at every position relative to the reader's reads.
class small_window_buffer : public std::streambuf {
public:
    small_window_buffer(const std::string& text, std::size_t window) : text_(text), window_(window) {}

protected:
    int_type underflow() override {
        if (pos_ >= text_.size()) return traits_type::eof();
        const std::size_t n = std::min(window_, text_.size() - pos_);
        char* first = const_cast<char*>(text_.data()) + pos_;
        setg(first, first, first + n);
        pos_ += n;
        return traits_type::to_int_type(*first);
    }

private:
    const std::string& text_;
    std::size_t window_;
    std::size_t pos_ = 0;
};

struct outcome {
    kesp::structure mol;
    bool rejected = false;
    std::ios_base::iostate state{};
};

template <typename Read>
outcome run(std::istream& in, Read read) {
    outcome o;
    try {
        o.mol = read(in);
    } catch (const std::out_of_range&) {
        o.rejected = true;
    }
    o.state = in.rdstate();
    return o;
}

bool same_atom(const kesp::atom& x, const kesp::atom& y) {
    return x.name == y.name && x.chain == y.chain && x.residue == y.residue && x.element == y.element &&
           std::memcmp(&x.x, &y.x, 3 * sizeof(float)) == 0 && x.residue_number == y.residue_number &&
           x.insertion_code == y.insertion_code && x.alt_loc == y.alt_loc && x.hetero == y.hetero &&
           std::memcmp(&x.occupancy, &y.occupancy, sizeof(float)) == 0 &&
           std::memcmp(&x.b_factor, &y.b_factor, sizeof(float)) == 0 && x.model == y.model;
}

bool same(const outcome& a, const outcome& b) {
    if (a.rejected != b.rejected || a.state != b.state) return false;
    if (a.rejected) return true;
    const auto& ma = a.mol.models;
    const auto& mb = b.mol.models;
    if (ma.size() != mb.size() || a.mol.bonds.size() != b.mol.bonds.size()) return false;
    for (std::size_t m = 0; m < ma.size(); ++m) {
        if (ma[m].number != mb[m].number || ma[m].atoms.size() != mb[m].atoms.size() || ma[m].atoms.empty()) return false;
        auto j = mb[m].atoms.begin();
        for (const auto& [serial, x] : ma[m].atoms) {
            const auto& [serial_b, y] = *j++;
            if (serial != serial_b || !same_atom(x, y) || x.model != ma[m].number) return false;
        }
    }
    for (std::size_t i = 0; i < a.mol.bonds.size(); ++i) {
        if (a.mol.bonds[i].first != b.mol.bonds[i].first || a.mol.bonds[i].second != b.mol.bonds[i].second) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream fast_in(text);
    kesp::read_report stream_report;
    const outcome fast = run(fast_in, [&](std::istream& in) { return kesp::read_pdb_models(in, &stream_report); });

    std::istringstream slow_in(text);
    const outcome slow = run(slow_in, [](std::istream& in) { return kesp::reference::read_pdb_models(in); });
    if (!same(fast, slow)) std::abort();

    const std::size_t window = size == 0 ? 1 : 1 + data[0] % 97;
    small_window_buffer buffer(text, window);
    std::istream windowed_in(&buffer);
    const outcome windowed = run(windowed_in, [](std::istream& in) { return kesp::read_pdb_models(in); });
    if (!same(windowed, slow)) std::abort();

    // The same reading over memory, and the same report.
    kesp::read_report text_report;
    outcome in_memory;
    try {
        in_memory.mol = kesp::read_pdb_models(std::string_view(text), &text_report);
    } catch (const std::out_of_range&) {
        in_memory.rejected = true;
    }
    in_memory.state = slow.state;
    if (!same(in_memory, slow)) std::abort();
    if (!slow.rejected && kesp::report_text(stream_report) != kesp::report_text(text_report)) std::abort();

    // The lookups take any key; every model's molecule can be made, and the
    // model list worded.
    for (std::size_t m = 0; m < fast.mol.models.size(); ++m) {
        const kesp::molecule one = kesp::molecule_of_model(fast.mol, m);
        if (kesp::find_model(fast.mol, fast.mol.models[m].number) != m) std::abort();
        for (const auto& [serial, a] : one.atoms) {
            (void)serial;
            (void)kesp::element_color(kesp::element_key(a));
            (void)kesp::element_color(a.name);
            (void)kesp::element_radius(a.name);
            (void)kesp::chain_color(a.chain);
            (void)kesp::bfactor_color(a.b_factor, 0, 100);
        }
    }
    if (!fast.mol.models.empty() && kesp::model_numbers_text(fast.mol).empty()) std::abort();
    return 0;
}
