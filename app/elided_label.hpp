#pragma once
// A one-line label for the status bar that never widens the window: text
// too long for its room ends in "…", the whole text in its tooltip. It
// asks for its text's width when there is room and takes less when there
// is not.

#include <QColor>
#include <QString>
#include <QWidget>

namespace kesp {

class elided_label : public QWidget {
    Q_OBJECT

public:
    explicit elided_label(QWidget* parent = nullptr);

    // The whole text, and whether it tells of an error (drawn in red).
    void set_text(const QString& text, bool error = false);
    const QString& text() const { return whole; }
    bool is_error() const { return error_text; }
    // The text as drawn now, "…" included.
    QString shown_text() const;
    // It never shrinks below this many average characters.
    void set_least_characters(int characters);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The colour errors are told in.
    static QColor error_colour() { return QColor(0xb0, 0, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString whole;
    bool error_text = false;
    int least_characters = 6;
};

}  // namespace kesp
