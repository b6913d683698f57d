/*
 * Builds and parses the 96-byte atlas header and hashes payloads with SHA-256 through OpenSSL's
 * EVP interface. Texels are turned into little-endian bytes on any host, so header, payload and
 * checksum agree everywhere. read_atlas_file_header, payload_matches and texels_from_payload are
 * the steps decode_atlas_file chains for a file in memory, and atlas_cache::read_file uses the
 * same steps for a file read in place.
 */
#include "cache/atlas_file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include <openssl/evp.h>

namespace kesp {

namespace {

constexpr std::array<std::uint8_t, 8> magic{'K', 'E', 'S', 'P', '-', 'A', 'O', '\n'};
// The only texel kind written at offset 52 and the only one a reader accepts.
constexpr std::uint32_t texels_16_bit = 1;

using digest = std::array<std::uint8_t, 32>;

// A failure, or a digest length other than 32, throws std::runtime_error.
digest sha256(std::span<const std::uint8_t> bytes) {
    digest out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

// Byte i holds bits 8i to 8i+7: the header size 96 is written as 60 00 00 00.
void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    // Builds the value from the highest byte down, undoing put32 on any host.
    for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}
std::uint64_t get64(const std::uint8_t* at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

// Kept in 64 bits: edge 65536 gives 8 GiB of payload, past 32 bits.
std::uint64_t payload_size(std::uint32_t edge) { return std::uint64_t{edge} * edge * sizeof(std::uint16_t); }

}  // namespace

std::string atlas_key::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    // High nibble first, so a byte 0xa7 gives "a7" and 32 bytes give 64 digits.
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

atlas_key atlas_key_of(std::span<const std::uint8_t> identity) { return {sha256(identity)}; }

std::span<const std::uint8_t> atlas_payload(const atlas_texels& atlas, std::vector<std::uint8_t>& scratch) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(atlas.texels.data());
    const std::size_t size = atlas.texels.size() * sizeof(std::uint16_t);
    // Here the span views the vector's own memory and scratch stays untouched; otherwise it views
    // scratch, valid until scratch changes.
    if constexpr (std::endian::native == std::endian::little) return {bytes, size};
    scratch.resize(size);
    for (std::size_t i = 0; i < atlas.texels.size(); ++i) {
        scratch[2 * i] = static_cast<std::uint8_t>(atlas.texels[i]);
        scratch[2 * i + 1] = static_cast<std::uint8_t>(atlas.texels[i] >> 8);
    }
    return scratch;
}

std::array<std::uint8_t, atlas_file_header_size> atlas_file_header(const atlas_key& key, const atlas_texels& atlas) {
    // Throws std::invalid_argument, not std::runtime_error.
    if (atlas.edge == 0 || atlas.edge > largest_atlas_edge ||
        atlas.texels.size() != std::uint64_t{atlas.edge} * atlas.edge)
        throw std::invalid_argument("an atlas must hold edge x edge texels");
    std::vector<std::uint8_t> scratch;
    std::array<std::uint8_t, atlas_file_header_size> h{};
    std::copy(magic.begin(), magic.end(), h.begin());
    put32(&h[8], atlas_file_format);
    put32(&h[12], static_cast<std::uint32_t>(atlas_file_header_size));
    std::copy(key.digest.begin(), key.digest.end(), h.begin() + 16);
    put32(&h[48], atlas.edge);
    put32(&h[52], texels_16_bit);
    put64(&h[56], payload_size(atlas.edge));
    // The checksum covers the payload as stored, so it is the same on either endianness.
    const digest sum = sha256(atlas_payload(atlas, scratch));
    std::copy(sum.begin(), sum.end(), h.begin() + 64);
    return h;
}

std::optional<atlas_file_layout> read_atlas_file_header(std::span<const std::uint8_t, atlas_file_header_size> header,
                                                        const atlas_key& key) {
    const std::uint8_t* h = header.data();
    // Checked in header order: magic, format, header size, key, edge range, texel kind, then the
    // payload size; any mismatch gives nothing.
    if (!std::equal(magic.begin(), magic.end(), h)) return std::nullopt;
    if (get32(h + 8) != atlas_file_format || get32(h + 12) != atlas_file_header_size) return std::nullopt;
    // A file copied under another key's name fails here, because its header names its own key.
    if (!std::equal(key.digest.begin(), key.digest.end(), h + 16)) return std::nullopt;
    atlas_file_layout layout;
    layout.edge = get32(h + 48);
    if (layout.edge == 0 || layout.edge > largest_atlas_edge || get32(h + 52) != texels_16_bit) return std::nullopt;
    layout.payload_size = get64(h + 56);
    // The size must agree with the edge, so a reader may rely on either.
    if (layout.payload_size != payload_size(layout.edge)) return std::nullopt;
    std::copy(h + 64, h + 96, layout.payload_sha256.begin());
    return layout;
}

bool payload_matches(const atlas_file_layout& layout, std::span<const std::uint8_t> payload) {
    // A size mismatch returns false without hashing.
    return payload.size() == layout.payload_size && sha256(payload) == layout.payload_sha256;
}

void texels_from_payload(std::span<const std::uint8_t> payload, std::vector<std::uint16_t>& texels) {
    // An odd byte count drops the last byte.
    texels.resize(payload.size() / sizeof(std::uint16_t));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(texels.data(), payload.data(), texels.size() * sizeof(std::uint16_t));
    } else {
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<std::uint16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
    }
}

std::optional<atlas_texels> decode_atlas_file(std::span<const std::uint8_t> bytes, const atlas_key& key) {
    if (bytes.size() < atlas_file_header_size) return std::nullopt;
    const std::optional<atlas_file_layout> layout =
        read_atlas_file_header(bytes.first<atlas_file_header_size>(), key);
    if (!layout) return std::nullopt;
    // Everything after the header; payload_matches rejects missing or trailing bytes, since the
    // size must match exactly, before any texels are allocated.
    const std::span<const std::uint8_t> payload = bytes.subspan(atlas_file_header_size);
    if (!payload_matches(*layout, payload)) return std::nullopt;
    atlas_texels out;
    out.edge = layout->edge;
    texels_from_payload(payload, out.texels);
    return out;
}

}  // namespace kesp
