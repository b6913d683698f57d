/*
 * Gets a PDB entry's gzip-compressed mmCIF file into the user's cache, downloading it only when it
 * is not there or a refresh is asked. fetch_pdb_entry checks the ID, opens the cache's output
 * file, then calls download for each server in turn. download runs one libcurl transfer whose
 * write and progress callbacks fill a shared transfer record, and turns the outcome into a
 * fetch_error reason. Network, timeout, TLS and server failures pass on to the next server, and
 * any other failure ends the fetch. A reply is kept only after check_reply finds gzip that unpacks
 * to mmCIF.
 */
#include "fetch/pdb_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "cache/cache_folder.hpp"
#include "fetch/pdb_id.hpp"
#include "image/image.hpp"
#include "molecule/structure_file.hpp"

namespace kesp {

namespace {

using reason = fetch_error::reason;

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

// Text from outside (a server's reply, a library's message) made fit for one
// line of a message: no control characters, at most `limit` characters.
std::string one_line(std::string_view text, std::size_t limit = 200) {
    std::string out;
    // Only the first `limit` characters are looked at; control characters and DEL become spaces,
    // so a reply's "\r\n" cannot break the message's line.
    for (const char c : text.substr(0, limit)) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7f ? ' ' : c;
    }
    // A cut text ends in "...", so the trimming below only removes trailing blanks of an uncut
    // text: "Not Found\r\n" becomes "Not Found".
    if (text.size() > limit) out += "...";
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// "2 GiB", "512 KiB", "1000 bytes": the largest unit that divides it.
std::string size_text(std::uint64_t bytes) {
    // Largest unit first: 2^31 gives "2 GiB", not "2048 MiB"; 1536 divides by no unit and gives
    // "1536 bytes", as does 0, which is below every unit.
    constexpr std::pair<std::uint64_t, const char*> units[] = {{1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
    for (const auto& [size, name] : units)
        if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + " " + name;
    return std::to_string(bytes) + " bytes";
}

// "files.rcsb.org" of "https://files.rcsb.org/download/1TII.cif.gz", the
// port kept, a user name and password left out of messages.
std::string host_of(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
    std::string_view host = url.substr(0, url.find_first_of("/?#"));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return std::string(host);
}

[[noreturn]] void fail(const std::string& id, reason why, const std::string& cause) {
    throw fetch_error(why, id + ": " + cause);
}

// What a reply that is not mmCIF holds, for the message refusing it.
std::string describe_content(std::string_view text) {
    // A leading UTF-8 byte order mark is dropped so it does not hide what follows.
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return text.empty() ? "an empty reply" : "a reply of blanks";
    const std::string_view rest = text.substr(start);
    if (looks_binary(rest)) return "binary data";
    // Markup is called an HTML page when its first 4096 characters, lower-cased, hold an html,
    // doctype, body or head tag, or when it does not start with "<?xml".
    if (rest[0] == '<') {
        const std::string head(rest.substr(0, 4096));
        std::string head_lower = head;
        std::transform(head_lower.begin(), head_lower.end(), head_lower.begin(), lower);
        const bool html = head_lower.find("<html") != std::string::npos || head_lower.find("<!doctype html") != std::string::npos ||
                          head_lower.find("<body") != std::string::npos || head_lower.find("<head") != std::string::npos;
        if (html || !starts_with_ignoring_case(rest, "<?xml")) return "an HTML page";
        return "an XML document";
    }
    if (rest[0] == '{' || rest[0] == '[') return "JSON";
    // Record names are padded to six columns, so "ATOM  " matches the record and not text such as
    // "ATOMS".
    for (const std::string_view record : {"HEADER", "ATOM  ", "HETATM", "REMARK", "CRYST1", "MODEL ", "TITLE ", "COMPND"})
        if (rest.substr(0, record.size()) == record) return "a PDB-format file";
    const std::string_view first_line = rest.substr(0, rest.find_first_of("\r\n"));
    return "text beginning '" + one_line(first_line, 40) + "'";
}

// Throws unless the packed bytes unpack to mmCIF text.
void check_reply(const std::string& id, std::string_view bytes) {
    const std::string sent = "the server sent ";
    // Uncompressed mmCIF gets its own message, since only the packing is wrong; fail never
    // returns, so the second call covers every other unpacked reply.
    if (!is_gzip(bytes)) {
        if (detect_format(bytes) == structure_format::mmcif) fail(id, reason::not_mmcif, sent + "uncompressed mmCIF, not a .cif.gz file");
        fail(id, reason::not_mmcif, sent + describe_content(bytes) + ", not mmCIF");
    }
    std::string text;
    // A gzip stream that gunzip rejects becomes not_mmcif, so a corrupt download ends the fetch
    // like any other wrong content.
    try {
        text = gunzip(bytes);
    } catch (const structure_file_error& e) {
        fail(id, reason::not_mmcif, sent + "gzip data that does not unpack (" + std::string(e.what()) + ")");
    }
    if (detect_format(text) != structure_format::mmcif)
        fail(id, reason::not_mmcif, sent + describe_content(text) + " (gzip-compressed), not mmCIF");
}

void start_curl() {
    static std::once_flag once;
    // curl_global_init runs once per process; if the lambda throws, std::call_once leaves the flag
    // unset, so the next download tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl did not start");
    });
}

struct curl_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One download's state, shared with libcurl's callbacks.
struct transfer {
    const fetch_settings* settings = nullptr;
    std::string bytes;
    // Set by write when the cap would be passed; read after curl_easy_perform, so the message
    // names the cap instead of libcurl's write error.
    bool too_large = false;
    bool cancelled = false;
    std::exception_ptr failure;  // thrown by a callback of ours, passed on after
    // The last (received, total) pair handed to settings->progress, so the callback hears only
    // changes.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> reported;

    // Returning anything but n makes libcurl stop the transfer. No exception may pass through
    // libcurl's C frames, so a failed append is stored in `failure` and rethrown by download.
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto& self = *static_cast<transfer*>(self_pointer);
        const std::size_t n = size * count;
        // The cap is checked before appending: with a 100-byte cap, 90 bytes held and 20 arriving,
        // nothing is added and the transfer stops.
        if (self.bytes.size() + n > self.settings->max_packed_bytes) {
            self.too_large = true;
            return 0;
        }
        try {
            self.bytes.append(data, n);
        } catch (...) {
            self.failure = std::current_exception();
            return 0;
        }
        return n;
    }

    // A nonzero return aborts the transfer. Cancellation is asked first on every call, so it is
    // noticed while no byte arrives; negative counts become 0, and a total of 0 is passed on as
    // unknown.
    static int progress(void* self_pointer, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto& self = *static_cast<transfer*>(self_pointer);
        try {
            if (self.settings->cancelled && self.settings->cancelled()) {
                self.cancelled = true;
                return 1;
            }
            const std::pair<std::uint64_t, std::uint64_t> state(static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0)),
                                                                 static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
            if (self.settings->progress && self.reported != state) {
                self.reported = state;
                self.settings->progress(state.first, state.second > 0 ? std::optional(state.second) : std::nullopt);
            }
        } catch (...) {
            self.failure = std::current_exception();
            return 1;
        }
        return 0;
    }
};

bool is_tls_failure(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// Reasons after which the next server may do better.
bool worth_another_server(reason why) {
    // The other reasons are final: fetch_pdb_entry rethrows them without trying another server.
    return why == reason::network || why == reason::timed_out || why == reason::tls || why == reason::server_failed;
}

// One server's attempt: the packed bytes of a 200 reply, or a fetch_error.
std::string download(const std::string& id, const pdb_server& server, const fetch_settings& settings) {
    const std::string url = entry_url(server, id);
    const std::string host = host_of(url);
    // The address must be https, or http for a server that allows it; the check comes before
    // libcurl is touched.
    if (!starts_with_ignoring_case(url, "https://") && !(server.plain_http && starts_with_ignoring_case(url, "http://")))
        fail(id, reason::settings, "the address '" + one_line(url) + "' is not https");

    start_curl();
    const std::unique_ptr<CURL, curl_deleter> handle(curl_easy_init());
    if (!handle) throw std::bad_alloc();
    CURL* curl = handle.get();
    transfer state;
    state.settings = &settings;
    // libcurl writes its detailed message here; while it stays empty, detail falls back to
    // curl_easy_strerror.
    char error_text[CURL_ERROR_SIZE] = "";
    const std::string agent = "kesp/" KESP_VERSION;

    // Every option is checked: one the library lacks must not be skipped quietly.
    CURLcode set = CURLE_OK;
    // After the first failing option the rest are skipped, so `set` holds that first error code.
    auto option = [&](CURLoption which, auto value) {
        if (set == CURLE_OK) set = curl_easy_setopt(curl, which, value);
    };
    option(CURLOPT_URL, url.c_str());
    option(CURLOPT_ERRORBUFFER, error_text);
    option(CURLOPT_NOSIGNAL, 1L);  // on a worker thread, no signals for timeouts
    option(CURLOPT_USERAGENT, agent.c_str());
    option(CURLOPT_PROTOCOLS_STR, server.plain_http ? "http,https" : "https");
    option(CURLOPT_FOLLOWLOCATION, 1L);
    // Redirects may lead only to https; one to http fails as CURLE_UNSUPPORTED_PROTOCOL, reported
    // as bad_redirect below.
    option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    option(CURLOPT_MAXREDIRS, 5L);
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    // A given PEM file replaces the system's authorities; clearing CAPATH keeps the system's
    // folder from being used as well.
    if (!settings.certificate_authorities.empty()) {
        option(CURLOPT_CAINFO, settings.certificate_authorities.c_str());
        option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    option(CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
    option(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.low_speed_bytes));
    // Clamped to one second at least; the timeout message below reports the same clamped value.
    option(CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(settings.low_speed_time.count(), 1)));
    // libcurl refuses a reply whose announced size passes the cap; write enforces the same cap on
    // bytes as they come, for replies of unannounced size.
    option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_packed_bytes));
    option(CURLOPT_WRITEFUNCTION, &transfer::write);
    option(CURLOPT_WRITEDATA, static_cast<void*>(&state));
    option(CURLOPT_XFERINFOFUNCTION, &transfer::progress);
    option(CURLOPT_XFERINFODATA, static_cast<void*>(&state));
    // Without this libcurl never calls the progress function, so cancelling and progress reports
    // would not work.
    option(CURLOPT_NOPROGRESS, 0L);
    if (set != CURLE_OK) fail(id, reason::network, "libcurl cannot be set up (" + std::string(curl_easy_strerror(set)) + ")");

    const CURLcode result = curl_easy_perform(curl);
    // A callback's abort shows up in `result` only as a generic libcurl error, so the stored
    // exception, the cancel and the size cap are checked before the code is looked at.
    if (state.failure) std::rethrow_exception(state.failure);
    if (state.cancelled) fail(id, reason::cancelled, "download cancelled");
    const std::string detail = one_line(error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    if (state.too_large || result == CURLE_FILESIZE_EXCEEDED)
        fail(id, reason::too_large, "the file from " + host + " is larger than " + size_text(settings.max_packed_bytes));
    switch (result) {
    case CURLE_OK:
        break;
    case CURLE_OUT_OF_MEMORY:
        throw std::bad_alloc();
    case CURLE_COULDNT_RESOLVE_HOST:
        fail(id, reason::network, "no network (could not resolve host " + host + ")");
    case CURLE_COULDNT_RESOLVE_PROXY:
        fail(id, reason::network, "no network (could not resolve the proxy: " + detail + ")");
    case CURLE_COULDNT_CONNECT:
        fail(id, reason::network, "no connection (could not connect to " + host + ")");
    // A connect time of 0 means no connection was made, so the connect timeout ran out; otherwise
    // the transfer stalled below the speed limit.
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            fail(id, reason::timed_out, "timed out (no connection to " + host + " within " +
                                        std::to_string(settings.connect_timeout.count()) + " s)");
        fail(id, reason::timed_out, "timed out (less than " + std::to_string(settings.low_speed_bytes) +
                                    " bytes a second from " + host + " for " +
                                    std::to_string(std::max<std::int64_t>(settings.low_speed_time.count(), 1)) + " s)");
    }
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // Only a redirect can lead to a protocol the options leave out.
        char* target = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &target);
        fail(id, reason::bad_redirect, host + " redirected to '" + one_line(target != nullptr ? target : "") +
                                       "', which is not https; refused");
    }
    case CURLE_TOO_MANY_REDIRECTS:
        fail(id, reason::bad_redirect, "too many redirects from " + host);
    // Any code not named above is a TLS failure or else a broken connection; both let the next
    // server be tried.
    default:
        if (is_tls_failure(result)) fail(id, reason::tls, "secure connection (TLS) to " + host + " failed: " + detail);
        fail(id, reason::network, "the connection to " + host + " broke off (" + detail + ")");
    }

    // Only a transfer that finished gets here. 404 and 410 are final, 5xx and 429 pass to the next
    // server, and any other status, such as 403, is a final refusal.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 404 || status == 410) fail(id, reason::not_found, "no such entry (" + std::to_string(status) + ")");
    if (status >= 500 || status == 429)
        fail(id, reason::server_failed, "the server " + host + " failed (HTTP " + std::to_string(status) + ")");
    if (status != 200) fail(id, reason::refused, "the server " + host + " refused (HTTP " + std::to_string(status) + ")");
    return std::move(state.bytes);
}

// "PDBe", "PDBe and PDBj", "PDBe, PDBj and X".
std::string name_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

// Divided layout: "1TII" gives {prefix}/ti/1tii.cif.gz, from the lower-cased ID's second and third
// characters; flat gives {prefix}/1TII.cif.gz.
std::string entry_url(const pdb_server& server, std::string_view id) {
    std::string lower_id(id), upper_id(id);
    std::transform(lower_id.begin(), lower_id.end(), lower_id.begin(), lower);
    std::transform(upper_id.begin(), upper_id.end(), upper_id.begin(), upper);
    if (server.files == pdb_server::layout::divided)
        return server.prefix + "/" + lower_id.substr(1, 2) + "/" + lower_id + ".cif.gz";
    return server.prefix + "/" + upper_id + ".cif.gz";
}

const std::vector<pdb_server>& partner_servers() {
    // The same archive at each partner. RCSB PDB's download service is the
    // main one; PDBe and PDBj serve the archive's own folders over https.
    static const std::vector<pdb_server> servers = {
        {"RCSB PDB", "https://files.rcsb.org/download", pdb_server::layout::flat, false},
        {"PDBe", "https://ftp.ebi.ac.uk/pub/databases/pdb/data/structures/divided/mmCIF", pdb_server::layout::divided, false},
        {"PDBj", "https://files.pdbj.org/pub/pdb/data/structures/divided/mmCIF", pdb_server::layout::divided, false},
    };
    return servers;
}

std::vector<pdb_server> servers_from_environment() {
    const char* value = std::getenv("KESP_PDB_SERVER");
    if (value == nullptr || *value == '\0') return partner_servers();
    std::string prefix = value;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const bool blanks = std::any_of(prefix.begin(), prefix.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f;
    });
    const std::size_t scheme = starts_with_ignoring_case(prefix, "https://") ? 8
                               : starts_with_ignoring_case(prefix, "http://") ? 7
                                                                              : 0;
    if (scheme == 0 || blanks || prefix.size() == scheme)
        throw fetch_error(reason::settings,
                          "KESP_PDB_SERVER '" + one_line(value) + "' is not an http:// or https:// address");
    return {{host_of(prefix), prefix, pdb_server::layout::flat, true}};
}

std::optional<std::filesystem::path> cached_entry_path(std::string_view id) {
    const std::optional<std::filesystem::path> folder = cache_folder("pdb");
    if (!folder) return std::nullopt;
    return *folder / (std::string(id) + ".cif.gz");
}

fetched_entry fetch_pdb_entry(std::string_view text, const fetch_settings& settings) {
    const std::optional<std::string> parsed = parse_pdb_id(text);
    if (!parsed)
        throw fetch_error(reason::not_an_id, "'" + one_line(text, 40) +
                                                 "' is not a PDB ID (four characters, a digit first, such as 1tii)");
    const std::string& id = *parsed;
    // IDs that parse_pdb_id takes but that are not four characters are refused before any network
    // use.
    if (!is_four_character_id(id))
        throw fetch_error(reason::not_an_id,
                          id + ": the download services serve only four-character IDs so far (pdb_0000xxxx)");

    fetched_entry entry;
    entry.id = id;
    const std::optional<std::filesystem::path> path = cached_entry_path(id);
    // A fetched entry is handed out only as its cached file, so without a cache place nothing is
    // downloaded.
    if (!path) throw fetch_error(reason::cache, id + ": no cache folder (set HOME, or XDG_CACHE_HOME to an absolute path)");
    entry.path = *path;
    std::error_code error;
    // An error while checking the file counts as not cached, so the entry is downloaded; refresh
    // skips the cached file.
    if (!settings.refresh && std::filesystem::is_regular_file(*path, error)) return entry;

    // Servers in the settings win; the environment is read only when they are empty, and its error
    // gets the ID in front.
    std::vector<pdb_server> servers = settings.servers;
    if (servers.empty()) {
        try {
            servers = servers_from_environment();
        } catch (const fetch_error& e) {
            throw fetch_error(e.why(), id + ": " + e.what());
        }
    }

    // The temporary file is made before the download, so an unwritable cache
    // fails at once, and goes away with any failure below.
    std::optional<output_file> output;
    // std::filesystem::filesystem_error is itself a std::runtime_error, so it must be caught first
    // to keep the folder's message.
    try {
        std::filesystem::create_directories(path->parent_path());
        output.emplace(path->string());
    } catch (const std::filesystem::filesystem_error& e) {
        throw fetch_error(reason::cache, id + ": cannot create the cache folder '" + path->parent_path().string() +
                                             "': " + e.code().message());
    } catch (const std::runtime_error& e) {
        throw fetch_error(reason::cache, id + ": cannot store it in the cache: " + e.what());
    }

    // The first retryable failure's message is kept whole; of later failing servers only the names
    // are kept.
    std::optional<fetch_error> first_failure;
    std::vector<std::string> also_failed;
    for (const pdb_server& server : servers) {
        if (settings.cancelled && settings.cancelled()) throw fetch_error(reason::cancelled, id + ": download cancelled");
        std::string bytes;
        try {
            bytes = download(id, server, settings);
        } catch (const fetch_error& e) {
            // Final reasons, including cancelled and too_large, end the fetch at once; exceptions
            // that are not fetch_error, such as std::bad_alloc, are not caught here.
            if (!worth_another_server(e.why())) throw;
            if (first_failure)
                also_failed.push_back(server.name);
            else
                first_failure = e;
            continue;
        }
        // check_reply throws outside the try, so a reply of the wrong content ends the fetch
        // without trying another server, and the output file is not committed.
        check_reply(id, bytes);
        try {
            // The bytes are appended and committed only after the check; a failure to store is
            // reported as reason::cache.
            output->append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            output->commit();
        } catch (const std::runtime_error& e) {
            throw fetch_error(reason::cache, id + ": cannot store it in the cache: " + e.what());
        }
        entry.downloaded = true;
        entry.server = server.name;
        return entry;
    }
    // With three servers all failing, the first one's message is extended: "1tii: no network
    // (could not resolve host ...); PDBe and PDBj failed too", keeping the first reason.
    if (!also_failed.empty())
        throw fetch_error(first_failure->why(), std::string(first_failure->what()) + "; " + name_list(also_failed) +
                                                    " failed too");
    if (!first_failure) throw fetch_error(reason::settings, id + ": no server to fetch it from");
    throw *first_failure;
}

}  // namespace kesp
