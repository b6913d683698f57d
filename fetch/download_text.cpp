/*
 * Turns byte counts into KiB or MiB text, and builds a progress line that adds the total and a
 * percentage only when the total is known and nonzero.
 */
#include "fetch/download_text.hpp"

#include <iomanip>
#include <sstream>

namespace kesp {

std::string download_size_text(std::uint64_t bytes) {
    std::ostringstream text;
    // Rounded up: 1000 bytes gives (1000 + 1023) / 1024 = 1 KiB.
    if (bytes < (1u << 20))
        text << (bytes + 1023) / 1024 << " KiB";
    else
        text << std::fixed << std::setprecision(1) << double(bytes) / (1u << 20) << " MiB";
    return text.str();
}

std::string download_progress_text(std::uint64_t received, std::optional<std::uint64_t> total) {
    std::string text = download_size_text(received);
    if (total && *total > 0)
        text += " of " + download_size_text(*total) + " (" + std::to_string(received * 100 / *total) + "%)";
    return text;
}

}  // namespace kesp
