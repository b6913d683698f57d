/*
 * Draws the text as a label picture for the view's overlay: bold white text centred on a
 * translucent black rounded plate, rendered by Qt into an image at the canvas's device pixel
 * ratio. The image's rows are then copied into the tightly packed RGBA bytes of an overlay_label.
 */
#include "viewer/overlay_label.hpp"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cstring>

namespace kesp {

overlay_label label_picture(const QString& text, const QFont& font, qreal ratio) {
    // Empty text gives a default label and paints nothing.
    if (text.isEmpty()) return {};
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    constexpr int padding_x = 6, padding_y = 3;
    // Logical size is the bold text's advance and height plus the padding on each side: text 40
    // wide and 14 high gives 52 x 20, which at ratio 2 becomes a 104 x 40 image.
    const QSize size(metrics.horizontalAdvance(text) + 2 * padding_x, metrics.height() + 2 * padding_y);
    QImage image(size * ratio, QImage::Format_RGBA8888_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the pixels are
        // read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 180));
        constexpr qreal corner = 4;
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), corner, corner);
        painter.setPen(Qt::white);
        painter.setFont(bold);
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter, text);
    }
    overlay_label label;
    label.width = static_cast<std::uint32_t>(image.width());
    label.height = static_cast<std::uint32_t>(image.height());
    label.rgba.resize(std::size_t(label.width) * label.height * 4);
    // Row by row from constScanLine, so the buffer holds exactly width * 4 bytes per row, with
    // premultiplied alpha, whatever the image's stride.
    for (std::uint32_t y = 0; y < label.height; ++y)
        std::memcpy(&label.rgba[std::size_t(y) * label.width * 4], image.constScanLine(static_cast<int>(y)),
                    std::size_t(label.width) * 4);
    return label;
}

}  // namespace kesp
