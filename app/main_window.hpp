#pragma once
// The single top-level window: the OpenGL view in the centre, the File,
// Edit, View and Help menus, the status bar that tells what was loaded or
// what went wrong, and the sidebar dock whose controls the view follows.

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstddef>
#include <istream>
#include <string>

#include "app/save_image_dialog.hpp"
#include "app/status_texts.hpp"
#include "render/render_parameters.hpp"

class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QProgressDialog;

namespace kesp {

class sidebar;

class main_window : public QMainWindow {
    Q_OBJECT

public:
    // The first argument after the program's name is the file shown at start.
    explicit main_window(const QStringList& arguments = QCoreApplication::arguments());
    ~main_window() override;

    static std::string start_file_name(const QStringList& arguments);

    // Loads the file with the sidebar's values; File > Open, Open Recent and
    // a dropped file end here. True when the molecule is on screen.
    bool open_file(const QString& path);
    // Loads unnamed PDB text with the sidebar's values.
    void open_stream(std::istream& input);
    // Writes the view as a PNG of the canvas size times image_scale; a
    // failure is shown in a dialog. While the ambient occlusion bakes the
    // picture is written once the bake has ended, the window working on
    // meanwhile. True when the file was written or will be.
    bool save_image(const QString& path);
    bool save_image(const QString& path, const image_request& request);
    // A picture waits for the bake to end.
    bool is_saving() const { return view->is_saving(); }

    // Starts a turntable movie of the view: `frames` frames of one full turn
    // of width x height pixels into `path` (a .webp or .mp4 file, a folder or
    // frames such as frames/%04d.png). It is drawn between events, once the
    // bake has ended, behind a progress dialog that can cancel it. False
    // after telling why it cannot start (a dialog); nothing is written then.
    bool export_movie(const QString& path, std::uint32_t frames, std::uint32_t width, std::uint32_t height);
    // From export_movie until the window has told how the movie ended.
    bool is_exporting_movie() const;

    // What the status bar tells: the molecule shown, or what went wrong.
    QString status() const;
    // The last files opened, most recent first.
    QStringList recent_files() const;

    // Save Image's picture unless told otherwise: the canvas size times
    // this in each direction.
    static constexpr std::uint32_t image_scale = save_image_dialog::default_scale;
    // The selection's line, shown at the status bar's right.
    QString selection_status() const;
    static constexpr int max_recent_files = 8;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_action_open_triggered();
    void on_action_save_image_triggered();
    void on_action_export_movie_triggered();
    void on_action_quit_triggered();
    void on_action_reset_view_triggered();
    void on_action_about_triggered();
    void on_action_copy_triggered();
    void molecule_loaded(const QString& source, const kesp::molecule_summary& summary);
    void model_shown(const kesp::molecule_summary& summary);
    void load_failed(const QString& source, const QString& reason);
    void gl_unavailable(const QString& reason);
    void movie_progress(int frames_drawn, int frames, bool waiting_for_bake);
    void movie_finished(const QString& reason);
    void hover_changed(const QString& text);
    void selection_changed(const QString& text);
    void shown_changed(qint64 shown, qint64 read);

private:
    // The one writer of the status bar's line.
    void show_status(const QString& text);
    // Whether a picture and a movie can be made now: the one rule.
    void update_export_actions();
    // The user chose the model numbered `number` in the sidebar.
    void model_chosen(int number);
    // A warning that does not block: the window stays usable behind it, and
    // a newer one replaces it.
    void warn(const QString& text, const QString& reason);
    void remember_recent(const QString& path);
    void fill_recent_menu();
    // The status bar's "Ambient occlusion N%", shown while a bake runs.
    void show_bake_progress(int percent);
    // Tells why a picture was not saved: standard error, status bar, dialog.
    void save_failed(const QString& reason);
    // Tells why a movie was not made, the same three ways.
    void movie_failed(const QString& reason);
    void cancel_movie_export();
    // Closes the movie's progress dialog without it counting as Cancel.
    void close_movie_progress();
    // The View menu's check boxes, as a filter for the view.
    void apply_filter();
    // A check box per chain of the molecule read, all checked.
    void fill_chains_menu();

    gl_widget* view = nullptr;
    sidebar* controls = nullptr;
    // The file's name on screen, as the status bar gives it.
    QString shown_name;
    QMenu* recent_menu = nullptr;
    QAction* save_image_action = nullptr;
    QAction* copy_action = nullptr;
    QAction* show_waters = nullptr;
    QAction* show_hydrogens = nullptr;
    QAction* show_hetero = nullptr;
    QMenu* chains_menu = nullptr;
    QLabel* selection_label = nullptr;
    // The molecule on screen: its file (empty for none) and what was read.
    QString shown_source;
    molecule_summary shown_summary;
    QLabel* status_text = nullptr;
    QPointer<QMessageBox> message_box;
    QProgressBar* bake_progress = nullptr;
    int bake_percent = 100;
    QAction* export_movie_action = nullptr;
    // The movie under way: its progress dialog, name and size.
    QPointer<QProgressDialog> movie_progress_dialog;
    QString movie_path;
    std::uint32_t movie_frames = 0, movie_width = 0, movie_height = 0;
};

}  // namespace kesp
