#include "app/main_window.hpp"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <iostream>

#include "app/forms.hpp"
#include "app/movie_dialog.hpp"
#include "app/sidebar.hpp"
#include "query/atom_filter.hpp"

#ifndef KESP_VERSION
#error "KESP_VERSION comes from the project's version in CMake"
#endif

namespace kesp {

namespace {

// The user's settings: the recent files and the folders the dialogs start in.
QSettings user_settings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "kesp", "kesp"); }

constexpr const char* recent_files_key = "recent_files";
constexpr const char* open_folder_key = "open_folder";
constexpr const char* image_folder_key = "image_folder";
constexpr const char* movie_folder_key = "movie_folder";
constexpr const char* image_size_key = "image_size";
constexpr const char* image_transparent_key = "image_transparent";

QStringList local_files(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

}  // namespace

main_window::main_window(const QStringList& arguments) : QMainWindow(nullptr) {
    const QSurfaceFormat format = view_format();

    main_window_form window_form;
    window_form.setup(this);

    view = new gl_widget(window_form.centralwidget, format, start_file_name(arguments));
    auto* central_layout = new QHBoxLayout();
    central_layout->addWidget(view);
    window_form.centralwidget->setLayout(central_layout);

    auto* dock = new QDockWidget(QStringLiteral("Sidebar"), this);
    auto* dock_contents = new QWidget(dock);
    dock->setWidget(dock_contents);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    controls = new sidebar(dock_contents);
    connect(controls, &sidebar::parameters_changed, this, [this] { view->set_parameters(controls->parameters()); });
    connect(controls, &sidebar::model_chosen, this, &main_window::model_chosen);

    connect(view, &gl_widget::molecule_loaded, this, &main_window::molecule_loaded);
    connect(view, &gl_widget::load_failed, this, &main_window::load_failed);
    connect(view, &gl_widget::model_shown, this, &main_window::model_shown);
    connect(view, &gl_widget::gl_unavailable, this, &main_window::gl_unavailable);
    connect(view, &gl_widget::movie_progress, this, &main_window::movie_progress);
    connect(view, &gl_widget::movie_finished, this, &main_window::movie_finished);
    connect(view, &gl_widget::hover_changed, this, &main_window::hover_changed);
    connect(view, &gl_widget::selection_changed, this, &main_window::selection_changed);
    connect(view, &gl_widget::shown_changed, this, &main_window::shown_changed);
    connect(view, &gl_widget::image_saved, this,
            [this](const QString& path, int w, int h) { show_status(status_texts::saved(path, w, h)); });
    connect(view, &gl_widget::save_failed, this, &main_window::save_failed);
    connect(view, &gl_widget::save_waiting, this,
            [this](const QString& path) { show_status(status_texts::saving(path)); });
    connect(view, &gl_widget::save_dropped, this,
            [this](const QString& path, const QString& why) { show_status(status_texts::save_dropped(path, why)); });

    recent_menu = window_form.menuRecent;
    save_image_action = window_form.action_save_image;
    export_movie_action = window_form.action_export_movie;
    copy_action = window_form.action_copy;
    copy_action->setEnabled(false);  // until atoms are selected
    show_waters = window_form.action_show_waters;
    show_hydrogens = window_form.action_show_hydrogens;
    show_hetero = window_form.action_show_hetero;
    chains_menu = window_form.menuChains;
    for (QAction* toggle : {show_waters, show_hydrogens, show_hetero})
        connect(toggle, &QAction::toggled, this, &main_window::apply_filter);
    fill_chains_menu();
    update_export_actions();  // none until a molecule is shown

    addDockWidget(Qt::RightDockWidgetArea, dock);
    // A permanent widget: the status bar's messages stay free for others.
    bake_progress = new QProgressBar(this);
    bake_progress->setObjectName("bake_progress");
    bake_progress->setRange(0, 100);
    bake_progress->setFormat(QStringLiteral("Ambient occlusion %p%"));
    // Room for its whole text, which the status bar would otherwise squeeze.
    constexpr int bar_padding = 40;
    bake_progress->setMinimumWidth(
        bake_progress->fontMetrics().horizontalAdvance(QStringLiteral("Ambient occlusion 100%")) + bar_padding);
    bake_progress->setMaximumWidth(std::max(240, bake_progress->minimumWidth()));
    bake_progress->hide();
    statusBar()->addPermanentWidget(bake_progress);
    connect(view, &gl_widget::bake_progress, this, &main_window::show_bake_progress);

    // A label rather than a message: menus hovered over clear messages.
    status_text = new QLabel(statusBar());
    status_text->setObjectName("status_text");
    statusBar()->addWidget(status_text, 1);
    // The selection and its measurement, beside what the cursor points at.
    selection_label = new QLabel(statusBar());
    selection_label->setObjectName("selection_text");
    selection_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addPermanentWidget(selection_label);

    // The view takes the keys (Home, the arrows, + and -) unless a control
    // is clicked; a click or the wheel over it gives them back.
    view->setFocusPolicy(Qt::WheelFocus);
    view->setFocus();

    fill_recent_menu();
    setAcceptDrops(true);
}

main_window::~main_window() {
    // The view outlives this class's part of the object: its context, torn
    // down by QWidget's destructor, still reports bake progress.
    if (view) view->disconnect(this);
}

QString main_window::status() const { return status_text->text(); }

void main_window::show_status(const QString& text) { status_text->setText(text); }

void main_window::update_export_actions() {
    const bool shown = view->shows_molecule();
    save_image_action->setEnabled(shown);
    export_movie_action->setEnabled(shown && !view->is_making_movie());
}

std::string main_window::start_file_name(const QStringList& arguments) {
    if (arguments.size() > 1) return arguments.at(1).toLocal8Bit().toStdString();
    return {};
}

// ---- loading and what the user is told ----

namespace {

// Names only guide the dialog: the reader tells gzip and mmCIF by content.
const QString open_filter = QStringLiteral(
    "Structure files (*.pdb *.ent *.cif *.mmcif *.pdb.gz *.ent.gz *.cif.gz *.mmcif.gz);;"
    "Protein Data Bank (*.pdb *.ent *.pdb.gz *.ent.gz);;"
    "mmCIF (*.cif *.mmcif *.cif.gz *.mmcif.gz);;"
    "All files (*)");

}  // namespace

void main_window::on_action_open_triggered() {
    const QString folder = user_settings().value(open_folder_key).toString();
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open molecule data"), folder,
                                                      open_filter);
    if (name.isNull()) return;
    user_settings().setValue(open_folder_key, QFileInfo(name).absolutePath());
    open_file(name);
}

bool main_window::open_file(const QString& path) {
    return view->open_file(path.toLocal8Bit().toStdString(), controls->parameters());
}

void main_window::open_stream(std::istream& input) { view->open_molecule({input, controls->parameters()}); }

void main_window::molecule_loaded(const QString& source, const molecule_summary& summary) {
    const QString name = display_name(source);
    setWindowTitle(name.isEmpty() ? QStringLiteral("Kesp") : name + QStringLiteral(" - Kesp"));
    shown_name = name;
    shown_source = source;
    shown_summary = summary;
    show_status(summary_text(name, summary, static_cast<qint64>(view->atoms_shown())));
    std::vector<std::int32_t> numbers;
    for (const model& m : view->get_structure().models) numbers.push_back(m.number);
    controls->show_models(numbers, summary.model_number);
    update_export_actions();
    fill_chains_menu();
    if (!source.isEmpty()) remember_recent(source);
}

void main_window::model_shown(const molecule_summary& summary) {
    shown_summary = summary;
    show_status(summary_text(shown_name, summary, static_cast<qint64>(view->atoms_shown())));
    update_export_actions();
    controls->show_model(summary.model_number);
}

void main_window::model_chosen(int number) {
    const structure& content = view->get_structure();
    if (content.models.empty()) return;
    std::vector<std::int32_t> numbers;
    for (const model& m : content.models) numbers.push_back(m.number);
    // A number the file skips steps on to the next model it has.
    const std::optional<std::size_t> wanted = model_for_number(numbers, number, numbers[view->get_shown_model()]);
    if (wanted) view->show_model(*wanted);
    // The box shows the model on screen, whatever came of it.
    controls->show_model(numbers[view->get_shown_model()]);
}

void main_window::shown_changed(qint64 shown, qint64) {
    show_status(summary_text(display_name(shown_source), shown_summary, shown));
    update_export_actions();
}

void main_window::hover_changed(const QString& text) {
    // Over the molecule's account, which returns once the cursor leaves the atoms.
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

void main_window::selection_changed(const QString& text) {
    selection_label->setText(text);
    copy_action->setEnabled(!text.isEmpty());
}

QString main_window::selection_status() const { return selection_label->text(); }

void main_window::on_action_copy_triggered() {
    const QString text = view->selection_copy_text();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void main_window::fill_chains_menu() {
    chains_menu->clear();
    const QStringList chains = view->chains();
    for (const QString& chain : chains) {
        // A blank identifier is a chain too; it needs a visible name.
        QAction* action = chains_menu->addAction(chain.trimmed().isEmpty() ? QStringLiteral("(blank)")
                                                                            : QStringLiteral("Chain ") + chain);
        action->setCheckable(true);
        action->setChecked(true);
        action->setData(chain);
        connect(action, &QAction::toggled, this, &main_window::apply_filter);
    }
    chains_menu->setEnabled(!chains.isEmpty());
}

void main_window::apply_filter() {
    atom_filter filter;
    filter.hide_waters = !show_waters->isChecked();
    filter.hide_hydrogens = !show_hydrogens->isChecked();
    filter.hide_hetero = !show_hetero->isChecked();
    for (QAction* chain : chains_menu->actions())
        if (!chain->isChecked()) filter.hidden_chains.insert(chain->data().toString().toStdString());
    view->set_filter(filter);
}

void main_window::load_failed(const QString& source, const QString& reason) {
    show_status(status_texts::load_failed_line(source, reason));
    warn(status_texts::load_failed(source), reason);
}

void main_window::gl_unavailable(const QString& reason) {
    show_status(reason);
    warn(status_texts::gl_unavailable_headline(), reason);
}

void main_window::warn(const QString& text, const QString& reason) {
    if (message_box) message_box->close();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kesp"), text, QMessageBox::Ok, this);
    box->setObjectName("warning_box");
    QString sentence = reason;
    if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
    box->setInformativeText(sentence);
    box->setAttribute(Qt::WA_DeleteOnClose);
    message_box = box;
    // Not exec(): a message raised while the view draws must not run an
    // event loop of its own there.
    box->open();
}

void main_window::on_action_about_triggered() {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Kesp"),
                                QStringLiteral("Kesp " KESP_VERSION), QMessageBox::Ok, this);
    box->setObjectName("about_box");
    const QString renderer = view->get_gl_renderer().isEmpty() ? QStringLiteral("none yet") : view->get_gl_renderer();
    box->setInformativeText(QStringLiteral("A molecule viewer with ambient occlusion.\n\nOpenGL renderer: ") +
                            renderer + QStringLiteral("\nOpenGL version: ") + view->get_gl_version());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- recent files and dropped files ----

QStringList main_window::recent_files() const { return user_settings().value(recent_files_key).toStringList(); }

void main_window::remember_recent(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recent_files();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > max_recent_files) files.removeLast();
    user_settings().setValue(recent_files_key, files);
    fill_recent_menu();
}

void main_window::fill_recent_menu() {
    recent_menu->clear();
    const QStringList files = recent_files();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QAction* action = recent_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(display_name(path)));
        action->setToolTip(path);
        action->setStatusTip(path);
        connect(action, &QAction::triggered, this, [this, path] { open_file(path); });
    }
    recent_menu->setEnabled(!files.isEmpty());
}

void main_window::dragEnterEvent(QDragEnterEvent* event) {
    if (!local_files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void main_window::dropEvent(QDropEvent* event) {
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    // One molecule is shown at a time: the first file.
    open_file(files.first());
}

// ---- pictures and the view ----

void main_window::on_action_save_image_triggered() {
    // FILE.png beside the file shown, or the folder of the last picture.
    const QString suggested = suggested_image_path(shown_source);
    QSettings settings = user_settings();
    save_image_dialog dialog(this,
                             suggested.isEmpty() ? settings.value(image_folder_key).toString()
                                                 : QFileInfo(suggested).absolutePath(),
                             suggested.isEmpty() ? QString() : QFileInfo(suggested).fileName(), view->canvas_size(),
                             settings.value(image_size_key, static_cast<int>(image_scale)).toInt(),
                             settings.value(image_transparent_key, false).toBool());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    settings.setValue(image_folder_key, QFileInfo(path).absolutePath());
    settings.setValue(image_size_key, dialog.factor());
    settings.setValue(image_transparent_key, dialog.transparent());
    save_image(path, dialog.request());
}

bool main_window::save_image(const QString& path) {
    return save_image(path, {view->canvas_size()[0] * image_scale, view->canvas_size()[1] * image_scale, false});
}

bool main_window::save_image(const QString& path, const image_request& request) {
    return view->save_image(path.toLocal8Bit().toStdString(), request);
}

void main_window::save_failed(const QString& reason) {
    std::cerr << status_texts::save_failed(reason).toLocal8Bit().constData() << std::endl;
    show_status(status_texts::save_failed(reason));
    warn(status_texts::save_failed_headline(), reason);
}

void main_window::show_bake_progress(int percent) {
    bake_percent = percent;
    bake_progress->setValue(percent);
    bake_progress->setVisible(percent < 100);
}

// ---- movies ----

void main_window::on_action_export_movie_triggered() {
    if (view->is_making_movie()) return;
    const QString folder = user_settings().value(movie_folder_key, QDir::currentPath()).toString();
    // Named after the molecule as its pictures are, in the view's size.
    const QString stem = output_stem(shown_source);
    const std::array<std::uint32_t, 2> canvas = view->canvas_size();
    movie_request defaults;
    defaults.path = QDir(folder).filePath((stem.isEmpty() ? QStringLiteral("molecule") : stem) + ".webp");
    defaults.width = canvas[0];
    defaults.height = canvas[1];
    movie_dialog dialog(this, defaults, folder);
    if (dialog.exec() != QDialog::Accepted) return;
    const movie_request r = dialog.request();
    user_settings().setValue(movie_folder_key, QFileInfo(r.path).absolutePath());
    export_movie(r.path, r.frames, r.width, r.height);
}

bool main_window::export_movie(const QString& path, std::uint32_t frames, std::uint32_t width,
                               std::uint32_t height) {
    try {
        const std::string name = path.toLocal8Bit().toStdString();
        view->start_movie(movie_target_of(name, frames), movie_settings{width, height, frames, default_movie_fps});
    } catch (const std::exception& e) {
        movie_failed(QString::fromLocal8Bit(e.what()));
        return false;
    }
    movie_path = path;
    movie_frames = frames;
    movie_width = width;
    movie_height = height;
    update_export_actions();

    // Window-modal: the molecule and its look stay as they are until the
    // movie is done, while the window goes on drawing.
    auto* progress = new QProgressDialog(this);
    progress->setObjectName("movie_progress");
    progress->setWindowTitle(QStringLiteral("Export Movie"));
    progress->setLabelText(status_texts::exporting(path));
    progress->setRange(0, static_cast<int>(frames));
    progress->setValue(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::WindowModal);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(progress, &QProgressDialog::canceled, this, &main_window::cancel_movie_export);
    movie_progress_dialog = progress;
    progress->show();
    show_status(status_texts::exporting(path));
    return true;
}

bool main_window::is_exporting_movie() const { return movie_progress_dialog != nullptr; }

void main_window::movie_progress(int frames_drawn, int frames, bool waiting_for_bake) {
    if (!movie_progress_dialog) return;
    const QString text = status_texts::movie_progress(frames_drawn, frames, waiting_for_bake, bake_percent, movie_path);
    if (movie_progress_dialog->labelText() != text) movie_progress_dialog->setLabelText(text);
    movie_progress_dialog->setValue(frames_drawn);
}

void main_window::movie_finished(const QString& reason) {
    close_movie_progress();
    update_export_actions();
    if (!reason.isEmpty()) {
        movie_failed(reason);
        return;
    }
    show_status(status_texts::exported(movie_path, movie_frames, movie_width, movie_height));
}

void main_window::cancel_movie_export() {
    view->cancel_movie();
    close_movie_progress();
    update_export_actions();
    show_status(status_texts::movie_cancelled(movie_path));
}

void main_window::close_movie_progress() {
    if (!movie_progress_dialog) return;
    // Closing a progress dialog counts as Cancel otherwise.
    disconnect(movie_progress_dialog, &QProgressDialog::canceled, this, &main_window::cancel_movie_export);
    movie_progress_dialog->close();
    movie_progress_dialog = nullptr;
}

void main_window::movie_failed(const QString& reason) {
    std::cerr << status_texts::movie_failed(reason).toLocal8Bit().constData() << std::endl;
    show_status(status_texts::movie_failed(reason));
    warn(status_texts::movie_failed_headline(), reason);
}

void main_window::on_action_reset_view_triggered() { view->reset_view(); }

void main_window::on_action_quit_triggered() { close(); }

}  // namespace kesp
