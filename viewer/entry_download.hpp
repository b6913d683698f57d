#pragma once
// A PDB entry fetched and read on a thread of its own, so the window stays
// responsive: the download (or the cache), then the reading of the file,
// with its progress to look at and a cancel that ends it within a fraction
// of a second. Plain C++, no Qt: the view looks at it from a timer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fetch/pdb_fetch.hpp"
#include "viewer/molecule_file.hpp"

namespace kesp {

class entry_download {
public:
    entry_download() = default;
    // Cancels and waits for the thread.
    ~entry_download();
    entry_download(const entry_download&) = delete;
    entry_download& operator=(const entry_download&) = delete;

    // Starts fetching `id` (as parse_pdb_id gives it) and reading it; one
    // at a time: a download under way is cancelled first. `settings`'
    // progress and cancel hooks are the download's own.
    void start(const std::string& id, fetch_settings settings = {});
    // Asks the download to stop; it ends as cancelled soon after.
    void cancel();
    // Cancels and waits until nothing runs.
    void stop();
    bool running() const { return worker.joinable() && !finished.load(); }
    const std::string& id() const { return entry; }

    struct progress {
        std::uint64_t received = 0;
        std::optional<std::uint64_t> total;
        bool reading = false;  // downloaded (or cached): being read
    };
    progress now() const;

    // How it ended, once it has (the thread is joined then).
    struct outcome {
        std::string id;
        // The entry read, or why not in one line naming the ID ("1xyz: no
        // such entry (404)"), or cancelled.
        std::optional<molecule_read> read;
        std::string path;  // the cached file read
        std::string error;
        bool cancelled = false;
    };
    // The outcome once the thread has ended, handed over once; none while
    // it runs or when nothing was started.
    std::optional<outcome> take_outcome();

private:
    void run(fetch_settings settings);

    std::string entry;
    std::thread worker;
    std::atomic<bool> stop_asked{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> total{0};  // 0: not told
    std::atomic<bool> reading{false};
    std::optional<outcome> result;  // written by the thread before `finished`
};

}  // namespace kesp
