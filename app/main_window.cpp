/*
 * Assembles the main window around the GL view: the form's menus, a command field below the view,
 * a scrollable sidebar dock and status fields in the status bar. It then wires the view's signals
 * to handlers that update the status line, the actions and the sidebar. Loading goes through the
 * view, which reports back through molecule_loaded or load_failed. molecule_loaded stores
 * shown_name, shown_source and shown_summary, which show_summary and the image dialog read later.
 * Menu actions reach their on_action_* slots by object name. Failures are told in red in the
 * status line and also raise one non-modal warning box at a time.
 */
#include "app/main_window.hpp"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

#include "app/command_field.hpp"
#include "app/forms.hpp"
#include "app/keep_atlases_toggle.hpp"
#include "app/movie_export.hpp"
#include "app/recent_list.hpp"
#include "app/shown_atoms_menu.hpp"
#include "app/sidebar.hpp"
#include "app/status_fields.hpp"
#include "app/user_settings.hpp"

#ifndef KESP_VERSION
#error "KESP_VERSION comes from the project's version in CMake"
#endif

namespace kesp {

namespace {

// Keeps only local paths from a drag's URLs. A null or URL-less drag gives an empty list, which
// both drag handlers treat as nothing to accept.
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

    // The first argument after the program names a file to open at start; with no such argument
    // the name is empty.
    view = new gl_widget(window_form.centralwidget, format, start_file_name(arguments));
    command_line = new command_field(view, window_form.centralwidget);
    auto* central_layout = new QVBoxLayout();
    central_layout->setSpacing(2);
    central_layout->addWidget(view, 1);
    central_layout->addWidget(command_line);
    window_form.centralwidget->setLayout(central_layout);

    dock = new QDockWidget(QStringLiteral("Sidebar"), this);
    // In a scroll area, so the window fits a small screen whatever the form needs.
    auto* scroll = new QScrollArea(dock);
    scroll->setObjectName("sidebar_scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* dock_contents = new QWidget(scroll);
    scroll->setWidget(dock_contents);
    dock->setWidget(scroll);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Set up at its own size; once shown it takes the room the dock gives.
    controls = new sidebar(dock_contents);
    // Sidebar edits go through the same command path as typed commands: each name and value pair
    // that changed_parameters returns is run as a set command.
    connect(controls, &sidebar::parameters_changed, this, [this] {
        const render_parameters now = view->get_parameters();
        const auto changes = changed_parameters(now, controls->parameters(now));
        // A choice of what is already shown changes nothing, but is seen.
        if (changes.empty()) view->update();
        for (const auto& [name, value] : changes) run_menu_command("set " + name + ", " + value);
    });
    // Changes made in the view, such as by a typed set command, are shown back in the sidebar.
    connect(view, &gl_widget::parameters_changed, controls, &sidebar::show_parameters);
    connect(controls, &sidebar::model_chosen, this, &main_window::model_chosen);

    fields = new status_fields(statusBar());
    connect(fields, &status_fields::cancel_download, view, &gl_widget::cancel_fetch);
    // Both the command field's messages and a finished surface end up either as an error line or
    // as the summary of what is shown.
    connect(command_line, &command_field::told, this, [this](const QString& text, bool error) {
        // A command that says nothing leaves the summary of what it changed.
        if (text.isEmpty() && !error)
            show_summary();
        else
            show_status(text, error);
    });
    movies = new movie_export(this, view);
    connect(movies, &movie_export::status, this, &main_window::show_status);
    connect(movies, &movie_export::failed, this, &main_window::warn);
    connect(movies, &movie_export::busy_changed, this, &main_window::update_export_actions);

    connect(view, &gl_widget::molecule_loaded, this, &main_window::molecule_loaded);
    connect(view, &gl_widget::load_failed, this, &main_window::load_failed);
    connect(view, &gl_widget::model_shown, this, &main_window::model_shown);
    connect(view, &gl_widget::gl_unavailable, this, &main_window::gl_unavailable);
    connect(view, &gl_widget::hover_changed, fields, &status_fields::show_hover);
    connect(view, &gl_widget::selection_changed, this, &main_window::selection_changed);
    connect(view, &gl_widget::shown_changed, this, &main_window::shown_changed);
    connect(view, &gl_widget::fetch_progress, this, &main_window::fetch_progress);
    connect(view, &gl_widget::surface_progress, this,
            [this](int percent) { show_status(status_texts::building_surface(percent)); });
    connect(view, &gl_widget::surface_done, this, [this](const QString& failed) {
        if (failed.isEmpty())
            show_summary();
        else
            show_status(status_texts::surface_failed(failed), true);
    });
    connect(view, &gl_widget::fetch_failed, this, &main_window::fetch_failed);
    connect(view, &gl_widget::context_menu_requested, this, &main_window::context_menu);
    connect(view, &gl_widget::image_saved, this,
            [this](const QString& path, int w, int h) { show_status(status_texts::saved(path, w, h)); });
    connect(view, &gl_widget::save_failed, this, &main_window::save_failed);
    connect(view, &gl_widget::save_waiting, this,
            [this](const QString& path) { show_status(status_texts::saving(path)); });
    connect(view, &gl_widget::save_dropped, this,
            [this](const QString& path, const QString& why) { show_status(status_texts::save_dropped(path, why)); });
    // Bake progress feeds both the movie export, which can wait on it, and the status fields.
    connect(view, &gl_widget::bake_progress, this, [this](int percent) {
        movies->set_bake_percent(percent);
        fields->show_bake(percent);
    });

    save_image_action = window_form.action_save_image;
    export_movie_action = window_form.action_export_movie;
    copy_action = window_form.action_copy;
    copy_action->setEnabled(false);  // until atoms are selected
    fetch_again_action = window_form.action_fetch_again;
    fetch_again_action->setEnabled(false);  // until an entry is shown
    // Esc cancels a download while one runs; otherwise it reaches the view,
    // which lets go of the selection.
    cancel_download_action = window_form.action_cancel_download;
    cancel_download_action->setEnabled(false);
    shown_atoms = new shown_atoms_menu(window_form.action_show_waters, window_form.action_show_hydrogens,
                                       window_form.action_show_hetero, window_form.menuChains,
                                       window_form.action_show_all_chains);
    // Chain and atom-kind choices from the menus become commands run on the view.
    connect(shown_atoms, &shown_atoms_menu::setting_chosen, this, [this](const QString& command) {
        run_menu_command(command.toStdString());
        // A refused choice leaves its box as the filter is.
        shown_atoms->show_filter(view->get_filter());
    });
    connect(view, &gl_widget::filter_changed, this, [this] { shown_atoms->show_filter(view->get_filter()); });
    recent = new recent_list(window_form.menuRecent);
    connect(recent, &recent_list::open_file, this, &main_window::open_file);
    connect(recent, &recent_list::open_entry, this, [this](const QString& id) { fetch_entry(id); });
    // Added after the form has filled the View menu, so it lands last, after a separator.
    add_keep_atlases_toggle(window_form.menuView, view);
    update_export_actions();  // none until a molecule is shown

    addDockWidget(Qt::RightDockWidgetArea, dock);

    // The view takes the keys (Home, the arrows, + and -) unless a control
    // is clicked; a click or the wheel over it gives them back.
    view->setFocusPolicy(Qt::WheelFocus);
    view->setFocus();

    // Runs after recent exists, since it adds the extra arguments to that list.
    note_other_arguments(arguments);
    setAcceptDrops(true);
    // Before the first show, fitted is false, so this only caps the size, allowing for a default
    // frame.
    fit_to_screen();
}

main_window::~main_window() {
    // The view outlives this class's part of the object: its context, torn
    // down by QWidget's destructor, still reports bake progress.
    if (view) view->disconnect(this);
}

void main_window::fit_to_screen() {
    // Falls back to the primary screen when the window has none yet; with no screen at all the
    // size is left alone.
    const QScreen* shown_on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown_on) return;
    const QRect room = shown_on->availableGeometry();
    // The frame the window system adds is known once the window is shown;
    // until then the usual title bar and borders are allowed for.
    const QMargins frame = fitted ? QMargins(geometry().left() - frameGeometry().left(),
                                             geometry().top() - frameGeometry().top(),
                                             frameGeometry().right() - geometry().right(),
                                             frameGeometry().bottom() - geometry().bottom())
                                  : QMargins(4, 30, 4, 4);
    // An available 1920x1040 with the default frame leaves 1912x1006 for the window's client area.
    const QSize most(room.width() - frame.left() - frame.right(), room.height() - frame.top() - frame.bottom());
    // The size is capped at that room, but not below the window's minimum size hint, which is
    // itself capped at the room; 1132x770 on a 1000x700 room gives 1000x700.
    const QSize fitting = size().boundedTo(most).expandedTo(minimumSizeHint().boundedTo(most));
    if (fitting != size()) resize(fitting);
    // Before the first show, placement is left to the window system.
    if (!fitted) return;
    // Moved in when it sticks out.
    QRect outer = frameGeometry();
    // Right and bottom are pulled in first and left and top last, so a window larger than the room
    // ends at the room's top-left corner.
    if (outer.right() > room.right()) outer.moveRight(room.right());
    if (outer.bottom() > room.bottom()) outer.moveBottom(room.bottom());
    if (outer.left() < room.left()) outer.moveLeft(room.left());
    if (outer.top() < room.top()) outer.moveTop(room.top());
    if (outer.topLeft() != frameGeometry().topLeft()) move(outer.topLeft());
}

void main_window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Runs only once, on the first show, when the real frame is known.
    if (fitted) return;
    fitted = true;
    fit_to_screen();
    // In a window made smaller the canvas keeps most of the room: the
    // sidebar takes no more than a third, or what its form needs to be
    // read without scrolling sideways.
    const auto* scroll = static_cast<QScrollArea*>(dock->widget());
    // The width the form needs: its minimum width, plus a vertical scroll bar and the scroll
    // area's frame on both sides.
    const int needed = scroll->widget()->minimumSizeHint().width() +
                       scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * scroll->frameWidth();
    // A 900-wide window with a 400-wide dock and a form needing 250 gives max(250, 300) = 300,
    // then min(400, 300) = 300.
    const int wanted = std::min(dock->width(), std::max(needed, width() / 3));
    // The dock is only ever narrowed here, never widened.
    if (wanted < dock->width()) resizeDocks({dock}, {wanted}, Qt::Horizontal);
}

void main_window::closeEvent(QCloseEvent* event) {
    // Nothing left running: the bake, a movie, a download, a picture waiting.
    view->shut_down();
    QMainWindow::closeEvent(event);
}

QString main_window::status() const { return fields->status(); }
bool main_window::status_is_error() const { return fields->status_is_error(); }
QString main_window::hover_status() const { return fields->hover(); }

void main_window::show_status(const QString& text, bool error) { fields->show_status(text, error); }

void main_window::show_summary() {
    QString text = summary_text(shown_name, shown_summary, view->counts());
    // start_note is added until a molecule loads; molecule_loaded clears it after its first
    // summary.
    if (!start_note.isEmpty()) text += QStringLiteral("; ") + start_note;
    show_status(text);
}

void main_window::update_export_actions() {
    const bool shown = view->shows_molecule();
    save_image_action->setEnabled(shown);
    // Export is also off while a movie is being made.
    export_movie_action->setEnabled(shown && !view->is_making_movie());
}

std::string main_window::start_file_name(const QStringList& arguments) {
    // Argument 0 is the program; the file name is converted to the local 8-bit encoding.
    if (arguments.size() > 1) return arguments.at(1).toLocal8Bit().toStdString();
    return {};
}

void main_window::note_other_arguments(const QStringList& arguments) {
    QStringList others;
    // Arguments from the third on are not opened: they go to the recent list and are told in the
    // status line and on stderr.
    for (qsizetype i = 2; i < arguments.size(); ++i) others << arguments[i];
    if (others.isEmpty()) return;
    // The last named ends lowest in the list, below the first once it opens.
    for (auto it = others.crbegin(); it != others.crend(); ++it) recent->remember(*it);
    start_note = status_texts::also_named(others);
    std::cerr << "kesp: " << start_note.toLocal8Bit().constData() << std::endl;
    show_status(start_note);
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
    const QString folder = user_settings().value(settings_keys::open_folder).toString();
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open molecule data"), folder,
                                                      open_filter);
    // A cancelled dialog gives a null name and changes nothing, not even the remembered folder.
    if (name.isNull()) return;
    user_settings().setValue(settings_keys::open_folder, QFileInfo(name).absolutePath());
    open_file(name);
}

bool main_window::open_file(const QString& path) {
    return view->open_file(path.toLocal8Bit().toStdString(), controls->parameters());
}

void main_window::on_action_open_pdb_triggered() {
    QInputDialog dialog(this);
    dialog.setObjectName("open_pdb_dialog");
    dialog.setWindowTitle(QStringLiteral("Open from PDB"));
    dialog.setLabelText(QStringLiteral("PDB ID (such as 1tii or pdb_00001tii):"));
    // Prefilled with the entry shown, or empty when a local file or nothing is shown.
    dialog.setTextValue(QString::fromStdString(view->shown_entry()));
    if (dialog.exec() != QDialog::Accepted) return;
    fetch_entry(dialog.textValue().trimmed());
}

bool main_window::fetch_entry(const QString& id, bool refresh) {
    return view->fetch_entry(id.toStdString(), refresh, controls->parameters());
}

void main_window::on_action_fetch_again_triggered() {
    // Passing refresh downloads the entry again instead of taking it from the cache; it does
    // nothing when no entry is shown.
    if (!view->shown_entry().empty()) fetch_entry(QString::fromStdString(view->shown_entry()), true);
}

void main_window::on_action_cancel_download_triggered() { view->cancel_fetch(); }

void main_window::fetch_progress(const QString& id, qint64 received, qint64 total, bool reading) {
    fields->show_download(status_texts::fetching(id, received, total, reading));
    // Each progress report enables Cancel Download; it is disabled again when the download fails
    // or its molecule loads.
    cancel_download_action->setEnabled(true);
}

void main_window::fetch_failed(const QString& id, const QString& message, bool cancelled) {
    fields->end_download();
    cancel_download_action->setEnabled(false);
    // A cancelled download is told plainly rather than as an error, and raises no warning box.
    show_status(message, !cancelled);
    if (!cancelled) warn(status_texts::fetch_failed_headline(id), message);
}

void main_window::open_stream(std::istream& input) { view->open_molecule({input, controls->parameters()}); }

void main_window::molecule_loaded(const QString& source, const molecule_summary& summary) {
    const QString entry = QString::fromStdString(view->shown_entry());
    // The download line ends when the loaded molecule is an entry, or when nothing is being
    // fetched; a local file opened during a fetch leaves that fetch's line in place.
    if (!entry.isEmpty() || !view->is_fetching()) {
        fields->end_download();
        cancel_download_action->setEnabled(false);
    }
    // An entry is named by its ID, wherever the cache keeps it.
    const QString name = entry.isEmpty() ? display_name(source) : entry;
    setWindowTitle(name.isEmpty() ? QStringLiteral("Kesp") : name + QStringLiteral(" - Kesp"));
    shown_name = name;
    shown_source = source;
    shown_summary = summary;
    show_summary();
    // Cleared after the summary, so the note about extra arguments shows only with the first
    // molecule.
    start_note.clear();
    std::vector<std::int32_t> numbers;
    for (const model& m : view->get_structure().models) numbers.push_back(m.number);
    // The sidebar's model box gets every model number in the file and the number now shown.
    controls->show_models(numbers, summary.model_number);
    update_export_actions();
    shown_atoms->set_chains(view->chains());
    // Fetch Again works only for an entry, never for a local file.
    fetch_again_action->setEnabled(!entry.isEmpty());
    // An entry is kept by its ID: opening it again fetches it or takes the cache.
    if (!entry.isEmpty() || !source.isEmpty()) recent->remember(entry.isEmpty() ? source : entry);
}

void main_window::model_shown(const molecule_summary& summary) {
    shown_summary = summary;
    show_summary();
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
    // With no model for the number, the view stays as it is.
    if (wanted) view->show_model(*wanted);
    // The box shows the model on screen, whatever came of it.
    controls->show_model(numbers[view->get_shown_model()]);
}

void main_window::shown_changed(qint64, qint64) {
    show_summary();
    update_export_actions();
}

void main_window::selection_changed(const QString& text) {
    fields->show_selection(text);
    // Copy is enabled only while there is a selection to copy.
    copy_action->setEnabled(!text.isEmpty());
}

QString main_window::selection_status() const { return fields->selection(); }

void main_window::on_action_copy_triggered() {
    const QString text = view->selection_copy_text();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void main_window::on_action_assign_secondary_structure_triggered() {
    view->assign_secondary_structure();
    show_status(QStringLiteral("Secondary structure assigned from the backbone's hydrogen bonds"));
}

void main_window::on_action_copy_view_triggered() {
    const QString line = QString::fromStdString(view->view_line());
    if (line.isEmpty()) {
        show_status(QStringLiteral("Copy View: nothing is shown"), true);
        return;
    }
    QGuiApplication::clipboard()->setText(line);
    show_status(QStringLiteral("Copied the view: ") + line);
}

void main_window::run_menu_command(const std::string& command) {
    const command_result result = view->run_command(command);
    // Only failures are told here; success leaves the status line untouched.
    if (result.failed) show_status(QString::fromStdString(result.text), true);
}

void main_window::context_menu(const QPoint& global, qint64 serial) {
    QMenu menu(this);
    menu.setObjectName("view_menu");
    // A negative serial means no atom was under the pointer; the menu then holds only Reset View
    // and Show All.
    if (serial >= 0) {
        const auto atom = static_cast<std::uint32_t>(serial);
        const QString label = view->atom_label_of(atom);
        const QString chain = view->chain_of(atom);
        menu.addSection(label);
        menu.addAction(QStringLiteral("&Centre Here"), this, [this, atom] { view->centre_on_atom(atom); });
        menu.addAction(QStringLiteral("Select &Residue"), this, [this, atom] { view->select_residue(atom); });
        QAction* hide = menu.addAction(
            chain.trimmed().isEmpty() ? QStringLiteral("&Hide This Chain") : QStringLiteral("&Hide Chain ") + chain);
        connect(hide, &QAction::triggered, this, [this, chain] { shown_atoms->hide_chain(chain); });
        menu.addAction(QStringLiteral("Copy &Label"), this,
                       [label] { QGuiApplication::clipboard()->setText(label); });
        menu.addSeparator();
    }
    // The form's own actions, found by object name, so their shortcuts and enabled states are the
    // same as in the menus.
    menu.addAction(findChild<QAction*>("action_reset_view"));
    menu.addAction(findChild<QAction*>("action_show_all_chains"));
    menu.exec(global);
}

void main_window::load_failed(const QString& source, const QString& reason) {
    // A fetched entry that would not read ends its download's line; another
    // file's failure leaves a download under way alone.
    if (!view->is_fetching()) {
        fields->end_download();
        cancel_download_action->setEnabled(false);
    }
    show_status(status_texts::load_failed_line(source, reason), true);
    warn(status_texts::load_failed(source), reason);
}

void main_window::gl_unavailable(const QString& reason) {
    show_status(reason, true);
    warn(status_texts::gl_unavailable_headline(), reason);
}

void main_window::warn(const QString& text, const QString& reason) {
    // An earlier warning still open is closed first, so only one shows at a time.
    if (message_box) message_box->close();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kesp"), text, QMessageBox::Ok, this);
    box->setObjectName("warning_box");
    QString sentence = reason;
    // The first letter is capitalised so the reason reads as a sentence in the box; an empty
    // reason is left as it is.
    if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
    box->setInformativeText(sentence);
    // Deleted by Qt once closed, since nothing else frees the box.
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
    // Before the view has a GL context, the renderer string is empty and "none yet" is shown
    // instead.
    const QString renderer = view->get_gl_renderer().isEmpty() ? QStringLiteral("none yet") : view->get_gl_renderer();
    box->setInformativeText(QStringLiteral("A molecule viewer with ambient occlusion.\n\nOpenGL renderer: ") +
                            renderer + QStringLiteral("\nOpenGL version: ") + view->get_gl_version());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- recent files and entries, dropped files ----

QStringList main_window::recent_files() const { return recent->items(); }

void main_window::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry a local file are accepted; any other drag shows as refused.
    if (!local_files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void main_window::dropEvent(QDropEvent* event) {
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    // One molecule is shown at a time: the first file.
    open_file(files.first());
}

// ---- pictures, movies and the view ----

void main_window::on_action_save_image_triggered() {
    // FILE.png in the folder of the last picture, else beside the file.
    QSettings settings = user_settings();
    QString last_folder = settings.value(settings_keys::image_folder).toString();
    // An entry's file lives in the cache, no place for pictures.
    if (last_folder.isEmpty() && !view->shown_entry().empty()) last_folder = QDir::currentPath();
    // The suggested path is derived from the source shown and the last folder, and may be empty.
    const QString suggested = suggested_image_path(shown_source, last_folder);
    const bool transparent = settings.value(settings_keys::image_transparent, false).toBool();
    // With a suggestion, the dialog opens in its folder with its file name; without one, it opens
    // in the last folder with no name.
    save_image_dialog dialog(this, suggested.isEmpty() ? last_folder : QFileInfo(suggested).absolutePath(),
                             suggested.isEmpty() ? QString() : QFileInfo(suggested).fileName(), view->canvas_size(),
                             settings.value(settings_keys::image_size, static_cast<int>(image_scale)).toInt(),
                             transparent);
    // A cancel, or an accept with no file chosen, saves nothing and leaves the stored settings as
    // they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    // Folder, size factor and transparency are remembered only once a file is chosen.
    settings.setValue(settings_keys::image_folder, QFileInfo(path).absolutePath());
    settings.setValue(settings_keys::image_size, dialog.factor());
    settings.setValue(settings_keys::image_transparent, dialog.transparent());
    save_image(path, dialog.request());
}

bool main_window::save_image(const QString& path) {
    // The canvas times image_scale, with the third field false; a canvas of 800x600 with a scale
    // of 2 gives 1600x1200.
    return save_image(path, {view->canvas_size()[0] * image_scale, view->canvas_size()[1] * image_scale, false});
}

bool main_window::save_image(const QString& path, const image_request& request) {
    return view->save_image(path.toLocal8Bit().toStdString(), request);
}

void main_window::save_failed(const QString& reason) {
    // Reported on stderr as well as in the status line and a warning box.
    std::cerr << status_texts::save_failed(reason).toLocal8Bit().constData() << std::endl;
    show_status(status_texts::save_failed(reason), true);
    warn(status_texts::save_failed_headline(), reason);
}

void main_window::on_action_export_movie_triggered() { movies->ask(shown_source); }

bool main_window::export_movie(const QString& path, std::uint32_t frames, std::uint32_t width,
                               std::uint32_t height) {
    // Returns what movie_export::start returns for the request.
    return movies->start(path, frames, width, height);
}

bool main_window::is_exporting_movie() const { return movies->is_exporting(); }

void main_window::on_action_reset_view_triggered() { view->reset_view(); }

// close() goes through closeEvent, which shuts down the view's work before the window closes.
void main_window::on_action_quit_triggered() { close(); }

}  // namespace kesp
