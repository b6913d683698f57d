// PDB entries in the running viewer, against a server on 127.0.0.1 that the
// test starts (KESP_PDB_SERVER) and a private cache: an entry opens and is
// named by its ID, comes from the cache the next time, and a download can
// be cancelled with the molecule on screen kept.

#include "tests/app/app_window_fixture.hpp"  // epoxy before any Qt header

#include <QMenu>
#include <QSignalSpy>

#include "app/elided_label.hpp"
#include "tests/fetch/fetch_test_support.hpp"

namespace kesp {
namespace {

class app_fetch_gl_test : public testing::fetch_test_on<testing::app_gl_test> {
protected:
    // Waits for the fetch under way to end with a molecule or a reason.
    bool fetched() {
        return QTest::qWaitFor([&] { return !view->is_fetching(); }, 20000) && (QTest::qWait(150), true);
    }
};

TEST_F(app_fetch_gl_test, an_entry_opens_by_its_id_and_then_from_the_cache) {
    QSignalSpy progress(view, &gl_widget::fetch_progress);
    ASSERT_TRUE(window->fetch_entry("1TII"));
    EXPECT_TRUE(window->findChild<QAction*>("action_cancel_download")->isEnabled());
    ASSERT_TRUE(fetched());
    settle();
    EXPECT_GE(progress.count(), 1);
    EXPECT_EQ(window->windowTitle(), "1tii - Kesp");
    // The entry's mmCIF states no bonds: those the stick styles draw are counted.
    EXPECT_TRUE(window->status().startsWith("1tii: 57 atoms, ")) << window->status().toStdString();
    EXPECT_TRUE(window->status().endsWith(", 49 bonds")) << window->status().toStdString();
    EXPECT_FALSE(window->status_is_error());
    EXPECT_NE(view->get_renderer(), nullptr);
    EXPECT_EQ(view->shown_entry(), "1tii");
    EXPECT_EQ(window->recent_files().value(0), "1tii");
    EXPECT_TRUE(window->findChild<QAction*>("action_fetch_again")->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>("action_cancel_download")->isEnabled());
    EXPECT_EQ(cache_entries(), std::vector<std::string>{"1tii.cif.gz"});
    EXPECT_EQ(server.requests("/1TII.cif.gz"), 1);

    // Save Image proposes the entry's name, not in the cache.
    EXPECT_TRUE(with_file_dialog(window->findChild<QAction*>("action_save_image"), [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), "1tii.png");
        EXPECT_FALSE(dialog.directory().absolutePath().startsWith(QString::fromStdString(cache().string())));
        dialog.reject();
    }));

    // Open Recent takes it from the cache, with the server gone.
    server.stop();
    open_text(testing::small_molecule());
    EXPECT_EQ(view->shown_entry(), "");
    QMenu* recent = window->findChild<QMenu*>("menuRecent");
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions()[0]->text(), "&1 1tii (PDB)");
    recent->actions()[0]->trigger();
    ASSERT_TRUE(fetched());
    EXPECT_EQ(window->windowTitle(), "1tii - Kesp");
    EXPECT_FALSE(window->status_is_error()) << window->status().toStdString();

    // Fetch Again asks the server, which is gone: said in one line, the molecule kept.
    window->findChild<QAction*>("action_fetch_again")->trigger();
    ASSERT_TRUE(fetched());
    EXPECT_TRUE(window->status().startsWith("1tii: no connection")) << window->status().toStdString();
    EXPECT_TRUE(window->status_is_error());
    EXPECT_EQ(window->windowTitle(), "1tii - Kesp");
    EXPECT_NE(view->get_renderer(), nullptr);
}

TEST_F(app_fetch_gl_test, failures_name_the_id_and_the_cause_and_the_molecule_stays) {
    server.set_reply("/1XYZ.cif.gz", {404, "not here", {}});
    const molecule_renderer* before = view->get_renderer();
    ASSERT_TRUE(window->fetch_entry("1xyz"));
    ASSERT_TRUE(fetched());
    EXPECT_EQ(window->status(), "1xyz: no such entry (404)");
    EXPECT_TRUE(window->status_is_error());
    EXPECT_NE(warning(), nullptr);
    close_warning();
    EXPECT_EQ(view->get_renderer(), before);
    EXPECT_EQ(window->windowTitle(), "Kesp");
    EXPECT_FALSE(window->fetch_entry("not an id"));
    EXPECT_TRUE(window->status().contains("is no PDB ID")) << window->status().toStdString();
    close_warning();
    // The command field fetches too.
    auto* field = window->findChild<QLineEdit*>("command_field");
    field->setText("fetch 1tii");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(fetched());
    EXPECT_EQ(window->windowTitle(), "1tii - Kesp");
}

TEST_F(app_fetch_gl_test, esc_cancels_a_download_and_otherwise_lets_go_of_the_selection) {
    testing::http_reply stalled{200, entry, {}};
    stalled.stall_after = entry.size() / 2;
    server.set_reply("/3DEF.cif.gz", stalled);
    const molecule_renderer* before = view->get_renderer();
    ASSERT_TRUE(window->fetch_entry("3def"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QWidget*>("download_text")->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->findChild<elided_label*>("download_text")->text().contains("%)"); }, 10000))
        << window->findChild<elided_label*>("download_text")->text().toStdString();
    // The window stays responsive meanwhile: a turn of the view goes through.
    const quaternion turned_from = view->get_rotation();
    press(centre());
    move(centre() + QPointF(40, 0));
    release(centre() + QPointF(40, 0));
    EXPECT_NE(view->get_rotation().w, turned_from.w);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(fetched());
    EXPECT_EQ(window->status(), "3def: download cancelled");
    EXPECT_FALSE(window->status_is_error());
    EXPECT_EQ(warning(), nullptr);
    EXPECT_FALSE(window->findChild<QWidget*>("download_text")->isVisible());
    EXPECT_FALSE(window->findChild<QAction*>("action_cancel_download")->isEnabled());
    EXPECT_EQ(view->get_renderer(), before);
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});

    // The Cancel button does the same.
    ASSERT_TRUE(window->fetch_entry("3def"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QWidget*>("download_cancel")->isVisible(); }, 5000));
    QTest::mouseClick(window->findChild<QWidget*>("download_cancel"), Qt::LeftButton);
    ASSERT_TRUE(fetched());
    EXPECT_EQ(window->status(), "3def: download cancelled");

    // With no download, Esc in the view lets go of the selection.
    view->select_residue(1);
    EXPECT_NE(window->selection_status(), "");
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(window->selection_status(), "");
}

TEST_F(app_fetch_gl_test, an_id_on_the_command_line_is_fetched_at_start) {
    window.reset();
    open_window({"kesp", "1tii"});
    ASSERT_TRUE(fetched());
    settle();
    EXPECT_EQ(window->windowTitle(), "1tii - Kesp");
    EXPECT_EQ(view->shown_entry(), "1tii");
}

}  // namespace
}  // namespace kesp
