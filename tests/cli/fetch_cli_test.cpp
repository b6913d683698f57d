// kesp-render with a PDB ID as its input, against a server on 127.0.0.1:
// fetched or taken from the cache, --refresh, a file of the ID's name, and
// failures that exit 1 and leave no picture.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/render_pipeline.hpp"
#include "tests/fetch/fetch_test_support.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;
using testing::http_reply;

// Folder of test inputs, named by a build-time macro. Its fragment.cif gives the bond list that
// the fetched 1tii entry must reproduce, and its two_atoms.pdb is copied in as a file named like
// an ID.
const fs::path data_dir = KESP_FETCH_TEST_DATA;

// What one in-process run returns: the exit status and the text written to the output and error
// streams. The status starts at -1, so a run that never set it cannot read as a success.
struct outcome {
    int status = -1;
    std::string out, err;
};

// Each test runs inside folder/work, a fresh subfolder of the fixture's folder, so anything a run
// writes shows up in work_entries(). The server, the cache and the served entry come from
// fetch_test.
class fetch_cli : public testing::fetch_test {
protected:
    void SetUp() override {
        testing::fetch_test::SetUp();
        fs::create_directory(folder / "work");
        // The old current directory is kept so that TearDown can return to it.
        previous = fs::current_path();
        fs::current_path(folder / "work");  // where a picture or a stray file would go
    }
    void TearDown() override {
        // The directory is restored before the base class tears down, so the process is no longer
        // inside folder/work when the fixture's folder is cleaned up.
        fs::current_path(previous);
        testing::fetch_test::TearDown();
    }

    // Before any OpenGL: the bond list, or a failure ahead of the drawing.
    static outcome run_render(const std::vector<std::string>& args) {
        std::istringstream in;
        std::ostringstream out, err;
        outcome o;
        // Calls the CLI's run in-process with an empty standard input and no run_setup, so no
        // OpenGL is needed for --list-bonds or for failures found before drawing.
        o.status = run(args, in, out, err);
        o.out = out.str();
        o.err = err.str();
        return o;
    }
    // Names of everything a run left in the working folder; the failure cases expect none.
    std::vector<std::string> work_entries() const { return testing::names_in(folder / "work"); }

    fs::path previous;
};

TEST_F(fetch_cli, an_id_is_fetched_then_read_from_the_cache) {
    const outcome from_file = run_render({(data_dir / "fragment.cif").string(), "--list-bonds"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_FALSE(from_file.out.empty());

    // The ID is fetched from the test server. It must list exactly the bonds its file gives, with
    // nothing on stderr, and leave the gzipped entry in the cache under a lower-case name.
    outcome o = run_render({"1tii", "--list-bonds"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, from_file.out);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(cache_entries(), std::vector<std::string>{"1tii.cif.gz"});

    // Messages about the molecule name the ID.
    o = run_render({"4HHB", "--list-bonds", "--chains", "Z"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "kesp-render: 4hhb: no such entry (404)\n");
    // The extended form pdb_00001tii is read as the entry 1tii, and the chain message names it by
    // the short ID.
    o = run_render({"pdb_00001tii", "--list-bonds", "--chains", "Z"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("kesp-render: --chains: 1tii has no chain 'Z'", 0), 0u) << o.err;

    // With the server stopped, an upper-case ID still succeeds, so the entry comes from the cache.
    // --refresh has to reach the server, so it fails with status 1, writes nothing to stdout and
    // leaves folder/work empty.
    server.stop();
    o = run_render({"1TII", "--list-bonds"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, from_file.out);
    o = run_render({"1tii", "--list-bonds", "--refresh"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "kesp-render: 1tii: no connection (could not connect to " + server.host() + ")\n");
    EXPECT_TRUE(work_entries().empty());
}

TEST_F(fetch_cli, a_failed_fetch_exits_1_and_writes_no_picture) {
    // 2ABC is answered with an HTML page and 3ABC with the entry cut 20 bytes short. 1XYZ has no
    // reply set, and its message shows it as a 404.
    server.set_reply("/2ABC.cif.gz", {200, "<html><body>Maintenance</body></html>", {}});
    server.set_reply("/3ABC.cif.gz", {200, entry.substr(0, entry.size() - 20), {}});
    const std::pair<const char*, std::string> cases[] = {
        {"1xyz", "1xyz: no such entry (404)"},
        {"2abc", "2abc: the server sent an HTML page, not mmCIF"},
        {"3abc", "3abc: the server sent gzip data that does not unpack (compressed data is truncated)"},
    };
    for (const auto& [id, message] : cases) {
        const outcome o = run_render({id, "-o", "picture.png"});
        EXPECT_EQ(o.status, 1) << id;
        EXPECT_EQ(o.err, "kesp-render: " + message + "\n");
        EXPECT_TRUE(work_entries().empty()) << id;
    }
    // None of the three failed downloads may be kept in the cache.
    EXPECT_TRUE(cache_entries().empty());
}

TEST_F(fetch_cli, a_file_named_like_an_id_is_the_file) {
    // A file named 1tii in the working folder takes precedence over the ID. It reads as
    // two_atoms.pdb does, and no request reaches the server.
    fs::copy_file(data_dir / "two_atoms.pdb", folder / "work" / "1tii");
    const outcome from_file = run_render({(data_dir / "two_atoms.pdb").string(), "--list-bonds"});
    const outcome o = run_render({"1tii", "--list-bonds"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, from_file.out);
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 0);

    // --refresh asks for an ID.
    for (const auto& [input, name] : {std::pair<std::string, std::string>{"1tii", "'1tii'"},
                                      {"x.pdb", "'x.pdb'"}, {"-", "standard input"}}) {
        // --refresh with an input that is not taken as an ID is a usage error with status 2. The
        // message quotes a file name and calls '-' standard input, and this holds even for the
        // file named 1tii.
        const outcome refused = run_render({input, "--list-bonds", "--refresh"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "kesp-render: --refresh downloads a PDB entry again, but " + name + " is not a PDB ID\n");
    }
}

TEST_F(fetch_cli, a_spoilt_cache_entry_says_how_to_mend_it) {
    fs::create_directories(cache());
    // Puts a cache entry in place that is neither gzip data nor a whole structure. The error must
    // name the ID and the cached path, together with the way to mend it.
    std::ofstream(cache() / "1tii.cif.gz") << "data_broken\nloop_\n";
    outcome o = run_render({"1tii", "--list-bonds"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("1tii"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("(the cached '" + (cache() / "1tii.cif.gz").string() + "'; --refresh downloads it again)\n"),
              std::string::npos)
        << o.err;
    // --refresh replaces the spoilt entry with the server's bytes, byte for byte.
    o = run_render({"1tii", "--list-bonds", "--refresh"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testing::read_whole_file(cache() / "1tii.cif.gz"), entry);
}

}  // namespace
}  // namespace kesp
