#include "app/save_image_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace kesp {

save_image_dialog::save_image_dialog(QWidget* parent, const QString& folder, const QString& file_name,
                                     std::array<std::uint32_t, 2> canvas_size, int chosen_factor,
                                     bool chosen_transparent)
    : QFileDialog(parent, QStringLiteral("Save Image"), folder, QStringLiteral("PNG image (*.png)")),
      canvas(canvas_size) {
    setAcceptMode(QFileDialog::AcceptSave);
    // Its own widgets, so the size and background rows can join it.
    setOption(QFileDialog::DontUseNativeDialog);
    // A name typed without an ending gets ".png"; any other ending is refused
    // by the writer with its reason.
    setDefaultSuffix(QStringLiteral("png"));
    if (!file_name.isEmpty()) selectFile(file_name);

    // The size: the view's times 1, 2 or 4, or any width and height.
    const std::uint32_t w = canvas[0], h = canvas[1];
    size = new QComboBox(this);
    size->setObjectName("image_size");
    for (const int f : {1, 2, 4}) size->addItem(QStringLiteral("x%1 (%2 x %3)").arg(f).arg(w * f).arg(h * f), f);
    size->addItem(QStringLiteral("Width x height:"), 0);
    // The supersampled picture must fit the OpenGL limits of any driver.
    constexpr int largest_edge = 8192;
    width_input = new QSpinBox(this);
    width_input->setObjectName("image_width");
    height_input = new QSpinBox(this);
    height_input->setObjectName("image_height");
    for (QSpinBox* box : {width_input, height_input}) {
        box->setRange(1, largest_edge);
        box->setSuffix(QStringLiteral(" px"));
    }
    width_input->setValue(static_cast<int>(std::min<std::uint32_t>(w * default_scale, largest_edge)));
    height_input->setValue(static_cast<int>(std::min<std::uint32_t>(h * default_scale, largest_edge)));
    transparent_input = new QCheckBox(QStringLiteral("Transparent background"), this);
    transparent_input->setObjectName("image_transparent");
    const int chosen = size->findData(chosen_factor);
    size->setCurrentIndex(chosen >= 0 ? chosen : 1);
    transparent_input->setChecked(chosen_transparent);
    if (chosen_transparent) {
        // A choice carried over from an earlier picture says so, until changed.
        transparent_input->setText(QStringLiteral("Transparent background (as last time)"));
        transparent_input->setToolTip(QStringLiteral("Ticked because the last picture was saved so"));
        connect(transparent_input, &QCheckBox::toggled, this, [this] {
            transparent_input->setText(QStringLiteral("Transparent background"));
            transparent_input->setToolTip({});
        });
    }
    const auto custom = [this, largest_edge] {
        const int f = size->currentData().toInt();
        const bool free = f == 0;
        width_input->setEnabled(free);
        height_input->setEnabled(free);
        if (free) {
            // Typed sizes stay within the limit; the factor's size is kept as a start.
            width_input->setMaximum(largest_edge);
            height_input->setMaximum(largest_edge);
            return;
        }
        // The greyed boxes show the size the factor gives.
        for (const auto& [box, side] : {std::pair{width_input, canvas[0]}, std::pair{height_input, canvas[1]}}) {
            const int pixels = static_cast<int>(side) * f;
            box->setMaximum(std::max(largest_edge, pixels));
            box->setValue(pixels);
        }
    };
    custom();
    connect(size, &QComboBox::currentIndexChanged, this, custom);
    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(size);
    row_layout->addWidget(width_input);
    row_layout->addWidget(new QLabel(QStringLiteral("x"), row));
    row_layout->addWidget(height_input);
    row_layout->addStretch(1);
    row_layout->addWidget(transparent_input);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int at = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Size:"), this), at, 0);
        grid->addWidget(row, at, 1, 1, grid->columnCount() - 1);
    }
}

int save_image_dialog::factor() const { return size->currentData().toInt(); }

bool save_image_dialog::transparent() const { return transparent_input->isChecked(); }

image_request save_image_dialog::request() const {
    image_request r;
    const auto f = static_cast<std::uint32_t>(factor());
    r.width = f == 0 ? static_cast<std::uint32_t>(width_input->value()) : canvas[0] * f;
    r.height = f == 0 ? static_cast<std::uint32_t>(height_input->value()) : canvas[1] * f;
    r.transparent = transparent();
    return r;
}

}  // namespace kesp
