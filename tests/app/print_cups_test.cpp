// "Print all" end to end through the private CUPS test server
// (tests/printing/cups/start-cups.sh): labels go to the 4x6 in thermal queue
// and invoices to the A4 office queue, each file as a job of its own, and
// what the queues write is measured.
//
// Without that server this skips, except in CI (CI=true), where it fails.
#ifdef PW_HAVE_CUPS

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "../printing/cups_server.h"
#include "barcode_sheets.h"
#include "dialogs/print_all_dialog.h"
#include "dialogs/print_dialog.h"
#include "jobs/job_runner.h"
#include "print_device.h"
#include "window/settings_panel.h"
#include "window_fixture.h"

namespace pw::app::testing {
namespace {

namespace cups = pw::test::cups;

// Runs a main window against live CUPS queues and measures what those queues write. SetUp creates
// the window, finds out whether the backend and queues can be used, deletes each queue's output
// file and then notes the last job id, so a test can tell its own jobs and sheets from earlier
// ones. TearDown lets the job threads end before the base fixture is torn down.
class PrintAllOverCups : public WindowTest {
protected:
    // GoogleTest calls this before it constructs the suite's first fixture object, so the test
    // server is selected before SetUp asks about the backend or the queues.
    static void SetUpTestSuite() { cups::use_test_server(); }

    void SetUp() override {
        WindowTest::SetUp();
        std::string why;
        if (!print_backend() || print_backend()->name() != "cups")
            why = "no CUPS print backend";
        else
            why = cups::missing_queues();
        if (!why.empty()) {
            // FAIL and GTEST_SKIP both return from SetUp here. The test body is then not run, but
            // TearDown still is, which is why the base SetUp has to come first.
            if (cups::in_ci()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        for (const char* q : {cups::THERMAL, cups::OFFICE}) {
            const std::string out = cups::output_of(q);
            ASSERT_FALSE(out.empty()) << q << " is not file-backed";
            // A file that is not there is no error: remove just returns false.
            std::filesystem::remove(out);
        }
        before_ = cups::last_job_id();
    }
    void TearDown() override {
        EXPECT_TRUE(wait_until([] { return JobRunner::threads_alive() == 0; }, 60000));
        WindowTest::TearDown();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it spans the clearing
    // of the output files as well as the test.
    cups::QueueLock lock_;
    int before_ = 0;
};

TEST_F(PrintAllOverCups, LabelsAndInvoicesGoToTheirOwnQueuesAsSeparateJobs) {
    const QString out = tmp.filePath("out");
    QDir().mkpath(out);
    fixture::PdfBuilder labels;
    for (int i = 0; i < 2; ++i) labels.add_page(288, 432).text(20, 40, "Label " + std::to_string(i + 1), 24);
    labels.save(QDir(out).filePath("a_labels.pdf").toStdString());
    fixture::PdfBuilder invoices;
    invoices.add_page(595, 842).text(40, 60, "Tax Invoice", 18);
    invoices.save(QDir(out).filePath("invoices.pdf").toStdString());
    window->settings()->out_box()->setText(out);
    window->take_split_outputs({QDir(out).filePath("a_labels.pdf"), QDir(out).filePath("invoices.pdf")});
    window->scan_outputs();
    window->printers()[Stream::Labels] = cups::THERMAL;
    window->printers()[Stream::Invoices] = cups::OFFICE;

    window->open_print_all();
    const QPointer<PrintAllDialog> d(window->findChild<PrintAllDialog*>());
    ASSERT_FALSE(d.isNull()) << "no print-all dialog";
    // "Print all" stays disabled until the streams are measured, and a click on a disabled button
    // does nothing.
    ASSERT_TRUE(wait_until([&] { return !d->working(); }, 10000)) << "the streams were never counted";
    d->findChild<QPushButton*>("print_all_go")->click();
    // The dialog goes away by itself only after a run that did not fail; after an error it stays
    // open and this wait times out.
    ASSERT_TRUE(wait_until([&] { return d.isNull(); }, 60000));
    EXPECT_EQ(window->findChild<QLabel*>("status")->text(), "Sent - 2 labels, 1 invoices sheet(s).");

    const auto jobs = cups::jobs_after(before_);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].dest, cups::THERMAL);
    EXPECT_EQ(jobs[1].dest, cups::OFFICE);
    for (const auto& j : jobs) {
        EXPECT_EQ(j.title, "Parcelwise");
        // The dialog closes once the jobs are handed over, so completion is awaited here before
        // the output files are read.
        EXPECT_EQ(cups::wait_for(j.id).state, IPP_JSTATE_COMPLETED);
    }
    const auto label_sheets = cups::sheets_in(cups::output_of(cups::THERMAL));
    ASSERT_EQ(label_sheets.size(), 2u);
    for (const auto& s : label_sheets) {
        // Sizes are in points, 72 to the inch: 4 x 6 in is 288 x 432.
        EXPECT_NEAR(s.w, 288, 1.0);
        EXPECT_NEAR(s.h, 432, 1.0);
    }
    const auto invoice_sheets = cups::sheets_in(cups::output_of(cups::OFFICE));
    ASSERT_EQ(invoice_sheets.size(), 1u);
    EXPECT_NEAR(invoice_sheets[0].w, 595, 1.0);
    EXPECT_NEAR(invoice_sheets[0].h, 842, 1.0);
}

// What reaches the thermal queue (its file device writes each sheet as the
// printer would get it) either reads with ZBar as the PDF does, or the
// dialog warned before Print was pressed.
class BarcodesOverCups : public PrintAllOverCups {};

TEST_F(BarcodesOverCups, AThermalPrintWarnsOrArrivesWithEveryBarcodeReadable) {
    const QString out = tmp.filePath("out");
    QDir().mkpath(out);
    window->printers()[Stream::Labels] = cups::THERMAL;
    struct Case {
        QString file;
        bool warn;
    };
    const Case cases[] = {{tiled_labels(tmp.path(), out), true}, {own_size_label(out), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString());
        // SetUp cleared this file only once, so without this the second case could read the first
        // case's sheets.
        std::filesystem::remove(cups::output_of(cups::THERMAL));
        const int before = cups::last_job_id();
        const QPointer<PrintDialog> d(new PrintDialog(window.get(), window->print_setup(), "Print labels",
                                                      {c.file.toStdString()}, Stream::Labels));
        ASSERT_TRUE(wait_until([&] { return d && !d->working() && !d->measuring(); }, 30000));
        ASSERT_EQ(d->findChild<QComboBox*>("print_printer")->currentText(), cups::THERMAL);
        // Read before Print is clicked, since the dialog may be gone once the run ends.
        const bool warned = d->findChild<QLabel*>("print_barcodes")->isVisibleTo(d);
        EXPECT_EQ(warned, c.warn);

        d->findChild<QPushButton*>("print_go")->click();
        ASSERT_TRUE(wait_until([&] { return cups::jobs_after(before).size() == 1; }, 60000)) << "no job";
        EXPECT_EQ(cups::wait_for(cups::jobs_after(before)[0].id).state, IPP_JSTATE_COMPLETED);
        const auto arrived = read_pages(cups::output_of(cups::THERMAL), 203, true);
        const auto in_pdf = read_pages(c.file.toStdString(), 300, false);
        ASSERT_EQ(arrived.size(), in_pdf.size());
        bool all_scan = true;
        for (std::size_t i = 0; i < in_pdf.size(); ++i) {
            // Two empty lists compare equal, so a page without readable barcodes would otherwise
            // count as scanning.
            ASSERT_FALSE(in_pdf[i].empty()) << "the fixture's barcodes do not read";
            all_scan = all_scan && arrived[i] == in_pdf[i];
        }
        // If one page's values differ, all_scan is false and a warning is required; if all pages
        // match, a warning is a failure.
        EXPECT_EQ(warned, !all_scan) << "the sheets that arrived scan: " << all_scan;
        ASSERT_TRUE(wait_until([&] { return !d || !d->busy(); }, 60000));
        if (d) d->_close(true);
    }
}

}  // namespace
}  // namespace pw::app::testing

#elif !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Shares its suite name with the fixture above, which is possible because the preprocessor keeps
// only one of the two. On Windows without CUPS neither is built.
TEST(PrintAllOverCups, NeedsCups) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "this build has no CUPS backend (libcups was not found)";
    GTEST_SKIP() << "this build has no CUPS backend (libcups was not found)";
}

#endif  // PW_HAVE_CUPS
