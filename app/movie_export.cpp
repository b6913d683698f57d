/*
 * Drives File > Export Movie between the dialog and the GL view. ask fills a request from the
 * remembered folder, the molecule's name and the canvas size, shows movie_dialog and hands the
 * answer to start. start has the view begin the movie and opens a window-modal progress dialog.
 * The view's movie_progress and movie_finished signals then update or close that dialog, and
 * cancel stops the view. Each end emits busy_changed and a status line, and a non-null
 * progress_dialog marks the export as running.
 */
#include "app/movie_export.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

#include <exception>
#include <iostream>

#include "app/movie_dialog.hpp"
#include "app/status_texts.hpp"
#include "app/user_settings.hpp"
#include "viewer/gl_widget.hpp"

namespace kesp {

// The window is this object's QObject parent; the view's signals are connected once, here.
movie_export::movie_export(QWidget* parent_window, gl_widget* shown) : QObject(parent_window), window(parent_window), view(shown) {
    connect(view, &gl_widget::movie_progress, this, &movie_export::progress);
    connect(view, &gl_widget::movie_finished, this, &movie_export::finished);
}

movie_export::~movie_export() = default;

bool movie_export::is_exporting() const { return progress_dialog != nullptr; }

void movie_export::ask(const QString& source) {
    // A second request while the view already makes a movie is ignored without a dialog.
    if (view->is_making_movie()) return;
    const QString folder = user_settings().value(settings_keys::movie_folder, QDir::currentPath()).toString();
    // Named after the molecule as its pictures are, in the view's size.
    const QString stem = output_stem(source);
    const std::array<std::uint32_t, 2> canvas = view->canvas_size();
    movie_request defaults;
    // A stem of "1tii" gives 1tii.webp in the folder; no stem gives molecule.webp.
    defaults.path = QDir(folder).filePath((stem.isEmpty() ? QStringLiteral("molecule") : stem) + ".webp");
    defaults.width = canvas[0];
    defaults.height = canvas[1];
    movie_dialog dialog(window, defaults, folder);
    if (dialog.exec() != QDialog::Accepted) return;
    const movie_request r = dialog.request();
    // The chosen folder is remembered as an absolute path even if start then fails, so the next
    // ask starts there.
    user_settings().setValue(settings_keys::movie_folder, QFileInfo(r.path).absolutePath());
    start(r.path, r.frames, r.width, r.height);
}

// When the view throws on starting, fail reports the reason and neither the members nor the dialog
// change, so is_exporting stays false. The members are stored only once the view has accepted, for
// the final status line.
bool movie_export::start(const QString& movie_path, std::uint32_t movie_frames, std::uint32_t movie_width,
                         std::uint32_t movie_height) {
    try {
        const std::string name = movie_path.toLocal8Bit().toStdString();
        view->start_movie(movie_target_of(name, movie_frames),
                          movie_settings{movie_width, movie_height, movie_frames, default_movie_fps});
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
        return false;
    }
    path = movie_path;
    frames = movie_frames;
    width = movie_width;
    height = movie_height;

    // Window-modal: the molecule and its look stay as they are until the
    // movie is done, while the window goes on drawing.
    auto* dialog = new QProgressDialog(window);
    dialog->setObjectName("movie_progress");
    dialog->setWindowTitle(QStringLiteral("Export Movie"));
    dialog->setLabelText(status_texts::exporting(path));
    dialog->setRange(0, static_cast<int>(frames));
    dialog->setValue(0);
    // With auto close and reset off, reaching the last frame neither closes nor rewinds the
    // dialog; finished closes it instead.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself when close_progress closes it; this object only drops its pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QProgressDialog::canceled, this, &movie_export::cancel);
    progress_dialog = dialog;
    dialog->show();
    emit busy_changed();
    emit status(status_texts::exporting(path), false);
    return true;
}

void movie_export::progress(int frames_drawn, int all_frames, bool waiting_for_bake) {
    // Progress that arrives after cancel or finish finds no dialog and is dropped.
    if (!progress_dialog) return;
    const QString text = status_texts::movie_progress(frames_drawn, all_frames, waiting_for_bake, bake_percent, path);
    if (progress_dialog->labelText() != text) progress_dialog->setLabelText(text);
    progress_dialog->setValue(frames_drawn);
}

void movie_export::finished(const QString& reason) {
    close_progress();
    emit busy_changed();
    // An empty reason means the movie was written.
    if (!reason.isEmpty()) {
        fail(reason);
        return;
    }
    emit status(status_texts::exported(path, frames, width, height), false);
}

void movie_export::cancel() {
    view->cancel_movie();
    close_progress();
    emit busy_changed();
    emit status(status_texts::movie_cancelled(path), false);
}

void movie_export::close_progress() {
    if (!progress_dialog) return;
    // Closing a progress dialog counts as Cancel otherwise.
    disconnect(progress_dialog, &QProgressDialog::canceled, this, &movie_export::cancel);
    progress_dialog->close();
    progress_dialog = nullptr;
}

// One failure is reported three ways: on standard error, as a red status line, and through failed
// with a headline and the bare reason.
void movie_export::fail(const QString& reason) {
    std::cerr << status_texts::movie_failed(reason).toLocal8Bit().constData() << std::endl;
    emit status(status_texts::movie_failed(reason), true);
    emit failed(status_texts::movie_failed_headline(), reason);
}

}  // namespace kesp
