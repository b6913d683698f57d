// The running viewer under a real Qt OpenGL context (xvfb-run, llvmpipe):
// start-up, the picture, the sidebar slots, loading, the trackball and a
// context that is replaced.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "math/camera.hpp"
#include "molecule/pdb_reader.hpp"
#include "render/frame_pick.hpp"
#include "render/molecule_renderer.hpp"
#include "tests/app/app_window_fixture.hpp"
#include "tests/app/fresh_settings.hpp"
#include "tests/support/movie_files.hpp"
#include "viewer/view_camera.hpp"

namespace kesp {
namespace {

using testing::app_gl_test;
using testing::atom_line;
using testing::cerr_capture;
using testing::expect_same;
using testing::is_background;
using testing::read_text;
using testing::small_molecule;
using testing::test_atlas_size;

namespace fs = std::filesystem;

// ---- start-up and the picture ----

TEST_F(app_gl_test, starts_with_the_built_in_molecule_and_the_start_parameters) {
    const molecule_renderer* r = view->get_renderer();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_molecule().atoms.size(), 7u);
    EXPECT_EQ(r->parameters().style, style::space_filling);
    EXPECT_EQ(r->parameters().color_mode, color_mode::element);
    EXPECT_EQ(r->parameters().border_width, 0.0f);
    EXPECT_EQ(r->parameters().border_variance, 1.0f);
    EXPECT_EQ(r->parameters().radius_scale, 1.0f);
    EXPECT_EQ(r->parameters().ambient_occlusion, 1.0f);
    EXPECT_EQ(r->parameters().direct_lighting, 0.0f);
    EXPECT_EQ(r->parameters().shininess, 0.0f);
    EXPECT_EQ(r->parameters().glossiness, 0.0f);
    EXPECT_EQ(r->parameters().flatness, 0.0f);
    expect_same(view->get_rotation(), {0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f});
}

TEST_F(app_gl_test, the_built_in_molecule_looks_right) {
    const QImage image = view->grabFramebuffer();
    if (const char* path = std::getenv("KESP_SCREENSHOT")) image.save(path);
    const int w = image.width(), h = image.height();
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_TRUE(is_background(image.pixelColor(corner))) << corner.x() << "," << corner.y();

    // Where each atom lands: eye space from the renderer's own numbers, then
    // its projection to pixels.
    const molecule_renderer* r = view->get_renderer();
    ASSERT_NE(r, nullptr);
    const float sf = r->get_scale_factor();
    const mat4 rot = rotation_matrix(view->get_rotation());
    const auto eye = [&](const atom& a) {
        const vec4 e = transform(rot, {a.x * sf, a.y * sf, a.z * sf, 0});
        return vec3{e.x, e.y, e.z};
    };
    const auto to_pixel = [&](float ex, float ey) {
        const vec4 ndc = transform(r->get_projection(), {ex, ey, 1, 1});
        return QPoint(int((ndc.x + 1) / 2 * w), int((1 - ndc.y) / 2 * h));
    };
    const float fe_radius = 1.948f * sf, h_radius = 1.1f * sf;
    const auto fe_front = [&](float ex, float ey) {  // eye z of the iron's visible surface, or +inf
        const float d2 = ex * ex + ey * ey;
        return d2 < fe_radius * fe_radius ? -std::sqrt(fe_radius * fe_radius - d2) : INFINITY;
    };
    const auto brightness = [](const QColor& c) { return c.red() + c.green() + c.blue(); };

    int white_seen = 0;
    float sideways_distance = 0;
    vec3 sideways;
    for (const auto& [serial, a] : r->get_molecule().atoms) {
        if (a.name != " H  ") continue;
        const vec3 e = eye(a);
        if (e.z - h_radius > fe_front(e.x, e.y)) continue;  // hidden behind the iron
        // A hydrogen is white; occlusion darkens it evenly, so the channels
        // stay within a few steps of each other.
        const QColor c = image.pixelColor(to_pixel(e.x, e.y));
        EXPECT_LE(std::abs(c.red() - c.green()), 6) << "hydrogen " << serial;
        EXPECT_LE(std::abs(c.green() - c.blue()), 6) << "hydrogen " << serial;
        EXPECT_GT(c.red(), 60) << "hydrogen " << serial;
        ++white_seen;

        const float d = std::sqrt(e.x * e.x + e.y * e.y);
        if (d > sideways_distance) {
            sideways_distance = d;
            sideways = e;
        }
    }
    EXPECT_GE(white_seen, 3);

    // The hydrogen seen most from the side: in the crease just outside the
    // iron's outline it is darker than on its far side, which sees the sky.
    ASSERT_GT(sideways_distance, 1.6f * sf);
    const float ux = sideways.x / sideways_distance, uy = sideways.y / sideways_distance;
    const float pixel = 2.0f / std::min(w, h);  // eye units per pixel
    int darkest_near_iron = 3 * 255;
    for (float t = fe_radius + 2 * pixel; t < fe_radius + 0.35f * h_radius; t += pixel)
        darkest_near_iron = std::min(darkest_near_iron, brightness(image.pixelColor(to_pixel(ux * t, uy * t))));
    const float outer = sideways_distance + 0.6f * h_radius;
    const int far_side = brightness(image.pixelColor(to_pixel(ux * outer, uy * outer)));
    // 40 of 765: well beyond the noise of a 256-texel atlas.
    EXPECT_LT(darkest_near_iron + 40, far_side) << "near the iron " << darkest_near_iron << ", far side " << far_side;

    // The iron, where no hydrogen lies in front of it: orange-brown
    // (224, 102, 51 before shading), so red well above green above blue.
    bool iron_checked = false;
    for (int step = 0; step < 16 && !iron_checked; ++step) {
        const float angle = step * 3.14159265f / 8;
        const float ex = 0.5f * fe_radius * std::cos(angle), ey = 0.5f * fe_radius * std::sin(angle);
        bool covered = false;
        for (const auto& [serial, a] : r->get_molecule().atoms) {
            if (a.name != " H  ") continue;
            const vec3 e = eye(a);
            const float d2 = (ex - e.x) * (ex - e.x) + (ey - e.y) * (ey - e.y);
            if (d2 < h_radius * h_radius && e.z - std::sqrt(h_radius * h_radius - d2) < fe_front(ex, ey))
                covered = true;
        }
        if (covered) continue;
        const QColor c = image.pixelColor(to_pixel(ex, ey));
        EXPECT_GT(c.red(), c.green() + 30);
        EXPECT_GT(c.green(), c.blue());
        iron_checked = true;
    }
    EXPECT_TRUE(iron_checked);
}

// ---- the bake between frames ----

QString bake_display_text(const main_window& w) {
    const auto* bar = w.findChild<QProgressBar*>("bake_progress");
    return bar && bar->isVisible() ? bar->text() : QString();
}

TEST_F(app_gl_test, the_molecule_shows_before_its_bake_has_ended) {
    // A full-size atlas: its bake takes seconds here, far beyond the first frame.
    window = std::make_unique<main_window>(QStringList{"kesp"});
    view = window->findChild<gl_widget*>();
    window->resize(760, 520);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_renderer() && view->get_frames_drawn() > 1; }, 10000));
    EXPECT_TRUE(view->is_baking());
    const QImage image = view->grabFramebuffer();
    EXPECT_FALSE(is_background(image.pixelColor(image.width() / 2, image.height() / 2)));
    EXPECT_TRUE(bake_display_text(*window).startsWith("Ambient occlusion ")) << bake_display_text(*window).toStdString();
    // Events are served meanwhile: a drag turns the molecule at once.
    const quaternion before = view->get_rotation();
    press(centre());
    move(centre() + QPointF(30, 0));
    release(centre() + QPointF(30, 0));
    EXPECT_NE(view->get_rotation().w, before.w);
    EXPECT_TRUE(view->is_baking());
}

TEST_F(app_gl_test, the_picture_grows_while_the_bake_runs_and_a_drag_does_not_stall_the_bake) {
    // A full-size atlas, whose bake takes seconds on a software rasteriser.
    window = std::make_unique<main_window>(QStringList{"kesp"});
    view = window->findChild<gl_widget*>();
    window->resize(760, 520);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_renderer() && view->get_frames_drawn() > 1; }, 10000));
    ASSERT_TRUE(view->is_baking());

    // Left alone, the view shows the atlas as far as it has got, again and
    // again: frames come without input, each with more light directions.
    std::vector<unsigned> directions_shown;
    QMetaObject::Connection watch = QObject::connect(view, &gl_widget::frameSwapped, [&] {
        if (view->is_baking()) directions_shown.push_back(view->get_renderer()->get_directions_baked());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return directions_shown.size() >= 3 || !view->is_baking(); }, 60000));
    QObject::disconnect(watch);
    ASSERT_GE(directions_shown.size(), 3u) << "no picture of the growing ambient occlusion";
    EXPECT_LT(directions_shown.front(), directions_shown.back());

    // A drag that never pauses: each frame on screen brings the next move.
    // The bake goes on between the frames.
    ASSERT_TRUE(view->is_baking());
    const double before = view->get_renderer()->bake_progress();
    int moves = 0;
    press(centre());
    watch = QObject::connect(view, &gl_widget::frameSwapped, [&] {
        ++moves;
        // Tied to the view, so a move still queued when the test ends goes with it.
        QTimer::singleShot(0, view, [this, step = moves] {
            move(centre() + QPointF(40 * std::cos(step * 0.2), 40 * std::sin(step * 0.2)));
        });
    });
    move(centre() + QPointF(40, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moves >= 20 || !view->is_baking(); }, 60000));
    QObject::disconnect(watch);
    release(centre());
    EXPECT_TRUE(!view->is_baking() || view->get_renderer()->bake_progress() > before);
}

TEST_F(app_gl_test, a_radius_change_returns_before_its_bake_and_the_progress_goes_when_it_ends) {
    EXPECT_TRUE(bake_display_text(*window).isEmpty());
    const molecule_renderer* r = view->get_renderer();
    const unsigned bakes = r->get_atlas_bakes();
    box("radius_scale_input")->setValue(1.4);
    EXPECT_TRUE(view->is_baking());
    EXPECT_EQ(r->get_atlas_bakes(), bakes + 1);
    EXPECT_EQ(r->parameters().radius_scale, 1.4f);
    EXPECT_EQ(bake_display_text(*window), "Ambient occlusion 0%");
    // Another step of the box before the bake has got far: it starts over.
    box("radius_scale_input")->setValue(1.5);
    EXPECT_EQ(r->get_atlas_bakes(), bakes + 2);
    settle();
    EXPECT_FALSE(view->is_baking());
    EXPECT_EQ(r->get_directions_baked(), 162u);
    EXPECT_TRUE(bake_display_text(*window).isEmpty());
}

// ---- the sidebar slots ----

TEST_F(app_gl_test, each_value_box_reaches_its_setter_and_repaints) {
    struct row {
        const char* box;
        float render_parameters::*get;
        double value;
        bool rebakes;
    };
    const row rows[] = {
        {"border_width_input", &render_parameters::border_width, 4, false},
        {"border_variance_input", &render_parameters::border_variance, 0.3, false},
        {"ambient_occlusion_input", &render_parameters::ambient_occlusion, 0.55, false},
        {"direct_lighting_input", &render_parameters::direct_lighting, 0.7, false},
        {"shininess_input", &render_parameters::shininess, 0.25, false},
        {"glossiness_input", &render_parameters::glossiness, 3.5, false},
        {"flatness_input", &render_parameters::flatness, 0.45, false},
        {"radius_scale_input", &render_parameters::radius_scale, 1.3, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.box);
        const molecule_renderer* renderer = view->get_renderer();
        const unsigned builds = renderer->get_geometry_builds(), bakes = renderer->get_atlas_bakes();
        settle();
        const unsigned frames = view->get_frames_drawn();
        box(r.box)->setValue(r.value);
        EXPECT_EQ(renderer->parameters().*r.get, static_cast<float>(r.value));
        EXPECT_EQ(renderer->get_geometry_builds(), builds + (r.rebakes ? 1 : 0));
        EXPECT_EQ(renderer->get_atlas_bakes(), bakes + (r.rebakes ? 1 : 0));
        EXPECT_TRUE(repainted_since(frames));
    }
}

TEST_F(app_gl_test, only_a_colour_mode_the_user_picks_reaches_the_renderer) {
    const molecule_renderer* r = view->get_renderer();
    const unsigned builds = r->get_geometry_builds(), bakes = r->get_atlas_bakes();

    color_mode()->setCurrentIndex(1);  // from code: not a user's choice
    EXPECT_EQ(r->parameters().color_mode, color_mode::element);
    EXPECT_EQ(r->get_geometry_builds(), builds);

    color_mode()->setCurrentIndex(0);
    color_mode()->setFocus();
    settle();
    unsigned frames = view->get_frames_drawn();
    QTest::keyClick(color_mode(), Qt::Key_Down);  // the user picks "by chain"
    EXPECT_EQ(color_mode()->currentIndex(), 1);
    EXPECT_EQ(r->parameters().color_mode, color_mode::chain);
    EXPECT_EQ(r->get_geometry_builds(), builds + 1);
    EXPECT_EQ(r->get_atlas_bakes(), bakes);
    EXPECT_TRUE(repainted_since(frames));

    // Picking the mode already shown rebuilds nothing but still repaints.
    settle();
    frames = view->get_frames_drawn();
    emit color_mode()->activated(1);
    EXPECT_EQ(r->get_geometry_builds(), builds + 1);
    EXPECT_TRUE(repainted_since(frames));
}

TEST_F(app_gl_test, a_style_the_user_picks_rebuilds_and_bakes_in_steps_and_presets_keep_it) {
    const molecule_renderer* r = view->get_renderer();
    const unsigned builds = r->get_geometry_builds(), bakes = r->get_atlas_bakes();
    QComboBox* combo = window->findChild<QComboBox*>("style_input");
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    settle();
    const unsigned frames = view->get_frames_drawn();
    QTest::keyClick(combo, Qt::Key_Down);  // "balls and sticks"
    EXPECT_EQ(r->parameters().style, style::balls_and_sticks);
    EXPECT_EQ(r->get_geometry_builds(), builds + 1);
    EXPECT_EQ(r->get_atlas_bakes(), bakes + 1);
    // The iron binds its six hydrogens, 2 apart.
    EXPECT_EQ(r->get_bond_count(), 6u);
    EXPECT_TRUE(view->is_baking());
    EXPECT_TRUE(repainted_since(frames));
    settle();
    EXPECT_EQ(r->get_directions_baked(), 162u);

    presets_list()->setCurrentRow(0);  // "Mixed"
    EXPECT_EQ(r->parameters().style, style::balls_and_sticks);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(app_gl_test, presets_set_their_boxes_and_a_click_applies_even_the_selected_one) {
    const molecule_renderer* r = view->get_renderer();
    box("border_variance_input")->setValue(1.5);
    box("radius_scale_input")->setValue(1.2);

    presets_list()->setCurrentRow(3);  // "Poster"
    EXPECT_EQ(r->parameters().ambient_occlusion, 0.0f);
    EXPECT_EQ(r->parameters().direct_lighting, 1.0f);
    EXPECT_EQ(r->parameters().shininess, 0.0f);
    EXPECT_EQ(r->parameters().glossiness, 0.0f);
    EXPECT_EQ(r->parameters().flatness, 1.0f);
    EXPECT_EQ(r->parameters().border_width, 3.0f);
    EXPECT_EQ(r->parameters().border_variance, 1.5f);
    EXPECT_EQ(r->parameters().radius_scale, 1.2f);
    EXPECT_EQ(r->parameters().color_mode, color_mode::element);

    // Edited by hand, then the selected preset clicked again: the click
    // applies it once more.
    box("flatness_input")->setValue(0.5);
    settle();
    const unsigned frames = view->get_frames_drawn();
    QListWidget* list = presets_list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
    EXPECT_EQ(list->currentRow(), 3);
    EXPECT_EQ(r->parameters().flatness, 1.0f);
    EXPECT_EQ(box("flatness_input")->value(), 1.0);
    EXPECT_TRUE(repainted_since(frames));

    // A click on another preset applies it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(r->parameters().ambient_occlusion, 0.8f);
    EXPECT_EQ(r->parameters().shininess, 0.6f);
}

TEST_F(app_gl_test, values_chosen_before_any_molecule_are_those_the_next_open_uses) {
    cerr_capture cerr;
    open_window({"kesp", "/nonexistent/kesp-test.pdb"});
    ASSERT_EQ(view->get_renderer(), nullptr);
    // The start file is one the user named: the reason is told.
    const std::string line = "/nonexistent/kesp-test.pdb: No such file or directory\n";
    EXPECT_EQ(cerr.str(), line);
    ASSERT_NE(warning(), nullptr);
    EXPECT_EQ(warning()->text(), "Could not open kesp-test.pdb");
    EXPECT_EQ(warning()->informativeText(), "No such file or directory");
    EXPECT_EQ(window->status(), "Could not open kesp-test.pdb: No such file or directory");
    EXPECT_EQ(window->windowTitle(), "Kesp");
    close_warning();

    // Only background: the view clears and draws nothing else.
    const QImage empty = view->grabFramebuffer();
    int other = 0;
    for (int y = 0; y < empty.height(); y += 7)
        for (int x = 0; x < empty.width(); x += 7) other += is_background(empty.pixelColor(x, y)) ? 0 : 1;
    EXPECT_EQ(other, 0);

    // No renderer: a drag does nothing.
    const quaternion before = view->get_rotation();
    press(centre());
    move(centre() + QPointF(40, 10));
    release(centre() + QPointF(40, 10));
    expect_same(view->get_rotation(), before, 0);
    EXPECT_FALSE(view->is_dragging());

    box("border_width_input")->setValue(5);
    box("border_variance_input")->setValue(0.4);
    box("radius_scale_input")->setValue(1.6);
    presets_list()->setCurrentRow(1);  // "Ambient occlusion only"
    box("glossiness_input")->setValue(2);
    color_mode()->setFocus();
    QTest::keyClick(color_mode(), Qt::Key_Down);
    EXPECT_EQ(view->get_renderer(), nullptr);
    EXPECT_EQ(box("border_width_input")->value(), 0);  // set by the preset

    open_text(small_molecule());
    const molecule_renderer* r = view->get_renderer();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_molecule().atoms.size(), 3u);
    EXPECT_EQ(r->parameters().border_width, 0.0f);
    EXPECT_EQ(r->parameters().border_variance, 0.4f);
    EXPECT_EQ(r->parameters().radius_scale, 1.6f);
    EXPECT_EQ(r->parameters().ambient_occlusion, 1.0f);
    EXPECT_EQ(r->parameters().direct_lighting, 0.0f);
    EXPECT_EQ(r->parameters().glossiness, 2.0f);
    EXPECT_EQ(r->parameters().color_mode, color_mode::chain);
    EXPECT_EQ(cerr.str(), line);
}

// ---- loading ----

TEST_F(app_gl_test, title_and_status_tell_what_is_shown) {
    EXPECT_EQ(window->windowTitle(), "Kesp");
    // The bonds the stick styles draw, in every style: the iron to each hydrogen.
    EXPECT_EQ(window->status(), "7 atoms, 1 chain, 6 bonds");
    EXPECT_TRUE(window->findChild<QAction*>("action_save_image")->isEnabled());

    const QString path = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(path));
    EXPECT_EQ(window->windowTitle(), "three.pdb - Kesp");
    EXPECT_EQ(window->status(), "three.pdb: 3 atoms, 2 chains, 2 bonds");

    // Text without a name: the counts alone, the plain title.
    open_text(atom_line(1, " C  ", 'A', 0, 0, 0));
    EXPECT_EQ(window->windowTitle(), "Kesp");
    EXPECT_EQ(window->status(), "1 atom, 1 chain, 0 bonds");
}

TEST_F(app_gl_test, a_bad_file_is_named_with_its_reason_and_the_molecule_stays) {
    const QString good = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(good));
    const molecule_renderer* before = view->get_renderer();
    struct row {
        QString path;
        const char* reason;
    };
    const row rows[] = {
        {folder.filePath("missing.pdb"), "No such file or directory"},
        {folder.path(), "Is a directory"},
        {write_file("empty.pdb", ""), "holds no atoms"},
        {write_file("words.pdb", "HEADER    NOTHING HERE\nREMARK   1\nCONECT    7    1\nEND\n"), "holds no atoms"},
        {write_file("short.pdb", small_molecule() + "ATOM      9  C   GLY\n"),
         "line 4: ATOM record ends before column 31"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const QString name = QFileInfo(r.path).fileName();
        cerr_capture cerr;
        EXPECT_FALSE(window->open_file(r.path));
        EXPECT_EQ(cerr.str(), r.path.toStdString() + ": " + r.reason + "\n");
        QMessageBox* box = warning();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Could not open " + name);
        QString sentence = r.reason;
        sentence[0] = sentence[0].toUpper();
        EXPECT_EQ(box->informativeText(), sentence);
        EXPECT_EQ(window->status(), "Could not open " + name + ": " + r.reason);
        // The molecule, its title and its picture stay.
        EXPECT_EQ(view->get_renderer(), before);
        EXPECT_EQ(window->windowTitle(), "three.pdb - Kesp");
        close_warning();
    }
    EXPECT_EQ(window->recent_files(), QStringList{QFileInfo(good).absoluteFilePath()});
}

TEST_F(app_gl_test, unnamed_text_without_atoms_is_refused_and_the_molecule_stays) {
    const molecule_renderer* before = view->get_renderer();
    cerr_capture cerr;
    open_text("HEADER    NOTHING HERE\nREMARK   1\nCONECT    7    1\nEND\n");
    EXPECT_EQ(view->get_renderer(), before);
    EXPECT_EQ(view->get_renderer()->get_molecule().atoms.size(), 7u);
    EXPECT_EQ(cerr.str(), "holds no atoms\n");
    EXPECT_EQ(window->status(), "Could not load the molecule: holds no atoms");
    close_warning();
}

TEST_F(app_gl_test, a_too_short_record_prints_the_reason_and_keeps_the_molecule) {
    const std::string text = small_molecule() + "ATOM      9  C   GLY\n";
    std::string reason;
    try {
        std::istringstream input(text);
        read_pdb(input);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ASSERT_FALSE(reason.empty()) << "the reader accepted a record cut short";

    const molecule_renderer* before = view->get_renderer();
    cerr_capture cerr;
    open_text(text);
    EXPECT_EQ(cerr.str(), reason + "\n");
    EXPECT_EQ(view->get_renderer(), before);
    EXPECT_EQ(view->get_renderer()->get_molecule().atoms.size(), 7u);
    close_warning();
}

TEST_F(app_gl_test, a_second_load_starts_from_the_start_view_and_keeps_the_values) {
    press(centre());
    move(centre() + QPointF(30, -20));
    release(centre() + QPointF(30, -20));
    wheel(centre() + QPointF(20, 10), 240);
    ASSERT_GT(view->get_zoom(), 1.0f);
    box("shininess_input")->setValue(0.35);

    open_text(small_molecule());
    const molecule_renderer* r = view->get_renderer();
    EXPECT_EQ(r->get_molecule().atoms.size(), 3u);
    EXPECT_EQ(r->parameters().shininess, 0.35f);
    expect_same(view->get_rotation(), initial_rotation(), 0);
    EXPECT_EQ(view->get_zoom(), 1.0f);
    EXPECT_EQ(view->get_pan(), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(box("shininess_input")->value(), 0.35);
}

TEST_F(app_gl_test, recent_files_keep_the_last_eight_and_open_again) {
    std::vector<QString> paths;
    for (int i = 0; i < 9; ++i) {
        paths.push_back(write_file(QString("m%1.pdb").arg(i), atom_line(1, " C  ", 'A', 0, 0, 0)));
        ASSERT_TRUE(window->open_file(paths.back()));
    }
    ASSERT_TRUE(window->open_file(paths[3]));  // again: to the front, not twice
    QStringList expected;
    for (int i : {3, 8, 7, 6, 5, 4, 2, 1}) expected << QFileInfo(paths[static_cast<std::size_t>(i)]).absoluteFilePath();
    EXPECT_EQ(window->recent_files(), expected);

    auto* menu = window->findChild<QMenu*>("menuRecent");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isEnabled());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items[0]->text(), "&1 m3.pdb");
    EXPECT_EQ(items[1]->text(), "&2 m8.pdb");
    items[6]->trigger();  // m2.pdb
    EXPECT_EQ(window->windowTitle(), "m2.pdb - Kesp");
    EXPECT_EQ(window->recent_files().front(), expected[6]);

    // Kept across windows, as across runs.
    main_window other(QStringList{"kesp"});
    EXPECT_EQ(other.recent_files().size(), 8);
}

TEST_F(app_gl_test, a_dropped_file_opens) {
    const QString path = write_file("dropped.pdb", small_molecule());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(window->windowTitle(), "dropped.pdb - Kesp");
    EXPECT_EQ(view->get_renderer()->get_molecule().atoms.size(), 3u);

    // Something that is no local file is not taken.
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/remote.pdb")});
    QDragEnterEvent refused(at, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(app_gl_test, about_names_the_version_and_the_renderer) {
    window->findChild<QAction*>("action_about")->trigger();
    QMessageBox* about = nullptr;
    for (auto* box : window->findChildren<QMessageBox*>("about_box"))
        if (box->isVisible()) about = box;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "Kesp " KESP_VERSION);
    EXPECT_FALSE(view->get_gl_renderer().isEmpty());
    EXPECT_TRUE(about->informativeText().contains("OpenGL renderer: " + view->get_gl_renderer()));
    about->close();
}

TEST_F(app_gl_test, file_open_asks_for_a_file_and_loads_it) {
    const QString path = write_file("three.pdb", small_molecule());
    const auto check_dialog = [](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Open molecule data");
        const QStringList filters = dialog.nameFilters();
        ASSERT_EQ(filters.size(), 4);
        EXPECT_TRUE(filters[0].contains("*.pdb") && filters[0].contains("*.cif") && filters[0].contains("*.cif.gz"));
        EXPECT_EQ(filters.back(), "All files (*)");
    };
    QAction* open = window->findChild<QAction*>("action_open");
    const molecule_renderer* before = view->get_renderer();
    EXPECT_TRUE(with_file_dialog(open, [&](QFileDialog& dialog) {
        check_dialog(dialog);
        dialog.reject();
    }));
    EXPECT_EQ(view->get_renderer(), before);

    EXPECT_TRUE(with_file_dialog(open, [&](QFileDialog& dialog) {
        check_dialog(dialog);
        type_and_accept(dialog, path);
    }));
    ASSERT_NE(view->get_renderer(), nullptr);
    EXPECT_EQ(view->get_renderer()->get_molecule().atoms.size(), 3u);

    // The next time the dialog starts in that folder.
    QString shown_folder;
    EXPECT_TRUE(with_file_dialog(open, [&](QFileDialog& dialog) {
        shown_folder = dialog.directory().absolutePath();
        dialog.reject();
    }));
    EXPECT_EQ(shown_folder, QDir(folder.path()).absolutePath());
}

TEST_F(app_gl_test, ctrl_q_closes_the_window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
}

// ---- the trackball ----

TEST_F(app_gl_test, a_drag_follows_the_cursor) {
    // The front of the molecule (towards -z in eye space) moves the way the
    // cursor does: right for a drag to the right, up for a drag upwards.
    const auto front_after = [&](QPointF offset) {
        const quaternion start = view->get_rotation();
        press(centre());
        move(centre() + offset);
        release(centre() + offset);
        quaternion start_inverse{start.w, -start.x, -start.y, -start.z};
        quaternion turn = view->get_rotation() * start_inverse;
        const vec4 f = transform(rotation_matrix(turn), {0, 0, -1, 0});
        return f;
    };
    const vec4 right = front_after({40, 0});
    EXPECT_GT(right.x, 0.05f);
    EXPECT_NEAR(right.y, 0.0f, 1e-4);
    const vec4 up = front_after({0, -40});
    EXPECT_GT(up.y, 0.05f);
    EXPECT_NEAR(up.x, 0.0f, 1e-4);
}

// The window system hands input to the view's native window; the view
// takes it as its own.
TEST_F(app_gl_test, input_to_the_native_window_reaches_the_view) {
    QWindow* native = view->surface_window();
    ASSERT_NE(native, nullptr);
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, native->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(native, &event);
    };
    const quaternion start = view->get_rotation();
    const QPointF to = centre() + QPointF(30, 10);
    send(QEvent::MouseButtonPress, centre(), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    expect_same(view->get_rotation(), expected_after_drag(start, centre(), to));
    EXPECT_TRUE(view->hasFocus() || !view->isActiveWindow());  // a click gives the view the keys

    QWheelEvent wheel(centre(), native->mapToGlobal(centre()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(native, &wheel);
    EXPECT_FLOAT_EQ(view->get_zoom(), zoom_per_notch);

    // A file dropped on the view opens, as one dropped anywhere on the window.
    const QString path = write_file("dropped.pdb", small_molecule());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(centre().toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(native, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(centre(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(native, &drop);
    EXPECT_EQ(window->windowTitle(), "dropped.pdb - Kesp");

    // A repaint asked of the widget draws a frame in the native window.
    settle();
    const unsigned frames = view->get_frames_drawn();
    view->update();
    EXPECT_TRUE(repainted_since(frames));
}

TEST_F(app_gl_test, a_drag_depends_only_on_the_press_and_current_points) {
    const quaternion start = view->get_rotation();
    const QPointF from = centre() + QPointF(-15, 10), to = centre() + QPointF(50, -35);
    settle();
    const unsigned frames = view->get_frames_drawn();
    press(from);
    move(from + QPointF(80, 80));
    move(to);
    expect_same(view->get_rotation(), expected_after_drag(start, from, to));
    EXPECT_TRUE(repainted_since(frames));

    // Back at the press pixel: the start rotation again, normalised.
    move(from);
    quaternion normalised = start;
    normalize(normalised);
    expect_same(view->get_rotation(), normalised, 0);
    release(from);
    EXPECT_FALSE(view->is_dragging());
}

TEST_F(app_gl_test, a_quarter_turn_drag_turns_by_ninety_degrees) {
    // Eye x = +-0.5 on the centre line: the two directions from the
    // trackball centre are at right angles, and so is the turn.
    const double h = view->height(), w = view->width();
    const double offset = 0.5 * std::min(w, h) / 2;  // 0.5 eye units in pixels (the shorter side spans 2)
    const QPointF from(w / 2 + offset, h / 2), to(w / 2 - offset, h / 2);
    const quaternion start = view->get_rotation();
    press(from);
    move(to);
    release(to);
    quaternion start_inverse{start.w, -start.x, -start.y, -start.z};
    const quaternion turn = view->get_rotation() * start_inverse;
    const double degrees = 2 * std::atan2(std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z),
                                          std::abs(turn.w)) * 180 / 3.141592653589793;
    EXPECT_NEAR(degrees, 90.0, 0.05);
}

TEST_F(app_gl_test, clicks_and_extra_buttons_do_not_turn) {
    const quaternion start = view->get_rotation();
    settle();
    const unsigned frames = view->get_frames_drawn();
    // On the background with nothing selected: nothing to let go of either.
    press(QPointF(2, 2));
    release(QPointF(2, 2));
    QTest::qWait(150);
    expect_same(view->get_rotation(), start, 0);
    EXPECT_EQ(view->get_frames_drawn(), frames);
    // On an atom: it is selected, and only that repaints.
    press(centre());
    release(centre());
    expect_same(view->get_rotation(), start, 0);
    EXPECT_EQ(view->get_selection().serials().size(), 1u);

    // A second button during a drag starts nothing new; any release ends it.
    const QPointF a = centre() + QPointF(-20, 0), b = centre() + QPointF(25, 15), c = centre() + QPointF(5, -30);
    press(a);
    press(b, Qt::RightButton);
    move(c, Qt::LeftButton | Qt::RightButton);
    expect_same(view->get_rotation(), expected_after_drag(start, a, c));
    const quaternion dragged = view->get_rotation();
    release(c, Qt::RightButton);
    EXPECT_FALSE(view->is_dragging());
    move(centre(), Qt::LeftButton);
    expect_same(view->get_rotation(), dragged, 0);
}

TEST_F(app_gl_test, an_empty_view_keeps_its_projection_and_ignores_the_mouse) {
    const mat4 before = view->get_renderer()->get_projection();
    const quaternion rotation = view->get_rotation();
    view->setMaximumHeight(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() == 0; }, 3000));
    settle();
    const mat4& after = view->get_renderer()->get_projection();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], before[i]) << "element " << i;
    press({0, 0});
    move({5, 0});
    release({5, 0});
    expect_same(view->get_rotation(), rotation, 0);
    EXPECT_FALSE(view->is_dragging());
}

// ---- zoom, pan and the start view ----

TEST_F(app_gl_test, the_wheel_zooms_about_the_cursor_within_limits) {
    const QPointF at = centre() + QPointF(-70, 40);
    const auto under_cursor = [&] {
        return *cursor_to_eye(at.x(), at.y(), view->width(), view->height(), view->get_renderer()->get_projection());
    };
    const vec3 before = under_cursor();
    settle();
    const unsigned frames = view->get_frames_drawn();
    wheel(at, 120);
    EXPECT_FLOAT_EQ(view->get_zoom(), zoom_per_notch);
    EXPECT_TRUE(repainted_since(frames));
    // The point under the cursor stays put (to float rounding of eye units).
    const vec3 after = under_cursor();
    EXPECT_NEAR(after.x, before.x, 1e-5);
    EXPECT_NEAR(after.y, before.y, 1e-5);

    wheel(at, -120);
    EXPECT_NEAR(view->get_zoom(), 1.0f, 1e-6);
    for (int i = 0; i < 60; ++i) wheel(at, 120);
    EXPECT_EQ(view->get_zoom(), maximum_zoom);
    for (int i = 0; i < 90; ++i) wheel(at, -120);
    EXPECT_EQ(view->get_zoom(), minimum_zoom);
}

TEST_F(app_gl_test, a_crowded_view_in_two_passes_survives_resizes_and_leaves_the_usual_frame_alike) {
    settle();
    const QImage usual = view->grabFramebuffer();
    ASSERT_FALSE(view->get_renderer()->prefers_per_pixel());

    // Zoomed in, the built-in molecule's quads cover the canvas many times
    // over: the frame goes straight to the window in two passes.
    int notches = 0;
    while (!view->get_renderer()->prefers_per_pixel() && notches < 40) {
        wheel(centre(), 120);
        ++notches;
    }
    ASSERT_TRUE(view->get_renderer()->prefers_per_pixel());
    settle();
    const QImage crowded = view->grabFramebuffer();
    EXPECT_FALSE(is_background(crowded.pixelColor(crowded.width() / 2, crowded.height() / 2)));

    // Another size and back: the pass's own target follows the canvas.
    window->resize(820, 560);
    settle();
    const QImage wider = view->grabFramebuffer();
    EXPECT_GT(wider.width(), crowded.width());
    EXPECT_FALSE(is_background(wider.pixelColor(wider.width() - 2, wider.height() / 2)));
    window->resize(760, 520);
    settle();
    EXPECT_TRUE(view->grabFramebuffer() == crowded) << "the same view drew otherwise after a resize";

    // Zoomed out again, the multisampled frame is what it was.
    for (int i = 0; i < notches; ++i) wheel(centre(), -120);
    ASSERT_NEAR(view->get_zoom(), 1.0f, 1e-5);
    settle();
    ASSERT_FALSE(view->get_renderer()->prefers_per_pixel());
    EXPECT_TRUE(view->grabFramebuffer() == usual) << "the usual frame changed after frames in two passes";
}

TEST_F(app_gl_test, middle_or_shift_drags_pan_with_the_cursor_and_do_not_turn) {
    const quaternion rotation = view->get_rotation();
    wheel(centre(), 360);  // zoomed in, so the pan is within its limits
    const float zoom = view->get_zoom();
    struct row {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
    };
    for (const row r : {row{Qt::MiddleButton, Qt::NoModifier}, row{Qt::LeftButton, Qt::ShiftModifier}}) {
        SCOPED_TRACE(static_cast<int>(r.button));
        const QPointF origin_before = on_canvas(0, 0);
        const QPointF from = centre(), to = centre() + QPointF(35, -25);
        mouse_with(QEvent::MouseButtonPress, from, r.button, r.button, r.modifiers);
        EXPECT_TRUE(view->is_panning());
        EXPECT_FALSE(view->is_dragging());
        mouse_with(QEvent::MouseMove, to, Qt::NoButton, r.button, r.modifiers);
        mouse_with(QEvent::MouseButtonRelease, to, r.button, Qt::NoButton, r.modifiers);
        EXPECT_FALSE(view->is_panning());
        // The molecule's centre moved with the cursor.
        const QPointF moved = on_canvas(0, 0) - origin_before;
        EXPECT_NEAR(moved.x(), 35, 0.01);
        EXPECT_NEAR(moved.y(), -25, 0.01);
        expect_same(view->get_rotation(), rotation, 0);
        EXPECT_EQ(view->get_zoom(), zoom);
    }

    // However far the drag, the molecule stays on the canvas.
    mouse_with(QEvent::MouseButtonPress, centre(), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseMove, centre() + QPointF(100000, 100000), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseButtonRelease, centre(), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    const QPointF origin = on_canvas(0, 0);
    const double one_eye_unit = on_canvas(1, 0).x() - origin.x();
    EXPECT_LT(origin.x() - one_eye_unit, view->width() + 0.01);
    EXPECT_LT(origin.y() - one_eye_unit, view->height() + 0.01);
}

TEST_F(app_gl_test, the_trackball_turns_alike_at_any_zoom_and_pan) {
    const quaternion start = view->get_rotation();
    const QPointF from = centre() + QPointF(-15, 10), to = centre() + QPointF(50, -35);
    const quaternion unzoomed = expected_after_drag(start, from, to);

    wheel(centre() + QPointF(30, 30), 480);
    mouse_with(QEvent::MouseButtonPress, centre(), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseMove, centre() + QPointF(20, 15), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseButtonRelease, centre(), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    ASSERT_GT(view->get_zoom(), 1.5f);
    press(from);
    move(to);
    release(to);
    expect_same(view->get_rotation(), unzoomed, 1e-5f);
}

TEST_F(app_gl_test, reset_view_returns_to_the_start_view_and_zoom_survives_parameters) {
    const mat4 start_projection = view->get_renderer()->get_projection();
    press(centre());
    move(centre() + QPointF(40, 25));
    release(centre() + QPointF(40, 25));
    wheel(centre() + QPointF(-50, 20), 360);
    mouse_with(QEvent::MouseButtonPress, centre(), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseMove, centre() + QPointF(-30, 12), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseButtonRelease, centre(), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    const float zoom = view->get_zoom();
    const std::array<float, 2> pan = view->get_pan();
    const mat4 zoomed = view->get_renderer()->get_projection();

    // Parameters, even one that rebuilds the molecule, keep the view.
    box("border_width_input")->setValue(2);
    box("radius_scale_input")->setValue(1.2);
    color_mode()->setFocus();
    QTest::keyClick(color_mode(), Qt::Key_Down);
    EXPECT_EQ(view->get_zoom(), zoom);
    EXPECT_EQ(view->get_pan(), pan);
    for (int i : {0, 5, 12, 13}) EXPECT_EQ(view->get_renderer()->get_projection()[i], zoomed[i]) << i;

    // Home, where the view has the keys.
    view->setFocus();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(view, Qt::Key_Home);
    expect_same(view->get_rotation(), initial_rotation(), 0);
    EXPECT_EQ(view->get_zoom(), 1.0f);
    EXPECT_EQ(view->get_pan(), (std::array<float, 2>{0, 0}));
    // The start projection bit for bit (its depth range follows the radius).
    for (int i : {0, 5, 12, 13}) EXPECT_EQ(view->get_renderer()->get_projection()[i], start_projection[i]) << i;
}

// ---- models ----

TEST_F(app_gl_test, models_step_by_page_keys_and_the_model_box_keeping_the_view) {
    const QString path = QString(KESP_MOLECULE_TEST_DATA) + "/three_models.pdb";
    ASSERT_TRUE(window->open_file(path));
    settle();
    auto* model_box = window->findChild<QSpinBox*>("model_input");
    ASSERT_NE(model_box, nullptr);
    EXPECT_TRUE(model_box->isEnabled());
    EXPECT_EQ(model_box->minimum(), 1);
    EXPECT_EQ(model_box->maximum(), 3);
    EXPECT_EQ(model_box->value(), 1);
    EXPECT_EQ(window->status(), "three_models.pdb: model 1 of 3, 10 atoms, 2 chains, 8 bonds");
    const structure file = read_pdb_models(std::string_view(read_text(path)));
    const auto first_x = [&] { return view->get_renderer()->get_molecule().atoms.at(1).x; };
    EXPECT_EQ(first_x(), file.models[0].atoms.at(1).x);

    // Turned, zoomed and panned; a model switch keeps all three.
    press(centre());
    move(centre() + QPointF(35, -20));
    release(centre() + QPointF(35, -20));
    wheel(centre() + QPointF(15, 10), 120);
    mouse_with(QEvent::MouseButtonPress, centre(), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseMove, centre() + QPointF(-10, 6), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    mouse_with(QEvent::MouseButtonRelease, centre(), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    const quaternion rotation = view->get_rotation();
    const float zoom = view->get_zoom();
    const std::array<float, 2> pan = view->get_pan();
    settle();
    const QImage model_1 = view->grabFramebuffer();

    view->setFocus();
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(view->get_shown_model(), 1u);
    EXPECT_EQ(first_x(), file.models[1].atoms.at(1).x);
    EXPECT_TRUE(view->is_baking());  // its own geometry and bake
    EXPECT_EQ(view->get_kept_models(), 1u);  // model 1, whose bake had ended
    EXPECT_EQ(window->status(), "three_models.pdb: model 2 of 3, 10 atoms, 2 chains, 8 bonds");
    EXPECT_EQ(model_box->value(), 2);
    expect_same(view->get_rotation(), rotation, 0);
    EXPECT_EQ(view->get_zoom(), zoom);
    EXPECT_EQ(view->get_pan(), pan);
    settle();
    EXPECT_NE(view->grabFramebuffer(), model_1);

    // The box steps too; at the last model Page Down does nothing.
    model_box->setValue(3);
    EXPECT_EQ(view->get_shown_model(), 2u);
    EXPECT_EQ(first_x(), file.models[2].atoms.at(1).x);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(view->get_shown_model(), 2u);
    settle();

    // Back to model 1: its finished atlas was kept, so it shows at once, the
    // same picture as before.
    QTest::keyClick(view, Qt::Key_PageUp);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(view->get_shown_model(), 0u);
    EXPECT_FALSE(view->is_baking());
    EXPECT_EQ(model_box->value(), 1);
    ASSERT_TRUE(repainted_since(view->get_frames_drawn()));
    EXPECT_EQ(view->grabFramebuffer(), model_1);

    // Model 2 as the viewer saves it in the start view is what kesp-render
    // draws of model 2, from the PDB file and from its mmCIF twin.
    QTest::keyClick(view, Qt::Key_PageDown);
    window->findChild<QAction*>("action_reset_view")->trigger();
    settle();
    const QString saved = folder.filePath("model_2.png");
    ASSERT_TRUE(window->save_image(saved));
    const rgb_image picture = read_png(saved.toStdString());
    for (const char* input : {"three_models.pdb", "three_models.cif"}) {
        SCOPED_TRACE(input);
        const QString reference = folder.filePath("reference.png");
        QProcess render;
        render.start(KESP_RENDER, {QString(KESP_MOLECULE_TEST_DATA) + "/" + input, "-o", reference, "--model", "2",
                                   "--size", QString("%1x%2").arg(picture.width).arg(picture.height),
                                   "--atlas-size", QString::number(test_atlas_size)});
        ASSERT_TRUE(render.waitForFinished(120000));
        ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        EXPECT_TRUE(read_png(reference.toStdString()).pixels == picture.pixels);
    }

    // A radius change would bake the kept atlases again: they go.
    box("radius_scale_input")->setValue(1.2);
    EXPECT_EQ(view->get_kept_models(), 0u);

    // A file of one model: the box rests, the status as ever.
    open_text(small_molecule());
    EXPECT_FALSE(model_box->isEnabled());
    EXPECT_EQ(view->get_kept_models(), 0u);
    EXPECT_EQ(window->status(), "3 atoms, 2 chains, 2 bonds");
}

// ---- pictures ----

TEST_F(app_gl_test, save_image_writes_what_kesp_render_draws_at_the_same_size) {
    const QString input = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(input));
    settle();
    const QString saved = folder.filePath("view.png");
    ASSERT_TRUE(window->save_image(saved));
    const rgb_image picture = read_png(saved.toStdString());
    const std::uint32_t width = static_cast<std::uint32_t>(std::lround(view->width() * view->devicePixelRatioF()));
    const std::uint32_t height = static_cast<std::uint32_t>(std::lround(view->height() * view->devicePixelRatioF()));
    ASSERT_EQ(picture.width, width * main_window::image_scale);
    ASSERT_EQ(picture.height, height * main_window::image_scale);
    EXPECT_EQ(window->status(), QString("Saved view.png (%1 x %2 pixels)").arg(picture.width).arg(picture.height));

    const QString reference = folder.filePath("reference.png");
    QProcess render;
    render.start(KESP_RENDER, {input, "-o", reference, "--size", QString("%1x%2").arg(picture.width).arg(picture.height),
                               "--atlas-size", QString::number(test_atlas_size)});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const rgb_image expected = read_png(reference.toStdString());
    EXPECT_TRUE(picture.pixels == expected.pixels) << "the saved picture differs from kesp-render's";

    // The canvas goes on as before.
    const QImage canvas = view->grabFramebuffer();
    EXPECT_FALSE(is_background(canvas.pixelColor(canvas.width() / 2, canvas.height() / 2)));

    // Through the dialog: a name typed without an ending gets ".png".
    QAction* save = window->findChild<QAction*>("action_save_image");
    EXPECT_TRUE(with_file_dialog(save, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Save Image");
        EXPECT_EQ(dialog.nameFilters(), QStringList{"PNG image (*.png)"});
        type_and_accept(dialog, folder.filePath("typed"));
    }));
    EXPECT_TRUE(read_png(folder.filePath("typed.png").toStdString()).pixels == expected.pixels);
}

// Tiles no finer than the canvas shows, finer once the user zooms in (the
// renderer shown stays till the new one has the view's texels), Save Image
// with tiles for its own size, and atlases kept between sessions: a file
// opened again in a new window shows its finished atlas at once.
TEST_F(app_gl_test, tiles_follow_the_canvas_and_the_zoom_and_atlases_are_kept_between_sessions) {
    QTemporaryDir cache_home;
    ASSERT_TRUE(cache_home.isValid());
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    struct restore_env {
        QByteArray value;
        ~restore_env() { qputenv("XDG_CACHE_HOME", value); }
    } restore{previous};
    qputenv("XDG_CACHE_HOME", cache_home.path().toLocal8Bit());
    const auto reopen = [&] {
        window.reset();
        window = std::make_unique<main_window>(QStringList{"kesp"});
        view = window->findChild<gl_widget*>();
        view->set_atlas_size(test_atlas_size, false);
        view->set_keep_atlases(true);
        window->resize(760, 520);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_frames_drawn() > 0; }, 10000));
        settle();
    };
    reopen();
    // Two atoms far apart: each is small on the canvas, so its tile is cut.
    const QString input =
        write_file("apart.pdb", atom_line(1, " C  ", 'A', 0, 0, 0) + atom_line(2, " C  ", 'A', 40, 0, 0));
    ASSERT_TRUE(window->open_file(input));
    settle();
    const molecule_renderer* coarse = view->get_renderer();
    const std::uint32_t coarse_tile = coarse->get_tile_size();
    EXPECT_LT(coarse->get_atlas_size(), test_atlas_size);
    EXPECT_GT(coarse->get_atlas_view().pixels, 0.0f);
    const fs::path kept_folder = fs::path(cache_home.path().toStdString()) / "kesp" / "ao";
    const auto kept_files = [&] {
        std::size_t n = 0;
        if (fs::exists(kept_folder))
            for (const auto& entry : fs::directory_iterator(kept_folder)) n += entry.path().filename().string()[0] != '.';
        return n;
    };
    // The built-in molecule's atlas and this one's, written meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept_files() >= 2; }, 10000));

    // Zoomed in on the first atom, finer tiles take over once baked.
    const QPointF near_atom = centre() + QPointF(-view->width() / 4.0, 0);
    for (int i = 0; i < 12; ++i) wheel(near_atom, 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_renderer() != coarse; }, 60000));
    settle();
    EXPECT_GT(view->get_renderer()->get_tile_size(), coarse_tile);
    EXPECT_TRUE(view->get_renderer()->atlas_complete());

    // Save Image draws with tiles for its size, the texels it samples baked.
    const QString saved = folder.filePath("zoomed.png");
    ASSERT_TRUE(window->save_image(saved));
    const rgb_image picture = read_png(saved.toStdString());
    EXPECT_GT(picture.width, 0u);

    // A new session takes the file's atlas before its first frame.
    reopen();
    ASSERT_TRUE(window->open_file(input));
    EXPECT_FALSE(view->is_baking());
    EXPECT_TRUE(view->get_renderer()->atlas_complete());
    EXPECT_EQ(view->get_renderer()->get_tile_size(), coarse_tile);
    settle();
}

TEST_F(app_gl_test, save_image_while_the_bake_runs_waits_for_it_and_saves_the_finished_picture) {
    const QString input = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(input));
    settle();
    const QString finished = folder.filePath("finished.png");
    ASSERT_TRUE(window->save_image(finished));

    // The same molecule again, saved while its bake is under way with steps
    // on their way: the save is taken, and the window goes on until the
    // bake has ended.
    cerr_capture cerr;
    ASSERT_TRUE(window->open_file(input));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_renderer()->bake_progress() > 0.1; }, 20000));
    ASSERT_TRUE(view->is_baking());
    const QString during = folder.filePath("during.png");
    ASSERT_TRUE(window->save_image(during));
    EXPECT_TRUE(window->is_saving());
    EXPECT_EQ(window->status(), "Saving during.png once the ambient occlusion is complete");
    EXPECT_FALSE(QFileInfo::exists(during));
    EXPECT_FALSE(bake_display_text(*window).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->is_saving(); }, 60000));
    EXPECT_FALSE(view->is_baking());
    EXPECT_TRUE(window->status().startsWith("Saved during.png")) << window->status().toStdString();
    EXPECT_EQ(cerr.str(), "");
    EXPECT_TRUE(read_png(during.toStdString()).pixels == read_png(finished.toStdString()).pixels);

    // Another molecule before the bake ends: the name was chosen for the
    // picture that was on screen, so nothing is written.
    box("radius_scale_input")->setValue(1.2);
    ASSERT_TRUE(view->is_baking());
    const QString dropped = folder.filePath("dropped.png");
    ASSERT_TRUE(window->save_image(dropped));
    open_text(small_molecule());
    EXPECT_FALSE(window->is_saving());
    EXPECT_EQ(window->status(), "Did not save dropped.png: another molecule was opened");
    settle();
    EXPECT_FALSE(QFileInfo::exists(dropped));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"during.png", "finished.png", "three.pdb"}));
}

// Whatever receives the view's signals may make another context current (the
// status bar's progress did): the view's GL work must not land there.
TEST_F(app_gl_test, gl_work_stays_in_the_view_whatever_its_signals_make_current) {
    QOffscreenSurface surface;
    surface.setFormat(window_format());
    surface.create();
    QOpenGLContext other;
    other.setFormat(window_format());
    ASSERT_TRUE(other.create());
    const auto steal = [&] { other.makeCurrent(&surface); };
    QObject::connect(view, &gl_widget::bake_progress, &other, steal);
    QObject::connect(view, &gl_widget::molecule_loaded, &other, steal);

    cerr_capture cerr;
    open_text(small_molecule());
    box("radius_scale_input")->setValue(1.2);
    ASSERT_TRUE(view->is_baking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_renderer()->bake_progress() > 0.1; }, 20000));
    rgb_image during;
    ASSERT_NO_THROW(during = view->picture(view->canvas_size()[0], view->canvas_size()[1]));
    EXPECT_FALSE(view->is_baking());
    settle();
    rgb_image after;
    ASSERT_NO_THROW(after = view->picture(view->canvas_size()[0], view->canvas_size()[1]));
    EXPECT_TRUE(during.pixels == after.pixels);
    EXPECT_EQ(cerr.str(), "");
    other.doneCurrent();
}

TEST_F(app_gl_test, save_image_draws_the_sticks_as_kesp_render_does) {
    const QString input = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(input));
    QComboBox* combo = window->findChild<QComboBox*>("style_input");
    combo->setCurrentIndex(2);
    emit combo->activated(2);  // "sticks", as the user picks it
    // Saved while the bake runs: the picture waits for its end.
    ASSERT_TRUE(view->is_baking());
    const QString saved = folder.filePath("sticks.png");
    ASSERT_TRUE(window->save_image(saved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->is_saving(); }, 60000));
    const rgb_image picture = read_png(saved.toStdString());

    const QString reference = folder.filePath("reference.png");
    QProcess render;
    render.start(KESP_RENDER, {input, "-o", reference, "--size", QString("%1x%2").arg(picture.width).arg(picture.height),
                               "--atlas-size", QString::number(test_atlas_size), "--style", "sticks"});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_TRUE(picture.pixels == read_png(reference.toStdString()).pixels)
        << "the saved picture differs from kesp-render's";
}

TEST_F(app_gl_test, a_scripted_figure_is_the_save_image_of_the_same_state) {
    // Protein as spheres coloured by chain, the ligand as sticks, waters
    // hidden, turned: typed in the viewer, then as kesp-render's script
    // with the view copied from the viewer. Byte for byte the same.
    const QString input = QString(KESP_QUERY_TEST_DATA) + "/selection.pdb";
    ASSERT_TRUE(window->open_file(input));
    const QStringList commands{"color by_chain, polymer", "as sticks, organic", "color orange, organic",
                               "hide everything, solvent"};
    for (const QString& c : commands) {
        const command_result out = view->run_command(c.toStdString());
        ASSERT_FALSE(out.failed) << c.toStdString() << ": " << out.text;
    }
    ASSERT_FALSE(view->run_command("turn y, 40").failed);
    ASSERT_FALSE(view->run_command("turn x, -25").failed);
    const std::string line = view->view_line();
    ASSERT_FALSE(line.empty());
    const QString saved = folder.filePath("scripted.png");
    ASSERT_TRUE(window->save_image(saved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->is_saving(); }, 60000));
    const rgb_image picture = read_png(saved.toStdString());

    const QString script = write_file("figure.kesp", "# the viewer's state\n" + commands.join("\n").toStdString() + "\n");
    const QString reference = folder.filePath("reference.png");
    QProcess render;
    render.start(KESP_RENDER, {input, "-o", reference, "--size", QString("%1x%2").arg(picture.width).arg(picture.height),
                               "--atlas-size", QString::number(test_atlas_size), "--script", script, "--view",
                               QString::fromStdString(line)});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_TRUE(picture.pixels == read_png(reference.toStdString()).pixels)
        << "the saved picture differs from kesp-render's";
}

TEST_F(app_gl_test, the_cartoon_comes_at_once_and_the_surface_from_its_thread) {
    const QString input = QString(KESP_QUERY_TEST_DATA) + "/selection.pdb";
    ASSERT_TRUE(window->open_file(input));
    EXPECT_TRUE(view->get_renderer()->get_meshes().empty());
    ASSERT_FALSE(view->run_command("set style, cartoon-and-ligands").failed);
    EXPECT_EQ(view->get_renderer()->get_meshes().size(), 1u);  // the cartoon, built at once

    settle();
    // Pictures at another size are drawn by a renderer of their own: it
    // draws the meshes too.
    const rgb_image cartoon_only = view->picture(200, 150);

    // The surface comes from its own thread: the picture waits for nothing.
    QSignalSpy done(view, &gl_widget::surface_done);
    // Meanwhile the atoms that show nothing else stand in as spheres.
    const auto spheres_shown = [&] {
        std::size_t n = 0;
        for (const auto& entry : view->get_renderer()->get_molecule().atoms)
            n += (shown_representations(entry.second, style::cartoon_and_ligands) & atom_look::spheres) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(spheres_shown(), 0u);
    ASSERT_FALSE(view->run_command("show surface, chain A").failed);
    EXPECT_EQ(view->get_renderer()->get_meshes().size(), 1u);
    EXPECT_GT(spheres_shown(), 0u);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.at(0).at(0).toString(), "");
    EXPECT_EQ(view->get_renderer()->get_meshes().size(), 2u);
    EXPECT_EQ(spheres_shown(), 0u);
    settle();
    const rgb_image with_surface = view->picture(200, 150);
    EXPECT_FALSE(with_surface.pixels == cartoon_only.pixels);

    // Asked again before it is built, only the last surface arrives; hiding
    // it drops it, and a colour change keeps the meshes.
    ASSERT_FALSE(view->run_command("set probe_radius, 2").failed);
    ASSERT_FALSE(view->run_command("set probe_radius, 1.4").failed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 2; }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(done.size(), 2);
    settle();
    EXPECT_TRUE(view->picture(200, 150).pixels == with_surface.pixels);
    const unsigned sets = view->get_renderer()->get_mesh_sets();
    ASSERT_FALSE(view->run_command("color red, chain A").failed);
    EXPECT_EQ(view->get_renderer()->get_mesh_sets(), sets);
    ASSERT_FALSE(view->run_command("hide surface").failed);
    EXPECT_EQ(view->get_renderer()->get_meshes().size(), 1u);

}

TEST_F(app_gl_test, assigning_secondary_structure_redraws_the_cartoon_from_the_backbone) {
    // Ubiquitin's backbone, stated (wrongly) to be one helix throughout.
    QFile backbone(QString(KESP_MOLECULE_TEST_DATA) + "/ubiquitin_backbone.pdb");
    ASSERT_TRUE(backbone.open(QIODevice::ReadOnly));
    const QString input = write_file("stated.pdb", "HELIX    1   1 MET A    1  GLY A   76  1\n" +
                                                       backbone.readAll().toStdString());
    ASSERT_TRUE(window->open_file(input));
    ASSERT_FALSE(view->run_command("set style, cartoon-and-ligands").failed);
    ASSERT_EQ(view->get_renderer()->get_meshes().size(), 1u);
    const std::vector<vec3> stated = view->get_renderer()->get_meshes().at(0).positions;
    window->findChild<QAction*>("action_assign_secondary_structure")->trigger();
    ASSERT_EQ(view->get_renderer()->get_meshes().size(), 1u);
    // Strands and loops now: another mesh.
    EXPECT_NE(view->get_renderer()->get_meshes().at(0).positions.size(), stated.size());
    // Another file is read as it states.
    ASSERT_TRUE(window->open_file(input));
    ASSERT_FALSE(view->run_command("set style, cartoon-and-ligands").failed);
    EXPECT_EQ(view->get_renderer()->get_meshes().at(0).positions.size(), stated.size());
}

TEST_F(app_gl_test, a_picture_that_cannot_be_saved_is_told_and_nothing_is_replaced) {
    const QString existing = write_file("keep.jpg", "not a picture");
    EXPECT_FALSE(window->save_image(existing));
    ASSERT_NE(warning(), nullptr);
    EXPECT_EQ(warning()->text(), "Could not save the picture");
    EXPECT_TRUE(warning()->informativeText().contains("does not end in .png"));
    close_warning();
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not a picture");

    EXPECT_FALSE(window->save_image(folder.filePath("missing/view.png")));
    EXPECT_TRUE(window->status().startsWith("Could not save the picture: cannot write"));
    close_warning();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"keep.jpg"});
}

// ---- movies ----

// The files of the test's folder, hidden ones too: a movie's temporaries.
QStringList folder_entries(const QTemporaryDir& folder) {
    return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The movie's progress dialog on screen; a closed one goes a moment later.
QProgressDialog* movie_progress(main_window& window) {
    for (auto* dialog : window.findChildren<QProgressDialog*>("movie_progress"))
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

// What a click on the progress dialog's Cancel button does.
void click_cancel(QProgressDialog* progress) {
    auto* button = progress->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
}

TEST_F(app_gl_test, export_movie_asks_and_writes_frames_as_save_image_draws_them) {
    const QString input = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(input));
    settle();
    const QString saved = folder.filePath("view.png");
    ASSERT_TRUE(window->save_image(saved));
    const rgb_image picture = read_png(saved.toStdString());

    // The dialog: a name after the molecule, the view's size; a name it
    // cannot take keeps it open with the reason.
    QAction* export_movie = window->findChild<QAction*>("action_export_movie");
    ASSERT_TRUE(export_movie->isEnabled());
    const QString movie = folder.filePath("turn.webp");
    bool answered = false;
    QTimer::singleShot(50, [&] {
        auto* dialog = window->findChild<QDialog*>("movie_dialog");
        ASSERT_NE(dialog, nullptr);
        answered = true;
        auto* file = dialog->findChild<QLineEdit*>("movie_file");
        EXPECT_TRUE(file->text().endsWith("/three.webp")) << file->text().toStdString();
        EXPECT_EQ(dialog->findChild<QSpinBox*>("movie_frames")->value(), 120);
        EXPECT_EQ(std::uint32_t(dialog->findChild<QSpinBox*>("movie_width")->value()), view->canvas_size()[0]);
        EXPECT_EQ(std::uint32_t(dialog->findChild<QSpinBox*>("movie_height")->value()), view->canvas_size()[1]);
        file->setText(folder.filePath("turn.gif"));
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->findChild<QLabel*>("movie_problem")->text().startsWith("Cannot tell the movie's format"));
        // The dialog grew for the reason: the wrapped hint above keeps all its lines.
        QApplication::processEvents();
        auto* hint = dialog->findChild<QLabel*>("movie_hint");
        ASSERT_NE(hint, nullptr);
        EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
        file->setText(movie);
        dialog->findChild<QSpinBox*>("movie_frames")->setValue(4);
        dialog->findChild<QSpinBox*>("movie_width")->setValue(int(picture.width));
        dialog->findChild<QSpinBox*>("movie_height")->setValue(int(picture.height));
        dialog->accept();
    });
    export_movie->trigger();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(window->is_exporting_movie());
    EXPECT_FALSE(export_movie->isEnabled()) << "one movie at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->is_exporting_movie(); }, 60000));
    EXPECT_EQ(window->status(),
              QString("Exported turn.webp (4 frames of %1 x %2 pixels)").arg(picture.width).arg(picture.height));
    EXPECT_EQ(movie_progress(*window), nullptr);
    EXPECT_TRUE(export_movie->isEnabled());

    const testing::webp_movie frames = testing::read_webp_movie(movie.toStdString());
    ASSERT_EQ(frames.frames.size(), 4u);
    EXPECT_TRUE(frames.frames[0].pixels == picture.pixels) << "the first frame is not the saved picture";
    EXPECT_FALSE(frames.frames[1].pixels == picture.pixels) << "the molecule did not turn";
    // The view's own rotation stayed.
    expect_same(view->get_rotation(), initial_rotation());
}

TEST_F(app_gl_test, a_movie_waits_for_the_bake_and_cancel_leaves_nothing) {
    // A radius change starts a bake; the movie says it waits for it.
    box("radius_scale_input")->setValue(1.3);
    ASSERT_TRUE(view->is_baking());
    ASSERT_TRUE(window->export_movie(folder.filePath("turn.mp4"), 400, 320, 240));
    QProgressDialog* progress = movie_progress(*window);
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->labelText().startsWith("Waiting for the ambient occlusion"); },
                                10000))
        << progress->labelText().toStdString();
    EXPECT_EQ(progress->value(), 0);

    // Then frames, a step at a time: the window still paints meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() >= 3; }, 120000));
    EXPECT_FALSE(view->is_baking());
    EXPECT_TRUE(progress->labelText().startsWith("Drawing frame ")) << progress->labelText().toStdString();
    const unsigned frames = view->get_frames_drawn();
    view->update();
    EXPECT_TRUE(repainted_since(frames));
    EXPECT_FALSE(folder_entries(folder).isEmpty()) << "no temporary to remove";

    click_cancel(progress);
    EXPECT_FALSE(window->is_exporting_movie());
    EXPECT_EQ(window->status(), "Cancelled the movie turn.mp4; nothing was written");
    EXPECT_EQ(folder_entries(folder), QStringList{}) << "something of the movie stayed";

    // PNG frames into a folder that exists, cancelled while still waiting.
    QDir(folder.path()).mkdir("frames");
    box("radius_scale_input")->setValue(1.0);
    ASSERT_TRUE(window->export_movie(folder.filePath("frames/"), 10, 64, 48));
    ASSERT_NE(movie_progress(*window), nullptr);
    click_cancel(movie_progress(*window));
    EXPECT_EQ(folder_entries(folder), QStringList{"frames"});
    EXPECT_EQ(QDir(folder.filePath("frames")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
    settle();
}

TEST_F(app_gl_test, a_movie_that_cannot_start_is_told_and_another_molecule_stops_one) {
    cerr_capture cerr;
    EXPECT_FALSE(window->export_movie(folder.filePath("turn.mp4"), 10, 321, 240));
    ASSERT_NE(warning(), nullptr);
    EXPECT_EQ(warning()->text(), "Could not export the movie");
    EXPECT_EQ(window->status(), "Could not export the movie: H.264 video needs an even width and height, not "
                                "321x240; try 322x240");
    EXPECT_NE(cerr.str().find("Could not export the movie: H.264"), std::string::npos);
    close_warning();
    EXPECT_FALSE(window->export_movie(folder.filePath("missing/turn.webp"), 10, 64, 48));
    EXPECT_TRUE(window->status().startsWith("Could not export the movie: cannot write")) << window->status().toStdString();
    close_warning();

    // The frames show the molecule they started with: a new one ends the movie.
    ASSERT_TRUE(window->export_movie(folder.filePath("turn.webp"), 400, 64, 48));
    open_text(small_molecule());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->is_exporting_movie() && warning() != nullptr; }, 10000));
    EXPECT_EQ(window->status(), "Could not export the movie: another molecule was opened");
    close_warning();
    EXPECT_EQ(folder_entries(folder), QStringList{});
    settle();
}

// ---- a new context ----

TEST_F(app_gl_test, a_new_context_rebuilds_the_molecule_with_the_same_parameters) {
    box("border_width_input")->setValue(6);
    box("radius_scale_input")->setValue(0.8);
    color_mode()->setFocus();
    QTest::keyClick(color_mode(), Qt::Key_Down);
    press(centre());
    move(centre() + QPointF(25, 25));
    release(centre() + QPointF(25, 25));
    const quaternion turned = view->get_rotation();
    const QPointer<QOpenGLContext> old_context = view->context();

    // Another top-level window, and the view's native window made anew
    // there: a new context.
    cerr_capture cerr;
    QWidget other;
    other.resize(400, 300);
    auto* layout = new QVBoxLayout(&other);
    view->setParent(&other);
    layout->addWidget(view);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    view->surface_window()->destroy();
    view->surface_window()->show();
    const unsigned frames = view->get_frames_drawn();
    ASSERT_TRUE(repainted_since(frames));
    settle();

    EXPECT_TRUE(old_context.isNull());  // the scenario really replaced the context
    EXPECT_NE(view->context(), nullptr);
    const molecule_renderer* r = view->get_renderer();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_molecule().atoms.size(), 7u);
    EXPECT_EQ(r->parameters().border_width, 6.0f);
    EXPECT_EQ(r->parameters().radius_scale, 0.8f);
    EXPECT_EQ(r->parameters().color_mode, color_mode::chain);
    EXPECT_EQ(r->parameters().ambient_occlusion, 1.0f);
    EXPECT_GE(r->get_atlas_bakes(), 1u);
    expect_same(view->get_rotation(), turned, 0);
    EXPECT_EQ(cerr.str(), "");

    // Drawn: something other than background in the middle of the view.
    const QImage image = view->grabFramebuffer();
    EXPECT_FALSE(is_background(image.pixelColor(image.width() / 2, image.height() / 2)));

    // Give the view back, so the window tears down as usual.
    view->setParent(window->centralWidget());
    window->centralWidget()->layout()->addWidget(view);
}

// ---- asking the picture ----

// Atoms well apart on two chains, a water and a zinc ion.
std::string asking_molecule(bool with_water = true) {
    std::string text =
        "ATOM      1  N   ALA A  41      -6.000   0.000   0.000  1.00  0.00           N\n"
        "ATOM      2  CA  ALA A  42      -1.000   0.000   1.000  1.00  0.00           C\n"
        "ATOM      3  C   ALA A  42       2.000   0.000   1.000  1.00  0.00           C\n"
        "ATOM      4  O   GLY B   7       4.000   1.000  -2.000  1.00  0.00           O\n";
    if (with_water) text += "HETATM    5  O   HOH W 101       0.000   6.000   0.000  1.00  0.00           O\n";
    text += "HETATM    6 ZN    ZN A 201       0.000  -6.000   0.000  1.00  0.00          ZN\n";
    return text;
}

class asking_test : public app_gl_test {
protected:
    // Where the atom's centre lands on the canvas, in logical pixels.
    QPointF where(std::uint32_t serial) const {
        const molecule_renderer* r = view->get_renderer();
        std::uint32_t index = 0;
        for (const auto& entry : r->get_molecule().atoms) {
            if (entry.first == serial) break;
            ++index;
        }
        const sphere& a = r->get_spheres().at(index);
        const pick_camera c = frame_camera(*r, view->get_rotation());
        const float s = c.scale_factor;
        const vec4 eye = transform(c.model_view, {a.x * s, a.y * s, a.z * s, 1});
        const vec4 ndc = transform(c.projection, {eye.x, eye.y, eye.z, 1});
        return {(ndc.x + 1) / 2 * view->width(), (1 - ndc.y) / 2 * view->height()};
    }
    void hover(QPointF at) {
        QSignalSpy named(view, &gl_widget::hover_changed);
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        named.wait(1000);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse_with(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse_with(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    void key(int k) { QTest::keyClick(view, static_cast<Qt::Key>(k)); }
    std::string hovered() const { return window->hover_status().toStdString(); }
    std::string selected() const { return window->selection_status().toStdString(); }
    std::string status() const { return window->status().toStdString(); }
};

TEST_F(asking_test, the_cartoon_names_its_residue_and_a_surface_its_nearest_atom) {
    ASSERT_TRUE(window->open_file(QString(KESP_MOLECULE_TEST_DATA) + "/ubiquitin_backbone.pdb"));
    ASSERT_FALSE(view->run_command("set style, cartoon-and-ligands").failed);
    settle();
    hover(where(157));  // the CA of ASP 21, inside its cartoon
    EXPECT_EQ(hovered(), "A ASP 21");
    QSignalSpy done(view, &gl_widget::surface_done);
    ASSERT_FALSE(view->run_command("as surface, resi 21").failed);
    ASSERT_TRUE(done.wait(30000));
    settle();
    hover(QPointF(2, 2));
    hover(where(157));
    EXPECT_TRUE(QString::fromStdString(hovered()).startsWith("A ASP 21 ")) << hovered();
}

TEST_F(asking_test, hover_names_a_click_selects_ctrl_measures_and_a_double_click_centres) {
    const QString input = write_file("asking.pdb", asking_molecule());
    ASSERT_TRUE(window->open_file(input));
    settle();

    // The resting cursor names the atom; the background clears the name.
    hover(where(2));
    EXPECT_EQ(hovered(), "A ALA 42 CA #2 (C)");
    hover(QPointF(2, 2));
    EXPECT_EQ(hovered(), "");
    EXPECT_EQ(status(), "asking.pdb: 6 atoms, 3 chains, 0 bonds");

    // A click selects, marked in the picture by a rim; Ctrl adds and measures.
    const QColor before = view->grabFramebuffer().pixelColor(where(2).toPoint());
    click(where(2));
    EXPECT_EQ(selected(), "A ALA 42 CA #2 (C)");
    settle();
    const QColor tinted = view->grabFramebuffer().pixelColor(where(2).toPoint());
    EXPECT_NE(tinted, before);
    EXPECT_GT(tinted.red(), before.red() - 5);  // a warm tint over the atom's own shading
    click(where(3), Qt::ControlModifier);
    EXPECT_EQ(selected(), "distance 3.00 \u00c5: A ALA 42 CA #2 (C) \u2013 A ALA 42 C #3 (C)");
    click(where(1), Qt::ControlModifier);
    EXPECT_TRUE(QString::fromStdString(selected()).startsWith("angle 7.1\u00b0: ")) << selected();
    click(where(4), Qt::ControlModifier);
    EXPECT_TRUE(QString::fromStdString(selected()).startsWith("dihedral ")) << selected();
    window->findChild<QAction*>("action_copy")->trigger();
    const QStringList copied = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(copied.size(), 6);  // four atoms, the dihedral and the closing line end
    EXPECT_EQ(copied[0], "A ALA 42 CA #2 (C)");
    EXPECT_EQ(copied[3], "B GLY 7 O #4 (O)");
    EXPECT_TRUE(copied[4].startsWith("dihedral "));
    // Ctrl+click on a selected atom takes it out; Esc lets go of all.
    click(where(4), Qt::ControlModifier);
    EXPECT_TRUE(QString::fromStdString(selected()).startsWith("angle "));
    view->setFocus();
    key(Qt::Key_Escape);
    EXPECT_EQ(selected(), "");
    EXPECT_FALSE(window->findChild<QAction*>("action_copy")->isEnabled());
    click(where(6));
    EXPECT_EQ(selected(), "A ZN 201 ZN #6 (Zn)");
    click(QPointF(2, 2));
    EXPECT_EQ(selected(), "");

    // A double-click moves the turning point to the atom over about 0.3 s
    // and zooms in on its residue.
    QElapsedTimer clock;
    clock.start();
    const QPointF target = where(1);
    mouse(QEvent::MouseButtonPress, target, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, target, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(view->is_focusing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->is_focusing(); }, 5000));
    EXPECT_GE(clock.elapsed(), focus_move_ms - 20);
    settle();
    EXPECT_GT(view->get_zoom(), 1.5f);
    const QPointF now = where(1);
    EXPECT_NEAR(now.x(), view->width() / 2.0, 1.0);
    EXPECT_NEAR(now.y(), view->height() / 2.0, 1.0);
    EXPECT_EQ(selected(), "A ALA 41 N #1 (N)");  // its first click selected it
    // Turning keeps that atom where it is; View > Reset View returns to the start.
    view->setFocus();
    key(Qt::Key_Right);
    key(Qt::Key_Up);
    EXPECT_NEAR(where(1).x(), view->width() / 2.0, 1.0);
    window->findChild<QAction*>("action_reset_view")->trigger();
    expect_same(view->get_rotation(), initial_rotation());
    EXPECT_EQ(view->get_zoom(), 1.0f);
    EXPECT_EQ(view->get_turning_point().x, 0.0f);
    // Where the window system tells no double-click (the view's native
    // window), a second press soon after the first, where it was, is one.
    settle();
    const QPointF other = where(4);
    for (int i = 0; i < 2; ++i) {
        mouse(QEvent::MouseButtonPress, other, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, other, Qt::LeftButton, Qt::NoButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->is_focusing(); }, 5000));
    settle();
    EXPECT_NEAR(where(4).x(), view->width() / 2.0, 1.0);
    EXPECT_NEAR(where(4).y(), view->height() / 2.0, 1.0);
}

TEST_F(asking_test, keys_turn_and_zoom_the_view_that_has_the_focus) {
    const quaternion start = view->get_rotation();
    window->findChild<QDoubleSpinBox*>("border_width_input")->setFocus();
    QTest::keyClick(window->findChild<QDoubleSpinBox*>("border_width_input"), Qt::Key_Up);
    expect_same(view->get_rotation(), start);  // the box took the key
    // The wheel over the view gives it the focus back.
    wheel(centre(), 120);
    EXPECT_EQ(window->focusWidget(), view);
    EXPECT_FLOAT_EQ(view->get_zoom(), zoom_per_notch);
    key(Qt::Key_Minus);
    EXPECT_FLOAT_EQ(view->get_zoom(), 1.0f);
    key(Qt::Key_Plus);
    EXPECT_FLOAT_EQ(view->get_zoom(), zoom_per_notch);
    key(Qt::Key_Left);
    // Five degrees about the view's vertical axis, before the rotation there was.
    quaternion expected = from_axis_angle({0, 1, 0}, 5 * 3.14159265f / 180) * start;
    normalize(expected);
    expect_same(view->get_rotation(), expected, 1e-6f);
}

TEST_F(asking_test, hidden_atoms_are_neither_drawn_nor_picked_and_the_bake_is_that_of_a_file_without_them) {
    const QString with_water = write_file("with_water.pdb", asking_molecule(true));
    const QString without = write_file("without.pdb", asking_molecule(false));
    const auto atlas_and_picture = [&] {
        const molecule_renderer* r = view->get_renderer();
        view->makeCurrent();
        const auto edge = static_cast<std::size_t>(r->get_atlas_size());
        std::vector<std::uint16_t> atlas(edge * edge);
        glBindTexture(GL_TEXTURE_2D, r->get_atlas_texture());
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, atlas.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        view->doneCurrent();
        return std::make_pair(atlas, view->picture(120, 80).pixels);
    };
    ASSERT_TRUE(window->open_file(without));
    settle();
    const auto expected = atlas_and_picture();

    ASSERT_TRUE(window->open_file(with_water));
    settle();
    // Zoomed and panned: hiding keeps the atoms that stay where they were.
    wheel(centre() + QPointF(30, 10), 240);
    const QPointF zinc = where(6);
    const QPointF water = where(5);
    click(water);
    EXPECT_EQ(selected(), "W HOH 101 O #5 (O)");
    QAction* waters = window->findChild<QAction*>("action_show_waters");
    waters->trigger();
    EXPECT_FALSE(waters->isChecked());
    settle();
    EXPECT_EQ(status(), "with_water.pdb: 5 of 6 atoms shown, 2 chains, 0 bonds");  // chain W went with its water
    EXPECT_EQ(selected(), "");  // the water went with its selection
    EXPECT_NEAR(where(6).x(), zinc.x(), 0.01);
    EXPECT_NEAR(where(6).y(), zinc.y(), 0.01);
    EXPECT_EQ(view->atom_at(water), std::nullopt);  // no pick at its old place
    // The picture of the start view and the bake: those of the file without it.
    window->findChild<QAction*>("action_reset_view")->trigger();
    const auto hidden = atlas_and_picture();
    EXPECT_TRUE(hidden.first == expected.first) << "the atlases differ";
    EXPECT_TRUE(hidden.second == expected.second) << "the pictures differ";

    // Every chain off: nothing to show, and said so.
    QMenu* chains = window->findChild<QMenu*>("menuChains");
    QList<QAction*> boxes;
    for (QAction* a : chains->actions())
        if (a->isCheckable()) boxes << a;
    ASSERT_EQ(boxes.size(), 3);
    for (QAction* chain : boxes) chain->trigger();
    EXPECT_EQ(view->get_renderer(), nullptr);
    EXPECT_EQ(status(), "with_water.pdb: nothing shown: 6 atoms hidden");
    EXPECT_FALSE(window->findChild<QAction*>("action_save_image")->isEnabled());
    EXPECT_TRUE(is_background(view->grabFramebuffer().pixelColor(zinc.toPoint())));
    boxes.at(1)->trigger();  // chain B
    settle();
    EXPECT_EQ(status(), "with_water.pdb: 1 of 6 atoms shown, 1 chain, 0 bonds");
    waters->trigger();
    // View > Chains > Show All: every chain back in one change.
    QSignalSpy changes(view, &gl_widget::shown_changed);
    window->findChild<QAction*>("action_show_all_chains")->trigger();
    EXPECT_EQ(changes.count(), 1);
    for (QAction* chain : boxes) EXPECT_TRUE(chain->isChecked());
    settle();
    EXPECT_EQ(status(), "with_water.pdb: 6 atoms, 3 chains, 0 bonds");

    // The menus are commands underneath: typed, the same settings move
    // their boxes, and the groups hidden carry over to the next file.
    ASSERT_FALSE(view->run_command("set chains, B+W").failed);
    EXPECT_FALSE(boxes.at(0)->isChecked());
    EXPECT_TRUE(boxes.at(1)->isChecked());
    ASSERT_FALSE(view->run_command("set waters, hidden").failed);
    EXPECT_FALSE(waters->isChecked());
    settle();
    EXPECT_EQ(status(), "with_water.pdb: 1 of 6 atoms shown, 1 chain, 0 bonds");
    ASSERT_TRUE(window->open_file(with_water));
    settle();
    EXPECT_FALSE(waters->isChecked());
    EXPECT_EQ(status(), "with_water.pdb: 5 of 6 atoms shown, 2 chains, 0 bonds");
}

TEST_F(asking_test, save_image_suggests_the_files_name_and_offers_size_and_transparency) {
    const QString input = write_file("asking.cif.gz", "");
    EXPECT_EQ(suggested_image_path(input), folder.filePath("asking.png"));
    const QString pdb = write_file("asking.pdb", asking_molecule());
    ASSERT_TRUE(window->open_file(pdb));
    settle();
    QAction* save = window->findChild<QAction*>("action_save_image");
    EXPECT_TRUE(with_file_dialog(save, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.directory().absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), "asking.png");
        auto* size = dialog.findChild<QComboBox*>("image_size");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->count(), 4);
        size->setCurrentIndex(3);
        dialog.findChild<QSpinBox*>("image_width")->setValue(90);
        dialog.findChild<QSpinBox*>("image_height")->setValue(70);
        dialog.findChild<QCheckBox*>("image_transparent")->setChecked(true);
        type_and_accept(dialog, folder.filePath("asking.png"));
    }));
    const rgb_image saved = read_png(folder.filePath("asking.png").toStdString(), alpha_mode::keep);
    EXPECT_EQ(saved.width, 90u);
    EXPECT_EQ(saved.height, 70u);
    EXPECT_EQ(saved.at(0, 0)[3], 0);  // no atom in the corner: transparent
    int opaque = 0;
    for (std::uint32_t y = 0; y < saved.height; ++y)
        for (std::uint32_t x = 0; x < saved.width; ++x) opaque += saved.at(x, y)[3] == 255;
    EXPECT_GT(opaque, 50);
}

}  // namespace
}  // namespace kesp
