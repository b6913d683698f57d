#include "app/status_fields.hpp"

#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>

#include "app/elided_label.hpp"

namespace kesp {

status_fields::status_fields(QStatusBar* bar) : QObject(bar) {
    // Labels rather than messages: menus hovered over clear messages.
    summary = new elided_label(bar);
    summary->setObjectName("status_text");
    summary->set_least_characters(12);
    hovered = new elided_label(bar);
    hovered->setObjectName("hover_text");
    selected = new elided_label(bar);
    selected->setObjectName("selection_text");
    // Room for a measurement ("dihedral -179.9°") before its names are cut.
    selected->set_least_characters(16);
    bar->addWidget(summary, 4);
    bar->addWidget(hovered, 2);
    bar->addWidget(selected, 3);
    selected->hide();

    download = new elided_label(bar);
    download->setObjectName("download_text");
    // "Downloading 1abc: 12.3 MiB of 45.6 MiB (27%)" whole where there is room.
    download->set_least_characters(34);
    download_cancel = new QToolButton(bar);
    download_cancel->setObjectName("download_cancel");
    download_cancel->setText(QStringLiteral("Cancel"));
    download_cancel->setToolTip(QStringLiteral("Stop the download (Esc)"));
    connect(download_cancel, &QToolButton::clicked, this, &status_fields::cancel_download);
    download->hide();
    download_cancel->hide();
    bar->addPermanentWidget(download);
    bar->addPermanentWidget(download_cancel);

    // A permanent widget: the status bar's messages stay free for others.
    bake = new QProgressBar(bar);
    bake->setObjectName("bake_progress");
    bake->setRange(0, 100);
    bake->setFormat(QStringLiteral("Ambient occlusion %p%"));
    // Room for its whole text, which the status bar would otherwise squeeze.
    constexpr int bar_padding = 40;
    bake->setMinimumWidth(bake->fontMetrics().horizontalAdvance(QStringLiteral("Ambient occlusion 100%")) +
                          bar_padding);
    bake->setMaximumWidth(std::max(240, bake->minimumWidth()));
    bake->hide();
    bar->addPermanentWidget(bake);
}

void status_fields::show_status(const QString& text, bool error) { summary->set_text(text, error); }
QString status_fields::status() const { return summary->text(); }
bool status_fields::status_is_error() const { return summary->is_error(); }

void status_fields::show_hover(const QString& text) { hovered->set_text(text); }
QString status_fields::hover() const { return hovered->text(); }

void status_fields::show_selection(const QString& text) {
    selected->set_text(text);
    // No room is kept for a selection until there is one.
    selected->setVisible(!text.isEmpty());
}
QString status_fields::selection() const { return selected->text(); }

void status_fields::show_bake(int percent) {
    bake->setValue(percent);
    bake->setVisible(percent < 100);
}

void status_fields::show_download(const QString& text) {
    download->set_text(text);
    download->show();
    download_cancel->show();
}

void status_fields::end_download() {
    download->hide();
    download_cancel->hide();
}

bool status_fields::shows_download() const { return !download->isHidden(); }

}  // namespace kesp
