// The split job on its own, without a window: what it writes, how it counts
// orders in each mode, whose manual cuts each file gets, name clashes, what
// a failure reports and leaves on disk, and where a stop request ends it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <optional>

#include "hostile.h"
#include "jobs/split_job.h"
#include "orders.h"
#include "pdf/document.h"
#include "pdf_builder.h"
#include "split.h"

namespace pw::app::testing {
namespace {

struct Outcome {
    std::vector<int> progress;
    std::optional<SplitDone> done;
    std::optional<std::string> error;
    bool stopped = false;
    int messages = 0;

    // Label pages, invoice pages, orders.
    std::vector<int> counts() const {
        return done ? std::vector<int>{done->labels, done->invoices, done->orders} : std::vector<int>{};
    }
};

// Runs the job's body on this thread, as its runner thread would. The stop
// flag is set once `stop_when` holds for what has been posted so far (it is
// asked before the run, too).
// clang-format off
Outcome run(const SplitRun& job, const std::function<bool(const Outcome&)>& stop_when = {}) {
    std::atomic<bool> stop{false};
    Outcome out;
    if (stop_when && stop_when(out)) stop = true;
    run_split_job(job, JobContext<SplitMessage>(stop, [&](SplitMessage m) {
                      ++out.messages;
                      std::visit(overloaded{
                                     [&](const SplitFilesDone& p) { out.progress.push_back(p.files); },
                                     [&](SplitDone& d) { out.done = std::move(d); },
                                     [&](const SplitStopped&) { out.stopped = true; },
                                     [&](const JobFailed& f) { out.error = f.text; },
                                 },
                                 m);
                      if (stop_when && stop_when(out)) stop = true;
                  }));
    return out;
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList pdfs_in(const QString& dir) {
    return QDir(dir).entryList({"*.pdf"}, QDir::Files, QDir::Name);
}

int pages_of(const QString& path) { return Document::open(path.toStdString()).page_count(); }

Rect page_rect(const QString& path, int index) {
    const Document d = Document::open(path.toStdString());
    return Page(d, index).rect();
}

class SplitJobTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    std::string path(const QString& name) const { return QDir(tmp.path()).filePath(name).toStdString(); }
    std::string orders(const QString& name, int pages) const {
        const std::string p = path(name);
        QDir().mkpath(QFileInfo(QString::fromStdString(p)).absolutePath());
        fixture::orders_document(pages).save(p);
        return p;
    }
    // One page whose only content is an invoice (above the rule a speck too
    // small to be a label), then one ordinary order page.
    std::string invoice_only_then_order(const QString& name) const {
        fixture::PdfBuilder pdf;
        pdf.add_page()
            .text(300, 200, ".", 5)
            .rule(20, 575, 400, 1.0)
            .text(40, 440, "TAX INVOICE", 14)
            .text(40, 470, "Invoice No: INV-77   Invoice Date: 01-02-2026")
            .text(40, 520, "Total: Rs. 499.00");
        fixture::add_order_page(pdf, {.number = 9});
        const std::string p = path(name);
        pdf.save(p);
        return p;
    }
    QTemporaryDir tmp;
};
// clang-format on

TEST_F(SplitJobTest, EachModeWritesItsFilesAndCountsOrdersItsOwnWay) {
    const std::string a = orders("a.pdf", 2);
    const std::string b = invoice_only_then_order("b.pdf");
    struct Case {
        bool combine;
        bool labels;
        bool invoices;
        std::vector<int> done;  // label pages, invoice pages, orders
        QStringList written;
    };
    // Merged, a page counts when a crop of it was written; per input, when
    // analysis found a crop. b's first page has an invoice and no label.
    // clang-format off
    const Case cases[] = {
        {true, true, true, {3, 4, 4}, {"invoices.pdf", "labels.pdf"}},
        {true, true, false, {3, 0, 3}, {"labels.pdf"}},
        {false, true, false, {3, 0, 4}, {"a_labels.pdf", "b_labels.pdf"}},
        {false, true, true, {3, 4, 4}, {"a_invoice.pdf", "a_labels.pdf", "b_invoice.pdf", "b_labels.pdf"}},
        {false, false, true, {0, 4, 4}, {"a_invoice.pdf", "b_invoice.pdf"}},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << n << (c.combine ? " merged" : " per input"));
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("run%1/made/on/demand").arg(n++));
        SplitRun job;
        job.inputs = {a, b};
        job.out_dir = out.toStdString();
        job.combine = c.combine;
        job.cfg.margin = 0;
        job.cfg.label_position = LabelPosition::Top;
        job.cfg.make_labels = c.labels;
        job.cfg.make_invoices = c.invoices;
        const Outcome o = run(job);
        ASSERT_FALSE(o.error) << *o.error;
        EXPECT_EQ(o.progress, (std::vector<int>{1, 2}));
        ASSERT_TRUE(o.done);
        EXPECT_EQ(o.counts(), c.done);
        EXPECT_EQ(o.messages, 3);
        EXPECT_EQ(pdfs_in(out), c.written);
        // The outputs it reports are the files it left, each named once.
        QStringList reported;
        for (const std::string& w : o.done->written) reported << QFileInfo(QString::fromStdString(w)).fileName();
        reported.sort();
        EXPECT_EQ(reported, c.written);
        if (c.combine && c.labels) {
            EXPECT_EQ(pages_of(out + "/labels.pdf"), c.done[0]);
        }
        if (c.combine && c.invoices) {
            EXPECT_EQ(pages_of(out + "/invoices.pdf"), c.done[1]);
        }
        if (!c.combine && c.invoices) {
            EXPECT_EQ(pages_of(out + "/b_invoice.pdf"), 2);
        }
    }
}

TEST_F(SplitJobTest, EachFileGetsItsOwnManualCutsOnly) {
    // Two identical files, a cut by hand on the first one's only page (and
    // one on a file of a name that begins the same, which is not queued).
    // Its label ends above the cut; the other's does not.
    const std::string first = orders("first.pdf", 1);
    const std::string second = path("second.pdf");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(first), QString::fromStdString(second)));
    SplitRun job;
    job.inputs = {first, second};
    job.out_dir = path("out");
    job.manual = {{first, {{0, 150.0}}}, {first + ".bak", {{0, 60.0}}}};
    const Outcome o = run(job);
    ASSERT_TRUE(o.done) << o.error.value_or("");
    const QString labels = QString::fromStdString(path("out/labels.pdf"));
    EXPECT_LT(page_rect(labels, 0).height(), 150.0);
    EXPECT_GT(page_rect(labels, 0).height(), 100.0) << "the other file's cut reached this one";
    EXPECT_GT(page_rect(labels, 1).height(), 250.0);
}

TEST_F(SplitJobTest, ClashingNamesAreNumberedAsTheSplitCommandNumbersThem) {
    const std::string x = orders("x/orders.pdf", 1);
    const std::string y = orders("y/Orders.pdf", 1);
    const std::string z = orders("z/orders.PDF", 1);
    SplitRun job;
    job.inputs = {x, y, z};
    job.out_dir = path("out");
    job.combine = false;
    const Outcome o = run(job);
    ASSERT_TRUE(o.done) << o.error.value_or("");
    EXPECT_EQ(output_stems(job.inputs), (std::vector<std::string>{"orders", "Orders (2)", "orders (3)"}));
    EXPECT_EQ(pdfs_in(QString::fromStdString(job.out_dir)),
              QStringList({"Orders (2)_invoice.pdf", "Orders (2)_labels.pdf", "orders (3)_invoice.pdf",
                           "orders (3)_labels.pdf", "orders_invoice.pdf", "orders_labels.pdf"}));
}

TEST_F(SplitJobTest, AFailureReportsWhatAndWhereAndKeepsEarlierOutputs) {
    // Unreadable inputs are skipped before the run (see below), so what
    // fails here is writing.
    const std::string good = orders("good.pdf", 2);
    const QString blocker = QDir(tmp.path()).filePath("a-file");
    QFile(blocker).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string out;  // relative to the temporary folder
        bool combine;
        const char* in_the_way;  // a folder made where this output goes
        std::vector<int> progress;
        std::string message;  // part of the message
        std::string where;    // the whole "Where:" line
        QStringList left;     // the PDFs in the output folder afterwards
    };
    const std::string out3 = path("out3");
    // clang-format off
    const Case cases[] = {
        {"merged, invoices cannot be saved after the labels were", {good}, "out3", true, "invoices.pdf", {1},
         "invoices.pdf could not be written", "Where: saving " + out3 + "/invoices.pdf", {"labels.pdf"}},
        {"output folder is a file", {good}, "a-file", true, nullptr, {},
         "The folder " + path("a-file") + " could not be created (a file of that name is in the way)",
         "Where: creating the output folder " + path("a-file"), {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QString::fromStdString(path(QString::fromStdString(c.out)));
        QDir().mkpath(out);
        // An older merged output: a failed run must leave it as it was,
        // except where the run got as far as saving it anew.
        const QByteArray older = "%PDF-1.4 older output";
        const bool is_folder = QFileInfo(out).isDir();
        if (is_folder) {
            QFile f(out + "/labels.pdf");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(older);
        }
        if (c.in_the_way) QDir().mkpath(out + "/" + c.in_the_way + "/inside");

        SplitRun job;
        job.inputs = c.files;
        job.out_dir = out.toStdString();
        job.combine = c.combine;
        const Outcome o = run(job);
        EXPECT_FALSE(o.done);
        EXPECT_FALSE(o.stopped);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.progress, c.progress);
        EXPECT_EQ(o.messages, int(c.progress.size()) + 1);
        EXPECT_EQ(o.error->rfind("Error: ", 0), 0u) << *o.error;
        EXPECT_NE(o.error->find(c.message), std::string::npos) << *o.error;
        EXPECT_NE(o.error->find("\n" + c.where), std::string::npos) << *o.error;
        if (is_folder) {
            EXPECT_EQ(pdfs_in(out), c.left);
            const bool saved_anew = std::string(c.in_the_way ? c.in_the_way : "") == "invoices.pdf";
            const QByteArray now = [&] {
                QFile f(out + "/labels.pdf");
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            EXPECT_EQ(now == older, !saved_anew);
            if (saved_anew) {
                EXPECT_EQ(pages_of(out + "/labels.pdf"), 2);
            }
            // No temporary file of the safe save is left behind.
            EXPECT_TRUE(QDir(out).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

// Asked to stop, the run ends before its next page: an older merged output
// stays byte for byte, a per-input run keeps the outputs of the files it
// finished, and no temporary file is left behind.
TEST_F(SplitJobTest, AStopRequestEndsTheRunBeforeItsNextPageAndWritesNothingMore) {
    const std::string a = orders("a.pdf", 3);
    const std::string b = orders("b.pdf", 3);
    struct Case {
        const char* name;
        bool combine;
        int stop_after;  // files reported done when the stop is asked; 0: before the run
        std::vector<int> progress;
        QStringList left;  // the PDFs in the output folder afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"merged, stopped once the first file is in", true, 1, {1}, {"labels.pdf"}},
        {"per input, stopped once the first file is written", false, 1, {1},
         {"a_invoice.pdf", "a_labels.pdf", "labels.pdf"}},
        {"merged, stopped before it began", true, 0, {}, {"labels.pdf"}},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("stop%1").arg(n++));
        QDir().mkpath(out);
        // The output of an earlier run, which this one would replace.
        const QByteArray older = bytes_of(QString::fromStdString(orders("older.pdf", 1)));
        ASSERT_FALSE(older.isEmpty());
        {
            QFile f(out + "/labels.pdf");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(older);
        }

        SplitRun job;
        job.inputs = {a, b};
        job.out_dir = out.toStdString();
        job.combine = c.combine;
        const Outcome o = run(job, [&](const Outcome& so_far) { return int(so_far.progress.size()) >= c.stop_after; });
        EXPECT_TRUE(o.stopped);
        EXPECT_FALSE(o.done);
        EXPECT_FALSE(o.error) << o.error.value_or("");
        EXPECT_EQ(o.progress, c.progress);
        EXPECT_EQ(o.messages, int(c.progress.size()) + 1);
        EXPECT_EQ(pdfs_in(out), c.left);
        EXPECT_EQ(bytes_of(out + "/labels.pdf"), older) << "the older labels.pdf was touched";
        EXPECT_TRUE(QDir(out).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        if (!c.combine) {
            EXPECT_EQ(pages_of(out + "/a_labels.pdf"), 3);
        }
    }
}

// A run that is stopped takes away the output folders it created and left
// empty (parents included) and keeps any that holds an output; a run with
// nothing readable makes none.
TEST_F(SplitJobTest, ARunLeavesNoEmptyFolderItCreated) {
    const std::string a = orders("a.pdf", 2);
    const std::string b = orders("b.pdf", 2);
    const std::string cycle = path("cycle.pdf");
    fixture::write_file(cycle, fixture::page_tree_cycle_pdf());
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool combine;
        int stop_after;   // files reported done when the stop is asked; -1: never
        const char* out;  // relative to the temporary folder, not there yet
        bool remains;     // whether the folder is there afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"merged, stopped once the first file is in", {a, b}, true, 1, "new/deep/out", false},
        {"stopped before it began", {a}, true, 0, "fresh/out", false},
        {"nothing readable", {cycle}, true, -1, "none/out", false},
        {"per input, stopped once the first file is written", {a, b}, false, 1, "kept/out", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QString::fromStdString(path(c.out));
        SplitRun job;
        job.inputs = c.files;
        job.out_dir = out.toStdString();
        job.combine = c.combine;
        const Outcome o = run(job, [&](const Outcome& so_far) {
            return c.stop_after >= 0 && int(so_far.progress.size()) >= c.stop_after;
        });
        EXPECT_FALSE(o.error) << o.error.value_or("");
        EXPECT_EQ(o.stopped, c.stop_after >= 0);
        const QString top = QString::fromLatin1(c.out).section('/', 0, 0);
        if (c.remains) {
            EXPECT_EQ(pdfs_in(out), QStringList({"a_invoice.pdf", "a_labels.pdf"}));
        } else {
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path(top)))) << "left behind: " << top.toStdString();
        }
    }
}

// Files that cannot be read are left out with their reasons; the others are
// split as if they were alone.
TEST_F(SplitJobTest, UnreadableFilesAreSkippedWithTheirReasons) {
    const std::string good = orders("good.pdf", 2);
    const std::string garbage = path("garbage.pdf");
    fixture::write_file(garbage, std::vector<unsigned char>(2048, 'x'));
    const std::string cycle = path("cycle.pdf");
    fixture::write_file(cycle, fixture::page_tree_cycle_pdf());
    for (const bool combine : {true, false}) {
        SCOPED_TRACE(combine ? "merged" : "per input");
        SplitRun job;
        job.inputs = {garbage, good, cycle};
        job.out_dir = path(combine ? "merged" : "each");
        job.combine = combine;
        const Outcome o = run(job);
        ASSERT_TRUE(o.done) << o.error.value_or("");
        EXPECT_EQ(o.counts(), std::vector<int>({2, 2, 2}));
        EXPECT_EQ(o.progress, std::vector<int>({1, 2, 3}));
        ASSERT_EQ(o.done->skipped.size(), 2u);
        EXPECT_EQ(o.done->skipped[0].first, garbage);
        EXPECT_NE(o.done->skipped[0].second.find(garbage + " could not be opened as a PDF"), std::string::npos)
            << o.done->skipped[0].second;
        EXPECT_EQ(o.done->skipped[1].first, cycle);
        EXPECT_NE(o.done->skipped[1].second.find("cycle"), std::string::npos) << o.done->skipped[1].second;
    }
}

}  // namespace
}  // namespace pw::app::testing
