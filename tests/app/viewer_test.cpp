// The output viewer: size texts, the window, paging, drawing and its
// debounce, files that cannot be opened, and its buttons.

#include <QSignalSpy>

#include "split_fixture.h"

#ifdef __linux__
#include <QDirIterator>
#endif

namespace pw::app::testing {
namespace {

TEST(DescribeSize, InchesMillimetresPointsAndTheNameOfAKnownSize) {
    struct Case {
        double w, h;
        const char* text;
    };
    const Case cases[] = {
        {288, 432, "4.00 x 6.00 in   -   102 x 152 mm   -   288 x 432 pt  (4x6 in)"},
        {595.28, 841.89, "8.27 x 11.69 in   -   210 x 297 mm   -   595 x 842 pt  (A4 portrait)"},
        {597, 844, "8.29 x 11.72 in   -   211 x 298 mm   -   597 x 844 pt  (A4 portrait)"},  // 2 pt off: still named
        {597.1, 842, "8.29 x 11.69 in   -   211 x 297 mm   -   597 x 842 pt"},               // 2.1 pt off: not
        {283.46, 425.2, "3.94 x 5.91 in   -   100 x 150 mm   -   283 x 425 pt"},
        {432, 288, "6.00 x 4.00 in   -   152 x 102 mm   -   432 x 288 pt  (6x4 in)"},
        {792, 612, "11.00 x 8.50 in   -   279 x 216 mm   -   792 x 612 pt  (Letter landscape)"},
        {420.5, 594.5, "5.84 x 8.26 in   -   148 x 210 mm   -   420 x 594 pt  (A5 portrait)"},  // halves to even
    };
    for (const Case& c : cases) EXPECT_EQ(describe_size(c.w, c.h), c.text) << c.w << " x " << c.h;
}

// Output files made directly in the output folder, the viewer opened on them.
template <class Base>
class ViewerT : public Base {
protected:
    // A PDF of blank pages of the given sizes, at `name` in the output folder.
    QString output(const QString& name, const std::vector<std::pair<double, double>>& sizes) {
        QDir().mkpath(this->out_dir);
        fixture::PdfBuilder pdf;
        for (const auto& [w, h] : sizes) pdf.add_page(w, h).text(20, 40, "Ship To: Test");
        const QString path = QDir::toNativeSeparators(this->out_dir + "/" + name);
        pdf.save(path.toStdString());
        written_ << path;
        return path;
    }
    // The viewer over the outputs made here, as a split in this window that
    // wrote them would leave it.
    OutputViewer* open() {
        this->out_box()->setText(this->out_dir);
        this->window->take_split_outputs(written_);
        this->window->open_viewer();
        return this->window->viewer();
    }
    QStringList written_;
    Canvas* vcanvas() const { return this->template in_viewer<Canvas>("viewer_canvas"); }
    QComboBox* files() const { return this->template in_viewer<QComboBox>("viewer_file"); }
    void choose_next_file() {
        files()->setFocus();
        QTest::keyClick(files(), Qt::Key_Down);
    }
    const CanvasItem* item(const QString& tag) const {
        const auto found = vcanvas()->tagged(tag);
        return found.size() == 1 ? found.front() : nullptr;
    }
};
using Viewer = ViewerT<SplitWindow>;
using PrintingViewer = ViewerT<PrintingWindow>;

TEST_F(Viewer, WithNothingWrittenYetItSaysSo) {
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->windowTitle(), "Output preview");
    EXPECT_TRUE(v->isWindow());
    EXPECT_EQ(files()->count(), 0);
    EXPECT_EQ(viewer_text("viewer_title"), "Output preview");
    EXPECT_EQ(viewer_text("viewer_size_lbl"), "Nothing to show yet - run a split first.");
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "- / -");
    EXPECT_EQ(viewer_text("viewer_stale"), "");
    EXPECT_FALSE(in_viewer<QPushButton>("viewer_print_btn")->isEnabled());
    // The buttons that hand over to the main window stay on; it answers.
    EXPECT_TRUE(in_viewer<QPushButton>("viewer_print_all_btn")->isEnabled());
    EXPECT_TRUE(in_viewer<QPushButton>("viewer_open_folder_btn")->isEnabled());
    EXPECT_TRUE(vcanvas()->items().empty());

    // Sized to the screen (no work-area reading outside Windows).
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const int w = std::min(980, screen.width() - 40), h = std::min(760, screen.height() - 70);
    EXPECT_EQ(v->size(), QSize(w, h));
    EXPECT_EQ(v->pos(), QPoint(std::max(0, (screen.width() - w) / 2), std::max(0, (screen.height() - h) / 3)));
    EXPECT_EQ(v->minimumSize(), QSize(680, 480));
}

TEST_F(Viewer, PagesStepWithinTheFileAndEachShowsItsSize) {
    output("a_labels.pdf", {{594.5, 842}, {595.5, 842}});  // 594 and 596 once rounded: mixed
    output("b_labels.pdf", {{595.3, 842}, {595.4, 842}, {288, 432}});
    output("c_labels.pdf", {{595.3, 842}, {595.4, 842}});  // both 595: one size
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(wait_until([&] { return v->renders() > 0; }));
    EXPECT_EQ(viewer_titles(),
              QStringList({"Labels - a_labels.pdf", "Labels - b_labels.pdf", "Labels - c_labels.pdf"}));
    const QString kb = QString::number(std::llround(QFileInfo(out_dir + "/a_labels.pdf").size() / 1024.0));

    struct Step {
        const char* button;  // nullptr: as loaded
        const char* page;
        const char* size;
    };
    const Step steps[] = {
        {nullptr, "1 / 2", "8.26 x 11.69 in   -   210 x 297 mm   -   594 x 842 pt  (A4 portrait)"},
        {"viewer_prev", "1 / 2", "8.26 x 11.69 in   -   210 x 297 mm   -   594 x 842 pt  (A4 portrait)"},
        {"viewer_next", "2 / 2", "8.27 x 11.69 in   -   210 x 297 mm   -   596 x 842 pt  (A4 portrait)"},
        {"viewer_next", "2 / 2", "8.27 x 11.69 in   -   210 x 297 mm   -   596 x 842 pt  (A4 portrait)"},
    };
    for (const Step& s : steps) {
        if (s.button) in_viewer<QPushButton>(s.button)->click();
        EXPECT_EQ(viewer_text("viewer_page_lbl"), s.page) << (s.button ? s.button : "loaded");
        EXPECT_EQ(viewer_text("viewer_size_lbl"), s.size) << (s.button ? s.button : "loaded");
        EXPECT_EQ(viewer_text("viewer_meta_lbl"), "2 page(s)  -  " + kb + " KB  -  mixed page sizes");
    }

    choose_next_file();
    EXPECT_EQ(v->path(), QDir::toNativeSeparators(out_dir + "/b_labels.pdf"));
    EXPECT_EQ(v->page_no(), 0);
    EXPECT_TRUE(viewer_text("viewer_meta_lbl").startsWith("3 page(s)  -  "))
        << viewer_text("viewer_meta_lbl").toStdString();
    EXPECT_TRUE(viewer_text("viewer_meta_lbl").endsWith(" KB  -  mixed page sizes"));
    choose_next_file();
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 2");
    EXPECT_TRUE(viewer_text("viewer_meta_lbl").endsWith(" KB")) << viewer_text("viewer_meta_lbl").toStdString();

    // A refill goes back to the first file's first page.
    in_viewer<QPushButton>("viewer_next")->click();
    window->open_viewer();
    EXPECT_EQ(window->viewer(), v);
    EXPECT_EQ(files()->currentText(), "Labels - a_labels.pdf");
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 2");
}

TEST_F(Viewer, ThePageIsDrawnAtTheCanvasScaleAndResizesAreDebounced) {
    output("labels.pdf", {{288, 432}});
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(wait_until([&] { return v->renders() > 0; }));
    QTest::qWait(200);  // any render the first layout scheduled

    // Several size changes in a row: one render, 120 ms after the last one.
    const int before = v->renders();
    for (int side : {200, 240, 280, 300}) {
        vcanvas()->setFixedSize(side, 400);
        QCoreApplication::processEvents();  // the size change arrives; no time passes
        ASSERT_EQ(vcanvas()->width(), side);
    }
    EXPECT_EQ(v->renders(), before);
    ASSERT_TRUE(wait_until([&] { return v->renders() > before; }));
    QTest::qWait(200);
    EXPECT_EQ(v->renders(), before + 1);

    // 300 x 400 with a 14 px margin: scale min(272/288, 372/432).
    const double scale = std::min(272.0 / 288, 372.0 / 432);
    const CanvasItem* page = item("page");
    ASSERT_NE(page, nullptr);
    EXPECT_NEAR(page->image.width(), 288 * scale, 1.0);
    EXPECT_NEAR(page->image.height(), 432 * scale, 1.0);
    const QPointF at = page->points[0];
    EXPECT_DOUBLE_EQ(at.x(), (300 - page->image.width()) / 2.0);
    EXPECT_DOUBLE_EQ(at.y(), (400 - page->image.height()) / 2.0);
    const CanvasItem* shadow = item("shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->points[0], at + QPointF(3, 3));
    EXPECT_EQ(shadow->fill, QColor("#c9ccd1"));
    EXPECT_FALSE(shadow->outline.isValid());
    const CanvasItem* outline = item("outline");
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->outline, QColor("#9ca3af"));
    EXPECT_EQ(outline->points[1], at + QPointF(page->image.width(), page->image.height()));
    // Shadow, page, outline, in that order.
    ASSERT_EQ(vcanvas()->items().size(), 3u);
    EXPECT_EQ(&vcanvas()->items()[1], page);

    // Too small a canvas draws nothing, also when asked directly; enlarged
    // again, the page comes back fitted to the new size.
    vcanvas()->setFixedSize(50, 400);
    QTest::qWait(200);
    in_viewer<QPushButton>("viewer_next")->click();
    v->render();
    EXPECT_EQ(v->renders(), before + 1);
    vcanvas()->setFixedSize(400, 400);
    ASSERT_TRUE(wait_until([&] { return v->renders() == before + 2; }));
    EXPECT_NEAR(item("page")->image.height(), 372.0, 1.0);
}

TEST_F(Viewer, AFileThatCannotBeOpenedIsReportedAndNothingStaysOpen) {
    output("labels.pdf", {{288, 432}});
    const QString bad = QDir::toNativeSeparators(out_dir + "/z_labels.pdf");
    fixture::write_file(bad.toStdString(), std::vector<unsigned char>(500, 'x'));
    written_ << bad;
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->has_document());

    choose_next_file();
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].kind, "error");
    EXPECT_TRUE(desktop.shown[0].text.startsWith("Could not open " + bad + "\n\n"))
        << desktop.shown[0].text.toStdString();
    EXPECT_GT(desktop.shown[0].text.size(), ("Could not open " + bad + "\n\n").size());
    EXPECT_EQ(files()->currentText(), "Labels - z_labels.pdf");
    EXPECT_FALSE(v->has_document());
    EXPECT_EQ(v->path(), "");
    EXPECT_FALSE(in_viewer<QPushButton>("viewer_print_btn")->isEnabled());
    // Nothing to page through or open now.
    in_viewer<QPushButton>("viewer_next")->click();
    in_viewer<QPushButton>("viewer_open_ext_btn")->click();
    EXPECT_TRUE(desktop.opened.isEmpty());
}

#ifdef __linux__
TEST_F(Viewer, TheFileOnShowIsNotHeldOpen) {
    const QString labels = output("labels.pdf", {{288, 432}, {288, 432}});
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->has_document());
    const QString target = QFileInfo(labels).canonicalFilePath();
    QDirIterator fds("/proc/self/fd", QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    int links = 0;
    while (fds.hasNext()) {
        const QString link = QFileInfo(fds.next()).symLinkTarget();
        ++links;
        EXPECT_NE(link, target) << "the viewer holds " << target.toStdString() << " open";
    }
    EXPECT_GT(links, 2);  // the check did see this process's open files
    // And the document is complete without the file.
    ASSERT_TRUE(QFile::remove(labels));
    in_viewer<QPushButton>("viewer_next")->click();
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "2 / 2");
}
#endif

TEST_F(Viewer, WithoutPrintingPrintActionsAnswerWithABox) {
    output("labels.pdf", {{288, 432}});
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->has_document());
    EXPECT_FALSE(in_viewer<QPushButton>("viewer_print_btn")->isEnabled());
    v->_print();
    in_viewer<QPushButton>("viewer_print_all_btn")->click();
    ASSERT_EQ(desktop.shown.size(), 2u);
    for (const auto& box : desktop.shown) {
        EXPECT_EQ(box.kind, "info");
        EXPECT_EQ(box.text, NO_PRINTING);
    }
}

TEST_F(PrintingViewer, PrintThisFileGoesToTheStreamItsTitleNames) {
    const QString labels = output("labels.pdf", {{288, 432}});
    const QString invoices = output("x_invoice.pdf", {{595, 842}});
    QSignalSpy asked(window.get(), &SplitterApp::print_dialog_requested);
    QSignalSpy asked_all(window.get(), &SplitterApp::print_all_requested);
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    auto* print = in_viewer<QPushButton>("viewer_print_btn");
    ASSERT_TRUE(print->isEnabled());
    print->click();
    choose_next_file();
    ASSERT_TRUE(print->isEnabled());
    print->click();
    in_viewer<QPushButton>("viewer_print_all_btn")->click();

    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QVariantList({"Print labels.pdf", QStringList({labels}), "labels"}));
    EXPECT_EQ(asked[1], QVariantList({"Print x_invoice.pdf", QStringList({invoices}), "invoices"}));
    EXPECT_EQ(asked_all.size(), 1);
    EXPECT_TRUE(desktop.shown.empty());
}

TEST_F(Viewer, OpenButtonsHandOverToTheDesktopAndCloseEndsTheViewer) {
    const QString labels = output("labels.pdf", {{288, 432}});
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    out_box()->setText("  " + out_dir + "  ");
    in_viewer<QPushButton>("viewer_open_ext_btn")->click();
    in_viewer<QPushButton>("viewer_open_folder_btn")->click();
    EXPECT_EQ(desktop.opened, QStringList({labels, out_dir}));
    // A file deleted since it was loaded is not handed over.
    ASSERT_TRUE(QFile::remove(labels));
    in_viewer<QPushButton>("viewer_open_ext_btn")->click();
    EXPECT_EQ(desktop.opened.size(), 2);

    // The window's own close button ends it as "Close" does.
    const QPointer<OutputViewer> watched(v);
    EXPECT_TRUE(v->close());
    EXPECT_EQ(window->viewer(), nullptr);
    ASSERT_TRUE(wait_until([&] { return watched.isNull(); }));
}

// When the desktop finds no program, each of the three open buttons says so
// in one box that names what it tried to open once, over the window whose
// button was pressed.
TEST_F(Viewer, OpenButtonsSayWhenNothingCouldOpenTheFile) {
    const QString labels = output("labels.pdf", {{288, 432}});
    OutputViewer* v = open();
    ASSERT_NE(v, nullptr);
    desktop.refuse_open = true;
    struct Case {
        QWidget* over;
        const char* button;
        QString path;
    };
    const Case cases[] = {
        {v, "viewer_open_ext_btn", labels},
        {v, "viewer_open_folder_btn", QDir::toNativeSeparators(out_dir)},
        {window.get(), "open_btn", QDir::toNativeSeparators(out_dir)},
    };
    for (const Case& c : cases) {
        desktop.shown.clear();
        desktop.opened.clear();
        auto* b = c.over->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(b, nullptr) << c.button;
        ASSERT_TRUE(b->isEnabled()) << c.button;
        b->click();
        EXPECT_EQ(desktop.opened, QStringList({c.path})) << c.button;
        ASSERT_EQ(desktop.shown.size(), 1u) << c.button;
        EXPECT_EQ(desktop.shown[0].kind, "error");
        EXPECT_EQ(desktop.shown[0].text,
                  "Could not open " + c.path + "\n\nNo program on this computer is set up to open it.")
            << c.button;
        EXPECT_EQ(desktop.shown[0].text.count(QFileInfo(c.path).fileName()), 1) << c.button;
    }
    // Once the desktop takes the request again, no box.
    desktop.refuse_open = false;
    desktop.shown.clear();
    in_viewer<QPushButton>("viewer_open_ext_btn")->click();
    EXPECT_TRUE(desktop.shown.empty());
}

}  // namespace
}  // namespace pw::app::testing
