// The background page checks on their own, without a window: every file is
// probed before any page is checked, a page known under its settings is not
// looked at again, and evidence read once is not read twice.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <variant>

#include "jobs/queue_checks_job.h"
#include "orders.h"
#include "pdf_builder.h"

namespace pw::app::testing {
namespace {

std::vector<ChecksMessage> run(const QueueChecksJob& job) {
    std::atomic<bool> stop{false};
    std::vector<ChecksMessage> out;
    const JobContext<ChecksMessage> context(stop, [&](ChecksMessage m) { out.push_back(std::move(m)); });
    run_queue_checks(job, context);
    return out;
}

// (page, whether its evidence was read) of each page checked, in order.
std::vector<std::pair<int, bool>> pages_checked(const std::vector<ChecksMessage>& messages) {
    std::vector<std::pair<int, bool>> out;
    for (const ChecksMessage& m : messages)
        if (const auto* c = std::get_if<PageChecked>(&m)) out.emplace_back(c->page, c->evidence.has_value());
    return out;
}

TEST(QueueChecksJob, ProbesEveryFileFirstAndChecksOnlyWhatIsNotKnown) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string good = tmp.filePath("good.pdf").toStdString();
    const std::string bad = tmp.filePath("bad.pdf").toStdString();
    fixture::orders_document(2).save(good);
    fixture::write_file(bad, std::vector<unsigned char>(512, 'x'));

    QueueChecksJob job;
    job.files = {CheckedFile{good}, CheckedFile{bad}};
    const auto first = run(job);
    // Both probes come before the first page.
    ASSERT_GE(first.size(), 4u);
    const auto* p0 = std::get_if<FileProbed>(&first[0]);
    const auto* p1 = std::get_if<FileProbed>(&first[1]);
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(p0->pages, 2);
    EXPECT_TRUE(p0->reason.empty());
    EXPECT_EQ(p1->pages, -1);
    EXPECT_NE(p1->reason.find(bad), std::string::npos) << p1->reason;
    EXPECT_EQ(pages_checked(first), (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));

    // Given back what it found, the job has nothing left to read; a cut
    // placed on page 1 is checked again with the evidence it already has.
    CheckedFile again{good};
    again.probed = true;
    for (const ChecksMessage& m : first)
        if (const auto* c = std::get_if<PageChecked>(&m)) {
            again.evidence[c->page] = *c->evidence;
            again.known[c->page] = c->key;
        }
    job.files = {again};
    EXPECT_TRUE(run(job).empty());

    job.files[0].cuts[1] = 300.0;
    const auto third = run(job);
    EXPECT_EQ(pages_checked(third), (std::vector<std::pair<int, bool>>{{1, false}}));
    const auto& checked = std::get<PageChecked>(third.at(0));
    EXPECT_EQ(checked.key.manual_cuts, (std::map<int, double>{{1, 300.0}}));
    EXPECT_TRUE(checked.key.checks);

    // Other settings: every page again, still without reading a barcode.
    job.files[0].cuts.clear();
    job.cfg.margin = 2.0;
    EXPECT_EQ(pages_checked(run(job)), (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
}

}  // namespace
}  // namespace pw::app::testing
