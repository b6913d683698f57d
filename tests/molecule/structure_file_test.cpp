// The loader: gzip by its magic bytes, mmCIF by its content, the system's
// reasons for unreadable files, and errors instead of partial molecules.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "molecule/structure_file.hpp"
#include "molecule_matchers.hpp"
#include "tests/support/gzip_text.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;
using testing::gzip;
using testing::same_structure;
using stage = structure_file_error::stage;

const fs::path data_dir = KESP_MOLECULE_TEST_DATA;

// Binary mode keeps compressed bytes and CR characters exactly as stored.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The error's stage and text, or "no error".
std::string failure(const std::function<void()>& load, stage expected_stage) {
    // Only structure_file_error is caught; any other exception ends the test as a failure. A wrong
    // stage is a non-fatal expectation, so the message is still returned for comparison, and "no
    // error" makes a missing throw show in the caller's EXPECT_EQ.
    try {
        load();
    } catch (const structure_file_error& e) {
        EXPECT_EQ(static_cast<int>(e.where()), static_cast<int>(expected_stage)) << e.what();
        return e.what();
    }
    return "no error";
}

TEST(structure_file, format_is_told_by_content) {
    struct case_t {
        std::string text;
        structure_format format;
    };
    // Only a data_ block header as the first meaningful line marks mmCIF: case does not matter,
    // and a byte-order mark, # comments, blank lines, leading whitespace and CRLF ends are passed
    // over. "data" without the underscore, data_ later in a line, a loop_ without data_, empty
    // text and a lone comment all stay PDB.
    const case_t cases[] = {
        {"data_1abc\n", structure_format::mmcif},
        {"DATA_x\n", structure_format::mmcif},
        {"\xef\xbb\xbf# written by hand\n\n  \tdata_x\n", structure_format::mmcif},
        {"#\r\n#\r\ndata_x", structure_format::mmcif},
        {"data_", structure_format::mmcif},
        {"data", structure_format::pdb},
        {"HEADER    data_x\n", structure_format::pdb},
        {std::string(default_molecule_pdb), structure_format::pdb},
        {"", structure_format::pdb},
        {"# only a comment", structure_format::pdb},
        {"loop_\n_atom_site.id\n", structure_format::pdb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detect_format(c.text), c.format);
    }
}

TEST(structure_file, gzip_reads_like_the_plain_text) {
    const std::string pdb = read_file(data_dir / "twin.pdb");
    const std::string cif = read_file(data_dir / "twin.cif");
    for (const std::string* text : {&pdb, &cif}) {
        const structure_file plain = read_structure(*text);
        EXPECT_FALSE(plain.compressed);
        // One member, two members (as `cat a.gz b.gz`), stored blocks, zero padding.
        const std::size_t half = text->size() / 2;
        const std::string variants[] = {
            gzip(*text),
            gzip(text->substr(0, half)) + gzip(text->substr(half)),
            gzip(*text, 0),
            gzip(*text) + std::string(512, '\0'),
        };
        for (const std::string& compressed : variants) {
            const structure_file unpacked = read_structure(compressed);
            EXPECT_TRUE(unpacked.compressed);
            EXPECT_EQ(unpacked.format, plain.format);
            EXPECT_TRUE(same_structure(unpacked.content, plain.content));
        }
    }
    EXPECT_EQ(read_structure(cif).format, structure_format::mmcif);
    EXPECT_EQ(read_structure(pdb).format, structure_format::pdb);
}

TEST(structure_file, broken_compressed_data_is_an_error) {
    const std::string compressed = gzip(read_file(data_dir / "twin.pdb"));
    // Cut anywhere, including inside the header and inside the trailer.
    for (std::size_t size : {std::size_t(2), std::size_t(5), std::size_t(11), compressed.size() / 2,
                             compressed.size() - 8, compressed.size() - 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(failure([&] { (void)read_structure(compressed.substr(0, size)); }, stage::content),
                  "compressed data is truncated");
    }
    std::string damaged = compressed;
    damaged[compressed.size() - 6] ^= 0x55;  // inside the CRC
    EXPECT_EQ(failure([&] { (void)read_structure(damaged); }, stage::content),
              "compressed data is corrupt (incorrect data check)");
    damaged = compressed;
    damaged[3] = '\xe0';  // reserved header flags
    EXPECT_EQ(failure([&] { (void)read_structure(damaged); }, stage::content),
              "compressed data is corrupt (unknown header flags set)");
    // Zero bytes after the data are accepted as padding in the gzip test above, but other bytes
    // after the last member are refused.
    EXPECT_EQ(failure([&] { (void)read_structure(compressed + "ATOM"); }, stage::content),
              "compressed data is followed by other data");
    // A compressed empty text is read and holds nothing.
    EXPECT_EQ(failure([&] { (void)read_structure(gzip("")); }, stage::no_atoms), "holds no atoms");
}

TEST(structure_file, a_structure_with_stray_binary_bytes_still_reads) {
    // The binary test is only asked of input that gave no atoms.
    const std::string line = "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  0.00           C\n";
    // The explicit length 13 keeps the NUL and the bytes after it in the REMARK line.
    const structure_file file = read_structure(line + std::string("REMARK \0\x01\x02\x03\x04\n", 13) + line);
    EXPECT_EQ(file.content.models.at(0).atoms.size(), 1u);
    // A NUL byte marks binary, while tabs, CR and UTF-8 multibyte sequences do not.
    EXPECT_TRUE(looks_binary(std::string("x\0", 2)));
    EXPECT_FALSE(looks_binary("plain text\twith tabs\r\n"));
    EXPECT_FALSE(looks_binary("caf\xc3\xa9 UTF-8 text"));
}

TEST(structure_file, inputs_without_atoms_and_malformed_text) {
    struct case_t {
        std::string bytes;
        stage where;
        std::string message;
    };
    // The ***** serial has no earlier serial to follow, so that record is counted in the message
    // instead of stopping the read; a line ending before column 31 fails outright with its line
    // number.
    const case_t cases[] = {
        {"", stage::no_atoms, "holds no atoms"},
        {"Hello, this is not a molecule.\n", stage::no_atoms, "holds no atoms"},
        // Binary data: a picture, UTF-16 text, random bytes that happen to
        // start a record, control characters throughout.
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), stage::content, "not a PDB or mmCIF file"},
        {std::string("A\0T\0O\0M\0 \0", 10), stage::content, "not a PDB or mmCIF file"},
        {std::string("REMARK\nATOM  \x01\x02\0\xff\n", 17), stage::content, "not a PDB or mmCIF file"},
        {std::string(40, '\x03') + "text", stage::content, "not a PDB or mmCIF file"},
        // Text with a page break and a DOS end-of-file mark is still text.
        {"REMARK first\f\nREMARK second\n\x1a", stage::no_atoms, "holds no atoms"},
        {"data_x\n_cell.length_a 10\n", stage::no_atoms, "holds no atoms"},
        {"ATOM  *****  CA  ALA A   1       1.000   2.000   3.000\n", stage::no_atoms,
         "holds no atoms; 1 record could not be read (first: line 1)"},
        {"HEADER\rATOM      1  CA  ALA A   1       1.000   2.000   3.000\r", stage::no_atoms,
         "holds no atoms; line ends are CR only"},
        {"REMARK\nATOM      1\n", stage::content, "line 2: ATOM record ends before column 31"},
        {"data_x\nloop_\n_atom_site.id\n'1\n", stage::content, "line 4: unterminated 'string'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure([&] { (void)read_structure(c.bytes); }, c.where), c.message);
        // Compression must not change the outcome: the gzipped bytes fail at the same stage with
        // the same text.
        EXPECT_EQ(failure([&] { (void)read_structure(gzip(c.bytes)); }, c.where), c.message);
    }
}

// Gives each structure_file_path test a fresh folder under the system temporary directory, removed
// afterwards with everything in it.
class temporary_folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kesp-structure-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created path; a failure
        // aborts the test before folder is set, and TearDown then skips removal.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) {
            // Owner rights are restored on the folder first, so remove_all can enter and empty it.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(folder);
        }
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    fs::path folder;
};

using structure_file_path = temporary_folder;

TEST_F(structure_file_path, files_and_streams_give_the_same_molecule) {
    const std::string cif = read_file(data_dir / "twin.cif");
    // The name says nothing: an mmCIF file named .pdb, a gzip file named .txt.
    const structure_file from_file = read_structure_file(write("looks_like.pdb", cif));
    EXPECT_EQ(from_file.format, structure_format::mmcif);
    ASSERT_EQ(from_file.content.models.size(), 1u);
    EXPECT_EQ(from_file.content.models[0].atoms.size(), 31u);
    const structure_file from_gzip = read_structure_file(write("plain.txt", gzip(cif)));
    EXPECT_TRUE(from_gzip.compressed);
    EXPECT_TRUE(same_structure(from_gzip.content, from_file.content));
    std::istringstream stream(gzip(cif));
    const structure_file from_stream = read_structure(stream);
    EXPECT_TRUE(same_structure(from_stream.content, from_file.content));
    EXPECT_TRUE(stream.eof());

    // The reader's report comes along.
    const std::string line = "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  0.00           C\n";
    // Both lines use serial 1, so the later atom replaces the earlier one and the report says so.
    const structure_file twice = read_structure_file(write("twice.pdb", line + line));
    EXPECT_EQ(twice.content.models.at(0).atoms.size(), 1u);
    EXPECT_EQ(report_text(twice.report), "1 record reused a serial number; the later one replaced the earlier atom");
}

TEST_F(structure_file_path, unreadable_files_give_the_system_reason) {
    // Messages are the system's error texts: a missing file or missing parent folder fails at
    // open, while a directory opens and fails once read.
    EXPECT_EQ(failure([&] { (void)read_structure_file(folder / "missing.pdb"); }, stage::open), "No such file or directory");
    EXPECT_EQ(failure([&] { (void)read_structure_file(folder); }, stage::read), "Is a directory");
    EXPECT_EQ(failure([&] { (void)read_structure_file(folder / "missing" / "x.pdb"); }, stage::open),
              "No such file or directory");
    EXPECT_EQ(failure([&] { (void)read_structure_file(write("empty.pdb", "")); }, stage::no_atoms), "holds no atoms");
    const fs::path locked = write("locked.pdb", std::string(default_molecule_pdb));
    // With no permission bits, opening fails for any user but root.
    fs::permissions(locked, fs::perms::none);
    if (geteuid() != 0) {  // root reads it anyway
        EXPECT_EQ(failure([&] { (void)read_structure_file(locked); }, stage::open), "Permission denied");
    }
}

// Serves some text and then throws, like a device that fails.
class failing_buffer : public std::streambuf {
protected:
    // The first call serves "ATOM" as the get area and returns its first character; the next call,
    // made once those four characters are used up, throws instead of reporting end of file.
    int_type underflow() override {
        if (served_) throw std::runtime_error("device failed");
        served_ = true;
        setg(text_, text_, text_ + 4);
        return traits_type::to_int_type(text_[0]);
    }

private:
    char text_[4] = {'A', 'T', 'O', 'M'};
    bool served_ = false;
};

TEST(structure_file, a_failing_stream_is_a_read_error) {
    failing_buffer buffer;
    std::istream in(&buffer);
    EXPECT_EQ(failure([&] { (void)read_structure(in); }, stage::read), "device failed");
    // The exception raised inside the buffer becomes a read-stage error carrying its message, and
    // the stream is left with badbit set.
    EXPECT_TRUE(in.bad());
    std::istringstream done{std::string(default_molecule_pdb)};
    // A stream already in the failed state is refused with its own message, even though its buffer
    // holds default_molecule_pdb.
    done.setstate(std::ios_base::failbit);
    EXPECT_EQ(failure([&] { (void)read_structure(done); }, stage::read), "the stream is not readable");
}

}  // namespace
}  // namespace kesp
