#pragma once
// Where Kesp keeps what it can make again: $XDG_CACHE_HOME/kesp, else
// ~/.cache/kesp. Plain C++, no Qt.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kesp {

// The folder `part` (say "ao" or "pdb") of Kesp's cache, not created.
// XDG_CACHE_HOME counts only when it is an absolute path, as the XDG rules
// say; none when neither it nor HOME gives a place.
std::optional<std::filesystem::path> cache_folder(std::string_view part);

}  // namespace kesp
