#pragma once
// One finished ambient-occlusion atlas as a file of the cache: a header that
// names what it is (magic, format, the key it was stored under, its size and
// a checksum of the texels), then the texels. Nothing in a file is trusted:
// any byte string decodes to the atlas it holds for the key asked for, or to
// nothing. Plain C++ and OpenSSL's SHA-256, no GL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kesp {

// SHA-256 of everything an atlas depends on, as its caller spells it out.
struct atlas_key {
    std::array<std::uint8_t, 32> digest{};

    // 64 lower-case hex digits: the file's name.
    std::string hex() const;
    friend bool operator==(const atlas_key&, const atlas_key&) = default;
};

atlas_key atlas_key_of(std::span<const std::uint8_t> identity);

// A square atlas of 16-bit texels (GL_R16's unsigned normalised values),
// rows from v = 0 up, as glGetTexImage gives them.
struct atlas_texels {
    std::uint32_t edge = 0;
    std::vector<std::uint16_t> texels;  // edge * edge

    friend bool operator==(const atlas_texels&, const atlas_texels&) = default;
};

// Raised whenever the layout below changes; files of another format are
// foreign and replaced.
inline constexpr std::uint32_t atlas_file_format = 1;
inline constexpr std::size_t atlas_file_header_size = 96;
// Larger than any atlas a GL offers (16384 on llvmpipe, 32768 on most GPUs).
inline constexpr std::uint32_t largest_atlas_edge = 65536;

// Little-endian throughout:
//   0  magic "KESP-AO\n"      8 bytes
//   8  atlas_file_format      4
//  12  header size            4
//  16  key                   32
//  48  edge                   4
//  52  texel kind (1: 16-bit) 4
//  56  payload bytes          8   (edge * edge * 2)
//  64  SHA-256 of the payload 32
//  96  payload: the texels, row by row
std::array<std::uint8_t, atlas_file_header_size> atlas_file_header(const atlas_key& key, const atlas_texels& atlas);

// The texels as the payload stores them (a copy only on big-endian hosts).
std::span<const std::uint8_t> atlas_payload(const atlas_texels& atlas, std::vector<std::uint8_t>& scratch);

// What a header says, once it is one of this format for `key`.
struct atlas_file_layout {
    std::uint32_t edge = 0;
    std::uint64_t payload_size = 0;  // edge * edge * 2
    std::array<std::uint8_t, 32> payload_sha256{};
};
std::optional<atlas_file_layout> read_atlas_file_header(std::span<const std::uint8_t, atlas_file_header_size> header,
                                                        const atlas_key& key);

// Whether `payload` is the one the header describes, checksum and all; then
// the texels it holds.
bool payload_matches(const atlas_file_layout& layout, std::span<const std::uint8_t> payload);
void texels_from_payload(std::span<const std::uint8_t> payload, std::vector<std::uint16_t>& texels);

// The atlas in `bytes`, a whole file, when it is complete and intact, of
// this format, and stored under `key`; nothing otherwise. Never throws for
// what the bytes hold (only std::bad_alloc, for at most their own size).
std::optional<atlas_texels> decode_atlas_file(std::span<const std::uint8_t> bytes, const atlas_key& key);

}  // namespace kesp
