// A print job and the print dialog's own jobs at the same time: the dialog
// pages through its preview, each picture rendered on a thread of its own,
// while its print job renders sheets on another. Also run under
// ThreadSanitizer (suite name "Concurrency").

#include <QPushButton>

#include "dialogs/print_dialog.h"
#include "print_fakes.h"
#include "split_fixture.h"

namespace pw::app::testing {
namespace {

using Concurrency = SplitWindow;

constexpr int LABEL_PAGES = 40;

TEST_F(Concurrency, PrintDialogPagesThroughItsPreviewWhileItPrints) {
    PrinterRoom room;
    room.add("Thermal", 812, 1218, 203);
    ScopedPrintBackend printers(&room);
    fixture::PdfBuilder pdf;
    for (int i = 0; i < LABEL_PAGES; ++i) pdf.add_page(288, 432).text(20, 40, "Label " + std::to_string(i + 1), 24);
    const QString labels = path_in_tmp("labels.pdf");
    pdf.save(labels.toStdString());

    const QPointer<PrintDialog> d(
        new PrintDialog(window.get(), window->print_setup(), "Print labels", {labels.toStdString()}, Stream::Labels));
    ASSERT_TRUE(wait_until([&] { return !d->working(); }, 10000));
    auto* next = d->findChild<QPushButton*>("print_next");
    auto* prev = d->findChild<QPushButton*>("print_prev");
    d->findChild<QPushButton*>("print_go")->click();
    ASSERT_TRUE(d->busy());

    int steps = 0;
    QElapsedTimer t;
    t.start();
    while (d && t.elapsed() < 60000) {
        (steps++ % 10 < 5 ? next : prev)->click();
        QTest::qWait(2);
    }
    ASSERT_TRUE(d.isNull()) << "the print run did not finish";
    EXPECT_GE(steps, 5) << "the run ended before the preview was exercised";
    EXPECT_EQ(find<QLabel>("status")->text(), QStringLiteral("Sent %1 sheet(s) to Thermal.").arg(LABEL_PAGES));
    // The pictures still being made belong to a dialog that is gone.
    EXPECT_TRUE(wait_until([] { return JobRunner::threads_alive() == 0; }, 10000));
    const auto jobs = room.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].sheets.size(), std::size_t(LABEL_PAGES));
    EXPECT_TRUE(jobs[0].ended);
    std::cerr << "[          ] " << steps << " preview steps during the print run, " << t.elapsed() << " ms\n";
}

}  // namespace
}  // namespace pw::app::testing
