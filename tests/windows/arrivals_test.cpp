// The Linux side of the Windows tests: what the Windows programs, run under
// Wine, left at the CUPS test server's queues. Wine's spooler hands each
// finished job to CUPS, and the queues' file devices write what they print as
// PDF, so the sheets can be counted, rendered (pdftoppm) and looked at.
//
//   pw_wine_arrivals --prepare STATE   before a Windows run: notes the last
//                                      job id in STATE, removes old output
//   pw_wine_arrivals --state STATE --gtest_filter=SUITE.*
//                                      after it: the checks of that run
//
// WineArrivals checks pw_windows_tests.exe's jobs, WineAppArrivals the window's
// (tests/windows/app_under_wine.sh), WineCliArrivals what
// parcelwise-cli.exe printed (tests/windows/cli_under_wine.sh).
// tests/windows/run.sh runs the steps under the lock the CUPS tests share,
// so no other test's job slips in between.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_sheets.h"

namespace pw::wintest {
namespace {

namespace fs = std::filesystem;

std::string g_state_file;

struct Job {
    int id;
    std::string title;
    std::string dest;
    ipp_jstate_t state;
};

std::vector<Job> jobs_after(int last_id) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> out;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > last_id) out.push_back({jobs[i].id, jobs[i].title, jobs[i].dest, jobs[i].state});
    cupsFreeJobs(n, jobs);
    return out;
}

int last_job_id() {
    int last = 0;
    for (const auto& j : jobs_after(0)) last = std::max(last, j.id);
    return last;
}

// Where the queue's file device writes.
std::string output_of(const char* queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue, nullptr);
    std::string uri;
    if (dest) {
        if (const char* u = cupsGetOption("device-uri", dest->num_options, dest->options)) uri = u;
        cupsFreeDests(1, dest);
    }
    if (uri.starts_with("file://")) return uri.substr(7);
    if (uri.starts_with("file:")) return uri.substr(5);
    return {};
}

int baseline() {
    std::ifstream in(g_state_file);
    int id = -1;
    in >> id;
    return id;
}

// The jobs since the Windows run began, once every one of them is over
// (completed, cancelled or aborted) or 90 s have passed.
std::vector<Job> settled_jobs() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (true) {
        auto jobs = jobs_after(baseline());
        bool busy = false;
        for (const auto& j : jobs) busy = busy || j.state < IPP_JSTATE_CANCELED;
        if (!busy || std::chrono::steady_clock::now() > deadline) return jobs;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One rendered sheet, 1 pixel a point.
struct Sheet {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    Rgb at(int x, int y) const {  // mean of the 5 x 5 pixels around (x, y)
        int sum[3] = {0, 0, 0}, n = 0;
        for (int yy = y - 2; yy <= y + 2; ++yy)
            for (int xx = x - 2; xx <= x + 2; ++xx) {
                if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
                const unsigned char* p = rgb.data() + (std::size_t(yy) * std::size_t(width) + std::size_t(xx)) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++n;
            }
        if (n == 0) return {0, 0, 0};
        return {std::uint8_t(sum[0] / n), std::uint8_t(sum[1] / n), std::uint8_t(sum[2] / n)};
    }
};

bool read_ppm(const fs::path& path, Sheet& sheet) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> sheet.width >> sheet.height >> maxval;
    in.get();  // the one white-space byte before the pixels
    if (!in || magic != "P6" || maxval != 255 || sheet.width <= 0 || sheet.height <= 0) return false;
    sheet.rgb.resize(std::size_t(sheet.width) * std::size_t(sheet.height) * 3);
    in.read(reinterpret_cast<char*>(sheet.rgb.data()), std::streamsize(sheet.rgb.size()));
    return bool(in);
}

// Every page of the PDF at 72 dpi, through poppler's pdftoppm.
std::vector<Sheet> render(const std::string& pdf) {
    char dir_template[] = "/tmp/pw-wine-arrivals-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return {};
    const std::string prefix = std::string(dir) + "/sheet";
    const std::string command = "pdftoppm -r 72 '" + pdf + "' '" + prefix + "'";
    std::vector<Sheet> sheets;
    if (std::system(command.c_str()) == 0) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
        std::sort(files.begin(), files.end());  // sheet-1.ppm, sheet-2.ppm, ...
        for (const auto& f : files) {
            Sheet s;
            if (read_ppm(f, s)) sheets.push_back(std::move(s));
        }
    }
    fs::remove_all(dir);
    return sheets;
}

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool near(Rgb a, Rgb b) {
    auto close = [](int x, int y) { return std::abs(x - y) <= 48; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

TEST(WineArrivals, OneJobNamedParcelwiseReachedTheOfficeQueueAndNothingElse) {
    ASSERT_GE(baseline(), 0) << "no state from --prepare in " << g_state_file;
    const auto jobs = settled_jobs();
    std::string seen;
    for (const auto& j : jobs)
        seen += "\n  job " + std::to_string(j.id) + " '" + j.title + "' on " + j.dest + ", state " +
                std::to_string(int(j.state));
    ASSERT_EQ(jobs.size(), 1u) << "the two-page job, and nothing of the cancelled, dry-run or failed ones"
                               << " (a spooler giving up mid-job included); arrived:" << seen;
    EXPECT_EQ(jobs[0].title, "Parcelwise");
    EXPECT_EQ(jobs[0].dest, OFFICE);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL))) << "the thermal queue printed something";
}

constexpr Rgb WHITE{255, 255, 255};

// The colours of a sheet's four quadrants, and where to look: a point and the
// quadrant whose colour it must show (-1: white paper).
struct Quadrants {
    Rgb top_left, top_right, bottom_left, bottom_right;
    Rgb operator[](int k) const { return k == 0 ? top_left : k == 1 ? top_right : k == 2 ? bottom_left : bottom_right; }
};
struct Sample {
    int x, y;
    int quadrant;
    const char* where;
};

// The two pages both Windows programs print: one portrait, drawn as it is,
// and one landscape, which the job turns a quarter counter-clockwise to fit
// the paper, so its top-right quadrant ends at the top-left.
constexpr Quadrants PRINTED[] = {{RED, GREEN, BLUE, YELLOW}, {MAGENTA, ORANGE, CYAN, BLACK}};

// The A4 queue's printable area is (12, 12)-(583, 830) pt at 300 dpi, 2379 x
// 3408 device pixels. A 2:3 bitmap fitted into it fills the height and is
// 2272 px wide, centred 53 px in: x from 24.7 to 570 pt, y from 12 to 830 pt,
// its quadrants meeting at about (297, 421).
constexpr Sample OFFICE_SAMPLES[] = {
    {161, 216, 0, "top-left quadrant"},      {434, 216, 1, "top-right quadrant"},
    {161, 625, 2, "bottom-left quadrant"},   {434, 625, 3, "bottom-right quadrant"},
    {30, 300, 0, "inside the left edge"},    {19, 300, -1, "left of the box"},
    {564, 540, 3, "inside the right edge"},  {577, 540, -1, "right of the box"},
    {161, 17, 0, "inside the top edge"},     {161, 6, -1, "in the top margin"},
    {434, 824, 3, "inside the bottom edge"}, {434, 836, -1, "in the bottom margin"},
};

// The thermal queue's 4 x 6 in label is printable to its edges: a 2:3 page
// fills it, its quadrants meeting at (144, 216). The printer has no colour
// (its PPD says so), so the quadrants arrive as their grays.
constexpr Sample THERMAL_SAMPLES[] = {
    {72, 108, 0, "top-left quadrant"},          {216, 108, 1, "top-right quadrant"},
    {72, 324, 2, "bottom-left quadrant"},       {216, 324, 3, "bottom-right quadrant"},
    {6, 60, 0, "at the left edge, top half"},   {282, 380, 3, "at the right edge, bottom half"},
    {200, 5, 1, "at the top edge, right half"}, {80, 427, 2, "at the bottom edge, left half"},
};

// A colour as a monochrome device prints it: its luma (ITU-R BT.601).
Rgb gray_of(Rgb c) {
    const auto y = std::uint8_t((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
    return {y, y, y};
}

// Close enough to tell the quadrants' grays apart (cyan and orange are 28
// apart); what arrives lies within 2 of the luma.
bool near_gray(Rgb a, Rgb want) {
    auto close = [](int x, int y, int by) { return std::abs(x - y) <= by; };
    return close(a.r, a.g, 2) && close(a.g, a.b, 2) && close(a.r, want.r, 12);
}

enum class Ink { Colour, Gray };

template <std::size_t N>
void expect_printed_sheets(const std::vector<Sheet>& sheets, int width, int height, const Sample (&samples)[N],
                           Ink ink = Ink::Colour) {
    ASSERT_EQ(sheets.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("sheet " + std::to_string(i + 1));
        const Sheet& s = sheets[std::size_t(i)];
        EXPECT_NEAR(s.width, width, 1);
        EXPECT_NEAR(s.height, height, 1);
        for (const Sample& p : samples) {
            Rgb want = p.quadrant < 0 ? WHITE : PRINTED[i][p.quadrant];
            if (ink == Ink::Gray) want = gray_of(want);
            const bool ok = ink == Ink::Gray ? near_gray(s.at(p.x, p.y), want) : near(s.at(p.x, p.y), want);
            EXPECT_TRUE(ok) << p.where << " at (" << p.x << ", " << p.y << ") pt is " << describe(s.at(p.x, p.y))
                            << ", not " << describe(want);
        }
    }
}

TEST(WineArrivals, SheetsShowTheBitmapsUprightInTheirColoursAndBoxes) {
    const auto jobs = settled_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    expect_printed_sheets(render(output_of(OFFICE)), 595, 842, OFFICE_SAMPLES);
}

// parcelwise-cli.exe printed the colour page (tests/fixtures/
// make_wine_inputs.cpp: the quadrants above, as vector fills) once to each
// queue, rendered by MuPDF and sent through GDI.
TEST(WineCliArrivals, OneJobNamedParcelwiseReachedEachQueue) {
    ASSERT_GE(baseline(), 0) << "no state from --prepare in " << g_state_file;
    const auto jobs = settled_jobs();
    std::string seen;
    for (const auto& j : jobs)
        seen += "\n  job " + std::to_string(j.id) + " '" + j.title + "' on " + j.dest + ", state " +
                std::to_string(int(j.state));
    ASSERT_EQ(jobs.size(), 2u) << "arrived:" << seen;
    std::vector<std::string> dests;
    for (const auto& j : jobs) {
        EXPECT_EQ(j.title, "Parcelwise");
        EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << "job " << j.id << " on " << j.dest;
        dests.push_back(j.dest);
    }
    std::sort(dests.begin(), dests.end());
    EXPECT_EQ(dests, (std::vector<std::string>{OFFICE, THERMAL})) << "arrived:" << seen;
}

TEST(WineCliArrivals, ThermalLabelsAreUprightInTheirGraysToTheEdges) {
    for (const auto& j : settled_jobs()) ASSERT_EQ(j.state, IPP_JSTATE_COMPLETED) << "job " << j.id;
    expect_printed_sheets(render(output_of(THERMAL)), 288, 432, THERMAL_SAMPLES, Ink::Gray);
}

TEST(WineCliArrivals, OfficeSheetsAreUprightInTheirColoursInsideTheMargins) {
    for (const auto& j : settled_jobs()) ASSERT_EQ(j.state, IPP_JSTATE_COMPLETED) << "job " << j.id;
    expect_printed_sheets(render(output_of(OFFICE)), 595, 842, OFFICE_SAMPLES);
}

// The window (parcelwise.exe) split the sample's four orders and printed the
// labels through its print dialog to the thermal queue: one job, a 4 x 6 in
// sheet per label, each with the label's black bars on it.
TEST(WineAppArrivals, OneJobOfFourLabelSheetsReachedTheThermalQueue) {
    ASSERT_GE(baseline(), 0) << "no state from --prepare in " << g_state_file;
    const auto jobs = settled_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Parcelwise");
    EXPECT_EQ(jobs[0].dest, THERMAL);
    ASSERT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    const auto sheets = render(output_of(THERMAL));
    ASSERT_EQ(sheets.size(), 4u);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const Sheet& s = sheets[i];
        EXPECT_EQ(s.width, 288) << "sheet " << i + 1;
        EXPECT_EQ(s.height, 432) << "sheet " << i + 1;
        std::size_t dark = 0;
        for (std::size_t p = 0; p + 2 < s.rgb.size(); p += 3)
            dark += s.rgb[p] < 64 && s.rgb[p + 1] < 64 && s.rgb[p + 2] < 64;
        // A blank or washed-out sheet has next to none; the barcodes alone
        // cover thousands of points.
        EXPECT_GT(dark, 2000u) << "sheet " << i + 1;
    }
}

int prepare(const std::string& state) {
    for (const char* q : {THERMAL, OFFICE}) {
        const std::string out = output_of(q);
        if (out.empty()) {
            std::fprintf(stderr, "pw_wine_arrivals: no file-backed queue '%s' on the print server at %s\n", q,
                         cupsServer());
            return 1;
        }
        fs::remove(out);
    }
    std::ofstream(state) << last_job_id() << "\n";
    return 0;
}

}  // namespace
}  // namespace pw::wintest

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return pw::wintest::prepare(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3 || std::strcmp(argv[1], "--state") != 0) {
        std::fprintf(stderr, "usage: %s --prepare STATE | --state STATE [gtest options]\n", argv[0]);
        return 2;
    }
    pw::wintest::g_state_file = argv[2];
    return RUN_ALL_TESTS();
}
