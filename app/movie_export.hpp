#pragma once
// File > Export Movie from asking to the end: the dialog, the movie started
// on the view, its window-modal progress dialog and Cancel, and how it
// ended, told to the window.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QProgressDialog;
class QWidget;

namespace kesp {

class gl_widget;

class movie_export : public QObject {
    Q_OBJECT

public:
    movie_export(QWidget* window, gl_widget* view);
    ~movie_export() override;

    // Asks for the movie (named after `source`'s stem, in the last movie
    // folder) and starts it.
    void ask(const QString& source);
    // Starts a turntable movie of `frames` frames of width x height pixels
    // into `path`. False after telling why it cannot start.
    bool start(const QString& path, std::uint32_t frames, std::uint32_t width, std::uint32_t height);
    // From start until the window has told how the movie ended.
    bool is_exporting() const;
    // The progress dialog's line waits for the bake at this share.
    void set_bake_percent(int percent) { bake_percent = percent; }

signals:
    // A line for the status bar.
    void status(const QString& text, bool error);
    // It failed: a headline and the reason, for a dialog.
    void failed(const QString& headline, const QString& reason);
    // Whether a movie can be started changed.
    void busy_changed();

private:
    void progress(int frames_drawn, int frames, bool waiting_for_bake);
    void finished(const QString& reason);
    void cancel();
    // Closes the progress dialog without it counting as Cancel.
    void close_progress();
    void fail(const QString& reason);

    QWidget* window;
    gl_widget* view;
    QPointer<QProgressDialog> progress_dialog;
    QString path;
    std::uint32_t frames = 0, width = 0, height = 0;
    int bake_percent = 100;
};

}  // namespace kesp
