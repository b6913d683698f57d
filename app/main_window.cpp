#include "app/main_window.hpp"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <iostream>

#include "app/forms.hpp"
#include "app/movie_dialog.hpp"
#include "image/image.hpp"
#include "query/atom_filter.hpp"
#include "molecule/read_report.hpp"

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

QString count_of(std::size_t n, const char* one, const char* many) {
    return QString::fromStdString(with_thousands(n)) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// The file's name without its folders; the dialogs and the title use it.
QString display_name(const QString& source) { return QFileInfo(source).fileName(); }

QStringList local_files(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

}  // namespace

QString summary_text(const QString& name, const molecule_summary& summary, qint64 shown) {
    QString text;
    if (shown == 0) {
        text = QString::fromStdString(nothing_shown_text(summary.atoms));
    } else {
        const bool all = shown < 0 || static_cast<std::size_t>(shown) >= summary.atoms;
        text = (all ? count_of(summary.atoms, "atom", "atoms")
                    : QString::fromStdString(with_thousands(static_cast<std::size_t>(shown))) + " of " +
                          QString::fromStdString(with_thousands(summary.atoms)) + " atoms shown") +
               ", " + count_of(summary.chains, "chain", "chains") + ", " + count_of(summary.bonds, "bond", "bonds");
    }
    if (summary.model_count > 1) {
        const QString count = QString::fromStdString(with_thousands(summary.model_count));
        const QString place = QString::fromStdString(with_thousands(summary.model_place));
        const QString number = QString::number(summary.model_number);
        const bool in_place = summary.model_number >= 0 && static_cast<std::size_t>(summary.model_number) == summary.model_place;
        text = (in_place ? "model " + number + " of " + count : "model " + number + " (" + place + " of " + count + ")") +
               ", " + text;
    }
    if (!summary.notes.empty()) text += "; " + QString::fromStdString(summary.notes);
    return name.isEmpty() ? text : name + ": " + text;
}

QString suggested_image_path(const QString& source) {
    if (source.isEmpty()) return {};
    const QFileInfo file(source);
    QString name = file.fileName();
    // The compression's ending, then the format's.
    if (name.endsWith(".gz", Qt::CaseInsensitive)) name.chop(3);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0) name.truncate(dot);
    return file.absoluteDir().filePath(name + ".png");
}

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

    sidebar_form sidebar;
    sidebar.setup(dock_contents);

    for (const color_mode_description& m : color_modes)
        sidebar.atom_color_mode_input->addItem(QString::fromUtf8(m.label.data(), static_cast<qsizetype>(m.label.size())),
                                               static_cast<int>(m.mode));
    for (const style_description& d : styles)
        sidebar.style_input->addItem(QString::fromUtf8(d.label.data(), static_cast<qsizetype>(d.label.size())),
                                     static_cast<int>(d.value));

    // Connected after the form has set its values, so construction runs no slot.
    connect(sidebar.border_width_input, &QDoubleSpinBox::valueChanged, this, &main_window::border_width_changed);
    connect(sidebar.border_variance_input, &QDoubleSpinBox::valueChanged, this,
            &main_window::border_variance_changed);
    connect(sidebar.radius_scale_input, &QDoubleSpinBox::valueChanged, this, &main_window::radius_scale_changed);
    // activated: only the user's choice, not an index set from code.
    connect(sidebar.atom_color_mode_input, &QComboBox::activated, this, &main_window::atom_color_mode_changed);
    connect(sidebar.style_input, &QComboBox::activated, this, &main_window::style_changed);
    connect(sidebar.ambient_occlusion_input, &QDoubleSpinBox::valueChanged, this,
            &main_window::ambient_occlusion_changed);
    connect(sidebar.direct_lighting_input, &QDoubleSpinBox::valueChanged, this,
            &main_window::direct_lighting_changed);
    connect(sidebar.shininess_input, &QDoubleSpinBox::valueChanged, this, &main_window::shininess_changed);
    connect(sidebar.glossiness_input, &QDoubleSpinBox::valueChanged, this, &main_window::glossiness_changed);
    connect(sidebar.flatness_input, &QDoubleSpinBox::valueChanged, this, &main_window::flatness_changed);
    connect(sidebar.presets_list, &QListWidget::itemSelectionChanged, this, &main_window::preset_selected);
    // A click applies the preset even when it is already selected.
    connect(sidebar.presets_list, &QListWidget::itemClicked, this, &main_window::preset_clicked);
    connect(sidebar.model_input, &QSpinBox::valueChanged, this, &main_window::model_changed);

    connect(view, &gl_widget::molecule_loaded, this, &main_window::molecule_loaded);
    connect(view, &gl_widget::load_failed, this, &main_window::load_failed);
    connect(view, &gl_widget::model_shown, this, &main_window::model_shown);
    connect(view, &gl_widget::gl_unavailable, this, &main_window::gl_unavailable);
    connect(view, &gl_widget::movie_progress, this, &main_window::movie_progress);
    connect(view, &gl_widget::movie_finished, this, &main_window::movie_finished);
    connect(view, &gl_widget::hover_changed, this, &main_window::hover_changed);
    connect(view, &gl_widget::selection_changed, this, &main_window::selection_changed);
    connect(view, &gl_widget::shown_changed, this, &main_window::shown_changed);

    parameter_inputs = sidebar.parameter_inputs;
    atom_color_mode_input = sidebar.atom_color_mode_input;
    style_input = sidebar.style_input;
    presets_list = sidebar.presets_list;
    model_input = sidebar.model_input;
    recent_menu = window_form.menuRecent;
    save_image_action = window_form.action_save_image;
    save_image_action->setEnabled(false);  // until a molecule is shown
    export_movie_action = window_form.action_export_movie;
    export_movie_action->setEnabled(false);
    copy_action = window_form.action_copy;
    copy_action->setEnabled(false);  // until atoms are selected
    show_waters = window_form.action_show_waters;
    show_hydrogens = window_form.action_show_hydrogens;
    show_hetero = window_form.action_show_hetero;
    chains_menu = window_form.menuChains;
    for (QAction* toggle : {show_waters, show_hydrogens, show_hetero})
        connect(toggle, &QAction::toggled, this, &main_window::apply_filter);
    fill_chains_menu();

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

    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromUtf8(presets[i].name.data(), static_cast<qsizetype>(presets[i].name.size())), presets_list);
        item->setData(Qt::UserRole, static_cast<int>(i));
    }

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
    return view->open_file(path.toLocal8Bit().toStdString(), sidebar_parameters());
}

void main_window::open_stream(std::istream& input) { view->open_molecule({input, sidebar_parameters()}); }

void main_window::molecule_loaded(const QString& source, const molecule_summary& summary) {
    const QString name = display_name(source);
    setWindowTitle(name.isEmpty() ? QStringLiteral("Kesp") : name + QStringLiteral(" - Kesp"));
    shown_name = name;
    shown_source = source;
    shown_summary = summary;
    const auto shown = static_cast<qint64>(view->atoms_shown());
    status_text->setText(summary_text(name, summary, shown));
    {
        // The file's model numbers set the box's range; the box reports only
        // what the user does.
        const QSignalBlocker quiet(model_input);
        std::int32_t lowest = summary.model_number, highest = summary.model_number;
        for (const model& m : view->get_structure().models) {
            lowest = std::min(lowest, m.number);
            highest = std::max(highest, m.number);
        }
        model_input->setRange(lowest, highest);
        model_input->setValue(summary.model_number);
        model_input->setEnabled(summary.model_count > 1);
    }
    // The file was named for the picture the user saw.
    cancel_pending_save(QStringLiteral("another molecule was opened"));
    save_image_action->setEnabled(shown > 0);
    export_movie_action->setEnabled(shown > 0 && !view->is_making_movie());
    fill_chains_menu();
    if (!source.isEmpty()) remember_recent(source);
}

void main_window::model_shown(const molecule_summary& summary) {
    shown_summary = summary;
    const auto shown = static_cast<qint64>(view->atoms_shown());
    status_text->setText(summary_text(shown_name, summary, shown));
    save_image_action->setEnabled(shown > 0);
    {
        const QSignalBlocker quiet(model_input);
        model_input->setValue(summary.model_number);
    }
    cancel_pending_save(QStringLiteral("another model was shown"));
}

void main_window::model_changed(int p_new_model_number) {
    const structure& content = view->get_structure();
    if (content.models.empty()) return;
    std::vector<std::int32_t> numbers;
    for (const model& m : content.models) numbers.push_back(m.number);
    // A number the file skips steps on to the next model it has.
    const std::optional<std::size_t> wanted =
        model_for_number(numbers, p_new_model_number, numbers[view->get_shown_model()]);
    if (wanted) view->show_model(*wanted);
    // The box shows the model on screen, whatever came of it.
    const QSignalBlocker quiet(model_input);
    model_input->setValue(numbers[view->get_shown_model()]);
}

void main_window::shown_changed(qint64 shown, qint64) {
    status_text->setText(summary_text(display_name(shown_source), shown_summary, shown));
    save_image_action->setEnabled(shown > 0);
    export_movie_action->setEnabled(shown > 0 && !view->is_making_movie());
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
    // The picture waiting for the bake was of other atoms.
    if (!(filter == view->get_filter())) cancel_pending_save(QStringLiteral("the atoms shown changed"));
    view->set_filter(filter);
}

void main_window::load_failed(const QString& source, const QString& reason) {
    const QString text = source.isEmpty() ? QStringLiteral("Could not load the molecule")
                                          : QStringLiteral("Could not open ") + display_name(source);
    status_text->setText(text + ": " + reason);
    warn(text, reason);
}

void main_window::gl_unavailable(const QString& reason) {
    status_text->setText(reason);
    warn(QStringLiteral("Kesp cannot draw molecules with this OpenGL driver"), reason);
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
    QFileDialog dialog(this, QStringLiteral("Save Image"),
                       suggested.isEmpty() ? user_settings().value(image_folder_key).toString()
                                           : QFileInfo(suggested).absolutePath(),
                       QStringLiteral("PNG image (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Its own widgets, so the size and background rows can join it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A name typed without an ending gets ".png"; any other ending is refused
    // by the writer with its reason.
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (!suggested.isEmpty()) dialog.selectFile(QFileInfo(suggested).fileName());

    // The size: the view's times 1, 2 or 4, or any width and height.
    const std::uint32_t w = view->canvas_size()[0], h = view->canvas_size()[1];
    auto* size = new QComboBox(&dialog);
    size->setObjectName("image_size");
    for (const int factor : {1, 2, 4})
        size->addItem(QStringLiteral("x%1 (%2 x %3)").arg(factor).arg(w * factor).arg(h * factor), factor);
    size->addItem(QStringLiteral("Width x height:"), 0);
    // The supersampled picture must fit the OpenGL limits of any driver.
    constexpr int largest_edge = 8192;
    auto* width_input = new QSpinBox(&dialog);
    width_input->setObjectName("image_width");
    auto* height_input = new QSpinBox(&dialog);
    height_input->setObjectName("image_height");
    for (QSpinBox* box : {width_input, height_input}) {
        box->setRange(1, largest_edge);
        box->setSuffix(QStringLiteral(" px"));
    }
    width_input->setValue(static_cast<int>(std::min<std::uint32_t>(w * image_scale, largest_edge)));
    height_input->setValue(static_cast<int>(std::min<std::uint32_t>(h * image_scale, largest_edge)));
    auto* transparent = new QCheckBox(QStringLiteral("Transparent background"), &dialog);
    transparent->setObjectName("image_transparent");
    QSettings settings = user_settings();
    const int chosen = size->findData(settings.value(image_size_key, static_cast<int>(image_scale)).toInt());
    size->setCurrentIndex(chosen >= 0 ? chosen : 1);
    transparent->setChecked(settings.value(image_transparent_key, false).toBool());
    const auto custom = [=] {
        const bool free = size->currentData().toInt() == 0;
        width_input->setEnabled(free);
        height_input->setEnabled(free);
    };
    custom();
    connect(size, &QComboBox::currentIndexChanged, &dialog, custom);
    auto* row = new QWidget(&dialog);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(size);
    row_layout->addWidget(width_input);
    row_layout->addWidget(new QLabel(QStringLiteral("x"), row));
    row_layout->addWidget(height_input);
    row_layout->addStretch(1);
    row_layout->addWidget(transparent);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int at = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Size:"), &dialog), at, 0);
        grid->addWidget(row, at, 1, 1, grid->columnCount() - 1);
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    settings.setValue(image_folder_key, QFileInfo(path).absolutePath());
    settings.setValue(image_size_key, size->currentData().toInt());
    settings.setValue(image_transparent_key, transparent->isChecked());
    image_request request;
    const auto factor = static_cast<std::uint32_t>(size->currentData().toInt());
    request.width = factor == 0 ? static_cast<std::uint32_t>(width_input->value()) : w * factor;
    request.height = factor == 0 ? static_cast<std::uint32_t>(height_input->value()) : h * factor;
    request.transparent = transparent->isChecked();
    save_image(path, request);
}

bool main_window::save_image(const QString& path) {
    return save_image(path, {view->canvas_size()[0] * image_scale, view->canvas_size()[1] * image_scale, false});
}

bool main_window::save_image(const QString& path, const image_request& request) {
    std::unique_ptr<output_file> output;
    try {
        // Opened first, so an unwritable path fails before the drawing; the
        // file appears only when complete.
        const std::string name = path.toLocal8Bit().toStdString();
        check_png_name(name);
        output = std::make_unique<output_file>(name);
    } catch (const std::exception& e) {
        save_failed(e.what());
        return false;
    }
    if (view->is_baking()) {
        // The picture shows the finished ambient occlusion; the window goes
        // on meanwhile, the bar beside telling how far the bake is. A newer
        // request replaces one still waiting.
        pending_save = std::move(output);
        pending_save_path = path;
        pending_request = request;
        status_text->setText(QStringLiteral("Saving %1 once the ambient occlusion is complete")
                                     .arg(display_name(path)));
        return true;
    }
    pending_save.reset();
    return write_picture(*output, path, request);
}

bool main_window::write_picture(output_file& output, const QString& path, const image_request& request) {
    try {
        const rgb_image image = view->picture(request.width, request.height, request.transparent);
        output.write(image);
        output.commit();
        status_text->setText(QStringLiteral("Saved %1 (%2 x %3 pixels)")
                                     .arg(display_name(path))
                                     .arg(image.width)
                                     .arg(image.height));
        return true;
    } catch (const std::exception& e) {
        save_failed(e.what());
        return false;
    }
}

void main_window::save_failed(const std::string& reason) {
    std::cerr << "Could not save the picture: " << reason << std::endl;
    const QString text = QString::fromLocal8Bit(reason);
    status_text->setText(QStringLiteral("Could not save the picture: ") + text);
    warn(QStringLiteral("Could not save the picture"), text);
}

void main_window::finish_pending_save() {
    // The bake's end, or a view without a molecule for now (a new context
    // brings it back and bakes again): only the first is awaited.
    if (!pending_save || view->is_baking() || !view->get_renderer()) return;
    const std::unique_ptr<output_file> output = std::move(pending_save);
    write_picture(*output, pending_save_path, pending_request);
}

void main_window::cancel_pending_save(const QString& why) {
    if (!pending_save) return;
    pending_save.reset();
    status_text->setText(QStringLiteral("Did not save %1: %2").arg(display_name(pending_save_path), why));
}

// ---- movies ----

void main_window::on_action_export_movie_triggered() {
    if (view->is_making_movie()) return;
    const QString folder = user_settings().value(movie_folder_key, QDir::currentPath()).toString();
    // Named after the molecule, in the view's size.
    const QString title = windowTitle();
    const QString molecule_name = title.endsWith(QStringLiteral(" - Kesp"))
                                      ? QFileInfo(title.chopped(7)).completeBaseName()
                                      : QStringLiteral("molecule");
    const std::array<std::uint32_t, 2> canvas = view->canvas_size();
    movie_request defaults;
    defaults.path = QDir(folder).filePath(molecule_name + QStringLiteral(".webp"));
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
    export_movie_action->setEnabled(false);

    // Window-modal: the molecule and its look stay as they are until the
    // movie is done, while the window goes on drawing.
    auto* progress = new QProgressDialog(this);
    progress->setObjectName("movie_progress");
    progress->setWindowTitle(QStringLiteral("Export Movie"));
    progress->setLabelText(QStringLiteral("Exporting %1").arg(display_name(path)));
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
    status_text->setText(QStringLiteral("Exporting %1").arg(display_name(path)));
    return true;
}

bool main_window::is_exporting_movie() const { return movie_progress_dialog != nullptr; }

void main_window::movie_progress(int frames_drawn, int frames, bool waiting_for_bake) {
    if (!movie_progress_dialog) return;
    QString text;
    if (waiting_for_bake)
        text = QStringLiteral("Waiting for the ambient occlusion to finish (%1%)").arg(bake_percent);
    else if (frames_drawn < frames)
        text = QStringLiteral("Drawing frame %1 of %2").arg(frames_drawn + 1).arg(frames);
    else
        text = QStringLiteral("Writing %1").arg(display_name(movie_path));
    if (movie_progress_dialog->labelText() != text) movie_progress_dialog->setLabelText(text);
    movie_progress_dialog->setValue(frames_drawn);
}

void main_window::movie_finished(const QString& reason) {
    close_movie_progress();
    export_movie_action->setEnabled(view->get_renderer() != nullptr);
    if (!reason.isEmpty()) {
        movie_failed(reason);
        return;
    }
    status_text->setText(QStringLiteral("Exported %1 (%2 frames of %3 x %4 pixels)")
                             .arg(display_name(movie_path))
                             .arg(movie_frames)
                             .arg(movie_width)
                             .arg(movie_height));
}

void main_window::cancel_movie_export() {
    view->cancel_movie();
    close_movie_progress();
    export_movie_action->setEnabled(view->get_renderer() != nullptr);
    status_text->setText(QStringLiteral("Cancelled the movie %1; nothing was written").arg(display_name(movie_path)));
}

void main_window::close_movie_progress() {
    if (!movie_progress_dialog) return;
    // Closing a progress dialog counts as Cancel otherwise.
    disconnect(movie_progress_dialog, &QProgressDialog::canceled, this, &main_window::cancel_movie_export);
    movie_progress_dialog->close();
    movie_progress_dialog = nullptr;
}

void main_window::movie_failed(const QString& reason) {
    std::cerr << "Could not export the movie: " << reason.toLocal8Bit().constData() << std::endl;
    status_text->setText(QStringLiteral("Could not export the movie: ") + reason);
    warn(QStringLiteral("Could not export the movie"), reason);
}

void main_window::on_action_reset_view_triggered() { view->reset_view(); }

void main_window::on_action_quit_triggered() { close(); }

// ---- the sidebar ----

render_parameters main_window::sidebar_parameters() const {
    render_parameters p;
    for (std::size_t i = 0; i < number_parameters.size(); ++i)
        p.*number_parameters[i].field = static_cast<float>(parameter_inputs[i]->value());
    p.color_mode = static_cast<color_mode>(atom_color_mode_input->currentData(Qt::UserRole).toInt());
    p.style = static_cast<kesp::style>(style_input->currentData(Qt::UserRole).toInt());
    return p;
}

void main_window::apply_sidebar() { view->set_parameters(sidebar_parameters()); }

void main_window::show_bake_progress(int percent) {
    bake_percent = percent;
    bake_progress->setValue(percent);
    bake_progress->setVisible(percent < 100);
    if (percent == 100) finish_pending_save();
}

// Every control reports to its own slot; each hands over the whole sidebar,
// and the view works out what changed.
void main_window::border_width_changed(double) { apply_sidebar(); }
void main_window::border_variance_changed(double) { apply_sidebar(); }
void main_window::radius_scale_changed(double) { apply_sidebar(); }
void main_window::atom_color_mode_changed(int) { apply_sidebar(); }
void main_window::style_changed(int) { apply_sidebar(); }
void main_window::ambient_occlusion_changed(double) { apply_sidebar(); }
void main_window::direct_lighting_changed(double) { apply_sidebar(); }
void main_window::shininess_changed(double) { apply_sidebar(); }
void main_window::glossiness_changed(double) { apply_sidebar(); }
void main_window::flatness_changed(double) { apply_sidebar(); }

void main_window::preset_selected() {
    const QList<QListWidgetItem*> selected = presets_list->selectedItems();
    if (selected.isEmpty()) return;
    apply_preset(selected.first()->data(Qt::UserRole).toInt());
}

void main_window::preset_clicked(QListWidgetItem* item) {
    if (item) apply_preset(item->data(Qt::UserRole).toInt());
}

void main_window::apply_preset(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
    // Each box reports its own change, so these reach the view one by one;
    // a box already at its value stays quiet.
    for (const preset_value& v : presets[static_cast<std::size_t>(index)].values) {
        for (std::size_t i = 0; i < number_parameters.size(); ++i)
            if (number_parameters[i].field == v.field) parameter_inputs[i]->setValue(v.value);
    }
}

}  // namespace kesp
