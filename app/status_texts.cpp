/*
 * Builds the strings shown to the user for loading, saving, movie export, surface building and
 * downloads. Counts go through with_thousands and take the singular or plural by their value.
 * Paths are cut to their file name by display_name before they are shown. output_stem and
 * suggested_image_path make default output names from the source's name.
 */
#include "app/status_texts.hpp"

#include <QDir>
#include <QFileInfo>

#include "fetch/download_text.hpp"
#include "molecule/read_report.hpp"
#include "query/atom_filter.hpp"

namespace kesp {

namespace {

QString count_of(std::size_t n, const char* one, const char* many) {
    // A count of exactly 1 takes `one`; every other count, 0 included, takes `many`.
    return QString::fromStdString(with_thousands(n)) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

}  // namespace

QString display_name(const QString& source) { return QFileInfo(source).fileName(); }

QString output_stem(const QString& source) {
    // An empty source returns an empty stem before any path handling.
    if (source.isEmpty()) return {};
    QString name = QFileInfo(source).fileName();
    // The compression's ending, then the format's.
    if (name.endsWith(".gz", Qt::CaseInsensitive)) name.chop(3);
    const qsizetype dot = name.lastIndexOf('.');
    // dot > 0 keeps a name that begins with its only dot, such as .hidden, whole, while model.pdb
    // becomes model.
    if (dot > 0) name.truncate(dot);
    return name;
}

QString suggested_image_path(const QString& source, const QString& last_folder) {
    if (source.isEmpty()) return {};
    // With no folder remembered, the image goes beside the source; a relative source is resolved
    // against the current directory.
    const QDir folder = last_folder.isEmpty() ? QFileInfo(source).absoluteDir() : QDir(last_folder);
    return folder.filePath(output_stem(source) + ".png");
}

QString summary_text(const QString& name, const molecule_summary& summary, const shown_counts& shown) {
    QString text;
    // With nothing shown, the line comes from nothing_shown_text alone, without chain or bond
    // counts.
    if (shown.atoms == 0) {
        text = QString::fromStdString(nothing_shown_text(summary.atoms));
    } else {
        // Any shown count at or above the total counts as all shown.
        const bool all = shown.atoms >= summary.atoms;
        text = (all ? count_of(summary.atoms, "atom", "atoms")
                    : QString::fromStdString(with_thousands(shown.atoms)) + " of " +
                          QString::fromStdString(with_thousands(summary.atoms)) + " atoms shown") +
               ", " + count_of(shown.chains, "chain", "chains") + ", " + count_of(shown.bonds, "bond", "bonds");
    }
    if (summary.model_count > 1) {
        const QString count = QString::fromStdString(with_thousands(summary.model_count));
        const QString place = QString::fromStdString(with_thousands(summary.model_place));
        const QString number = QString::number(summary.model_number);
        // The number matches its place when, for example, model 3 is third of 5, which gives
        // "model 3 of 5"; model 7 in third place gives "model 7 (3 of 5)". A negative number never
        // counts as in place, so it is never cast to size_t.
        const bool in_place =
            summary.model_number >= 0 && static_cast<std::size_t>(summary.model_number) == summary.model_place;
        text = (in_place ? "model " + number + " of " + count : "model " + number + " (" + place + " of " + count + ")") +
               ", " + text;
    }
    if (!summary.notes.empty()) text += "; " + QString::fromStdString(summary.notes);
    // With no name, the summary stands alone without a leading ": ".
    return name.isEmpty() ? text : name + ": " + text;
}

namespace status_texts {

QString load_failed(const QString& source) {
    return source.isEmpty() ? QStringLiteral("Could not load the molecule")
                            : QStringLiteral("Could not open ") + display_name(source);
}

QString load_failed_line(const QString& source, const QString& reason) { return load_failed(source) + ": " + reason; }

QString saving(const QString& path) {
    return QStringLiteral("Saving %1 once the ambient occlusion is complete").arg(display_name(path));
}

QString saved(const QString& path, int width, int height) {
    return QStringLiteral("Saved %1 (%2 x %3 pixels)").arg(display_name(path)).arg(width).arg(height);
}

QString save_failed_headline() { return QStringLiteral("Could not save the picture"); }

QString save_failed(const QString& reason) { return save_failed_headline() + ": " + reason; }

QString save_dropped(const QString& path, const QString& why) {
    return QStringLiteral("Did not save %1: %2").arg(display_name(path), why);
}

QString exporting(const QString& path) { return QStringLiteral("Exporting %1").arg(display_name(path)); }

QString exported(const QString& path, std::uint32_t frames, std::uint32_t width, std::uint32_t height) {
    return QStringLiteral("Exported %1 (%2 frames of %3 x %4 pixels)")
        .arg(display_name(path))
        .arg(frames)
        .arg(width)
        .arg(height);
}

QString movie_cancelled(const QString& path) {
    return QStringLiteral("Cancelled the movie %1; nothing was written").arg(display_name(path));
}

QString movie_failed_headline() { return QStringLiteral("Could not export the movie"); }

QString movie_failed(const QString& reason) { return movie_failed_headline() + ": " + reason; }

QString movie_progress(int frames_drawn, int frames, bool waiting_for_bake, int bake_percent, const QString& path) {
    // Waiting for the bake comes before the frame count. frames_drawn counts from zero, so 0 of
    // 120 drawn reads "frame 1 of 120", and once all frames are drawn the line tells of writing
    // the file.
    if (waiting_for_bake) return QStringLiteral("Waiting for the ambient occlusion to finish (%1%)").arg(bake_percent);
    if (frames_drawn < frames) return QStringLiteral("Drawing frame %1 of %2").arg(frames_drawn + 1).arg(frames);
    return QStringLiteral("Writing %1").arg(display_name(path));
}

QString gl_unavailable_headline() { return QStringLiteral("Kesp cannot draw molecules with this OpenGL driver"); }

QString building_surface(int percent) { return QStringLiteral("Building the surface: %1%").arg(percent); }

QString surface_failed(const QString& reason) { return QStringLiteral("No surface: ") + reason; }

QString fetching(const QString& id, qint64 received, qint64 total, bool reading) {
    if (reading) return QStringLiteral("Reading %1").arg(id);
    // A total of zero or less counts as unknown and is passed as nullopt.
    const std::optional<std::uint64_t> size =
        total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt;
    return QStringLiteral("Downloading %1: %2")
        .arg(id, QString::fromStdString(download_progress_text(static_cast<std::uint64_t>(received), size)));
}

QString fetch_failed_headline(const QString& id) { return QStringLiteral("Could not open %1").arg(id); }

QString also_named(const QStringList& others) {
    QStringList names;
    for (const QString& other : others) names << display_name(other);
    // The verb agrees with the count: one other name takes "is", and several take "are".
    return QStringLiteral("Kesp shows one molecule at a time; %1 %2 in File > Open Recent")
        .arg(names.join(QStringLiteral(", ")), others.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

}  // namespace status_texts

}  // namespace kesp
