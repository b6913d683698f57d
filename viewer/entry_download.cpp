/*
 * Fetches and reads one PDB entry on a worker thread that the caller polls. start stops any
 * earlier worker and resets the shared atomics. run fills result and sets finished last, and
 * take_outcome joins the worker and hands the outcome over once finished is seen. now reads the
 * byte counts that the fetch's progress callback stores. cancel only sets a flag, which the
 * fetch's cancelled callback and the checks after fetching and reading look at.
 */
#include "viewer/entry_download.hpp"

#include <exception>
#include <new>
#include <utility>

namespace kesp {

entry_download::~entry_download() { stop(); }

void entry_download::start(const std::string& id, fetch_settings settings) {
    // The old worker is joined before any field is reset, so it never writes into the new
    // download's state.
    stop();
    result.reset();
    entry = id;
    stop_asked = false;
    finished = false;
    received = 0;
    total = 0;
    reading = false;
    worker = std::thread([this, settings = std::move(settings)]() mutable { run(std::move(settings)); });
}

void entry_download::cancel() { stop_asked = true; }

void entry_download::stop() {
    if (!worker.joinable()) return;
    cancel();
    worker.join();
}

entry_download::progress entry_download::now() const {
    progress p;
    p.received = received.load();
    const std::uint64_t size = total.load();
    // Zero means no size was known, so total is left empty.
    if (size > 0) p.total = size;
    p.reading = reading.load();
    return p;
}

std::optional<entry_download::outcome> entry_download::take_outcome() {
    // finished is set only after result, so once it is true the join returns promptly and result
    // is complete.
    if (!worker.joinable() || !finished.load()) return std::nullopt;
    worker.join();
    std::optional<outcome> out = std::move(result);
    result.reset();
    return out;
}

void entry_download::run(fetch_settings settings) {
    outcome out;
    out.id = entry;
    const fetch_progress told = std::move(settings.progress);
    // These counters are updated before the caller's own callback runs.
    settings.progress = [this, told](std::uint64_t bytes, std::optional<std::uint64_t> size) {
        received = bytes;
        total = size.value_or(0);
        if (told) told(bytes, size);
    };
    const fetch_cancelled asked = std::move(settings.cancelled);
    settings.cancelled = [this, asked] { return stop_asked.load() || (asked && asked()); };
    try {
        const fetched_entry fetched = fetch_pdb_entry(entry, settings);
        out.path = fetched.path.string();
        // A fetch that ended just as cancel was asked is still reported as cancelled.
        if (stop_asked) throw fetch_error(fetch_error::reason::cancelled, entry + ": download cancelled");
        reading = true;
        try {
            out.read = read_molecule_file(out.path);
        } catch (const std::exception& e) {
            // A cached file changed by hand, say: fetching again mends it.
            out.error = entry + ": " + e.what() +
                        (fetched.downloaded ? std::string() : " (the cached file; File > Fetch Again downloads it again)");
        }
        // On a cancel during reading, a molecule that was read is dropped; a failed read keeps its
        // error instead.
        if (stop_asked && out.read) {
            out.read.reset();
            throw fetch_error(fetch_error::reason::cancelled, entry + ": download cancelled");
        }
    } catch (const fetch_error& e) {
        out.cancelled = e.why() == fetch_error::reason::cancelled;
        out.error = e.what();
    } catch (const std::bad_alloc&) {
        out.error = entry + ": not enough memory to read the entry";
    } catch (const std::exception& e) {
        out.error = entry + ": " + e.what();
    }
    result = std::move(out);
    finished = true;
}

}  // namespace kesp
