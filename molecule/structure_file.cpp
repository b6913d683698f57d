/*
 * Turns raw input into a structure_file. A path is read through a POSIX descriptor and a stream
 * through its buffer, each into one string; parse_bytes gunzips that string when it starts with
 * the gzip magic, then hands it to parse. parse picks mmCIF or PDB from the text, runs that
 * reader, and turns its format errors, an empty result or binary junk into structure_file_error
 * with a stage. The inflater and file_descriptor wrappers free the zlib state and the descriptor
 * on every exit, including the exceptions thrown by fail and its variants.
 */
#include "molecule/structure_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>

#include "molecule/mmcif_reader.hpp"
#include "molecule/pdb_reader.hpp"

namespace kesp {

namespace {

using stage = structure_file_error::stage;

// Every error this file reports itself passes through here, so callers see one exception type
// whose stage tells what went wrong.
[[noreturn]] void fail(stage where, const std::string& reason) { throw structure_file_error(where, reason); }

[[noreturn]] void fail_errno(stage where, int error) { fail(where, std::generic_category().message(error)); }

[[noreturn]] void fail_compressed(const char* reason) { fail(stage::content, std::string("compressed data ") + reason); }

// Works on ASCII only and, unlike std::tolower, ignores the C locale.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Deflate expands at most about 1032 times, and a single-member stream's
// trailer names its size modulo 2^32: together a good first allocation.
std::size_t first_output_size(std::string_view compressed) {
    const std::size_t bound = std::min(compressed.size() * 1032 + 65536, max_decompressed);
    std::size_t stated = 0;
    // A gzip member is at least 18 bytes (10 of header, 8 of trailer), so shorter input has no
    // trailer to read and stated stays 0.
    if (compressed.size() >= 18) {
        const auto* tail = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
        stated = std::size_t(tail[0]) | std::size_t(tail[1]) << 8 | std::size_t(tail[2]) << 16 | std::size_t(tail[3]) << 24;
    }
    // Example: 1000 compressed bytes give a bound of 1,097,536. A stated size of 10 is raised to
    // 65536, and one of 5,000,000 is lowered to 1,097,536. A wrong or wrapped trailer therefore
    // only costs extra doublings or a final shrink.
    return std::clamp<std::size_t>(stated, std::min<std::size_t>(65536, bound), bound);
}

// Owns a z_stream set up for gzip. The destructor runs inflateEnd even when gunzip throws, and
// copying is deleted because two copies would end one stream twice.
class inflater {
public:
    inflater() {
        // 16 + 15: a gzip wrapper around the largest window.
        const int status = inflateInit2(&stream_, 16 + MAX_WBITS);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status != Z_OK) fail_compressed("cannot be read: zlib did not start");
    }
    ~inflater() { inflateEnd(&stream_); }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;
    z_stream& operator*() { return stream_; }

private:
    z_stream stream_{};
};

constexpr const char* not_a_structure = "not a PDB or mmCIF file";

// Format errors from either reader become content errors. When the text looks binary, the reader's
// message is replaced with "not a PDB or mmCIF file".
structure_file parse(std::string_view text, bool compressed) {
    structure_file result;
    result.compressed = compressed;
    result.format = detect_format(text);
    try {
        if (result.format == structure_format::mmcif) {
            result.content = read_mmcif_models(text, &result.report);
        } else {
            result.content = read_pdb_models(text, &result.report);
        }
    } catch (const pdb_format_error& e) {
        fail(stage::content, looks_binary(text) ? not_a_structure : e.what());
    } catch (const mmcif_format_error& e) {
        fail(stage::content, looks_binary(text) ? not_a_structure : e.what());
    }
    // A reader can succeed yet find no model. The report's text then follows "; " so the caller
    // learns what the reader skipped.
    if (result.content.models.empty()) {
        // A picture or other binary data under a structure's name.
        if (looks_binary(text)) fail(stage::content, not_a_structure);
        const std::string noticed = report_text(result.report);
        fail(stage::no_atoms, "holds no atoms" + (noticed.empty() ? "" : "; " + noticed));
    }
    return result;
}

// Takes the bytes by rvalue so the compressed buffer can be released before parsing; only the
// decompressed copy stays in memory.
structure_file parse_bytes(std::string&& bytes) {
    if (!is_gzip(bytes)) return parse(bytes, false);
    std::string text = gunzip(bytes);
    // Swapping with an empty string frees the buffer, whereas clear() would keep its capacity.
    std::string().swap(bytes);  // the compressed copy is no longer needed
    return parse(text, true);
}

// Closes the descriptor when it leaves scope. A negative value, as open returns on failure, is
// left alone.
class file_descriptor {
public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool looks_binary(std::string_view bytes) {
    // Text of any encoding but UTF-16/32 has no NUL byte, and PDB and mmCIF
    // text few control characters: a byte order mark, tabs, line and page
    // ends, and the odd stray one.
    const std::string_view head = bytes.substr(0, binary_probe_bytes);
    std::size_t controls = 0;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) return true;
        // Tabs, line ends and page ends are allowed. Other bytes below 0x20 and DEL are counted,
        // while bytes from 0x80 up are not.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r') || u == 0x7f) ++controls;
    }
    // Example: with 65536 bytes and a share of 10, 6554 control bytes give 65540 > 65536, which is
    // binary; 6553 bytes are not. Empty input is never binary.
    return controls * binary_control_share > head.size();
}

bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

structure_format detect_format(std::string_view text) {
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '#') {
            const std::size_t end = text.find_first_of("\r\n", i);
            i = end == std::string_view::npos ? text.size() : end;
        } else {
            break;
        }
    }
    constexpr std::string_view header = "data_";
    // If fewer than five characters are left, as in empty or all-comment text, the format is PDB.
    // Example: "  # note\nDATA_1abc" skips to "DATA_", which matches in any case, so the format is
    // mmCIF.
    if (text.size() - i < header.size()) return structure_format::pdb;
    for (std::size_t k = 0; k < header.size(); ++k)
        if (lower(text[i + k]) != header[k]) return structure_format::pdb;
    return structure_format::mmcif;
}

// Each round hands zlib the unread input and the free output, taken from the two offsets, and then
// advances each offset by what zlib used.
std::string gunzip(std::string_view compressed) {
    inflater z;
    z_stream& s = *z;
    std::string out(first_output_size(compressed), '\0');
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        // The buffer grows only when it is full. If it is full and already max_decompressed, the
        // output is too large.
        if (produced == out.size()) {
            if (out.size() >= max_decompressed) fail_compressed("expands beyond 4 GiB");
            out.resize(std::min(out.size() * 2, max_decompressed));
        }
        // zlib counts in 32 bits: hand over at most 1 GiB at a time.
        const std::size_t in_now = std::min<std::size_t>(compressed.size() - consumed, std::size_t(1) << 30);
        const std::size_t out_now = std::min<std::size_t>(out.size() - produced, std::size_t(1) << 30);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
        s.avail_in = static_cast<uInt>(in_now);
        s.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        s.avail_out = static_cast<uInt>(out_now);
        const int status = inflate(&s, Z_NO_FLUSH);
        // avail_in and avail_out hold what zlib left unused, so the differences are what this call
        // took and wrote.
        consumed += in_now - s.avail_in;
        produced += out_now - s.avail_out;

        // One member has ended. A following member is decoded into the same output after
        // inflateReset, and the next round points next_in at it.
        if (status == Z_STREAM_END) {
            const std::string_view rest = compressed.substr(consumed);
            if (rest.empty()) break;
            if (is_gzip(rest)) {  // concatenated members read as one text
                inflateReset(&s);
                continue;
            }
            if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == '\0'; })) break;
            fail_compressed("is followed by other data");
        }
        if (status == Z_OK) continue;
        // Z_BUF_ERROR means no progress was possible. With all input used and room left, the
        // stream stopped before its end; otherwise the output was full and the next round grows
        // it.
        if (status == Z_BUF_ERROR) {
            if (consumed == compressed.size() && produced < out.size()) fail_compressed("is truncated");
            continue;  // the output was full
        }
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        // Any other status means corrupt data, reported with zlib's own message when it gives one.
        fail_compressed(("is corrupt (" + std::string(s.msg != nullptr ? s.msg : "invalid data") + ")").c_str());
    }
    out.resize(produced);
    return out;
}

// Same path as parse_bytes, but the caller keeps the view, so nothing can be freed early.
structure_file read_structure(std::string_view bytes) {
    if (!is_gzip(bytes)) return parse(bytes, false);
    const std::string text = gunzip(bytes);
    return parse(text, true);
}

structure_file read_structure(std::istream& input) {
    std::string bytes;
    std::streambuf* source = input.rdbuf();
    if (source == nullptr || !input.good()) fail(stage::read, "the stream is not readable");
    try {
        char chunk[1 << 16];
        for (;;) {
            const std::streamsize n = source->sgetn(chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory is passed on as it is rather than reported as a read error.
        throw;
    } catch (const std::exception& e) {
        input.setstate(std::ios_base::badbit);
        fail(stage::read, e.what());
    } catch (...) {
        input.setstate(std::ios_base::badbit);
        fail(stage::read, "the stream failed");
    }
    // The stream has been read to its end, and eofbit tells the caller so.
    input.setstate(std::ios_base::eofbit);
    return parse_bytes(std::move(bytes));
}

structure_file read_structure_file(const std::filesystem::path& path) {
    const file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail_errno(stage::open, errno);
    struct stat info {};
    // One byte beyond a regular file's size, so its end is seen without
    // growing the buffer.
    std::size_t capacity = 1 << 16;
    // If fstat fails, or the input is a pipe, another non-regular file or an empty file, the start
    // size stays 64 KiB. Example: a 1000-byte file gets 1001 bytes; the first read returns 1000,
    // and the next returns 0 into the spare byte without a resize.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    std::string bytes(capacity, '\0');
    std::size_t size = 0;
    for (;;) {
        // Doubling covers non-regular input and files that grew after fstat.
        if (size == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            fail_errno(stage::read, errno);
        }
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(size);
    return parse_bytes(std::move(bytes));
}

}  // namespace kesp
