#pragma once
// A download's progress in words, as kesp-render and the viewer tell it:
// "340 KiB", "1.2 MiB of 3.4 MiB (35%)".

#include <cstdint>
#include <optional>
#include <string>

namespace kesp {

// KiB below a MiB (rounded up), else MiB with one decimal.
std::string download_size_text(std::uint64_t bytes);
// The bytes so far, and of how many with the share when the size is known.
std::string download_progress_text(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace kesp
