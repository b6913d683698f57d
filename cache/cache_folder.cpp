/*
 * Finds Kesp's cache folder from the environment, preferring an absolute XDG_CACHE_HOME over
 * HOME/.cache; nothing is created.
 */
#include "cache/cache_folder.hpp"

#include <cstdlib>

namespace kesp {

std::optional<std::filesystem::path> cache_folder(std::string_view part) {
    std::filesystem::path root;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        root = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // HOME unset or empty gives no folder.
        if (!home || !*home) return std::nullopt;
        root = std::filesystem::path(home) / ".cache";
    }
    return root / "kesp" / part;
}

}  // namespace kesp
