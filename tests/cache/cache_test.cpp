// The user's cache: where it lies, and the finished atlases kept in it:
// whole files or none, never a damaged or foreign one trusted, the least
// recently used going first beyond the limit, and a failed or killed write
// leaving nothing that a later run takes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cache/atlas_cache.hpp"
#include "cache/cache_folder.hpp"
#include "tests/support/temporary_folder.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

// Keys come from the raw bytes of a string, so tests can name atlases by text; the test below
// checks that different texts give different keys.
atlas_key key_for(const std::string& text) {
    return atlas_key_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Fills an edge by edge atlas whose texel i is seed plus 977 times i, kept to 16 bits; with seed
// 5, texel 2 is 1959, so different seeds give different contents.
atlas_texels pattern(std::uint32_t edge, std::uint16_t seed) {
    atlas_texels a{edge, std::vector<std::uint16_t>(std::size_t{edge} * edge)};
    for (std::size_t i = 0; i < a.texels.size(); ++i) a.texels[i] = static_cast<std::uint16_t>(seed + 977 * i);
    return a;
}

// Size of a whole atlas file: the header plus two bytes per 16-bit texel; edge 32 gives the header
// plus 2048 bytes.
std::uint64_t file_size_of(std::uint32_t edge) { return atlas_file_header_size + std::uint64_t{edge} * edge * 2; }

// True only when an atlas came back and matches in edge, texel count and every texel.
bool equal(const std::optional<kept_atlas>& kept, const atlas_texels& a) {
    if (!kept || kept->edge() != a.edge) return false;
    const auto t = kept->texels();
    return std::equal(t.begin(), t.end(), a.texels.begin(), a.texels.end());
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sorted, so comparisons do not depend on the order in which the folder lists its entries.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class atlas_cache_test : public ::testing::Test {
protected:
    // Each atlas lives in the cache folder under its key's hex digest followed by .atlas.
    fs::path path_of(const atlas_key& key) const { return folder / (key.hex() + ".atlas"); }

    testing::temporary_folder made{"kesp-cache-test"};
    const fs::path root = made.path();
    // The cache folder itself is not created here; the first test expects load to find nothing
    // before any store has made it.
    const fs::path folder = root / "kesp" / "ao";
};

TEST(cache_folder, follows_xdg_cache_home_else_home) {
    struct row {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        std::optional<std::string> expected;
    };
    const row rows[] = {
        {"/x/cache", "/home/u", "/x/cache/kesp/ao"},
        {"", "/home/u", "/home/u/.cache/kesp/ao"},
        {"relative/cache", "/home/u", "/home/u/.cache/kesp/ao"},  // only an absolute path counts
        {nullptr, "/home/u", "/home/u/.cache/kesp/ao"},
        {nullptr, nullptr, std::nullopt},
    };
    const char* saved_xdg = std::getenv("XDG_CACHE_HOME");
    const char* saved_home = std::getenv("HOME");
    // The values are copied at once because the setenv and unsetenv calls below may invalidate the
    // pointers getenv returned; they are put back after the table so later tests see the
    // environment as it was.
    const std::optional<std::string> xdg_before = saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
    const std::optional<std::string> home_before = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
    const auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // Both variables are set or unset for each row before the lookup; the test expects
    // cache_folder to read them at every call.
    for (const row& r : rows) {
        set("XDG_CACHE_HOME", r.xdg);
        set("HOME", r.home);
        const std::optional<fs::path> folder = cache_folder("ao");
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, r.expected)
            << (r.xdg ? r.xdg : "(unset)") << " / " << (r.home ? r.home : "(unset)");
    }
    set("XDG_CACHE_HOME", xdg_before ? xdg_before->c_str() : nullptr);
    set("HOME", home_before ? home_before->c_str() : nullptr);
}

// A fixed digest pins the hash, so any change in how keys are computed or printed as hex fails
// here.
TEST(atlas_file, key_is_the_sha256_of_the_identity) {
    EXPECT_EQ(key_for("abc").hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(key_for("abc"), key_for("abd"));
}

// Builds a file by hand from header and payload, then checks that the whole file decodes under its
// own key while every shorter prefix, one extra byte, each single changed byte and another key all
// give nothing; edges 1 and 3 try odd sizes.
TEST(atlas_file, any_prefix_or_changed_byte_of_a_file_decodes_to_nothing) {
    const atlas_key key = key_for("k");
    for (std::uint32_t edge : {1u, 3u, 4u}) {
        SCOPED_TRACE(edge);
        const atlas_texels atlas = pattern(edge, 5);
        const auto header = atlas_file_header(key, atlas);
        std::vector<std::uint8_t> scratch;
        const auto payload = atlas_payload(atlas, scratch);
        std::vector<std::uint8_t> file(header.begin(), header.end());
        file.insert(file.end(), payload.begin(), payload.end());
        ASSERT_EQ(file.size(), file_size_of(edge));
        EXPECT_EQ(decode_atlas_file(file, key), atlas);
        EXPECT_EQ(decode_atlas_file(file, key_for("other")), std::nullopt);  // another key's
        for (std::size_t n = 0; n < file.size(); ++n)
            EXPECT_EQ(decode_atlas_file(std::span(file).first(n), key), std::nullopt) << n;
        std::vector<std::uint8_t> longer = file;
        longer.push_back(0);
        EXPECT_EQ(decode_atlas_file(longer, key), std::nullopt);
        for (std::size_t i = 0; i < file.size(); ++i) {
            std::vector<std::uint8_t> changed = file;
            // Flipping bit 0x10 of one byte at a time covers the header, the checksum and every
            // texel in turn.
            changed[i] ^= 0x10;
            EXPECT_EQ(decode_atlas_file(changed, key), std::nullopt) << "byte " << i;
        }
    }
}

TEST_F(atlas_cache_test, keeps_and_gives_back_an_atlas_under_its_key) {
    const atlas_cache cache(folder);
    const atlas_key key = key_for("molecule 1");
    // Loading before any store finds no folder and gives nothing rather than failing.
    EXPECT_FALSE(cache.load(key).has_value());  // no folder yet
    const atlas_texels atlas = pattern(64, 1);
    cache.store(key, atlas);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{key.hex() + ".atlas"});
    EXPECT_EQ(fs::file_size(path_of(key)), file_size_of(64));
    EXPECT_TRUE(equal(cache.load(key), atlas));
    EXPECT_FALSE(cache.load(key_for("molecule 2")).has_value());
    // Stored again: replaced.
    const atlas_texels other = pattern(32, 9);
    // A second store under the same key replaces the file, so only the 32-edge file is counted as
    // in use.
    cache.store(key, other);
    EXPECT_TRUE(equal(cache.load(key), other));
    EXPECT_EQ(cache.bytes_in_use(), file_size_of(32));
}

TEST_F(atlas_cache_test, damaged_or_foreign_files_are_ignored_removed_and_replaced) {
    const atlas_cache cache(folder);
    const atlas_key key = key_for("molecule");
    const atlas_texels atlas = pattern(16, 3);
    cache.store(key, atlas);
    // The good file's bytes are the base that every damage case edits.
    const std::vector<std::uint8_t> good = read_bytes(path_of(key));
    struct damage {
        const char* label;
        std::function<void(const fs::path&)> apply;
    };
    // Each edit works on a fresh copy of the good bytes and writes the result over the path, so
    // one case's damage does not add to another's.
    const auto edited = [&](std::function<void(std::vector<std::uint8_t>&)> edit) {
        return [&good, edit](const fs::path& p) {
            std::vector<std::uint8_t> bytes = good;
            edit(bytes);
            write_bytes(p, bytes);
        };
    };
    // The offsets follow the header layout the test assumes: the format at byte 8, the edge at
    // byte 48 and byte 70 within the checksum; cutting to 40 bytes leaves the header incomplete.
    const damage cases[] = {
        {"empty", edited([](auto& b) { b.clear(); })},
        {"header cut short", edited([](auto& b) { b.resize(40); })},
        {"header only", edited([](auto& b) { b.resize(atlas_file_header_size); })},
        {"payload cut short (a write killed without the temporary)", edited([](auto& b) { b.resize(b.size() - 1); })},
        {"a byte too many", edited([](auto& b) { b.push_back(0); })},
        {"a texel changed", edited([](auto& b) { b[atlas_file_header_size + 77] ^= 1; })},
        {"the checksum changed", edited([](auto& b) { b[70] ^= 1; })},
        {"another magic", edited([](auto& b) { b[0] = 'X'; })},
        {"another format", edited([](auto& b) { b[8] = static_cast<std::uint8_t>(atlas_file_format + 1); })},
        {"another edge", edited([](auto& b) { b[48] = 17; })},
        {"stored under another key", [&](const fs::path& p) {
             // A valid file from another cache, copied in under this key's name, must be refused
             // because the key inside it differs.
             const atlas_cache elsewhere(root / "elsewhere");
             elsewhere.store(key_for("another molecule"), atlas);
             fs::copy_file(elsewhere.folder() / (key_for("another molecule").hex() + ".atlas"), p,
                           fs::copy_options::overwrite_existing);
         }},
        {"not a cache file at all", [](const fs::path& p) { std::ofstream(p) << "ATOM      1  N   MET A   1\n"; }},
        {"a symbolic link to a good file", [&](const fs::path& p) {
             // The link points at a byte-for-byte good file, so it can only be refused for being a
             // link.
             write_bytes(root / "good", good);
             fs::remove(p);
             fs::create_symlink(root / "good", p);
         }},
        {"a folder", [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         }},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.label);
        // Every case starts from the good file, then applies its own damage.
        write_bytes(path_of(key), good);
        d.apply(path_of(key));
        EXPECT_FALSE(cache.load(key).has_value());
        // symlink_status does not follow links, so this checks that the entry itself, link or
        // folder included, was removed by the failed load.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path_of(key))));
        cache.store(key, atlas);
        EXPECT_TRUE(equal(cache.load(key), atlas));
    }
}

TEST_F(atlas_cache_test, beyond_the_limit_the_least_recently_used_go_first) {
    const std::uint64_t one = file_size_of(32);
    // The limit holds three 32-edge files with 10 bytes to spare, so a fourth forces one out.
    const atlas_cache cache(folder, 3 * one + 10);
    const atlas_key a = key_for("a"), b = key_for("b"), c = key_for("c"), d = key_for("d");
    cache.store(a, pattern(32, 1));
    cache.store(b, pattern(32, 2));
    cache.store(c, pattern(32, 3));
    // Stored in that order, long ago; then a is used.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(path_of(a), now - std::chrono::minutes(30));
    fs::last_write_time(path_of(b), now - std::chrono::minutes(20));
    fs::last_write_time(path_of(c), now - std::chrono::minutes(10));
    EXPECT_TRUE(equal(cache.load(a), pattern(32, 1)));
    // Storing d goes over the limit, so b is the one removed.
    cache.store(d, pattern(32, 4));
    EXPECT_FALSE(fs::exists(path_of(b)));
    for (const auto& [key, seed] : {std::pair{a, 1}, {c, 3}, {d, 4}})
        EXPECT_TRUE(equal(cache.load(key), pattern(32, static_cast<std::uint16_t>(seed))));
    EXPECT_LE(cache.bytes_in_use(), cache.limit());

    // A larger atlas takes the room of two; one larger than the limit is not kept.
    cache.store(key_for("large"), pattern(44, 5));
    EXPECT_LE(cache.bytes_in_use(), cache.limit());
    EXPECT_EQ(names_in(folder).size(), 2u);
    // The test expects a 64-edge atlas, 8192 payload bytes, to exceed the whole limit, so it is
    // not written at all.
    cache.store(key_for("huge"), pattern(64, 6));
    EXPECT_FALSE(fs::exists(path_of(key_for("huge"))));
    EXPECT_LE(cache.bytes_in_use(), cache.limit());
}

TEST_F(atlas_cache_test, a_write_killed_midway_leaves_only_a_temporary_that_is_never_taken) {
    const atlas_cache cache(folder);
    fs::create_directories(folder);
    // A child keeps storing large atlases until it is killed once a write is
    // under way; should the kill land between two writes, again.
    const atlas_texels large = pattern(2048, 7);
    // Temporaries are the entries whose names start with a dot; atlas files are named by their hex
    // digest.
    const auto temporaries_in_folder = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string()[0] == '.' ? 1 : 0;
        return n;
    };
    // Up to eight children are tried, stopping as soon as one has left a temporary behind.
    for (int attempt = 0; attempt < 8 && temporaries_in_folder() == 0; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child stores without end; any exception ends it through _exit, which skips the test
        // framework's cleanup in the copied process.
        if (child == 0) {
            try {
                for (int n = 0;; ++n)
                    cache.store(key_for("atlas " + std::to_string(attempt) + " " + std::to_string(n)), large);
            } catch (...) {
            }
            _exit(3);
        }
        bool under_way = false;
        // Polls up to 20000 times, 200 microseconds apart, for a dot file that already holds
        // bytes, then kills the child at once so the write is cut mid-file.
        for (int i = 0; i < 20000 && !under_way; ++i) {
            for (const auto& e : fs::directory_iterator(folder)) {
                std::error_code error;
                if (e.path().filename().string()[0] == '.' && e.file_size(error) > 0 && !error) under_way = true;
            }
            if (!under_way) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(under_way) << "no write was seen under way";
    }
    ASSERT_GE(temporaries_in_folder(), 1u);

    // Each file under a final name is checked: the key copied from header bytes 16 to 47 must
    // match the name and load, so no partial file sits under a final name.
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') continue;
        // Every atlas file is whole: it loads under the key it names.
        const std::vector<std::uint8_t> bytes = read_bytes(e.path());
        ASSERT_GE(bytes.size(), atlas_file_header_size);
        atlas_key key;
        std::copy(bytes.begin() + 16, bytes.begin() + 48, key.digest.begin());
        EXPECT_EQ(name, key.hex() + ".atlas");
        EXPECT_TRUE(cache.load(key).has_value()) << name;
    }
    // The cache's own count of bytes in use must equal the sizes on disk, temporaries included.
    EXPECT_EQ(cache.bytes_in_use(), [&] {
        std::uint64_t total = 0;
        for (const auto& e : fs::directory_iterator(folder)) total += e.file_size();
        return total;
    }());

    // Left by a run killed long ago, the temporary goes at the next store.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.')
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
    // With the temporaries backdated two hours, this store is expected to clear them as leftovers
    // of a dead run.
    cache.store(key_for("after"), pattern(8, 1));
    for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().filename().string()[0], '.');
}

TEST_F(atlas_cache_test, a_failed_write_throws_one_line_and_leaves_nothing) {
    // The folder cannot be made: its place is taken by a file.
    fs::create_directories(folder.parent_path());
    // A plain file where the folder should go makes the folder impossible to create.
    std::ofstream(folder) << "in the way";
    try {
        atlas_cache(folder).store(key_for("x"), pattern(8, 1));
        ADD_FAILURE() << "stored into a file";
    } catch (const std::runtime_error& e) {
        // The message must name the folder and stay on a single line.
        EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    fs::remove(folder);

    // The disk fills up in the middle of the file: as a limit on the size of
    // files the process may write (SIGXFSZ ignored, so the write fails).
    fs::create_directories(folder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit and the ignored signal are set in a child so the test process keeps writing
    // normally; the exit status carries back what the child saw.
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // With RLIMIT_FSIZE at 1 MiB and SIGXFSZ ignored, writing past that size fails with EFBIG,
        // whose system text is File too large, instead of killing the process.
        const rlimit small{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &small);
        try {
            atlas_cache(folder).store(key_for("big"), pattern(1024, 1));  // 2 MiB
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // Exit 0 means the expected one-line error, 2 another message, 3 another exception
            // type and 1 no exception at all.
            _exit(what.find("File too large") != std::string::npos && what.find('\n') == std::string::npos ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(names_in(folder).empty());  // neither the file nor its temporary
}

}  // namespace
}  // namespace kesp
