#pragma once
// What the window keeps between runs in ~/.config/kesp/kesp.ini: the
// recent files and entries, the folders and choices of its dialogs, and
// whether finished ambient occlusion is kept.

#include <QSettings>

namespace kesp {

inline QSettings user_settings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "kesp", "kesp"); }

namespace settings_keys {
inline constexpr const char* recent_files = "recent_files";
inline constexpr const char* open_folder = "open_folder";
inline constexpr const char* image_folder = "image_folder";
inline constexpr const char* movie_folder = "movie_folder";
inline constexpr const char* image_size = "image_size";
inline constexpr const char* image_transparent = "image_transparent";
inline constexpr const char* keep_ambient_occlusion = "keep_ambient_occlusion";
}  // namespace settings_keys

}  // namespace kesp
