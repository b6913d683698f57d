#include "molecule/pdb_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "molecule/model_numbers.hpp"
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

constexpr std::size_t no_model = static_cast<std::size_t>(-1);

// Records to models: ATOM and HETATM into the model whose MODEL/ENDMDL
// block holds them (outside every block: model 1), CONECT into the bonds.
class record_reader {
public:
    record_reader(structure& target, read_report& report) : out_(target), report_(report) {}

    void line(std::string_view text, std::size_t line_number) {
        if (text.size() < 5) return;
        const char* t = text.data();
        if (text.size() >= 6) {
            if (std::memcmp(t, "ATOM  ", 6) == 0) {
                atom_record(text, line_number, false);
                return;
            }
            if (std::memcmp(t, "HETATM", 6) == 0) {
                atom_record(text, line_number, true);
                return;
            }
            if (std::memcmp(t, "CONECT", 6) == 0) {
                conect_record(text, line_number);
                return;
            }
            if (std::memcmp(t, "ENDMDL", 6) == 0) {
                endmdl_record(line_number);
                return;
            }
            if (std::memcmp(t, "HELIX ", 6) == 0) {
                range_record(text, line_number, helix_columns);
                return;
            }
            if (std::memcmp(t, "SHEET ", 6) == 0) {
                range_record(text, line_number, sheet_columns);
                return;
            }
        }
        if (std::memcmp(t, "MODEL", 5) == 0 && (text.size() == 5 || t[5] == ' ')) model_record(text, line_number);
    }

    // After the last line: a block still open is noted, empty models go.
    void finish() {
        if (open_ != no_model) report_.unclosed_models.add(open_line_);
        open_ = no_model;
        auto& models = out_.models;
        const auto empty = [](const model& m) { return m.atoms.empty(); };
        report_.empty_models += static_cast<std::size_t>(std::count_if(models.begin(), models.end(), empty));
        models.erase(std::remove_if(models.begin(), models.end(), empty), models.end());
    }

private:
    // Serial 7-11, x 31-38, y 39-46, z 47-54, name 13-16, alternate
    // location 17, residue 18-20, chain 22, residue number 23-26, insertion
    // code 27, occupancy 55-60, B-factor 61-66, element 77-78. A coordinate
    // field is cut only after the previous one parsed.
    void atom_record(std::string_view text, std::size_t line_number, bool hetatm) {
        std::uint32_t serial = 0;
        const std::string_view serial_field = cut(text, 6, 5);
        // A decimal serial is read as it always was; only a record that
        // would be dropped for its serial takes one of the new readings, and
        // is dropped rather than rejecting the input when it is cut short.
        const bool decimal = pdb_fields::parse_unsigned(serial_field, serial);
        if (!decimal && !pdb_fields::parse_hybrid36(serial_field, 5, serial)) {
            // "*****" and the like: writers that ran out of digits counted on.
            if (!have_previous_ || previous_serial_ == UINT32_MAX) {
                report_.unreadable.add(line_number);
                return;
            }
            serial = previous_serial_ + 1;
            report_.numbered_on.add(line_number);
        }
        have_previous_ = true;
        previous_serial_ = serial;
        float xyz[3];
        for (int i = 0; i < 3; ++i) {
            const std::size_t start = 30 + 8 * static_cast<std::size_t>(i);
            if (text.size() < start) {
                if (decimal) throw_too_short(line_number, hetatm, static_cast<int>(start) + 1);
                report_.unreadable.add(line_number);
                return;
            }
            if (!pdb_fields::parse_float(cut(text, start, 8), xyz[i])) {
                report_.bad_coordinates.add(line_number);
                return;
            }
        }
        // z parsed, so the line reaches column 47 and name, residue, chain,
        // residue number and insertion code are whole.
        if (text.size() < 54) report_.short_records.add(line_number);
        if (std::memchr(text.data() + 30, '\0', std::min<std::size_t>(text.size(), 54) - 30) != nullptr)
            report_.nul_in_coordinates.add(line_number);
        const std::string_view name = text.substr(12, 4);
        const char chain = text[21];
        const std::size_t index = model_for_atoms();
        atom a{name, chain != '\0' ? std::string_view(&text[21], 1) : std::string_view(), xyz[0], xyz[1], xyz[2],
               pdb_fields::trim_blanks(text.substr(17, 3)),
               text.size() > 76 ? pdb_fields::trim_blanks(text.substr(76, 2)) : std::string_view()};
        a.residue_number = residue_number(text.substr(22, 4));
        a.insertion_code = text[26];
        a.alt_loc = text[16];
        a.hetero = hetatm;
        if (text.size() > 54) (void)pdb_fields::parse_float(cut(text, 54, 6), a.occupancy);
        if (text.size() > 60) (void)pdb_fields::parse_float(cut(text, 60, 6), a.b_factor);
        a.model = out_.models[index].number;

        auto& atoms = out_.models[index].atoms;
        // Serials usually ascend: append at the end without a search.
        if (atoms.empty() || std::prev(atoms.end())->first < serial) {
            atoms.emplace_hint(atoms.end(), serial, a);
        } else if (!atoms.insert_or_assign(serial, a).second) {
            ++report_.reused_serials;
        }
    }

    static std::int32_t residue_number(std::string_view field) {
        std::int32_t n = 0;
        return read_residue_number(field, n) ? n : 0;
    }

    static bool read_residue_number(std::string_view field, std::int32_t& n) {
        if (pdb_fields::parse_signed(field, n)) return true;
        std::uint32_t h = 0;
        if (!pdb_fields::parse_hybrid36(field, 4, h)) return false;
        n = static_cast<std::int32_t>(h);
        return true;
    }

    // Own serial 7-11; partners 12-16, 17-21, 22-26, 27-31. A partner field
    // is read only when at least two of its characters are present.
    void conect_record(std::string_view text, std::size_t line_number) {
        std::uint32_t own = 0;
        if (!read_serial(cut(text, 6, 5), own)) {
            report_.unreadable.add(line_number);
            return;
        }
        for (std::size_t start = 11; start < 31; start += 5) {
            if (text.size() < start + 2) break;
            std::uint32_t partner = 0;
            if (read_serial(cut(text, start, 5), partner)) out_.bonds.push_back({own, partner});
        }
    }

    static bool read_serial(std::string_view field, std::uint32_t& serial) {
        return pdb_fields::parse_unsigned(field, serial) || pdb_fields::parse_hybrid36(field, 5, serial);
    }

    // Where a HELIX or SHEET record names its first and last residue
    // (0-based: chain, then the 4-column number, then the insertion code)
    // and its helix class (none for SHEET).
    struct range_columns {
        std::size_t first_chain, first_number, first_insertion;
        std::size_t last_chain, last_number, last_insertion;
        std::size_t helix_class;
    };
    static constexpr std::size_t no_class = 0;
    static constexpr range_columns helix_columns{19, 21, 25, 31, 33, 37, 38};
    static constexpr range_columns sheet_columns{21, 22, 26, 32, 33, 37, no_class};

    // HELIX (class 1, right-handed alpha, is H; 5, 3-10, G; 3, pi, I) and
    // SHEET; see read_pdb_models.
    void range_record(std::string_view text, std::size_t line_number, const range_columns& c) {
        ss_range range;
        if (text.size() <= c.last_insertion || !residue_of(text, c.first_chain, c.first_number, c.first_insertion, range.first) ||
            !residue_of(text, c.last_chain, c.last_number, c.last_insertion, range.last) ||
            range.first.chain != range.last.chain) {
            report_.secondary_structure.add(line_number);
            return;
        }
        range.code = ss_code::strand;
        if (c.helix_class != no_class) {
            std::int32_t helix_class = 1;
            if (text.size() > c.helix_class) (void)pdb_fields::parse_signed(cut(text, c.helix_class, 2), helix_class);
            range.code = helix_class == 5 ? ss_code::helix_3_10 : helix_class == 3 ? ss_code::pi_helix : ss_code::alpha_helix;
        }
        out_.secondary_structure.push_back(range);
    }

    // A residue as the atom records key it (chain as column 22 is read).
    static bool residue_of(std::string_view text, std::size_t chain, std::size_t number, std::size_t insertion,
                           residue_id& id) {
        if (!read_residue_number(text.substr(number, 4), id.number)) return false;
        id.chain = text[chain] != '\0' ? text.substr(chain, 1) : std::string_view();
        id.insertion_code = text[insertion];
        return true;
    }

    // MODEL: the number from columns 6-20 (the standard puts it in 11-14;
    // writers differ). One already given, or none, becomes the one after
    // the largest so far. A block still open is closed.
    void model_record(std::string_view text, std::size_t line_number) {
        if (open_ != no_model) report_.unclosed_models.add(open_line_);
        std::int32_t number = 0;
        const bool numbered = pdb_fields::parse_signed(text.size() > 5 ? cut(text, 5, 15) : std::string_view(), number);
        const std::optional<std::size_t> known = numbered ? numbers_.find(number) : std::nullopt;
        if (!numbered || (known && opened_[*known])) {
            report_.renumbered_models.add(line_number);
            open_ = new_model(numbers_.unused());
        } else if (known) {
            open_ = *known;  // model 1 of the records before any block
        } else {
            open_ = new_model(number);
        }
        opened_[open_] = true;
        open_line_ = line_number;
    }

    void endmdl_record(std::size_t line_number) {
        if (open_ == no_model) report_.stray_endmdl.add(line_number);
        open_ = no_model;
    }

    // The model of an atom record: the open block's, else model 1.
    std::size_t model_for_atoms() {
        if (open_ != no_model) return open_;
        if (outside_ == no_model) outside_ = new_model(1);
        return outside_;
    }

    std::size_t new_model(std::int32_t number) {
        out_.models.push_back({number, {}});
        opened_.push_back(false);
        numbers_.add(number, out_.models.size() - 1);
        if (number == 1) outside_ = out_.models.size() - 1;
        return out_.models.size() - 1;
    }

    structure& out_;
    read_report& report_;
    std::size_t open_ = no_model;     // the model of the open MODEL block
    std::size_t open_line_ = 0;
    std::size_t outside_ = no_model;  // model 1, once it exists
    model_numbers numbers_;
    std::vector<bool> opened_;                      // per model: a MODEL record gave it
    bool have_previous_ = false;
    std::uint32_t previous_serial_ = 0;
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
    line_feed(structure& target, read_report& report) : records_(target, report), report_(report) {}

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
        if (!pending_.empty()) {
            line_end_ = offset;
            last_without_newline_ = true;
            process(pending_.view());
        }
        records_.finish();
    }

    // The end after a stream error: the half-read line is dropped.
    void finish_records() { records_.finish(); }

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

// The molecule of the first model; the bonds alone when there is none.
molecule first_model(structure&& s) {
    if (s.models.empty()) return {{}, std::move(s.bonds)};
    return molecule_of_model(std::move(s), 0);
}

}  // namespace

structure read_pdb_models(std::string_view text, read_report* report) {
    structure result;
    read_report noticed;
    line_feed lines(result, noticed);
    lines.feed(text.data(), text.data() + text.size(), 0);
    lines.finish(static_cast<std::streamsize>(text.size()));
    if (report != nullptr) *report = noticed;
    return result;
}

structure read_pdb_models(std::istream& input, read_report* report) {
    structure result;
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
        if (!stream_error) {
            lines.finish(read_total);
        } else {
            lines.finish_records();
        }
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

molecule read_pdb(std::string_view text, read_report* report) { return first_model(read_pdb_models(text, report)); }

molecule read_pdb(std::istream& input, read_report* report) { return first_model(read_pdb_models(input, report)); }

}  // namespace kesp
