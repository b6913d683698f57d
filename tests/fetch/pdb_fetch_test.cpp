// Fetching entries by their ID against a server on 127.0.0.1: what is
// kept, what is refused and left out of the cache, the servers in turn,
// timeouts and cancelling, and when an argument is an ID at all.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fetch/pdb_fetch.hpp"
#include "fetch/pdb_id.hpp"
#include "molecule/structure_file.hpp"
#include "tests/fetch/fetch_test_support.hpp"
#include "tests/support/local_tls.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;
using reason = fetch_error::reason;
using testing::environment_variable;
using testing::gzip;
using testing::http_reply;
using testing::local_http_server;

// The error a fetch throws; fails the test when it succeeds.
fetch_error failure(const std::function<void()>& fetch) {
    try {
        fetch();
    } catch (const fetch_error& e) {
        return e;
    }
    ADD_FAILURE() << "the fetch succeeded";
    return fetch_error(reason::settings, "no error");
}

TEST(pdb_id, forms_of_an_id) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"1tii", "1tii"},
        {"4HHB", "4hhb"},
        {"9Zz9", "9zz9"},
        {"pdb_00001tii", "1tii"},
        {"PDB_00004HHB", "4hhb"},
        {"pdb_10001abc", "pdb_10001abc"},  // an ID, though not served yet
        {"", std::nullopt},
        {"tii1", std::nullopt},  // a digit first
        {"1ti", std::nullopt},
        {"1tiii", std::nullopt},
        {"1ti-", std::nullopt},
        {" 1tii", std::nullopt},
        {"1tii ", std::nullopt},
        {"1tii.cif", std::nullopt},
        {"pdb_0000abcd", std::nullopt},  // the short ID needs its digit too
        {"pdb_00001ti", std::nullopt},
        {"pdb_1tii", std::nullopt},
        {"pdb-00001tii", std::nullopt},
        {"pdb_0000/tii", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(parse_pdb_id(text), id) << "'" << text << "'";
}

TEST(pdb_id, an_existing_file_wins_over_the_id) {
    std::string pattern = (fs::temp_directory_path() / "kesp-id-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::ofstream("1tii") << "ATOM\n";
    fs::create_directory("4hhb");
    fs::create_symlink("nowhere", "2abc");

    EXPECT_EQ(pdb_id_argument("1tii"), std::nullopt);  // the file
    EXPECT_EQ(pdb_id_argument("1TII"), "1tii");        // names differ in case: no such file
    EXPECT_EQ(pdb_id_argument("4hhb"), "4hhb");        // a folder is no structure
    EXPECT_EQ(pdb_id_argument("2abc"), std::nullopt);  // a broken link: opening it says so
    EXPECT_EQ(pdb_id_argument("pdb_00003abc"), "3abc");
    EXPECT_EQ(pdb_id_argument("x.pdb"), std::nullopt);
    EXPECT_EQ(pdb_id_argument("-"), std::nullopt);
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST(pdb_servers, addresses_and_the_environment) {
    const std::vector<pdb_server>& partners = partner_servers();
    ASSERT_EQ(partners.size(), 3u);
    EXPECT_EQ(entry_url(partners[0], "1tii"), "https://files.rcsb.org/download/1TII.cif.gz");
    EXPECT_EQ(entry_url(partners[1], "1tii"), "https://ftp.ebi.ac.uk/pub/databases/pdb/data/structures/divided/mmCIF/ti/1tii.cif.gz");
    EXPECT_EQ(entry_url(partners[2], "4hhb"), "https://files.pdbj.org/pub/pdb/data/structures/divided/mmCIF/hh/4hhb.cif.gz");

    {
        environment_variable unset("KESP_PDB_SERVER", std::nullopt);
        EXPECT_EQ(servers_from_environment().size(), 3u);
    }
    {
        environment_variable empty("KESP_PDB_SERVER", "");
        EXPECT_EQ(servers_from_environment().size(), 3u);
    }
    {
        environment_variable mirror("KESP_PDB_SERVER", "http://127.0.0.1:8080/mirror//");
        const std::vector<pdb_server> servers = servers_from_environment();
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_TRUE(servers[0].plain_http);
        EXPECT_EQ(servers[0].name, "127.0.0.1:8080");
        EXPECT_EQ(entry_url(servers[0], "1tii"), "http://127.0.0.1:8080/mirror/1TII.cif.gz");
    }
    {
        environment_variable with_password("KESP_PDB_SERVER", "https://me:secret@mirror.lab/pdb/");
        EXPECT_EQ(servers_from_environment()[0].name, "mirror.lab");  // as messages name it
    }
    for (const char* bad : {"ftp://example.org/pdb", "files.rcsb.org/download", "https://", "file:///tmp",
                            "https://example.org/a b"}) {
        environment_variable value("KESP_PDB_SERVER", bad);
        const fetch_error e = failure([] { (void)servers_from_environment(); });
        EXPECT_EQ(e.why(), reason::settings);
        EXPECT_EQ(std::string(e.what()), "KESP_PDB_SERVER '" + std::string(bad) + "' is not an http:// or https:// address");
    }
}

using pdb_fetch = testing::fetch_test;

TEST_F(pdb_fetch, a_good_entry_is_cached_and_opens) {
    // Run from an empty folder: nothing may land there.
    fs::create_directory(folder / "work");
    const fs::path previous = fs::current_path();
    fs::current_path(folder / "work");
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> steps;
    fetch_settings settings;
    settings.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        steps.emplace_back(received, total);
    };
    const fetched_entry got = fetch_pdb_entry("1TII", settings);
    fs::current_path(previous);

    EXPECT_EQ(got.id, "1tii");
    EXPECT_TRUE(got.downloaded);
    EXPECT_EQ(got.server, server.host());
    EXPECT_EQ(got.path, cache() / "1tii.cif.gz");
    EXPECT_EQ(testing::read_whole_file(got.path), entry);
    EXPECT_EQ(cache_entries(), std::vector<std::string>{"1tii.cif.gz"});
    EXPECT_TRUE(fs::is_empty(folder / "work"));
    const structure_file file = read_structure_file(got.path);
    EXPECT_EQ(file.format, structure_format::mmcif);
    EXPECT_FALSE(file.content.models.empty());
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, entry.size());
    EXPECT_EQ(steps.back().second, entry.size());
}

TEST_F(pdb_fetch, the_cache_opens_without_the_server_and_refresh_asks_again) {
    (void)fetch_pdb_entry("1tii");
    (void)fetch_pdb_entry("pdb_00001tii");  // the same entry, from the cache
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 1);

    // A newer file replaces the cached one.
    const std::string newer = gzip(entry_text + "#\n");
    server.set_reply("/1TII.cif.gz", {200, newer, {}});
    fetch_settings refresh;
    refresh.refresh = true;
    EXPECT_TRUE(fetch_pdb_entry("1tii", refresh).downloaded);
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 2);
    EXPECT_EQ(testing::read_whole_file(cache() / "1tii.cif.gz"), newer);

    server.stop();
    const fetched_entry cached = fetch_pdb_entry("1tii");
    EXPECT_FALSE(cached.downloaded);
    EXPECT_EQ(cached.path, cache() / "1tii.cif.gz");

    // Refreshing without the server fails and keeps what was cached.
    const fetch_error e = failure([&] { (void)fetch_pdb_entry("1tii", refresh); });
    EXPECT_EQ(e.why(), reason::network);
    EXPECT_EQ(std::string(e.what()), "1tii: no connection (could not connect to " + server.host() + ")");
    EXPECT_EQ(testing::read_whole_file(cache() / "1tii.cif.gz"), newer);
    EXPECT_EQ(cache_entries(), std::vector<std::string>{"1tii.cif.gz"});
}

TEST_F(pdb_fetch, replies_that_are_not_an_entry_are_refused_and_not_cached) {
    const std::string host = server.host();
    const std::string pdb_text = testing::read_whole_file(fs::path(KESP_FETCH_TEST_DATA) / "fragment.pdb");
    struct refusal {
        const char* what;
        http_reply reply;
        reason why;
        std::string message;
    };
    const refusal cases[] = {
        {"an HTML page", {200, "\n<!DOCTYPE html>\n<html><body>Service unavailable</body></html>", {}}, reason::not_mmcif,
         "1tii: the server sent an HTML page, not mmCIF"},
        {"a truncated file", {200, entry.substr(0, entry.size() / 2), {}}, reason::not_mmcif,
         "1tii: the server sent gzip data that does not unpack (compressed data is truncated)"},
        {"a PDB file", {200, gzip(pdb_text), {}}, reason::not_mmcif,
         "1tii: the server sent a PDB-format file (gzip-compressed), not mmCIF"},
        {"uncompressed mmCIF", {200, entry_text, {}}, reason::not_mmcif,
         "1tii: the server sent uncompressed mmCIF, not a .cif.gz file"},
        {"nothing", {200, "", {}}, reason::not_mmcif, "1tii: the server sent an empty reply, not mmCIF"},
        {"JSON", {200, gzip("{\"error\": \"busy\"}"), {}}, reason::not_mmcif,
         "1tii: the server sent JSON (gzip-compressed), not mmCIF"},
        {"other text", {200, "Moved\tto\x01 a new home\nsoon", {}}, reason::not_mmcif,
         "1tii: the server sent text beginning 'Moved to  a new home', not mmCIF"},
        {"no such entry", {404, "<html>Not Found</html>", {}}, reason::not_found, "1tii: no such entry (404)"},
        {"a removed entry", {410, "", {}}, reason::not_found, "1tii: no such entry (410)"},
        {"a server failure", {503, "<html>busy</html>", {}}, reason::server_failed,
         "1tii: the server " + host + " failed (HTTP 503)"},
        {"a refusal", {403, "", {}}, reason::refused, "1tii: the server " + host + " refused (HTTP 403)"},
    };
    for (const refusal& c : cases) {
        server.set_reply("/1TII.cif.gz", c.reply);
        const fetch_error e = failure([] { (void)fetch_pdb_entry("1tii"); });
        EXPECT_EQ(e.why(), c.why) << c.what;
        EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        EXPECT_EQ(cache_entries(), std::vector<std::string>{}) << c.what;
    }
    // And any other entry the server lacks.
    EXPECT_EQ(std::string(failure([] { (void)fetch_pdb_entry("1xyz"); }).what()), "1xyz: no such entry (404)");
}

TEST_F(pdb_fetch, a_file_beyond_the_size_cap_is_refused) {
    fetch_settings settings;
    settings.max_packed_bytes = 100;
    const fetch_error e = failure([&] { (void)fetch_pdb_entry("1tii", settings); });
    EXPECT_EQ(e.why(), reason::too_large);
    EXPECT_EQ(std::string(e.what()), "1tii: the file from " + server.host() + " is larger than 100 bytes");
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});

    // Without a length in advance, counted as it arrives.
    settings.max_packed_bytes = 1024;
    http_reply no_length{200, entry + std::string(4096, 'x'), {}};
    no_length.send_length = false;
    server.set_reply("/1TII.cif.gz", no_length);
    EXPECT_EQ(failure([&] { (void)fetch_pdb_entry("1tii", settings); }).why(), reason::too_large);
}

TEST_F(pdb_fetch, a_stalled_transfer_times_out) {
    fetch_settings settings;
    settings.low_speed_time = std::chrono::seconds(1);
    for (const std::size_t sent : {std::size_t(0), std::size_t(100)}) {
        http_reply stall{200, entry, {}};
        stall.stall_after = sent;
        server.set_reply("/1TII.cif.gz", stall);
        const auto start = std::chrono::steady_clock::now();
        const fetch_error e = failure([&] { (void)fetch_pdb_entry("1tii", settings); });
        EXPECT_EQ(e.why(), reason::timed_out) << e.what();
        EXPECT_EQ(std::string(e.what()),
                  "1tii: timed out (less than 1024 bytes a second from " + server.host() + " for 1 s)");
        // Well within the default 30 s: the setting counts.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(cache_entries(), std::vector<std::string>{});
    }
}

TEST_F(pdb_fetch, cancelling_stops_a_download_under_way) {
    http_reply stall{200, entry, {}};
    stall.stall_after = 100;
    server.set_reply("/1TII.cif.gz", stall);
    // As the viewer does: another thread sets the flag, the hook reads it.
    std::atomic<bool> cancel = false;
    std::atomic<std::uint64_t> received = 0;
    fetch_settings settings;
    settings.progress = [&](std::uint64_t bytes, std::optional<std::uint64_t>) { received = bytes; };
    settings.cancelled = [&] { return cancel.load(); };
    std::thread user([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received < 100 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;
    });
    const fetch_error e = failure([&] { (void)fetch_pdb_entry("1tii", settings); });
    user.join();
    EXPECT_EQ(e.why(), reason::cancelled);
    EXPECT_EQ(std::string(e.what()), "1tii: download cancelled");
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});

    // Cancelled before it starts: the server is not asked.
    const int asked = server.requests("/1TII.cif.gz");
    EXPECT_EQ(failure([&] { (void)fetch_pdb_entry("1tii", settings); }).why(), reason::cancelled);
    EXPECT_EQ(server.requests("/1TII.cif.gz"), asked);
}

TEST_F(pdb_fetch, redirects_lead_only_to_https) {
    server.set_reply("/elsewhere/1TII.cif.gz", {200, entry, {}});
    server.set_reply("/1TII.cif.gz", {302, "", {{"Location", server.url() + "/elsewhere/1TII.cif.gz"}}});
    const fetch_error e = failure([] { (void)fetch_pdb_entry("1tii"); });
    EXPECT_EQ(e.why(), reason::bad_redirect);
    EXPECT_EQ(std::string(e.what()), "1tii: " + server.host() + " redirected to '" + server.url() +
                                         "/elsewhere/1TII.cif.gz', which is not https; refused");
    EXPECT_EQ(server.requests("/elsewhere/1TII.cif.gz"), 0);
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});
}

TEST_F(pdb_fetch, certificates_are_verified) {
    const testing::tls_identity identity((folder / "authority.pem").string());
    local_http_server secure(identity.layer());
    secure.set_reply("/1TII.cif.gz", {200, entry, {}});
    environment_variable https("KESP_PDB_SERVER", secure.url());
    fetch_settings trusted;
    trusted.certificate_authorities = (folder / "authority.pem").string();
    trusted.refresh = true;
    auto expect_tls_failure = [&](const fetch_settings& settings, const std::string& host, const std::string& cause) {
        const fetch_error e = failure([&] { (void)fetch_pdb_entry("1tii", settings); });
        EXPECT_EQ(e.why(), reason::tls) << e.what();
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("1tii: secure connection (TLS) to " + host + " failed: ", 0), 0u) << text;
        EXPECT_NE(text.find(cause), std::string::npos) << text;
        EXPECT_EQ(cache_entries(), std::vector<std::string>{});
    };

    // A certificate no authority of the system's signed.
    expect_tls_failure({}, secure.host(), "certificate");
    // Trusted, but the server is named otherwise than its certificate says.
    {
        environment_variable by_name("KESP_PDB_SERVER", "https://localhost:" + secure.host().substr(10));
        expect_tls_failure(trusted, "localhost:" + secure.host().substr(10), "localhost");
    }
    // A server that speaks no TLS at all.
    {
        environment_variable plain("KESP_PDB_SERVER", "https://" + server.host());
        expect_tls_failure(trusted, server.host(), "wrong version number");
    }

    EXPECT_TRUE(fetch_pdb_entry("1tii", trusted).downloaded);
    EXPECT_EQ(testing::read_whole_file(cache() / "1tii.cif.gz"), entry);

    // Redirects: to https followed, to http refused even from https.
    secure.set_reply("/1TII.cif.gz", {301, "", {{"Location", secure.url() + "/moved/1TII.cif.gz"}}});
    secure.set_reply("/moved/1TII.cif.gz", {200, entry, {}});
    EXPECT_TRUE(fetch_pdb_entry("1tii", trusted).downloaded);
    EXPECT_EQ(secure.requests("/moved/1TII.cif.gz"), 1);
    secure.set_reply("/1TII.cif.gz", {302, "", {{"Location", server.url() + "/1TII.cif.gz"}}});
    EXPECT_EQ(failure([&] { (void)fetch_pdb_entry("1tii", trusted); }).why(), reason::bad_redirect);
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 0);
}

TEST_F(pdb_fetch, the_next_server_after_a_network_error_or_a_5xx_only) {
    local_http_server second, third;
    second.set_reply("/1TII.cif.gz", {503, "", {}});
    third.set_reply("/1TII.cif.gz", {200, entry, {}});
    local_http_server gone;
    gone.stop();
    auto named = [](const std::string& name, const local_http_server& s) {
        return pdb_server{name, s.url(), pdb_server::layout::flat, true};
    };

    fetch_settings settings;
    settings.servers = {named("gone", gone), named("second", second), named("third", third)};
    const fetched_entry got = fetch_pdb_entry("1tii", settings);
    EXPECT_EQ(got.server, "third");
    EXPECT_EQ(testing::read_whole_file(got.path), entry);

    // A 404 is final: the next is not asked.
    settings.refresh = true;
    second.set_reply("/1TII.cif.gz", {404, "", {}});
    EXPECT_EQ(failure([&] { (void)fetch_pdb_entry("1tii", settings); }).why(), reason::not_found);
    EXPECT_EQ(third.requests("/1TII.cif.gz"), 1);

    // All failing: the first server's cause, and who else failed.
    second.set_reply("/1TII.cif.gz", {500, "", {}});
    settings.servers = {named("second", second), named("gone", gone)};
    const fetch_error e = failure([&] { (void)fetch_pdb_entry("1tii", settings); });
    EXPECT_EQ(e.why(), reason::server_failed);
    EXPECT_EQ(std::string(e.what()), "1tii: the server " + second.host() + " failed (HTTP 500); gone failed too");

    // Plain http only where KESP_PDB_SERVER allows it.
    settings.servers = {named("third", third)};
    settings.servers[0].plain_http = false;
    EXPECT_EQ(failure([&] { (void)fetch_pdb_entry("1tii", settings); }).why(), reason::settings);
}

TEST_F(pdb_fetch, ids_that_cannot_be_fetched_and_caches_that_cannot_be_written) {
    const fetch_error not_an_id = failure([] { (void)fetch_pdb_entry("../x"); });
    EXPECT_EQ(not_an_id.why(), reason::not_an_id);
    EXPECT_EQ(std::string(not_an_id.what()), "'../x' is not a PDB ID (four characters, a digit first, such as 1tii)");
    EXPECT_EQ(std::string(failure([] { (void)fetch_pdb_entry("pdb_10001abc"); }).what()),
              "pdb_10001abc: the download services serve only four-character IDs so far (pdb_0000xxxx)");

    {
        environment_variable no_xdg("XDG_CACHE_HOME", std::nullopt);
        environment_variable no_home("HOME", std::nullopt);
        const fetch_error e = failure([] { (void)fetch_pdb_entry("1tii"); });
        EXPECT_EQ(e.why(), reason::cache);
        EXPECT_EQ(std::string(e.what()), "1tii: no cache folder (set HOME, or XDG_CACHE_HOME to an absolute path)");
    }

    // A file where the cache folder should be: refused before any download.
    fs::create_directories(folder / "cache");
    std::ofstream(folder / "cache" / "kesp") << "not a folder";
    const fetch_error e = failure([] { (void)fetch_pdb_entry("1tii"); });
    EXPECT_EQ(e.why(), reason::cache);
    EXPECT_EQ(std::string(e.what()).rfind("1tii: cannot create the cache folder '" + cache().string() + "': ", 0), 0u)
        << e.what();
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 0);
}

}  // namespace
}  // namespace kesp
