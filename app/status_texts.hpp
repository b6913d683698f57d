#pragma once
// Every text the window tells the user in its status bar and progress
// dialogs, in one place, and the one file stem pictures and movies are
// named after.

#include <QString>

#include <cstdint>

#include "viewer/molecule_file.hpp"
#include "viewer/molecule_session.hpp"

namespace kesp {

// The file's name without its folders; the dialogs and the title use it.
QString display_name(const QString& source);

// The name a file's pictures and movies take: its name without the
// compression's ending and then the format's ("/data/1tii.cif.gz" gives
// "1tii"); empty without a file.
QString output_stem(const QString& source);

// Where Save Image suggests writing the picture of `source`: FILE.png in
// `last_folder`, the folder of the last picture saved, else beside the file
// ("/data/1tii.cif.gz" gives "/data/1tii.png"); empty without a file.
QString suggested_image_path(const QString& source, const QString& last_folder = {});

// The status bar's account of a molecule: "1tii.pdb: 5,684 atoms, 8 chains,
// 5,861 bonds", without the name for a molecule that has none, followed by
// what the reader noticed. The chains and bonds are those of the atoms
// shown, the bonds those the stick styles draw whatever the style. A file
// of several models names the one shown: "1lcd.pdb: model 1 of 3, 1,123
// atoms, ...", or "model 7 (2 of 3)" when its number is not its place.
// With fewer atoms shown than read: "1tii.pdb: 5,120 of 5,684 atoms shown,
// 6 chains, ..."; with none: "1tii.pdb: nothing shown: 5,684 atoms hidden".
QString summary_text(const QString& name, const molecule_summary& summary, const shown_counts& shown);

namespace status_texts {

// A file that could not be shown: the headline ("Could not open 1tii.pdb",
// "Could not load the molecule" for unnamed text) and the status line.
QString load_failed(const QString& source);
QString load_failed_line(const QString& source, const QString& reason);

QString saving(const QString& path);
QString saved(const QString& path, int width, int height);
QString save_failed_headline();
QString save_failed(const QString& reason);
QString save_dropped(const QString& path, const QString& why);

QString exporting(const QString& path);
QString exported(const QString& path, std::uint32_t frames, std::uint32_t width, std::uint32_t height);
QString movie_cancelled(const QString& path);
QString movie_failed_headline();
QString movie_failed(const QString& reason);
// The progress dialog's line.
QString movie_progress(int frames_drawn, int frames, bool waiting_for_bake, int bake_percent, const QString& path);

QString gl_unavailable_headline();

// A PDB entry being fetched: "Downloading 1tii: 1.2 MiB of 3.4 MiB (35%)",
// "Reading 1tii"; and the dialog's headline after a failure.
QString fetching(const QString& id, qint64 received, qint64 total, bool reading);
QString fetch_failed_headline(const QString& id);
// The surface being built: "Building the surface: 40%"; why it was not.
QString building_surface(int percent);
QString surface_failed(const QString& reason);
// The files named after the first on the command line, which only the
// first opens: where they went.
QString also_named(const QStringList& others);

}  // namespace status_texts

}  // namespace kesp
