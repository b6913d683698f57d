#pragma once
// The label beside measured atoms, drawn with Qt's text: white on a dark
// rounded plate, at the canvas's pixel density.

#include <QFont>
#include <QString>

#include "render/view_overlay.hpp"

namespace kesp {

overlay_label label_picture(const QString& text, const QFont& font, qreal ratio);

}  // namespace kesp
