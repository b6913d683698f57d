// libFuzzer target for the atlas cache's loader: any bytes, as a whole file
// in memory and as a file in a cache folder, decode to an atlas or to
// nothing, both ways alike, without a crash; what decodes is whole and
// encodes back to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cache/atlas_cache.hpp"

namespace {

// Beside the fuzzer, so nothing is left in the system's temporary folder.
std::filesystem::path& folder() {
    static std::filesystem::path place;
    return place;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::filesystem::path self = *argc > 0 ? std::filesystem::absolute((*argv)[0]) : "atlas_file_fuzzer";
    folder() = self.parent_path() / "atlas_file_fuzzer_cache";
    std::filesystem::create_directories(folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The key the bytes name, so decoding gets past the key's check.
    kesp::atlas_key key;
    if (size >= 48) std::copy(data + 16, data + 48, key.digest.begin());
    const std::optional<kesp::atlas_texels> decoded = kesp::decode_atlas_file(bytes, key);
    if (decoded) {
        if (decoded->texels.size() != std::size_t{decoded->edge} * decoded->edge) __builtin_trap();
        const auto header = kesp::atlas_file_header(key, *decoded);
        std::vector<std::uint8_t> scratch;
        const auto payload = kesp::atlas_payload(*decoded, scratch);
        if (!std::equal(header.begin(), header.end(), data) || size != header.size() + payload.size() ||
            !std::equal(payload.begin(), payload.end(), data + header.size()))
            __builtin_trap();
    }

    // The same bytes as the file of that key in a cache folder.
    const kesp::atlas_cache cache(folder());
    {
        std::ofstream out(folder() / (key.hex() + ".atlas"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<kesp::kept_atlas> loaded = cache.load(key);
    if (loaded.has_value() != decoded.has_value()) __builtin_trap();
    if (loaded) {
        const auto texels = loaded->texels();
        if (loaded->edge() != decoded->edge || !std::equal(texels.begin(), texels.end(), decoded->texels.begin(),
                                                           decoded->texels.end()))
            __builtin_trap();
    } else if (std::filesystem::exists(folder() / (key.hex() + ".atlas"))) {
        __builtin_trap();  // a file not taken is removed
    }
    return 0;
}
