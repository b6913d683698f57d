#pragma once
// What the download tests share: a private cache and a local server named
// by KESP_PDB_SERVER, set for one test and put back after it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gzip_text.hpp"
#include "tests/support/local_http_server.hpp"

namespace kesp::testing {

// Sets an environment variable (or unsets it, with none) until destroyed.
class environment_variable {
public:
    environment_variable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~environment_variable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    environment_variable(const environment_variable&) = delete;
    environment_variable& operator=(const environment_variable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, none when it does not exist.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// A temporary folder holding the cache; KESP_PDB_SERVER names the local
// server, whose /1TII.cif.gz is a small real mmCIF file. Proxies are turned
// off, so 127.0.0.1 is asked directly whatever the machine's settings.
// `base` is the fixture below it (a GL fixture, say).
template <class base = ::testing::Test>
class fetch_test_on : public base {
protected:
    void SetUp() override {
        base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "kesp-fetch-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            variables.emplace_back(proxy, std::nullopt);
        variables.emplace_back("XDG_CACHE_HOME", (folder / "cache").string());
        variables.emplace_back("KESP_PDB_SERVER", server.url());
        entry_text = read_whole_file(std::filesystem::path(KESP_FETCH_TEST_DATA) / "fragment.cif");
        ASSERT_FALSE(entry_text.empty());
        entry = gzip(entry_text);
        server.set_reply("/1TII.cif.gz", {200, entry, {{"Content-Type", "application/octet-stream"}}});
    }
    void TearDown() override {
        server.stop();
        variables.clear();
        if (!folder.empty()) std::filesystem::remove_all(folder);
        base::TearDown();
    }

    std::filesystem::path cache() const { return folder / "cache" / "kesp" / "pdb"; }
    // The names in the cache folder: temporaries left behind would show.
    std::vector<std::string> cache_entries() const { return names_in(cache()); }

    std::filesystem::path folder;
    local_http_server server;
    std::list<environment_variable> variables;
    std::string entry_text;  // fragment.cif
    std::string entry;       // and gzip-compressed, served as 1TII
};
using fetch_test = fetch_test_on<>;

}  // namespace kesp::testing
