#pragma once
// Entries of the PDB by their ID: downloaded as gzip-compressed mmCIF from
// the wwPDB partners' services (or one server named by KESP_PDB_SERVER),
// checked, and kept in the user's cache, from where they open without the
// network. Plain C++ on libcurl, no Qt; blocking, so the viewer calls it on
// a worker thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kesp {

// A download service and where it keeps an entry's .cif.gz file.
struct pdb_server {
    enum class layout {
        flat,     // {prefix}/{ID}.cif.gz, the ID in upper case
        divided,  // {prefix}/{ti}/{id}.cif.gz, the archive's folders by the
                  // ID's middle two characters, all in lower case
    };
    std::string name;    // for messages: "RCSB PDB"
    std::string prefix;  // no trailing '/'
    layout files = layout::flat;
    bool plain_http = false;  // an http:// prefix is allowed (KESP_PDB_SERVER only)
};

// The address of the entry `id` (four characters, as parse_pdb_id gives it).
std::string entry_url(const pdb_server& server, std::string_view id);

// The wwPDB partners' services, in the order they are tried: RCSB PDB,
// PDBe, PDBj.
const std::vector<pdb_server>& partner_servers();

// One server when KESP_PDB_SERVER is set (and not empty), its value the
// prefix of {prefix}/{ID}.cif.gz; else the partners'. Throws fetch_error
// (settings) for a value that is not an http:// or https:// address.
std::vector<pdb_server> servers_from_environment();

// The cached entry's file, $XDG_CACHE_HOME/kesp/pdb/{id}.cif.gz (else under
// ~/.cache), whether it exists or not; none when there is no cache place.
std::optional<std::filesystem::path> cached_entry_path(std::string_view id);

// Called on the fetching thread as bytes arrive: the bytes so far and the
// file's size when the server told it. Starts again from 0 when a download
// fails and the next server is tried.
using fetch_progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;
// Asked on the fetching thread several times a second while a download
// runs (even while no byte arrives) and before each server is tried: true
// stops the fetch, which then throws fetch_error (cancelled).
using fetch_cancelled = std::function<bool()>;

struct fetch_settings {
    std::vector<pdb_server> servers;  // empty: servers_from_environment()
    bool refresh = false;             // download even when the entry is cached
    fetch_progress progress;
    fetch_cancelled cancelled;
    std::chrono::seconds connect_timeout{15};
    // A transfer slower than low_speed_bytes a second for low_speed_time
    // (whole seconds, at least one) has timed out.
    std::uint32_t low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time{30};
    std::uint64_t max_packed_bytes = std::uint64_t(2) << 30;
    // Certificates of these authorities are trusted instead of the
    // system's (a PEM file); empty: the system's.
    std::string certificate_authorities;
};

// Why an entry could not be had. what() is the whole line, ID first:
// "1xyz: no such entry (404)", "1tii: no network (could not resolve host
// files.rcsb.org)", "1tii: the server sent an HTML page, not mmCIF".
class fetch_error : public std::runtime_error {
public:
    enum class reason {
        not_an_id,       // the text has no PDB ID's form, or names an extended ID not served yet
        not_found,       // 404 or 410: the entry does not exist
        network,         // no network, no connection, or the connection broke off
        timed_out,       // no connection within the time, or a stalled transfer
        tls,             // the secure connection failed: certificate, handshake
        server_failed,   // 5xx or 429
        refused,         // any other HTTP status
        bad_redirect,    // a redirect to anything but https, or too many
        not_mmcif,       // a reply that does not unpack (whole, within the reader's cap) to mmCIF text
        too_large,       // beyond max_packed_bytes
        cancelled,       // fetch_settings::cancelled said so
        cache,           // no cache place, or the file could not be stored
        settings,        // KESP_PDB_SERVER unusable
    };
    fetch_error(reason why, const std::string& line) : std::runtime_error(line), reason_(why) {}
    reason why() const { return reason_; }

private:
    reason reason_;
};

struct fetched_entry {
    std::string id;               // "1tii", as parse_pdb_id gives it: the title's name
    std::filesystem::path path;   // the cached .cif.gz, to be read as any file
    bool downloaded = false;      // false: it was in the cache
    std::string server;           // the server's name when downloaded
};

// The entry `id` (any text parse_pdb_id takes: "1TII", "pdb_00001tii"): its
// cached file, downloaded first when it is not cached or `refresh` asks.
// Servers are tried in turn after a network error, a timeout, a TLS
// failure or a 5xx; any other failure is final. A download is kept only
// when it unpacks to mmCIF text (the first line that is neither blank nor
// a comment begins with "data_"), written to the cache atomically; a
// failed or refused download leaves the cache as it was. Throws
// fetch_error, or std::bad_alloc.
fetched_entry fetch_pdb_entry(std::string_view id, const fetch_settings& settings = {});

}  // namespace kesp
