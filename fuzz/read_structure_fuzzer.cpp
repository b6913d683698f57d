// libFuzzer target: the loader on arbitrary bytes must not crash, hang or
// grow without bound. The first byte picks what the rest becomes:
//   0  the bytes as they are (gzip and format detection included);
//   1  mmCIF: read_mmcif refuses every text that gemmi's own syntax check
//      refuses (it may refuse more: missing or repeated _atom_site items);
//   2  the bytes gzip-compressed: read exactly as the plain bytes;
//   3  the bytes gzip-compressed and cut short: always an error.
// Every molecule it gives has atoms, the lookups take every atom, and every
// model's secondary structure is found, from the file and by assignment,
// and its cartoon built.

#include <gemmi/cif.hpp>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cartoon/cartoon.hpp"
#include "molecule/mmcif_reader.hpp"
#include "molecule/secondary_structure.hpp"
#include "molecule/structure_file.hpp"
#include "molecule/tables.hpp"

namespace {

std::string gzip(std::string_view text) {
    z_stream s{};
    if (deflateInit2(&s, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&s, static_cast<uLong>(text.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct outcome {
    bool failed = false;
    std::string message;
    kesp::structure_file file;
};

outcome load(std::string_view bytes) {
    outcome o;
    try {
        o.file = kesp::read_structure(bytes);
    } catch (const kesp::structure_file_error& e) {
        o.failed = true;
        o.message = e.what();
        return o;
    }
    const auto& models = o.file.content.models;
    if (models.empty()) std::abort();
    for (std::size_t m = 0; m < models.size(); ++m) {
        if (models[m].atoms.empty() || kesp::find_model(o.file.content, models[m].number) != m) std::abort();
        for (const auto& [serial, a] : models[m].atoms) {
            (void)serial;
            (void)kesp::element_color(kesp::element_key(a));
            (void)kesp::element_radius(a.name);
            (void)kesp::chain_color(a.chain);
            (void)kesp::bfactor_color(a.b_factor, -1, 1);
            if (a.model != models[m].number) std::abort();
            if (o.file.format == kesp::structure_format::mmcif && (a.name.size() != 4 || a.chain.empty()))
                std::abort();
        }
        for (const bool assign : {false, true}) {
            const auto residues = kesp::secondary_structure_of(models[m].atoms, o.file.content.secondary_structure, assign);
            for (const kesp::backbone_residue& r : residues)
                if (std::string_view("HGIEBTS-").find(static_cast<char>(r.code)) == std::string_view::npos) std::abort();
            const kesp::triangle_mesh cartoon = kesp::build_cartoon(models[m].atoms, residues);
            for (const std::uint32_t i : cartoon.indices)
                if (i >= cartoon.vertex_count()) std::abort();
            for (const auto& pair : cartoon.atoms)
                if (pair[0] >= models[m].atoms.size() || pair[1] >= models[m].atoms.size()) std::abort();
        }
    }
    (void)kesp::report_text(o.file.report);
    return o;
}

bool same_atoms(const kesp::structure& a, const kesp::structure& b) {
    if (a.models.size() != b.models.size() || a.bonds.size() != b.bonds.size()) return false;
    for (std::size_t m = 0; m < a.models.size(); ++m) {
        if (a.models[m].number != b.models[m].number || a.models[m].atoms.size() != b.models[m].atoms.size())
            return false;
        auto j = b.models[m].atoms.begin();
        for (const auto& [serial, x] : a.models[m].atoms) {
            const auto& [serial_b, y] = *j++;
            if (serial != serial_b || x.name != y.name || x.chain != y.chain || x.residue != y.residue ||
                x.element != y.element || std::memcmp(&x.x, &y.x, sizeof(float) * 3) != 0 ||
                x.residue_number != y.residue_number || std::memcmp(&x.b_factor, &y.b_factor, sizeof(float)) != 0)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        (void)load(bytes);
        break;
    case 1: {
        bool ours = true;
        try {
            (void)kesp::read_mmcif(bytes);
        } catch (const kesp::mmcif_format_error&) {
            ours = false;
        }
        // A text of blanks and comments only is an empty document to gemmi's
        // reader, though its check answers false without a message.
        tao::pegtl::memory_input<> in(bytes.data(), bytes.size(), "");
        std::string message;
        const bool theirs = gemmi::cif::check_syntax(in, &message) || message.empty();
        if (ours && !theirs) std::abort();
        break;
    }
    case 2: {
        const outcome plain = load(bytes);
        const outcome unpacked = load(gzip(bytes));
        // Plain bytes that are themselves gzip are unpacked once more.
        if (kesp::is_gzip(bytes)) break;
        if (plain.failed != unpacked.failed || plain.message != unpacked.message) std::abort();
        if (!plain.failed && (!unpacked.file.compressed || !same_atoms(plain.file.content, unpacked.file.content))) std::abort();
        break;
    }
    case 3: {
        const std::string compressed = gzip(bytes);
        const std::size_t keep = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]) % compressed.size();
        const outcome cut = load(std::string_view(compressed).substr(0, keep));
        if (keep >= 2 && (!cut.failed || cut.message != "compressed data is truncated")) std::abort();
        break;
    }
    }
    return 0;
}
