#pragma once
// One loader for every input: a file or a stream, plain or gzip-compressed,
// PDB or mmCIF. Compression and format are told by the content, never by
// the name.

#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "molecule/molecule.hpp"
#include "molecule/read_report.hpp"

namespace kesp {

enum class structure_format { pdb, mmcif };

struct structure_file {
    structure content;   // at least one model, none without atoms
    read_report report;  // what the reader noticed; report_text() words it
    structure_format format = structure_format::pdb;
    bool compressed = false;
};

// Why an input gave no molecule. The text is the reason only, e.g.
// "No such file or directory", "line 12: ATOM record ends before column 31",
// "compressed data is truncated", "holds no atoms"; callers put the input's
// name before it. `stage` lets them word the line ("cannot open 'x': ...").
class structure_file_error : public std::runtime_error {
public:
    enum class stage {
        open,      // the file could not be opened: the system's reason
        read,      // reading failed: the system's reason
        content,   // malformed text or broken compressed data
        no_atoms,  // read, but without atoms: "holds no atoms", followed by
                   // "; " and the report's text when the reader noticed something
                   // (binary data is a content error: "not a PDB or mmCIF file")
    };
    structure_file_error(stage where, const std::string& reason) : std::runtime_error(reason), stage_(where) {}
    stage where() const { return stage_; }

private:
    stage stage_;
};

// gzip's magic bytes 1f 8b.
bool is_gzip(std::string_view bytes);

// Binary data rather than text: a NUL byte, or more than one byte in
// binary_control_share a control character other than whitespace, among
// the first binary_probe_bytes. Asked only of input that gave no atoms, so
// it never refuses a structure that reads.
inline constexpr std::size_t binary_probe_bytes = 65536;
inline constexpr std::size_t binary_control_share = 10;
bool looks_binary(std::string_view bytes);

// mmCIF when the first word, after blanks, line ends and '#' comments (and a
// UTF-8 byte order mark), is a data block header "data_" in any case; PDB
// otherwise.
structure_format detect_format(std::string_view text);

// The whole gzip stream (all its members) decompressed. Throws
// structure_file_error (content) for truncated or corrupt data, data after
// the last member other than zero padding, or more than max_decompressed
// bytes of output.
inline constexpr std::size_t max_decompressed = std::size_t(4) << 30;
std::string gunzip(std::string_view compressed);

// The whole input in memory: decompressed when gzip, read as mmCIF or PDB
// (read_mmcif_models, read_pdb_models). Throws structure_file_error, or std::bad_alloc.
structure_file read_structure(std::string_view bytes);

// Reads the stream to its end, then as above. A stream that fails or throws
// while being read gives stage `read`.
structure_file read_structure(std::istream& input);

// Opens and reads the file, then as above; `open` and `read` failures carry
// the system's reason ("Permission denied", "Is a directory").
structure_file read_structure_file(const std::filesystem::path& path);

}  // namespace kesp
