// The print job over a recording device: order of calls, copies, progress,
// cancel, dry run, orientation, fitting, resolution, and the clean-up of
// every way a job can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "fake_device.h"
#include "print_files.h"
#include "print_job.h"

namespace pw {
namespace {

using test::DeviceLog;
using test::DeviceScript;
using test::FakeDevice;

// Runs real print jobs against a fake device that writes down the calls it receives, then checks
// that record instead of any paper. The tests build small PDFs in a temporary folder, script how
// the device answers, and call print_pdf_on, most of them through the fixture's print(). What
// happened comes back in a JobRun: the device log shared with the fake, the progress reports, and
// how often cancel was asked. The log outlives the device, so it can be read after a job has
// returned or thrown. Each run needs a fresh JobRun, because calls, sheets and counters add up and
// expected positions are counted from the log's start or end.
struct JobRun {
    std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
    std::vector<std::pair<int, int>> progress;
    int cancel_asked = 0;
};

// Three pages told apart by their height (at 72 dpi: 72 x 144, 72 x 150, 72 x 156 pixels).
fixture::PdfBuilder three_pages() {
    // The heights differ so that a sheet's bitmap height alone tells which page it came from,
    // which is how the copy test reads the order of the sheets.
    fixture::PdfBuilder pdf;
    for (double h : {144.0, 150.0, 156.0}) pdf.add_page(72, h).filled_rect({10, 10, 30, 30});
    return pdf;
}

// Every job must leave the device as it found it: a started job ended or
// aborted exactly once, and an opened device released last, exactly once.
void expect_clean(const DeviceLog& log) {
    // The sum may be two: a job whose end_doc fails is still aborted afterwards. That is why a
    // started job is checked for at least one ending and, separately, for at most one abort, while
    // a job that never started must show neither.
    const int ends = log.count("end_doc"), aborts = log.count("abort_doc");
    const bool started = log.jobs_started > 0;
    EXPECT_EQ(log.released, log.opened) << "device released once per open";
    // An empty log is legitimate when the printer was never opened, so the last call is checked
    // only after an open.
    if (log.opened) {
        EXPECT_EQ(log.last(), "release");
    }
    if (started) {
        EXPECT_GE(ends + aborts, 1) << "a started job was left running";
    } else {
        EXPECT_EQ(ends + aborts, 0) << "ended or aborted a job that never started";
    }
    EXPECT_LE(aborts, 1);
}

// GoogleTest builds a new fixture for each test, so each one has its own folder and may reuse file
// names. `dir` must stay declared before `three`: members are initialised in declaration order,
// and `three` is saved into that folder.
class PrintJob : public ::testing::Test {
protected:
    test::PrintTempDir dir;
    std::string three = dir.save("three.pdf", three_pages());

    // Runs one job on a device of its own and lets whatever print_pdf_on throws pass to the
    // caller. The default of 72 dpi makes one PDF point one pixel, so expected bitmap sizes can be
    // read off the page sizes. `cancel_at` receives the number of the question, counted from 1;
    // left null, the job is never cancelled, but the questions are still counted.
    int print(JobRun& run, const std::string& path, DeviceScript script = {}, int copies = 1, int dpi = 72,
              bool auto_rotate = true, bool fit = true, std::function<bool(int)> cancel_at = nullptr,
              bool dry_run = false) {
        FakeDevice device(run.log, std::move(script));
        return print_pdf_on(device, {.file = path,
                                     .printer = "Thermal 4x6",
                                     .copies = copies,
                                     .dpi = dpi,
                                     .auto_rotate = auto_rotate,
                                     .fit = fit,
                                     .progress = [&](int s, int t) { run.progress.emplace_back(s, t); },
                                     .cancel =
                                         [&] {
                                             ++run.cancel_asked;
                                             return cancel_at && cancel_at(run.cancel_asked);
                                         },
                                     .dry_run = dry_run});
    }
};

TEST_F(PrintJob, TwoCopiesComeOutCollatedWithProgressForEverySheet) {
    // Three pages in two copies make six sheets, and the total reported to progress covers both
    // copies from the first report on. Collated means 144, 150, 156 and then again, not 144, 144,
    // 150, 150.
    JobRun run;
    EXPECT_EQ(print(run, three, {}, 2), 6);

    std::vector<int> heights;
    for (const auto& s : run.log->sheets) heights.push_back(s.height);
    EXPECT_EQ(heights, (std::vector<int>{144, 150, 156, 144, 150, 156}));
    EXPECT_EQ(run.progress, (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    // Each copy is rendered afresh, and renders the same.
    EXPECT_EQ(run.log->sheets[0].checksum, run.log->sheets[3].checksum);

    // The numbers are the GDI indexes HORZRES (8), VERTRES (10), LOGPIXELSX (88) and LOGPIXELSY
    // (90). Comparing the whole list pins that the paper is read once, before the job starts, and
    // that both copies belong to one spooler job: 6 opening calls, 3 for each of 6 sheets, and 2
    // to close.
    std::vector<std::string> expected = {"open:Thermal 4x6", "caps:8",  "caps:10",
                                         "caps:88",          "caps:90", "start_doc:Parcelwise"};
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {"start_page", "draw", "end_page"});
    expected.insert(expected.end(), {"end_doc", "release"});
    EXPECT_EQ(run.log->calls, expected);
    expect_clean(*run.log);
}

TEST_F(PrintJob, CopiesBelowOnePrintOnce) {
    // Zero and negative counts are raised to one copy, and the progress total follows the raised
    // count: 3 of 3, not 3 of 0.
    for (int copies : {0, -3}) {
        JobRun run;
        EXPECT_EQ(print(run, three, {}, copies), 3) << copies;
        // Stops the test before back() is called on an empty vector, which would be undefined
        // behaviour.
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back(), (std::pair<int, int>{3, 3})) << copies;
        expect_clean(*run.log);
    }
}

TEST_F(PrintJob, CancelIsAskedBeforeEveryPageAndNeverAfterTheLast) {
    // Question k comes just before sheet k, so an answer of true at question k leaves k - 1 sheets
    // printed. With true from question 2, one sheet is out and the job is aborted.
    struct Case {
        const char* name;
        int true_from_ask;  // cancel answers true from this question on (0: never)
        int sheets;
        const char* ending;
    };
    const Case cases[] = {
        {"before the first page", 1, 0, "abort_doc"},
        {"after the first page", 2, 1, "abort_doc"},
        {"never", 0, 3, "end_doc"},
    };
    for (const auto& c : cases) {
        JobRun run;
        // The first half of the condition keeps 0 meaning "never"; without it, ask >= 0 would
        // cancel at the first question.
        const int sheets = print(run, three, {}, 1, 72, true, true,
                                 [&](int ask) { return c.true_from_ask && ask >= c.true_from_ask; });
        EXPECT_EQ(sheets, c.sheets) << c.name;
        EXPECT_EQ(int(run.log->sheets.size()), c.sheets) << c.name;
        // A job that is told to stop does not ask again, so the count equals the question that was
        // answered true. An uncancelled job asks 3 times for 3 pages; a question after the last
        // page would make it 4.
        EXPECT_EQ(run.cancel_asked, c.true_from_ask ? c.true_from_ask : 3) << c.name;
        EXPECT_EQ(run.log->count(c.ending), 1) << c.name;
        EXPECT_EQ(run.log->count("end_doc") + run.log->count("abort_doc"), 1) << c.name;
        expect_clean(*run.log);
    }
}

TEST_F(PrintJob, CancelRequestedDuringTheLastSheetStillPrints) {
    JobRun run;
    // Set from the progress callback once the last sheet is reported (3 of 3). No question follows
    // that report, so the flag is never seen and the job ends normally. The device is driven
    // directly here because print() supplies its own progress callback.
    bool stop = false;
    FakeDevice device(run.log, {});
    const int sheets = print_pdf_on(device, {.file = three,
                                             .printer = "P",
                                             .dpi = 72,
                                             .progress = [&](int s, int t) { stop = s == t; },
                                             .cancel = [&] { return stop; }});
    EXPECT_EQ(sheets, 3);
    EXPECT_EQ(run.log->count("end_doc"), 1);
    EXPECT_EQ(run.log->count("abort_doc"), 0);
}

TEST_F(PrintJob, DryRunBuildsEverySheetThenDiscardsTheJob) {
    JobRun run;
    // A dry run still opens the device, starts a job, draws the sheets and reports progress for
    // both copies. Only the ending differs: abort_doc takes the place of end_doc, and the return
    // value still counts the sheets built.
    EXPECT_EQ(print(run, three, {}, 2, 72, true, true, nullptr, /*dry_run=*/true), 6);
    EXPECT_EQ(run.log->sheets.size(), 6u);
    EXPECT_EQ(run.progress.size(), 6u);
    EXPECT_EQ(run.log->count("end_doc"), 0);
    EXPECT_EQ(run.log->count("abort_doc"), 1);
    expect_clean(*run.log);
}

TEST_F(PrintJob, EmptyDocumentNeedsNoPrinter) {
    // A page tree with no kids: MuPDF opens it with zero pages.
    const std::string empty = dir.path("empty.pdf");
    // Written by hand as raw bytes. There is no cross-reference table, so MuPDF has to find the
    // objects by scanning the file.
    fixture::write_file(empty, [] {
        const std::string body =
            "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[]/Count 0>> endobj\n";
        std::string pdf = body + "trailer <</Root 1 0 R>>\n%%EOF\n";
        return std::vector<unsigned char>(pdf.begin(), pdf.end());
    }());
    JobRun run;
    DeviceScript refusing;
    refusing.open_ok = false;  // would fail if the job asked for the printer
    // Zero sheets is a normal result, not an error. The empty call log shows that the page count
    // is looked at before the printer is opened.
    EXPECT_EQ(print(run, empty, refusing), 0);
    EXPECT_TRUE(run.log->calls.empty());
    EXPECT_TRUE(run.progress.empty());
}

// At the resolution asked on a fine printer; at its own on one of 300 dpi
// or less, whatever was asked.
TEST_F(PrintJob, RendersAtTheRequestedResolutionOrALowResolutionPrintersOwn) {
    // Pixels are points / 72 x dpi, with fractions rounded up: 842 points at 150 dpi is 1754.17
    // and becomes 1755. On the 203 dpi device both 300 and 150 asked give 288 / 72 x 203 = 812
    // wide, so the printer's own resolution replaces a lower request as well as a higher one.
    struct Case {
        double w, h;
        int dpi, px_w, px_h;
        int device_dpi = 600;
    };
    // Sizes as MuPDF rounds them.
    const Case cases[] = {{288, 432, 203, 812, 1218},      {288, 432, 300, 1200, 1800},
                          {595, 842, 150, 1240, 1755},     {288, 432, 300, 812, 1218, 203},
                          {288, 432, 150, 812, 1218, 203}, {288, 432, 600, 1200, 1800, 300}};
    for (const auto& c : cases) {
        fixture::PdfBuilder pdf;
        pdf.add_page(c.w, c.h);
        const std::string path = dir.save("size.pdf", pdf);
        JobRun run;
        // Portrait paper, like the pages in the table, so no page is turned and width and height
        // are not swapped.
        DeviceScript big_paper;
        big_paper.caps[HORZRES] = 2000;
        big_paper.caps[VERTRES] = 4000;
        big_paper.caps[LOGPIXELSX] = big_paper.caps[LOGPIXELSY] = c.device_dpi;
        print(run, path, big_paper, 1, c.dpi);
        ASSERT_EQ(run.log->sheets.size(), 1u);
        EXPECT_EQ(run.log->sheets[0].width, c.px_w) << c.w << "x" << c.h << " at " << c.dpi << " on " << c.device_dpi;
        EXPECT_EQ(run.log->sheets[0].height, c.px_h) << c.w << "x" << c.h << " at " << c.dpi << " on " << c.device_dpi;
    }
}

TEST_F(PrintJob, TurnsAndFitsPagesToThePaper) {
    // `box` is left, top, right, bottom in device pixels. With fit on, the bitmap, turned first if
    // need be, is scaled by the smaller ratio and centred. A 72 x 144 bitmap on 1200 x 1800 scales
    // by min(16.67, 12.5) = 12.5 to 900 x 1800, leaving (1200 - 900) / 2 = 150 on each side. With
    // fit off the box is the whole area and the proportions are not kept.
    struct Case {
        const char* name;
        double page_w, page_h;
        int paper_w, paper_h;
        bool auto_rotate, fit;
        int bitmap_w, bitmap_h;
        Box box;
    };
    const Case cases[] = {
        {"landscape page, portrait paper: turned", 144, 72, 1200, 1800, true, true, 72, 144, {150, 0, 1050, 1800}},
        {"landscape page, turning off: shrunk to the width",
         144,
         72,
         1200,
         1800,
         false,
         true,
         144,
         72,
         {0, 600, 1200, 1200}},
        {"portrait page, landscape paper: turned", 72, 144, 1800, 1200, true, true, 144, 72, {0, 150, 1800, 1050}},
        {"portrait page, portrait paper: as it is", 72, 144, 1200, 1800, true, true, 72, 144, {150, 0, 1050, 1800}},
        {"fit off: stretched over the whole area", 144, 72, 1200, 1800, false, false, 144, 72, {0, 0, 1200, 1800}},
        {"fit off, turned, still stretched", 144, 72, 1200, 1800, true, false, 72, 144, {0, 0, 1200, 1800}},
    };
    for (const auto& c : cases) {
        fixture::PdfBuilder pdf;
        pdf.add_page(c.page_w, c.page_h);
        const std::string path = dir.save("page.pdf", pdf);
        DeviceScript paper;
        paper.caps[HORZRES] = c.paper_w;
        paper.caps[VERTRES] = c.paper_h;
        JobRun run;
        print(run, path, paper, 1, 72, c.auto_rotate, c.fit);
        ASSERT_EQ(run.log->sheets.size(), 1u) << c.name;
        const auto& s = run.log->sheets[0];
        EXPECT_EQ(s.width, c.bitmap_w) << c.name;
        EXPECT_EQ(s.height, c.bitmap_h) << c.name;
        EXPECT_EQ(s.box, c.box) << c.name;
    }
}

// Pixel (x, y) of a recorded sheet, as an RGB triple packed in an int.
int pixel(const test::DrawnSheet& s, int x, int y) {
    // Rows are packed with no padding, three bytes to a pixel, so the index needs only the width.
    // The coordinates are not checked and must lie inside the sheet. Widening before the
    // multiplication keeps the arithmetic out of int.
    const std::size_t i = (std::size_t(y) * std::size_t(s.width) + std::size_t(x)) * 3;
    return s.pixels[i] << 16 | s.pixels[i + 1] << 8 | s.pixels[i + 2];
}

TEST_F(PrintJob, QuarterTurnIsCounterClockwiseAndMovesPixelsExactly) {
    // A landscape page with a coloured mark at its top-left corner.
    fixture::PdfBuilder pdf;
    // The PDF operators count y from the bottom: the red rectangle spans y 10 to 25 on a page 50
    // high, which is rows 25 to 40 of the bitmap. Two marks of different colour, placed
    // off-centre, tell a quarter turn from a mirror image or a turn the other way.
    pdf.add_page(90, 50).filled_rect({0, 0, 20, 12}, 0.0).raw("1 0 0 rg 70 10 20 15 re f");
    const std::string path = dir.save("mark.pdf", pdf);

    JobRun flat, turned;
    DeviceScript portrait;  // 1200 x 1800
    // The same file is printed twice, with only auto_rotate changed, so the unturned sheet serves
    // as the reference for the turned one. The box scales on the device; the recorded bitmaps stay
    // at one pixel per point and can be compared pixel by pixel.
    print(flat, path, portrait, 1, 72, /*auto_rotate=*/false);
    print(turned, path, portrait, 1, 72, /*auto_rotate=*/true);
    const auto& a = flat.log->sheets.at(0);
    const auto& b = turned.log->sheets.at(0);
    ASSERT_EQ(a.width, 90);
    ASSERT_EQ(a.height, 50);
    ASSERT_EQ(b.width, 50);
    ASSERT_EQ(b.height, 90);
    // The top edge ends on the left: turned (x, y) is flat (width - 1 - y, x).
    int mismatches = 0;
    // Turned (2, 87) comes from flat (90 - 1 - 87, 2) = (2, 2), inside the black mark. Mismatches
    // are counted and checked once, so a wrong turn gives one failure instead of thousands.
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) mismatches += pixel(b, x, y) != pixel(a, a.width - 1 - y, x);
    EXPECT_EQ(mismatches, 0);
    // The black mark of the top-left corner is now at the bottom-left; colours are kept.
    EXPECT_EQ(pixel(b, 2, 87), 0x000000);
    EXPECT_EQ(pixel(b, 2, 2), 0xFFFFFF);
    EXPECT_EQ(pixel(a, 80, 32), 0xFF0000);  // the red mark, given in user space (y up)
}

TEST_F(PrintJob, SquarePageTurnsOnlyOnPortraitPaper) {
    fixture::PdfBuilder pdf;
    pdf.add_page(40, 40).filled_rect({0, 0, 10, 10});  // mark at the top-left
    const std::string path = dir.save("square.pdf", pdf);
    struct Case {
        int paper_w, paper_h;
        bool turned;
    };
    // A square counts as landscape, for the page and for the paper alike. The square page is
    // therefore turned on 1200 x 1800 but left alone on 1800 x 1200 and on square paper. Turned
    // and unturned bitmaps have the same size here, so only the mark shows which happened.
    for (const Case c : {Case{1200, 1800, true}, Case{1800, 1200, false}, Case{1000, 1000, false}}) {
        DeviceScript paper;
        paper.caps[HORZRES] = c.paper_w;
        paper.caps[VERTRES] = c.paper_h;
        JobRun run;
        print(run, path, paper);
        const auto& s = run.log->sheets.at(0);
        // Each flag needs its own corner black and the other one white, so a blank or fully black
        // sheet satisfies neither.
        const bool mark_bottom_left = pixel(s, 2, 37) == 0 && pixel(s, 2, 2) == 0xFFFFFF;
        const bool mark_top_left = pixel(s, 2, 2) == 0 && pixel(s, 2, 37) == 0xFFFFFF;
        EXPECT_EQ(mark_bottom_left, c.turned) << c.paper_w << "x" << c.paper_h;
        EXPECT_EQ(mark_top_left, !c.turned) << c.paper_w << "x" << c.paper_h;
    }
}

// Every failure: the text the caller shows, and the device left clean.
TEST_F(PrintJob, EveryFailureAbortsTheJobAndReleasesTheDevice) {
    fixture::PdfBuilder huge;
    huge.add_page(72, 72);
    // The small page before it is drawn first, so the failure comes in the middle of a started job
    // with one sheet already out. At 600 dpi this page would be 120000 pixels on each side.
    huge.add_page(14400, 14400);  // 200 x 200 in: past the render budget at 600 dpi
    const std::string huge_path = dir.save("huge.pdf", huge);
    const std::string junk = dir.path("junk.pdf");
    fixture::write_file(junk, std::vector<unsigned char>(4096, 'x'));

    struct Case {
        const char* name;
        std::function<void(DeviceScript&)> setup;
        std::string file;
        int dpi;
        std::string message;  // exact, or the start of the message when `prefix`
        bool prefix;
        bool opened, started;  // device opened; job started (must then be aborted)
        int sheets_drawn;
    };
    const std::string P = "'Thermal 4x6'";
    // The flags follow the order of the job. A bad file fails before the printer is opened; bad
    // paper or a refused job fails after opening but before there is anything to abort; later
    // failures must abort. A throwing draw leaves no sheet, so failing the second gives 1, while
    // end_page comes after the draw, so failing the third gives 3.
    const std::vector<Case> cases = {
        {"printer cannot be opened", [](DeviceScript& s) { s.open_ok = false; }, three, 72,
         "Could not open printer " + P + ". It may be offline or removed.", false, false, false, 0},
        {"no printable width", [](DeviceScript& s) { s.caps[HORZRES] = 0; }, three, 72,
         P + " reported no printable area.", false, true, false, 0},
        {"negative printable height", [](DeviceScript& s) { s.caps[VERTRES] = -5; }, three, 72,
         P + " reported no printable area.", false, true, false, 0},
        {"spooler refuses the job", [](DeviceScript& s) { s.start_doc_result = 0; }, three, 72,
         "The print spooler rejected the job for " + P + ".", false, true, false, 0},
        {"spooler fails the job", [](DeviceScript& s) { s.start_doc_result = -1; }, three, 72,
         "The print spooler rejected the job for " + P + ".", false, true, false, 0},
        {"page cannot be rendered", [](DeviceScript&) {}, huge_path, 600, huge_path + ": page 2 is too large", true,
         true, true, 1},
        {"drawing fails", [](DeviceScript& s) { s.throw_at = "draw", s.throw_at_nth = 2; }, three, 72, "device failure",
         false, true, true, 1},
        {"starting a page fails", [](DeviceScript& s) { s.throw_at = "start_page"; }, three, 72, "device failure",
         false, true, true, 0},
        {"ending a page fails", [](DeviceScript& s) { s.throw_at = "end_page", s.throw_at_nth = 3; }, three, 72,
         "device failure", false, true, true, 3},
        {"reading the paper fails", [](DeviceScript& s) { s.throw_at = "caps"; }, three, 72, "device failure", false,
         true, false, 0},
        {"spooler does not take the finished job", [](DeviceScript& s) { s.end_doc_ok = false; }, three, 72,
         "The print spooler could not finish the job for " + P + ".", false, true, true, 3},
        {"file is missing", [](DeviceScript&) {}, dir.path("missing.pdf"), 72,
         dir.path("missing.pdf") + " does not exist", false, false, false, 0},
        {"file is not a PDF", [](DeviceScript&) {}, junk, 72, junk + " could not be opened as a PDF", true, false,
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScript script;
        c.setup(script);
        JobRun run;
        try {
            print(run, c.file, script, 1, c.dpi);
            // Reached only if the job returned normally, which would otherwise let the case pass
            // without any message being checked.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            if (c.prefix)
                EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
            else
                EXPECT_EQ(std::string(e.what()), c.message);
        }
        const DeviceLog& log = *run.log;
        EXPECT_EQ(log.opened, c.opened ? 1 : 0);
        EXPECT_EQ(log.released, log.opened);
        if (c.opened) {
            EXPECT_EQ(log.last(), "release");
        }
        EXPECT_EQ(log.count("abort_doc"), c.started ? 1 : 0);
        if (c.started) {
            // The abort must come directly before the release, since the job can only be discarded
            // while the device is still held.
            EXPECT_EQ(log.calls.at(log.calls.size() - 2), "abort_doc");
        }
        EXPECT_EQ(int(log.sheets.size()), c.sheets_drawn);
        expect_clean(log);
    }
}

// A sheet the print system refuses (StartPage, StretchDIBits or EndPage
// failing under a spooler that gives up mid-job) ends the job there: the
// seller is told which sheet, nothing more is sent, and what was spooled is
// thrown away rather than handed over with end_doc.
TEST_F(PrintJob, RefusedSheetAbortsTheJobAndSaysWhere) {
    struct Case {
        const char* call;
        int sheet;  // 1-based over both copies of the three pages
    };
    const Case cases[] = {
        {"start_page", 1}, {"draw", 1},     {"end_page", 1}, {"start_page", 4},
        {"draw", 3},       {"end_page", 5}, {"draw", 6},     {"end_page", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " refused at sheet " + std::to_string(c.sheet));
        DeviceScript script;
        // The count runs over the whole job, not per copy: refusing start_page at 4 hits the first
        // page of the second copy.
        script.refuse_at = c.call;
        script.refuse_at_nth = c.sheet;
        JobRun run;
        try {
            print(run, three, script, 2);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "The printer 'Thermal 4x6' stopped accepting the job at sheet " +
                                                 std::to_string(c.sheet) + " of 6.");
        }
        const DeviceLog& log = *run.log;
        // Progress for the sheets before, and none for the refused one.
        std::vector<std::pair<int, int>> before;
        // For a refusal at sheet 4 this builds {1,6}, {2,6}, {3,6}; for sheet 1 it stays empty.
        // Progress is thus reported only once a sheet's end_page has been accepted.
        for (int k = 1; k < c.sheet; ++k) before.emplace_back(k, 6);
        EXPECT_EQ(run.progress, before);
        // The refused call is the last thing asked of the job; then it is
        // aborted and the device released.
        ASSERT_GE(log.calls.size(), 3u);
        EXPECT_EQ(log.calls[log.calls.size() - 3], c.call);
        EXPECT_EQ(log.calls[log.calls.size() - 2], "abort_doc");
        EXPECT_EQ(log.calls.back(), "release");
        // The refused call is logged too, so the count equals the sheet number and shows that it
        // was not tried again.
        EXPECT_EQ(log.count(c.call), c.sheet);
        EXPECT_EQ(log.count("end_doc"), 0);
        EXPECT_EQ(log.count("abort_doc"), 1);
        // A sheet only ending was refused: its bitmap was drawn.
        const int drawn = c.sheet - 1 + (std::string(c.call) == "end_page" ? 1 : 0);
        // A refused draw leaves no recorded sheet: draw refused at 3 gives 2, while end_page
        // refused at 5 gives 5.
        EXPECT_EQ(int(log.sheets.size()), drawn);
        EXPECT_EQ(run.cancel_asked, c.sheet);
        expect_clean(log);
    }
}

TEST_F(PrintJob, CallbackFailuresAbortTheJobToo) {
    // Both variants throw after two sheets: progress while reporting sheet 2, cancel at question
    // 3, just before sheet 3. The exception must reach the caller as the same Error type after the
    // job has been cleaned up.
    for (const bool in_progress : {true, false}) {
        JobRun run;
        FakeDevice device(run.log, {});
        EXPECT_THROW(print_pdf_on(device, {.file = three,
                                           .printer = "P",
                                           .dpi = 72,
                                           .progress =
                                               [&](int s, int) {
                                                   if (in_progress && s == 2) throw Error("progress display gone");
                                               },
                                           .cancel =
                                               [&] {
                                                   if (!in_progress && ++run.cancel_asked == 3)
                                                       throw Error("flag gone");
                                                   return false;
                                               }}),
                     Error);
        EXPECT_EQ(run.log->count("abort_doc"), 1);
        EXPECT_EQ(run.log->count("end_doc"), 0);
        // The device object is still in scope here, so the release was made while the exception
        // left print_pdf_on and not by the object's destruction.
        EXPECT_EQ(run.log->last(), "release");
    }
}

}  // namespace
}  // namespace pw
