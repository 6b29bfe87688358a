// The preview and a split job using MuPDF at the same time, each on its own
// thread, context and documents. Also run under ThreadSanitizer (suite name
// "Concurrency").

#include <QElapsedTimer>

#include "split_fixture.h"

namespace pw::app::testing {
namespace {

using Concurrency = SplitWindow;

constexpr int LONG_DOCUMENT_PAGES = 160;

TEST_F(Concurrency, PreviewRedrawsWhileASplitRuns) {
    const QString big = orders_pdf("long.pdf", LONG_DOCUMENT_PAGES);
    queue({big, orders_pdf("short.pdf", 2)});
    set_canvas_size(400, 560);
    PreviewPanel* preview = window->preview();
    auto* mode = find<QComboBox>("v_mode");

    click("go_btn");
    ASSERT_FALSE(go()->isEnabled());
    // Page through, drag the line and change a setting that redraws, for
    // as long as the job runs; count the redraws that happened meanwhile.
    int during = 0;
    int round = 0;
    QElapsedTimer t;
    t.start();
    while (!go()->isEnabled() && t.elapsed() < 120000) {
        const int before = preview->analyses();
        switch (round++ % 3) {
            case 0:
                preview->step(round % 2 ? +1 : -1);
                break;
            case 1:
                drag(cut_line_y(), cut_line_y() + 12);
                break;
            case 2:
                mode->setCurrentText(mode->currentText() == "auto" ? "ratio" : "auto");
                break;
        }
        if (preview->analyses() > before && !go()->isEnabled()) ++during;
        QTest::qWait(1);
    }
    ASSERT_TRUE(go()->isEnabled()) << "the split did not finish";
    EXPECT_GE(during, 6) << "the split ended before the preview was exercised; make the document longer";
    EXPECT_TRUE(desktop.shown.empty()) << desktop.shown.front().text.toStdString();
    const int pages = LONG_DOCUMENT_PAGES + 2;
    EXPECT_EQ(status(), done_line(pages, pages));
    // The preview still draws a page with its line, and the cuts dragged
    // during the run stay for the next split.
    EXPECT_FALSE(canvas()->tagged("page").empty());
    EXPECT_FALSE(window->manual().empty());
    // The outputs the job wrote are whole.
    EXPECT_EQ(Document::open((out_dir + "/labels.pdf").toStdString()).page_count(), pages);
    EXPECT_EQ(Document::open((out_dir + "/invoices.pdf").toStdString()).page_count(), pages);
    std::cerr << "[          ] " << during << " preview redraws during the split, " << t.elapsed() << " ms\n";
}

}  // namespace
}  // namespace pw::app::testing
