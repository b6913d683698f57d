#pragma once
// The status bar's fields, each with a job of its own: what is shown (or
// what went wrong, in red), the atom under the cursor, the selection and
// its measurement, a download's progress with its Cancel button, and the
// bake's progress. Text too long for its field is cut with "…" and given
// whole in the tooltip; no text ever widens the window.

#include <QObject>
#include <QString>

class QProgressBar;
class QStatusBar;
class QToolButton;

namespace kesp {

class elided_label;

class status_fields : public QObject {
    Q_OBJECT

public:
    explicit status_fields(QStatusBar* bar);

    // What the molecule shown holds, or what went wrong (`error`: in red).
    void show_status(const QString& text, bool error = false);
    QString status() const;
    bool status_is_error() const;
    // The atom under the resting cursor; empty when none.
    void show_hover(const QString& text);
    QString hover() const;
    // The selection's line: the measurement first, then the atoms' names.
    void show_selection(const QString& text);
    QString selection() const;
    // The bake's share done; hidden at 100.
    void show_bake(int percent);
    // A download's line with a Cancel button beside it; end_download hides both.
    void show_download(const QString& text);
    void end_download();
    bool shows_download() const;

signals:
    void cancel_download();

private:
    elided_label* summary = nullptr;
    elided_label* hovered = nullptr;
    elided_label* selected = nullptr;
    elided_label* download = nullptr;
    QToolButton* download_cancel = nullptr;
    QProgressBar* bake = nullptr;
};

}  // namespace kesp
