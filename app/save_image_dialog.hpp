#pragma once
// File > Save Image's questions: the file, and the picture's size (the
// canvas's times 1, 2 or 4, or any width and height) and background.

#include <QFileDialog>
#include <QString>

#include <array>
#include <cstdint>

#include "viewer/exports.hpp"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kesp {

class save_image_dialog : public QFileDialog {
public:
    // Starts in `folder` with `file_name` proposed, for a canvas of
    // `canvas` device pixels; `factor` (1, 2, 4, or 0 for width x height)
    // and `transparent` are the choices made last time.
    save_image_dialog(QWidget* parent, const QString& folder, const QString& file_name,
                      std::array<std::uint32_t, 2> canvas, int factor, bool transparent);

    // The size chosen: a factor of the canvas, or 0 for width x height.
    int factor() const;
    bool transparent() const;
    image_request request() const;

    // Save Image's picture unless told otherwise: the canvas size times
    // this in each direction.
    static constexpr std::uint32_t default_scale = 2;

private:
    std::array<std::uint32_t, 2> canvas;
    QComboBox* size = nullptr;
    QSpinBox* width_input = nullptr;
    QSpinBox* height_input = nullptr;
    QCheckBox* transparent_input = nullptr;
};

}  // namespace kesp
