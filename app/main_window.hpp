#pragma once
// The single top-level window: the OpenGL view in the centre with the
// command field below it, the File, Edit, View and Help menus, the status
// bar that tells what was loaded or what went wrong, and the sidebar dock
// whose controls the view follows. It opens within the screen's free room
// at any scale.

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

class QDockWidget;
class QMessageBox;

namespace kesp {

class command_field;
class movie_export;
class recent_list;
class shown_atoms_menu;
class sidebar;
class status_fields;

class main_window : public QMainWindow {
    Q_OBJECT

public:
    // The first argument after the program's name is the file (or PDB ID)
    // shown at start; the others go to File > Open Recent, and the window
    // says so.
    explicit main_window(const QStringList& arguments = QCoreApplication::arguments());
    ~main_window() override;

    static std::string start_file_name(const QStringList& arguments);

    // Loads the file with the sidebar's values; File > Open, Open Recent and
    // a dropped file end here. True when the molecule is on screen.
    bool open_file(const QString& path);
    // Fetches the PDB entry `id` (from the cache unless `refresh`) and
    // shows it once read; File > Open from PDB, Open Recent and Fetch Again
    // end here. False for text that is no ID (told).
    bool fetch_entry(const QString& id, bool refresh = false);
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

    // What the status bar tells: the molecule shown, or what went wrong
    // (an error, drawn in red).
    QString status() const;
    bool status_is_error() const;
    // The atom under the resting cursor, in a field of its own.
    QString hover_status() const;
    // The last files and entries opened, most recent first: absolute paths,
    // and PDB IDs as typed ("1tii").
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
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_action_open_triggered();
    void on_action_assign_secondary_structure_triggered();
    void on_action_open_pdb_triggered();
    void on_action_fetch_again_triggered();
    void on_action_cancel_download_triggered();
    void on_action_save_image_triggered();
    void on_action_export_movie_triggered();
    void on_action_quit_triggered();
    void on_action_reset_view_triggered();
    void on_action_about_triggered();
    void on_action_copy_triggered();
    void on_action_copy_view_triggered();
    void molecule_loaded(const QString& source, const kesp::molecule_summary& summary);
    void model_shown(const kesp::molecule_summary& summary);
    void load_failed(const QString& source, const QString& reason);
    void gl_unavailable(const QString& reason);
    void selection_changed(const QString& text);
    void shown_changed(qint64 shown, qint64 read);
    void fetch_progress(const QString& id, qint64 received, qint64 total, bool reading);
    void fetch_failed(const QString& id, const QString& message, bool cancelled);
    void context_menu(const QPoint& global, qint64 serial);

private:
    // The one writer of the status bar's main line.
    void show_status(const QString& text, bool error = false);
    // What a menu or the sidebar chose, carried out as the typed command.
    void run_menu_command(const std::string& command);
    // The molecule's account, with the note on other files named at start.
    void show_summary();
    // Whether a picture and a movie can be made now: the one rule.
    void update_export_actions();
    // The user chose the model numbered `number` in the sidebar.
    void model_chosen(int number);
    // A warning that does not block: the window stays usable behind it, and
    // a newer one replaces it.
    void warn(const QString& text, const QString& reason);
    // Tells why a picture was not saved: standard error, status bar, dialog.
    void save_failed(const QString& reason);
    // The window's size within the screen's free room.
    void fit_to_screen();
    // Files named after the first on the command line.
    void note_other_arguments(const QStringList& arguments);

    gl_widget* view = nullptr;
    sidebar* controls = nullptr;
    status_fields* fields = nullptr;
    command_field* command_line = nullptr;
    movie_export* movies = nullptr;
    // The file's name on screen, as the status bar gives it.
    QString shown_name;
    QAction* save_image_action = nullptr;
    QAction* export_movie_action = nullptr;
    QAction* copy_action = nullptr;
    QAction* fetch_again_action = nullptr;
    QAction* cancel_download_action = nullptr;
    shown_atoms_menu* shown_atoms = nullptr;
    recent_list* recent = nullptr;
    // The molecule on screen: its file (empty for none) and what was read.
    QString shown_source;
    molecule_summary shown_summary;
    // Said once, with the first molecule's account.
    QString start_note;
    QPointer<QMessageBox> message_box;
    QDockWidget* dock = nullptr;
    bool fitted = false;
};

}  // namespace kesp
