// A PDB entry fetched and read on a thread of its own, against a server on
// 127.0.0.1 that the test starts: what comes back, its progress, and a
// cancel that ends a stalled download at once.

#include "viewer/entry_download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/fetch/fetch_test_support.hpp"

namespace kesp {
namespace {

using entry_download_test = testing::fetch_test;

// Polls take_outcome every 5 ms until it gives an outcome or the limit passes. A download that
// never ends is recorded as a non-fatal failure and stopped. Whatever outcome stop() left, or a
// default one, is returned so the caller's checks still run.
entry_download::outcome wait_for(entry_download& d, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (std::optional<entry_download::outcome> out = d.take_outcome()) return std::move(*out);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the download did not end";
    d.stop();
    return d.take_outcome().value_or(entry_download::outcome{});
}

TEST_F(entry_download_test, an_entry_is_downloaded_read_and_then_taken_from_the_cache) {
    entry_download d;
    // Before any start there is nothing running and no outcome to take.
    EXPECT_FALSE(d.running());
    EXPECT_EQ(d.take_outcome(), std::nullopt);
    d.start("1tii");
    EXPECT_EQ(d.id(), "1tii");
    const entry_download::outcome out = wait_for(d);
    EXPECT_FALSE(d.running());
    EXPECT_EQ(out.id, "1tii");
    EXPECT_EQ(out.error, "");
    ASSERT_TRUE(out.read);
    EXPECT_FALSE(out.read->content.models.empty());
    // The fixture's cache() folder keeps the entry under its lowercase id with the .cif.gz suffix.
    EXPECT_EQ(out.path, (cache() / "1tii.cif.gz").string());
    EXPECT_EQ(d.now().received, entry.size());
    EXPECT_EQ(d.take_outcome(), std::nullopt);  // handed over once

    // With the server stopped, the second start can only read the entry that the first download
    // left in the cache.
    server.stop();
    d.start("1tii");
    const entry_download::outcome cached = wait_for(d);
    EXPECT_TRUE(cached.read);
    EXPECT_EQ(cached.error, "");
}

TEST_F(entry_download_test, failures_name_the_id_and_the_cause) {
    // Replies are keyed by the uppercase path, so the lowercase id "1xyz" is fetched at
    // "/1XYZ.cif.gz".
    server.set_reply("/1XYZ.cif.gz", {404, "not here", {}});
    server.set_reply("/2ABC.cif.gz", {200, "<!DOCTYPE html><html><body>Hello</body></html>", {}});
    entry_download d;
    const std::pair<const char*, const char*> rows[] = {
        {"1xyz", "1xyz: no such entry (404)"},
        {"2abc", "2abc: the server sent an HTML page, not mmCIF"},
    };
    // One entry_download serves every row, and each start begins a new download.
    for (const auto& [id, why] : rows) {
        d.start(id);
        const entry_download::outcome out = wait_for(d);
        EXPECT_EQ(out.error, why);
        EXPECT_FALSE(out.read);
        EXPECT_FALSE(out.cancelled);
    }
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});
}

TEST_F(entry_download_test, a_cancel_ends_a_stalled_download_soon_and_leaves_nothing) {
    // The reply sends the whole entry's length but stops after half its bytes. For an entry of N
    // bytes, progress should show N/2 received of N total.
    testing::http_reply stalled{200, entry, {}};
    stalled.stall_after = entry.size() / 2;
    server.set_reply("/3DEF.cif.gz", stalled);
    entry_download d;
    d.start("3def");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits, for at most 10 s, until progress first shows any bytes.
    while (d.now().received == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(d.now().received, stalled.stall_after);
    EXPECT_EQ(d.now().total, entry.size());
    EXPECT_TRUE(d.running());
    d.cancel();
    // The limit here is 5 s instead of the default 20, so a cancel that waits on the stalled
    // connection fails the test.
    const entry_download::outcome out = wait_for(d, std::chrono::seconds(5));
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.error, "3def: download cancelled");
    EXPECT_FALSE(out.read);
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});

    // Starting another cancels the one under way; stop() leaves nothing running.
    d.start("3def");
    // This start ends the stalled 3def download, and the outcome taken is 1tii's.
    d.start("1tii");
    EXPECT_TRUE(wait_for(d).read);
    d.start("3def");
    d.stop();
    EXPECT_FALSE(d.running());
}

}  // namespace
}  // namespace kesp
