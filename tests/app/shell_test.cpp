// The application shell: window size and place, display scale, the look,
// the footer's initial state, the folder action and the ways files reach the
// queue besides the buttons. How background jobs report to the window is
// tested in job_runner_test.cpp.

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDropEvent>
#include <QScrollBar>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "platform/platform.h"
#include "platform/shell_geometry.h"
#include "platform/theme.h"
#include "window/settings_panel.h"
#include "window_fixture.h"

namespace pw::app::testing {
namespace {

TEST(WindowGeometry, FitsTheWorkAreaAtEachDisplayScale) {
    struct Case {
        double ui;
        int area_w, area_h;
        WindowGeometry expected;
    };
    const Case cases[] = {
        {1.0, 1920, 1040, {320, 73, 1280, 820, 1000, 640}},
        // The height is bounded by the work area, not by px(820) = 1025.
        {1.25, 1920, 1040, {160, 26, 1600, 960, 1250, 800}},
        {1.5, 1920, 1032, {18, 32, 1884, 936, 1500, 936}},
        // A work area smaller than the window's own size: placed at the
        // corner, with a minimum no larger than the window.
        {1.0, 800, 600, {12, 21, 776, 536, 776, 536}},
    };
    for (const auto& c : cases) EXPECT_EQ(window_geometry(c.ui, c.area_w, c.area_h), c.expected) << "ui " << c.ui;
}

TEST(DisplayScale, ReadingsAndPointScale) {
    EXPECT_DOUBLE_EQ(dpi_scale_from(96), 1.0);
    EXPECT_DOUBLE_EQ(dpi_scale_from(120), 1.25);
    EXPECT_DOUBLE_EQ(dpi_scale_from(144), 1.5);
    EXPECT_DOUBLE_EQ(dpi_scale_from(72), 1.0);
    EXPECT_DOUBLE_EQ(dpi_scale_from(0), 1.0);
    EXPECT_EQ(point_scale_for(1.0), std::nullopt);
    EXPECT_EQ(point_scale_for(1.01), std::nullopt);
    ASSERT_TRUE(point_scale_for(1.25));
    EXPECT_DOUBLE_EQ(*point_scale_for(1.25), 1.25 * 96.0 / 72.0);
}

TEST(DisplayScale, WorkAreaReadingIsUsedOnlyWhenPlausible) {
    using Area = std::optional<std::pair<int, int>>;
    EXPECT_EQ(work_area_or(Area({1920, 1040}), 1920, 1080), std::make_pair(1920, 1040));
    EXPECT_EQ(work_area_or(Area({201, 201}), 1920, 1080), std::make_pair(201, 201));
    EXPECT_EQ(work_area_or(Area({200, 900}), 1920, 1080), std::make_pair(1920, 1080));
    EXPECT_EQ(work_area_or(Area({900, 200}), 1920, 1080), std::make_pair(1920, 1080));
    EXPECT_EQ(work_area_or(std::nullopt, 1366, 768), std::make_pair(1366, 768));
}

TEST(Look, ScaledPixelsRoundHalvesToEvenAndFontsGrowWithTheScale) {
    EXPECT_EQ(Look(1.0).px(13), 13);
    EXPECT_EQ(Look(1.25).px(2), 2);      // 2.5
    EXPECT_EQ(Look(1.5).px(13), 20);     // 19.5
    EXPECT_EQ(Look(1.25).px(230), 288);  // 287.5
    // Below the threshold the toolkit's point scale stays: the font keeps
    // its point size. Above it, 9 pt become 9 x 1.25 x 96/72 = 15 px.
    EXPECT_DOUBLE_EQ(Look(1.0).font(9).pointSizeF(), 9.0);
    const QFont big = Look(1.25).font(9, true);
    EXPECT_EQ(big.pixelSize(), 15);
    EXPECT_TRUE(big.bold());
    EXPECT_EQ(big.family(), Look(1.25).family());
}

TEST(CommandLine, KeepsArgumentsEndingInPdfInAnyCase) {
    EXPECT_EQ(pdf_arguments({"A.PDF", "notes.txt", "b.pdf", "folder", "c.Pdf", "--screenshot"}),
              QStringList({"A.PDF", "b.pdf", "c.Pdf"}));
}

#ifndef _WIN32
TEST(Platform, OutsideWindowsReadsNothingAndOpensWithXdgOpen) {
    EXPECT_EQ(platform::screen_dpi(), 0);
    EXPECT_EQ(platform::work_area(), std::nullopt);

    // A stand-in xdg-open first on the PATH records what it was asked to open.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile script(bin.filePath("xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/asked.tmp\"\n"
        "mv \"$(dirname \"$0\")/asked.tmp\" \"$(dirname \"$0\")/asked\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    const bool handed_over = platform::shell_open("/tmp/some folder/out");
    qputenv("PATH", path);
    ASSERT_TRUE(handed_over);
    ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(bin.filePath("asked")); }));
    QFile asked(bin.filePath("asked"));
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll(), "1|/tmp/some folder/out");
}
#endif

using Shell = WindowTest;

TEST_F(Shell, WindowIsSizedToTheScreenAndTitled) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const WindowGeometry g = window_geometry(1.0, screen.width(), screen.height());
    EXPECT_EQ(window->ui(), 1.0);  // no display reading outside Windows
    EXPECT_EQ(window->windowTitle(), "Parcelwise");
    EXPECT_EQ(window->size(), QSize(g.w, g.h));
    EXPECT_EQ(window->minimumSize(), QSize(g.min_w, g.min_h));
    EXPECT_EQ(text_of("title_lbl"), "Parcelwise");
    EXPECT_EQ(text_of("subtitle_lbl"), "   Split shipping labels and tax invoices into separate PDFs");
}

TEST_F(Shell, FooterStartsWithOnlySplitEnabled) {
    struct Button {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const Button buttons[] = {
        {"go_btn", "Split PDFs", true},
        {"print_lab_btn", "Print labels...", false},
        {"print_inv_btn", "Print invoices...", false},
        {"print_all_btn", "Print all...", false},
        {"view_btn", "View output...", false},
        {"open_btn", "Open output folder", false},
    };
    for (const auto& b : buttons) {
        auto* w = find<QPushButton>(b.name);
        EXPECT_EQ(w->text(), b.caption);
        EXPECT_EQ(w->isEnabled(), b.enabled) << b.name;
    }
    EXPECT_EQ(find<QPushButton>("go_btn")->property("role").toString(), "go");
    EXPECT_EQ(find<QProgressBar>("prog")->value(), 0);
    EXPECT_EQ(find<QProgressBar>("prog")->width(), window->px(230));
    EXPECT_EQ(text_of("status"), "Add a PDF to begin.");
    EXPECT_EQ(text_of("count_lbl"), "No files loaded");
    EXPECT_EQ(text_of("page_lbl"), "- / -");
    EXPECT_EQ(text_of("detect_lbl"), "");
}

TEST_F(Shell, OpenOutputFolderOpensOnlyAnExistingFolder) {
    auto* out = find<QLineEdit>("v_out");
    out->setText("");
    window->open_out();
    out->setText(path_in_tmp("missing"));
    window->open_out();
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_FALSE(find<QPushButton>("open_btn")->isEnabled());

    // Chosen with "...": the footer's button comes on and opens it.
    desktop.set_next_folder(QDir::toNativeSeparators(tmp.path()));
    click("pick_out_btn");
    EXPECT_EQ(desktop.asked.last(), "Choose output folder");
    EXPECT_EQ(out->text(), QDir::toNativeSeparators(tmp.path()));
    ASSERT_TRUE(find<QPushButton>("open_btn")->isEnabled());
    out->setText("  " + QDir::toNativeSeparators(tmp.path()) + "  ");
    click("open_btn");
    EXPECT_EQ(desktop.opened, QStringList({QDir::toNativeSeparators(tmp.path())}));

    // A cancelled folder dialog changes nothing.
    click("pick_out_btn");
    EXPECT_EQ(out->text(), "  " + QDir::toNativeSeparators(tmp.path()) + "  ");
}

// Paths on the command line that do not exist are named, each once, in one
// box shown after the window is up; the ones that exist still queue.
TEST_F(Shell, MissingCommandLineFilesAreToldInOneBoxAndTheOthersQueue) {
    const QString there = orders_pdf("there.pdf");
    struct Case {
        const char* what;
        QStringList args;
        QString box;  // empty: no box
    };
    const QString gone = path_in_tmp("gone.pdf");
    const QString lost = path_in_tmp("sub/lost.PDF");
    const Case cases[] = {
        {"all there", {there}, ""},
        {"one missing, named twice", {gone, there, gone}, "This file was not found, so it was not queued:\n\n" + gone},
        {"two missing",
         {gone, there, lost},
         "These files were not found, so they were not queued:\n\n" + gone + "\n" + lost},
    };
    for (const Case& c : cases) {
        click("clear_btn");
        desktop.shown.clear();
        window->queue_arguments(c.args);
        // Nothing is said before the event loop runs, so the box can stand
        // over the shown window.
        EXPECT_TRUE(desktop.shown.empty()) << c.what;
        QTest::qWait(20);
        EXPECT_EQ(window->files(), QStringList({there})) << c.what;
        if (c.box.isEmpty()) {
            EXPECT_TRUE(desktop.shown.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(desktop.shown.size(), 1u) << c.what;
        EXPECT_EQ(desktop.shown[0].kind, "warning");
        EXPECT_EQ(desktop.shown[0].text, c.box) << c.what;
    }
}

TEST_F(Shell, OutputsInTheFolderAreFoundByName) {
    for (const char* name : {"a_labels.pdf", "A_labels.pdf", "labels.pdf", "x_invoices.pdf", "y_invoice.pdf",
                             "Invoices.PDF", "notes.txt"}) {
        QFile f(tmp.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    desktop.set_next_folder(tmp.path());
    click("pick_out_btn");
    auto names = [](const QStringList& paths) {
        QStringList out;
        for (const auto& p : paths) out << QFileInfo(p).fileName();
        return out;
    };
    // Before any split in this window they are all earlier work: viewable,
    // never offered for printing.
    EXPECT_EQ(names(window->earlier_labels()), QStringList({"A_labels.pdf", "a_labels.pdf", "labels.pdf"}));
    EXPECT_EQ(names(window->earlier_invoices()), QStringList({"Invoices.PDF", "y_invoice.pdf"}));
    EXPECT_TRUE(window->out_labels().isEmpty());
    EXPECT_TRUE(window->out_invoices().isEmpty());
    EXPECT_TRUE(find<QPushButton>("view_btn")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("print_lab_btn")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("print_all_btn")->isEnabled());
}

TEST_F(Shell, DroppedPdfsAreQueuedAndOtherFilesRefused) {
    const QString pdf = orders_pdf("dropped.pdf");
    QFile txt(tmp.filePath("notes.txt"));
    ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
    txt.close();

    QMimeData only_text;
    only_text.setUrls({QUrl::fromLocalFile(tmp.filePath("notes.txt"))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &only_text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(tmp.filePath("notes.txt")), QUrl::fromLocalFile(pdf)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &both, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &both, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(window->files(), QStringList({pdf}));
    EXPECT_TRUE(window->preview()->has_document());
}

TEST_F(Shell, CtrlOOpensTheFileDialog) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString pdf = orders_pdf("keyed.pdf");
    desktop.set_next_files({pdf});
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(desktop.asked, QStringList({"Select PDF files"}));
    EXPECT_EQ(desktop.last_filters, QStringList({"PDF files (*.pdf)", "All files (*.*)"}));
    EXPECT_EQ(window->files(), QStringList({pdf}));
}

// Every control of the window says what it does when the pointer rests on
// it (a control inside a composite one, such as a spin box's text field,
// may leave it to its owner).
TEST_F(Shell, EveryControlHasATooltip) {
    QStringList missing;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
              qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w)))
            continue;
        if (qobject_cast<QScrollBar*>(w) || w->window() != window.get() || !w->isVisibleTo(window.get())) continue;
        bool told = false;
        for (QWidget* at = w; at && at != window.get() && !told; at = at->parentWidget())
            told = !at->toolTip().isEmpty();
        if (!told)
            missing << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                  : w->objectName());
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

}  // namespace
}  // namespace pw::app::testing
