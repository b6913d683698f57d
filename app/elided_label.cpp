/*
 * Draws a single line of text with a 3-pixel margin on each side, cut to the current width with a
 * trailing ellipsis. The size hints ask for the full text's width but accept as little as
 * least_characters average characters, so a layout can shrink the label.
 */
#include "app/elided_label.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace kesp {

namespace {

constexpr int side_margin = 3;

}  // namespace

elided_label::elided_label(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void elided_label::set_text(const QString& text, bool error) {
    if (text == whole && error == error_text) return;
    // Geometry is recomputed only when the pixel width changes, since that is the only part of
    // sizeHint that depends on the text.
    const bool wider = fontMetrics().horizontalAdvance(text) != fontMetrics().horizontalAdvance(whole);
    whole = text;
    error_text = error;
    setToolTip(text);
    if (wider) updateGeometry();
    update();
}

void elided_label::set_least_characters(int characters) {
    least_characters = characters;
    updateGeometry();
}

QString elided_label::shown_text() const {
    // Clamped at zero, so a label narrower than both margins elides to nothing instead of getting
    // a negative width.
    return fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, width() - 2 * side_margin));
}

QSize elided_label::sizeHint() const {
    const QFontMetrics m = fontMetrics();
    return {m.horizontalAdvance(whole) + 2 * side_margin, m.height()};
}

QSize elided_label::minimumSizeHint() const {
    const QFontMetrics m = fontMetrics();
    return {m.averageCharWidth() * least_characters + 2 * side_margin, m.height()};
}

void elided_label::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (error_text) painter.setPen(error_colour());
    else painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(side_margin, 0, -side_margin, 0), Qt::AlignLeft | Qt::AlignVCenter, shown_text());
}

}  // namespace kesp
