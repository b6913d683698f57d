#include "molecule/pdb_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "molecule/pdb_fields.hpp"

namespace kesp {

namespace {

// Every column the reader looks at lies before column 79 (the element in
// 77-78), so a longer line can be cut here without changing what is read
// from it; this keeps memory bounded for arbitrarily long lines.
constexpr std::size_t kept_line_length = 80;
// The read buffer grows from the small size to the large one as the text
// goes on: a short text costs no big allocation, a big file few calls.
constexpr std::size_t first_chunk_size = 4 * 1024;
constexpr std::size_t chunk_size = 128 * 1024;

// The field of `length` characters at 0-based `start`, shortened at the end
// of the line like std::string::substr; the caller has checked start <= size.
std::string_view cut(std::string_view line, std::size_t start, std::size_t length) {
    return line.substr(start, length);
}

[[noreturn]] void throw_too_short(std::size_t line_number, bool hetatm, int column) {
    throw pdb_format_error("line " + std::to_string(line_number) + ": " + (hetatm ? "HETATM" : "ATOM") +
                           " record ends before column " + std::to_string(column));
}

class record_reader {
public:
    record_reader(molecule& target, read_report& report) : mol_(target), report_(report) {}

    void line(std::string_view text, std::size_t line_number) {
        if (text.size() < 6) return;
        const char* t = text.data();
        if (std::memcmp(t, "ATOM  ", 6) == 0) {
            atom_record(text, line_number, false);
        } else if (std::memcmp(t, "HETATM", 6) == 0) {
            atom_record(text, line_number, true);
        } else if (std::memcmp(t, "CONECT", 6) == 0) {
            conect_record(text, line_number);
        }
    }

private:
    // Serial 7-11, x 31-38, y 39-46, z 47-54, name 13-16, chain 22,
    // residue 18-20, element 77-78. A coordinate field is cut only after the
    // previous one parsed.
    void atom_record(std::string_view text, std::size_t line_number, bool hetatm) {
        std::uint32_t serial = 0;
        if (!pdb_fields::parse_unsigned(cut(text, 6, 5), serial)) {
            report_.unreadable.add(line_number);
            return;
        }
        float xyz[3];
        for (int i = 0; i < 3; ++i) {
            const std::size_t start = 30 + 8 * static_cast<std::size_t>(i);
            if (text.size() < start) throw_too_short(line_number, hetatm, static_cast<int>(start) + 1);
            if (!pdb_fields::parse_float(cut(text, start, 8), xyz[i])) {
                report_.bad_coordinates.add(line_number);
                return;
            }
        }
        // z parsed, so the line reaches column 47 and name, residue and
        // chain are whole.
        if (text.size() < 54) report_.short_records.add(line_number);
        if (std::memchr(text.data() + 30, '\0', std::min<std::size_t>(text.size(), 54) - 30) != nullptr)
            report_.nul_in_coordinates.add(line_number);
        const std::string_view name = text.substr(12, 4);
        const char chain = text[21];
        atom a{std::string(name), chain != '\0' ? std::string(1, chain) : std::string(), xyz[0], xyz[1], xyz[2],
               pdb_fields::trim_blanks(text.substr(17, 3)),
               text.size() > 76 ? pdb_fields::trim_blanks(text.substr(76, 2)) : std::string_view()};

        auto& atoms = mol_.atoms;
        // Serials usually ascend: append at the end without a search.
        if (atoms.empty() || std::prev(atoms.end())->first < serial) {
            atoms.emplace_hint(atoms.end(), serial, std::move(a));
        } else if (!atoms.insert_or_assign(serial, std::move(a)).second) {
            ++report_.reused_serials;
        }
    }

    // Own serial 7-11; partners 12-16, 17-21, 22-26, 27-31. A partner field
    // is read only when at least two of its characters are present.
    void conect_record(std::string_view text, std::size_t line_number) {
        std::uint32_t own = 0;
        if (!pdb_fields::parse_unsigned(cut(text, 6, 5), own)) {
            report_.unreadable.add(line_number);
            return;
        }
        for (std::size_t start = 11; start < 31; start += 5) {
            if (text.size() < start + 2) break;
            std::uint32_t partner = 0;
            if (pdb_fields::parse_unsigned(cut(text, start, 5), partner)) mol_.bonds.push_back({own, partner});
        }
    }

    molecule& mol_;
    read_report& report_;
};

// The start of a line that spans two or more reads of the stream.
class open_line {
public:
    bool empty() const { return !open_; }
    void append(const char* first, const char* last) {
        open_ = true;
        const std::size_t room = kept_line_length - size_;
        const std::size_t n = std::min(room, static_cast<std::size_t>(last - first));
        std::memcpy(text_.data() + size_, first, n);
        size_ += n;
    }
    std::string_view view() const { return {text_.data(), size_}; }
    void clear() {
        open_ = false;
        size_ = 0;
    }

private:
    std::array<char, kept_line_length> text_{};
    std::size_t size_ = 0;
    bool open_ = false;
};

std::string_view kept(const char* first, const char* last) {
    return {first, std::min(static_cast<std::size_t>(last - first), kept_line_length)};
}

// How many characters to ask the stream buffer for: what it holds or says
// it can deliver without blocking. Characters that are already buffered can
// be taken without an underflow, so a buffer that fails while refilling has
// not swallowed any of them; after one underflow (sgetc) an unbuffered source
// gets a whole chunk. 0 means the end.
std::streamsize next_read_size(std::streambuf& source, std::streamsize room) {
    std::streamsize n = source.in_avail();
    if (n == 0) {
        if (std::char_traits<char>::eq_int_type(source.sgetc(), std::char_traits<char>::eof())) return 0;
        n = source.in_avail();
        if (n <= 0) n = room;
    }
    return std::clamp<std::streamsize>(n, 0, room);
}

// Reads the next piece; an exception from the stream buffer sets badbit and
// is passed on only when the exception mask asks for badbit, as getline
// does. Returns the number of characters read, 0 at the end, -1 on failure;
// `last` tells that the source reported its end after these characters
// (getline never reads past the first end).
std::streamsize read_some(std::istream& input, char* buffer, std::streamsize room, bool& last) {
    try {
        std::streambuf& source = *input.rdbuf();
        const std::streamsize wanted = next_read_size(source, room);
        if (wanted == 0) return 0;
        const std::streamsize n = source.sgetn(buffer, wanted);
        last = n < wanted;
        return n;
    } catch (...) {
        const bool rethrow = (input.exceptions() & std::ios_base::badbit) != 0;
        try {
            input.setstate(std::ios_base::badbit);
        } catch (...) {
        }
        if (rethrow) throw;
        return -1;
    }
}

// Splits text handed in as pieces into lines and passes each to the record
// reader; notes CR-only line ends on the way.
class line_feed {
public:
    line_feed(molecule& target, read_report& report) : records_(target, report), report_(report) {}

    // The lines that end inside [begin, end); an unfinished one is kept for
    // the next piece. `offset` is where the piece starts in the whole text.
    void feed(const char* begin, const char* end, std::streamsize offset) {
        const char* p = begin;
        while (p != end) {
            const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (first_line_) look_for_cr(p, newline != nullptr ? newline : end, newline != nullptr);
            if (newline == nullptr) {
                pending_.append(p, end);
                break;
            }
            line_end_ = offset + (newline + 1 - begin);
            if (pending_.empty()) {
                process(kept(p, newline));
            } else {
                pending_.append(p, newline);
                process(pending_.view());
                pending_.clear();
            }
            p = newline + 1;
        }
    }

    // A last line without a newline; `offset` is the end of the text.
    void finish(std::streamsize offset) {
        if (pending_.empty()) return;
        line_end_ = offset;
        last_without_newline_ = true;
        process(pending_.view());
    }

    bool has_pending() const { return !pending_.empty(); }
    // Where the line being processed ends, and whether it had no newline:
    // the stream is put back there when that line rejects the input.
    std::streamsize line_end() const { return line_end_; }
    bool last_without_newline() const { return last_without_newline_; }

private:
    void process(std::string_view text) {
        ++line_number_;
        records_.line(text, line_number_);
    }

    // [p, end) is part of the first line; `line_ends` tells that a newline
    // follows it. A CR followed by anything within the line is no CRLF.
    void look_for_cr(const char* p, const char* end, bool line_ends) {
        if (p != end && cr_at_piece_end_) report_.cr_only_line_ends = true;
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        if (cr != nullptr) {
            if (cr + 1 != end) report_.cr_only_line_ends = true;
            cr_at_piece_end_ = cr + 1 == end;
        }
        if (line_ends || report_.cr_only_line_ends) first_line_ = false;
    }

    record_reader records_;
    read_report& report_;
    open_line pending_;
    std::size_t line_number_ = 0;
    std::streamsize line_end_ = 0;
    bool last_without_newline_ = false;
    bool first_line_ = true;
    bool cr_at_piece_end_ = false;
};

}  // namespace

molecule read_pdb(std::string_view text, read_report* report) {
    molecule result;
    read_report noticed;
    line_feed lines(result, noticed);
    lines.feed(text.data(), text.data() + text.size(), 0);
    lines.finish(static_cast<std::streamsize>(text.size()));
    if (report != nullptr) *report = noticed;
    return result;
}

molecule read_pdb(std::istream& input, read_report* report) {
    molecule result;
    // The checks getline's sentry makes before reading.
    if (!input.good()) {
        input.setstate(std::ios_base::failbit);
        return result;
    }
    if (input.tie() != nullptr) input.tie()->flush();

    read_report noticed;
    line_feed lines(result, noticed);
    std::streamsize read_total = 0;  // characters taken from the stream
    std::size_t buffer_size = first_chunk_size;
    auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);

    // Once a line has been read the stream would stand just after it: put
    // the stream back there when that line rejects the input, and mark the
    // end when the line was the last one without a newline.
    auto rejected = [&] {
        // A stream that cannot seek stays where the reading stopped.
        const std::streamoff unread = read_total - lines.line_end();
        if (unread != 0) input.rdbuf()->pubseekoff(-unread, std::ios_base::cur, std::ios_base::in);
        if (lines.last_without_newline()) input.setstate(std::ios_base::eofbit);
    };

    bool stream_error = false;
    try {
        for (bool last = false; !last;) {
            if (read_total >= static_cast<std::streamsize>(buffer_size) && buffer_size < chunk_size) {
                buffer_size = std::min(buffer_size * 4, chunk_size);
                buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
            }
            const std::streamsize n = read_some(input, buffer.get(), static_cast<std::streamsize>(buffer_size), last);
            if (n <= 0) {
                stream_error = n < 0;  // a half-read line is dropped, as getline drops it
                break;
            }
            const std::streamsize base = read_total;
            read_total += n;
            lines.feed(buffer.get(), buffer.get() + n, base);
        }
        if (!stream_error) lines.finish(read_total);
    } catch (const pdb_format_error&) {
        rejected();
        throw;
    }
    if (stream_error) {
        // getline fails only when it had extracted nothing of the line.
        if (!lines.has_pending()) input.setstate(std::ios_base::failbit);
    } else {
        // The final getline extracts nothing: end of input, read failed.
        input.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    }
    if (report != nullptr) *report = noticed;
    return result;
}

}  // namespace kesp
