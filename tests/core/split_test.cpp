/*
 * Checks how pages of orders are split into a label stream and an invoice stream, from placing a
 * single page up to whole batches, merged or per input, and on to saves that fail. The inputs are
 * built on the spot with numbered orders, so searching an output for an order id or invoice number
 * tells which input page landed there. Tests that write files each work in a TempDir of their own
 * and compare the full set of names left in a folder, which exposes stray files as well as missing
 * ones. The failure tests also compare the number of open files before and after.
 */
#include <gtest/gtest.h>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include <csignal>
#include <fstream>
#include <set>

#include "orders.h"
#include "output_checks.h"
#include "pdf_builder.h"
#include "split.h"
#include "split_files.h"
#include "writing/emitter.h"
#include "writing/placement.h"
#include "writing/save.h"

namespace pw {
namespace {

using namespace pw::testing;

// Open file descriptors of this process: a document left open keeps its
// file. Where the system does not list them, always 0.
int open_files() {
    // The error_code forms keep a missing folder from throwing: the loop then ends at once with 0.
    // The listing itself holds a descriptor open while it runs and so may count itself; compare
    // two results with each other and do not read one as an exact number.
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// Files and folders directly inside are listed by their last path part. The set makes comparisons
// independent of the order the system lists them in. The folder must exist, as the iterator throws
// otherwise.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so compare with content that is not empty.
std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Orders numbered from `first`, so each input's pages can be told apart.
void write_orders(const std::string& path, int pages, int first = 1) {
    // Order numbers run on from the given start: 2 pages from 101 hold orders 101 and 102. Batches
    // use ranges that do not overlap.
    fixture::PdfBuilder pdf;
    for (int i = 0; i < pages; ++i) {
        fixture::OrderSpec o;
        o.number = first + i;
        fixture::add_order_page(pdf, o);
    }
    pdf.save(path);
}

// A page whose label half holds only a 4 x 1 mark in its corner (its crop, cut
// back at the page edge, stays under 100 square points) and whose lower
// half holds an invoice.
void add_invoice_only_page(fixture::PdfBuilder& pdf) {
    // The batch tests rely on this page giving no label and exactly one invoice, so a change to
    // its wording or positions can alter their counts.
    auto& p = pdf.add_page();
    p.filled_rect({0, 0, 4, 1});
    p.text(230, 424, "Tax Invoice", 16, fixture::Font::HelveticaBold);
    p.text(30, 450, "Invoice No: INV-000900", 10);
    p.text(30, 466, "Sold By: Sunrise Handicrafts, GSTIN 08ABCDE1234F1Z5", 9);
    p.stroked_rect({30, 480, 565, 600}, 0.6);
    p.text(36, 500, "Handmade cotton item 1      6302    1    499.00", 9);
    p.text(400, 590, "Grand Total: Rs. 558.00", 9, fixture::Font::HelveticaBold);
}

// Has to spell the id just as the fixture pages print it, since it is what the tests search for.
// Order 101 gives 100000000000 + 101, so "OD100000000101". All ids are equally long, so the one
// for order 1 is not found inside the one for order 101.
std::string order_id(int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "OD%012ld", 100000000000L + number);
    return buf;
}

TEST(PlacePage, CountsAndLabelSizedInvoices) {
    auto pdf = fixture::orders_document(1);
    Document src = Document::open_memory(pdf.bytes(), "orders.pdf");
    const Rect page{0, 0, 595, 842};
    const Rect label{20, 20, 300, 420};     // 280 x 400
    const Rect invoice{10, 420, 585, 800};  // 575 x 380
    SplitConfig cfg;
    cfg.invoice_page = PageChoice::match_label();
    cfg.invoice_rotate = Rotation::Auto;

    // The documents stay owned here; the emitters get plain pointers to them, so both must outlive
    // the emitters. Each call below appends to the same two documents, which is why the page
    // indexes rise from check to check.
    auto labels = new_output_document();
    auto invoices = new_output_document();
    auto [lab, inv] = make_emitters(labels.get(), invoices.get(), cfg);

    const PageResult both{0, page, 410, Method::Line, label, invoice, true};
    // The pair counts labels first, then invoices placed for this one page.
    EXPECT_EQ(place_page(&*lab, &*inv, src, 0, both, cfg), std::make_pair(1, 1));
    EXPECT_EQ(page_size(invoices.get(), 0), (Size{280, 400})) << "the invoice takes its label's page size";

    const PageResult no_label{0, page, 410, Method::Line, std::nullopt, invoice, true, "no label content found"};
    EXPECT_EQ(place_page(&*lab, &*inv, src, 0, no_label, cfg), std::make_pair(0, 1));
    EXPECT_EQ(page_size(invoices.get(), 1), (Size{575, 380})) << "no label: a source-sized page, unturned";

    // Labels switched off: the invoice still gets its own page's label size.
    SplitConfig turned = cfg;
    // A quarter turn makes the 280 x 400 label a 400 x 280 page, and the invoice follows that
    // turned size. It is worked out from the page's analysis, as no label emitter is passed.
    turned.label_rotate = Rotation::R90;
    EXPECT_EQ(place_page(nullptr, &*inv, src, 0, both, turned), std::make_pair(0, 1));
    EXPECT_EQ(page_size(invoices.get(), 2), (Size{400, 280}));

    const PageResult no_invoice{0, page, 410, Method::Line, label, std::nullopt, true, "no invoice content found"};
    EXPECT_EQ(place_page(&*lab, &*inv, src, 0, no_invoice, cfg), std::make_pair(1, 0));
    // A null emitter means its stream is off. With both off, nothing is placed and both counts are
    // 0.
    EXPECT_EQ(place_page(nullptr, nullptr, src, 0, both, cfg), std::make_pair(0, 0));
    // Labels came from the first and fourth calls, invoices from the first three.
    EXPECT_EQ(pages_of(labels.get()), 2);
    EXPECT_EQ(pages_of(invoices.get()), 3);
}

TEST(SplitDocument, PageFilterProgressAndOutputs) {
    TempDir dir;
    write_orders(dir / "four.pdf", 4);
    std::vector<std::pair<int, int>> calls;
    // The set at the end picks pages by zero-based index, so 0 and 2 are the first and third of
    // four.
    const DocumentSplit r = split_document(
        dir / "four.pdf", SplitConfig{}, dir / "l.pdf", dir / "i.pdf",
        [&](int done, int total) { calls.emplace_back(done, total); }, std::set<int>{0, 2});
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(r.results[0].index, 0);
    EXPECT_EQ(r.results[1].index, 2);
    // Progress gives the one-based place in the whole input, not among the chosen pages: index 2
    // reports 3 of 4, and skipped pages make no call.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 4}, {3, 4}}));
    EXPECT_EQ(r.labels, 2);
    EXPECT_EQ(r.invoices, 2);
    EXPECT_EQ(Document::open(dir / "l.pdf").page_count(), 2);
    Document inv = Document::open(dir / "i.pdf");
    ASSERT_EQ(inv.page_count(), 2);
    // Index 2 holds the third order, numbered from 1, and pages are written without gaps for the
    // skipped ones.
    EXPECT_GE(text_hits(Page(inv, 1), "INV-000003"), 1) << "page 2 of the input is the second output page";
}

TEST(SplitDocument, NothingWrittenWhenBothStreamsAreOff) {
    TempDir dir;
    write_orders(dir / "two.pdf", 2);
    SplitConfig off;
    // Switching both streams off stops the writing but not the analysis: the two pages still give
    // two results.
    off.make_labels = false;
    off.make_invoices = false;
    const DocumentSplit r = split_document(dir / "two.pdf", off, dir / "l.pdf", dir / "i.pdf");
    EXPECT_EQ(r.results.size(), 2u);
    EXPECT_EQ(r.labels + r.invoices, 0);
    // A missing path and an empty path each switch a stream off as well, even though the default
    // settings ask for both.
    const DocumentSplit r2 = split_document(dir / "two.pdf", SplitConfig{}, std::nullopt, std::string());
    EXPECT_EQ(r2.results.size(), 2u);
    EXPECT_EQ(r2.labels + r2.invoices, 0);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"two.pdf"}));
}

TEST(SplitMany, EmptyListMakesTheFolderOnly) {
    TempDir dir;
    // The true asks for a merged batch. Missing parent folders are made too, and with no pages
    // placed there must be no empty labels.pdf or invoices.pdf.
    const BatchSplit b = test::split_files({}, SplitConfig{}, dir / "deep/er/out", true);
    EXPECT_TRUE(fs::is_directory(dir.path() / "deep/er/out"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "deep/er/out"));
    EXPECT_TRUE(b.written.empty());
    EXPECT_EQ(b.labels + b.invoices + b.orders, 0);
}

TEST(SplitMany, MergedBatchRunsSheetsOnAcrossInputs) {
    TempDir dir;
    write_orders(dir / "a.pdf", 3, 1);
    write_orders(dir / "b.pdf", 2, 101);
    SplitConfig cfg;
    // With four to a sheet, 3 + 2 labels fill one sheet and start a second. The first sheet holds
    // orders 1, 2, 3 and 101, so the second input continues the sheet the first one left open.
    cfg.label_nup = Tiling::per_sheet(4);
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> calls;
    const BatchSplit b = test::split_files(
        {dir / "a.pdf", dir / "b.pdf"}, cfg, dir / "out", true, [&](int d, int t) { calls.emplace_back(d, t); },
        [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"Processed a.pdf", "Processed b.pdf"}));
    // In a batch, progress counts finished inputs, whereas split_document counts pages.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(b.written, (std::vector<std::string>{dir / "out/labels.pdf", dir / "out/invoices.pdf"}));
    // These are labels placed, not sheets: 5 here, though labels.pdf has 2 pages.
    EXPECT_EQ(b.labels, 5);
    EXPECT_EQ(b.invoices, 5);
    EXPECT_EQ(b.orders, 5);

    Document labels = Document::open(dir / "out/labels.pdf");
    ASSERT_EQ(labels.page_count(), 2);
    // Each sheet carries the pages placed on it; hidden text included, the
    // order ids tell which pages those are.
    Page first(labels, 0), second(labels, 1);
    for (int k : {1, 2, 3, 101}) EXPECT_GE(text_hits(first, order_id(k).c_str()), 1) << k;
    EXPECT_EQ(text_hits(first, order_id(102).c_str()), 0);
    EXPECT_GE(text_hits(second, order_id(102).c_str()), 1);
    EXPECT_EQ(text_hits(second, order_id(101).c_str()), 0);
    // Only the labels were tiled, so each invoice keeps a page of its own.
    EXPECT_EQ(Document::open(dir / "out/invoices.pdf").page_count(), 5);
}

TEST(SplitMany, MergedBatchWithAnInputWithoutLabels) {
    TempDir dir;
    write_orders(dir / "full.pdf", 2);
    fixture::PdfBuilder pdf;
    add_invoice_only_page(pdf);
    pdf.save(dir / "bare.pdf");

    SplitConfig cfg;
    // The input without labels goes first, so the merged label document gets its first page from
    // the second input. The sums are 0 + 2 labels and 1 + 2 invoices.
    const BatchSplit b = test::split_files({dir / "bare.pdf", dir / "full.pdf"}, cfg, dir / "out", true);
    EXPECT_EQ(b.labels, 2);
    EXPECT_EQ(b.invoices, 3);
    EXPECT_EQ(b.orders, 3);
    EXPECT_EQ(Document::open(dir / "out/labels.pdf").page_count(), 2);
    EXPECT_EQ(Document::open(dir / "out/invoices.pdf").page_count(), 3);

    // Merged counts a page as an order only when a crop of it was written:
    // with invoices off, the bare page is no order.
    cfg.make_invoices = false;
    const BatchSplit labels_only = test::split_files({dir / "bare.pdf", dir / "full.pdf"}, cfg, dir / "out2", true);
    EXPECT_EQ(labels_only.orders, 2);
    // A stream that is switched off is missing from the list of written files as well.
    EXPECT_EQ(labels_only.written, (std::vector<std::string>{dir / "out2/labels.pdf"}));
    // Per input counts it, as its analysis found an invoice.
    const BatchSplit per_input = test::split_files({dir / "bare.pdf", dir / "full.pdf"}, cfg, dir / "out3", false);
    EXPECT_EQ(per_input.orders, 3);
}

TEST(SplitMany, PerInputWritesOnlyStreamsThatGotPages) {
    TempDir dir;
    write_orders(dir / "full.pdf", 2);
    fixture::PdfBuilder pdf;
    add_invoice_only_page(pdf);
    // The upper-case extension must be recognised and cut off when the output name is made, giving
    // "bare_invoice.pdf". The progress line keeps the input's name as it is.
    pdf.save(dir / "bare.PDF");
    std::vector<std::string> lines;
    const BatchSplit b = test::split_files({dir / "bare.PDF", dir / "full.pdf"}, SplitConfig{}, dir / "out", false, {},
                                           [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"bare.PDF: 0 label(s), 1 invoice(s)", "full.pdf: 2 label(s), 2 invoice(s)"}));
    // Files are listed in input order, labels before invoices. There is no "bare_labels.pdf",
    // because that stream got no page.
    EXPECT_EQ(b.written, (std::vector<std::string>{dir / "out/bare_invoice.pdf", dir / "out/full_labels.pdf",
                                                   dir / "out/full_invoice.pdf"}));
    EXPECT_EQ(names_in(dir.path() / "out"),
              (std::set<std::string>{"bare_invoice.pdf", "full_labels.pdf", "full_invoice.pdf"}));
}

TEST(SplitMany, PerInputStemsThatClashGetNumbersInListOrder) {
    TempDir dir;
    for (const char* sub : {"mon", "tue", "wed"}) fs::create_directories(dir.path() / sub);
    // The inputs have 1, 2 and 3 pages, so a page count alone tells later which input ended up in
    // which output.
    write_orders(dir / "mon/orders.pdf", 1, 1);
    write_orders(dir / "tue/orders.pdf", 2, 201);
    write_orders(dir / "wed/Orders.PDF", 3, 301);
    const std::vector<std::string> inputs{dir / "mon/orders.pdf", dir / "tue/orders.pdf", dir / "wed/Orders.PDF"};
    // Stems clash without regard to letter case, since "Orders" and "orders" would be one file on
    // some systems. The numbered name still keeps its own spelling.
    EXPECT_EQ(output_stems(inputs), (std::vector<std::string>{"orders", "orders (2)", "Orders (3)"}));
    // A number is passed over when another input already uses that name: the second plain "x"
    // cannot become "x (2)", which b holds, and moves on to "x (3)".
    EXPECT_EQ(output_stems({"a/x.pdf", "b/x (2).pdf", "c/x.pdf"}), (std::vector<std::string>{"x", "x (2)", "x (3)"}));

    SplitConfig cfg;
    cfg.make_invoices = false;
    // The second round finds the first round's files in the folder. Names have to come from the
    // input list alone; numbering around existing files would give new names each time.
    for (int run = 0; run < 2; ++run) {
        std::vector<std::string> lines;
        test::split_files(inputs, cfg, dir / "out", false, {}, [&](const std::string& l) { lines.push_back(l); });
        // Stops the test here if a line is missing, as the checks below index into the list.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "orders.pdf: 1 label(s), 0 invoice(s)");
        EXPECT_EQ(lines[1],
                  "orders.pdf: 2 label(s), 0 invoice(s) (saved as \"orders (2)\": an earlier input has "
                  "the same name)");
        EXPECT_EQ(lines[2],
                  "Orders.PDF: 3 label(s), 0 invoice(s) (saved as \"Orders (3)\": an earlier input has "
                  "the same name)");
        // The same names on every run: a rerun replaces, never multiplies.
        EXPECT_EQ(names_in(dir.path() / "out"),
                  (std::set<std::string>{"orders_labels.pdf", "orders (2)_labels.pdf", "Orders (3)_labels.pdf"}));
    }
    // Matching page counts prove that no input overwrote another's output.
    EXPECT_EQ(Document::open(dir / "out/orders_labels.pdf").page_count(), 1);
    EXPECT_EQ(Document::open(dir / "out/orders (2)_labels.pdf").page_count(), 2);
    EXPECT_EQ(Document::open(dir / "out/Orders (3)_labels.pdf").page_count(), 3);
}

// Every name a split writes reads back as its stream, in any letter case;
// names close to them that the split never writes read as none.
TEST(OutputNames, WrittenNamesReadBackAsTheirStream) {
    // output_stream has to undo both ways of making a name, the merged one and the per-input one.
    for (const Stream s : {Stream::Labels, Stream::Invoices}) {
        EXPECT_EQ(output_stream(merged_output_name(s)), s);
        // The ending alone must decide. The stem "a_labels" gives "a_labels_invoice.pdf", which is
        // an invoice output although "_labels" appears in it.
        for (const std::string stem : {"orders", "Orders (2)", "a_labels", "x.pdf"})
            EXPECT_EQ(output_stream(input_output_name(stem, s)), s) << input_output_name(stem, s);
    }
    EXPECT_EQ(merged_output_name(Stream::Labels), "labels.pdf");
    EXPECT_EQ(input_output_name("orders", Stream::Invoices), "orders_invoice.pdf");
    const std::pair<const char*, std::optional<Stream>> cases[] = {
        {"LABELS.PDF", Stream::Labels},
        {"Mon_Labels.Pdf", Stream::Labels},
        {"x_INVOICE.pdf", Stream::Invoices},
        {"_labels.pdf", Stream::Labels},
        {"picklist.pdf", std::nullopt},
        {"x_invoices.pdf", std::nullopt},  // the per-input name is singular
        {"my labels.pdf", std::nullopt},
        {"labels.pdf.part", std::nullopt},
        {"labels", std::nullopt},
        {"", std::nullopt},
    };
    // Apart from case, a name must be the merged name itself or end in "_labels.pdf" or
    // "_invoice.pdf". So "_labels.pdf" counts even with nothing before it, while "my labels.pdf"
    // has a blank where the underscore belongs.
    for (const auto& [name, stream] : cases) EXPECT_EQ(output_stream(name), stream) << name;
}

TEST(SplitFailures, UnreadableInputInTheMiddleOfABatch) {
    TempDir dir;
    write_orders(dir / "one.pdf", 2);
    write_orders(dir / "three.pdf", 2);
    // A run of one letter is no PDF, so opening it fails. Its place in the middle leaves one good
    // input before it and one after.
    fixture::write_file(dir / "two.pdf", std::vector<unsigned char>(4096, 'x'));
    const std::vector<std::string> inputs{dir / "one.pdf", dir / "two.pdf", dir / "three.pdf"};
    // Taken before the first split; the later counts must come back to this number even though the
    // splits end in exceptions.
    const int files_before = open_files();

    try {
        test::split_files(inputs, SplitConfig{}, dir / "merged", true);
        FAIL() << "no failure";
    } catch (const Error& e) {
        // The error carries the path apart from its message, and it must name the input that
        // failed, not the output being made.
        EXPECT_EQ(e.file(), dir / "two.pdf");
        EXPECT_NE(std::string(e.what()).find(dir / "two.pdf"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "merged")) << "a merged batch saves nothing after a failure";
    EXPECT_EQ(open_files(), files_before);

    // Per input, each result is saved before the next input is opened, unlike the merged batch,
    // which saves at the end. So the files of "one" exist and those of "three" do not.
    EXPECT_THROW(test::split_files(inputs, SplitConfig{}, dir / "each", false), Error);
    EXPECT_EQ(names_in(dir.path() / "each"), (std::set<std::string>{"one_labels.pdf", "one_invoice.pdf"}))
        << "earlier inputs stay written, later ones are not processed";
    EXPECT_EQ(open_files(), files_before);

    // An input that does not exist has to end in the same error type, again with nothing left
    // open.
    EXPECT_THROW(split_document(dir / "missing.pdf", SplitConfig{}, dir / "l.pdf", dir / "i.pdf"), Error);
    EXPECT_EQ(open_files(), files_before);
}

TEST(SplitFailures, UnwritableOutputs) {
    TempDir dir;
    write_orders(dir / "one.pdf", 2);
    fixture::write_file(dir / "a-file", {'x'});
    const int files_before = open_files();

    // An output folder below a plain file cannot be made, not even by root.
    EXPECT_THROW(test::split_files({dir / "one.pdf"}, SplitConfig{}, dir / "a-file/out", true), Error);
    EXPECT_EQ(open_files(), files_before);

    // "invoices.pdf" is taken by a folder: the labels stay written, the
    // folder is left as it was and no temporary file is left behind.
    fs::create_directories(dir.path() / "out/invoices.pdf/keep");
    try {
        test::split_files({dir / "one.pdf"}, SplitConfig{}, dir / "out", true);
        FAIL() << "no failure";
    } catch (const Error& e) {
        // Here the output is at fault, so the error has to name it and not the input.
        EXPECT_EQ(e.file(), dir / "out/invoices.pdf");
    }
    // Labels are saved before invoices, so labels.pdf is already complete when the second save
    // fails. A leftover temporary file would show up as a third name.
    EXPECT_EQ(names_in(dir.path() / "out"), (std::set<std::string>{"labels.pdf", "invoices.pdf"}));
    EXPECT_TRUE(fs::is_directory(dir.path() / "out/invoices.pdf/keep"));
    EXPECT_EQ(Document::open(dir / "out/labels.pdf").page_count(), 2);
    EXPECT_EQ(open_files(), files_before);
}

// One page of order content, as a document to save.
mu::PdfDocPtr one_page_output(const Document& src) {
    // Places the full area of the first page, unturned and at its source size. The caller owns the
    // document returned.
    auto doc = new_output_document();
    _place(doc.get(), src, 0, {0, 0, 595, 842}, PageChoice(), Rotation::R0, std::nullopt);
    return doc;
}

TEST(SafeSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
#if !defined(__unix__)
    GTEST_SKIP() << "needs a file size limit to make the save fail halfway";
#else
    TempDir dir;
    auto pdf = fixture::orders_document(1);
    Document src = Document::open_memory(pdf.bytes(), "orders.pdf");
    auto doc = one_page_output(src);
    fixture::write_file(dir / "labels.pdf", {'o', 'l', 'd'});

    // A full disk, as far as this process is concerned: files cannot grow
    // past 100 bytes. That holds for root too.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with an error instead, and the save can report it.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without special rights.
    struct rlimit small = old_limit;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    std::string message;
    // The outcome is only noted here and checked after the limit is lifted, since the limit covers
    // every file the process writes, including test output sent to a file.
    try {
        _save(doc.get(), dir / "labels.pdf");
    } catch (const Error& e) {
        threw = true;
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(threw);
    // Finding the path at position 0 means that the message begins with it.
    EXPECT_EQ(message.rfind(dir / "labels.pdf", 0), 0u) << message;
    EXPECT_EQ(message.find(".part"), std::string::npos) << "the temporary name is no business of the user's";
    // The old content survives only if the new bytes go to another file first and take the final
    // name once they are complete.
    EXPECT_EQ(read_all(dir / "labels.pdf"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"labels.pdf"}));

    // The document is intact: the next save replaces the old file.
    _save(doc.get(), dir / "labels.pdf");
    EXPECT_EQ(Document::open(dir / "labels.pdf").page_count(), 1);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"labels.pdf"}));
#endif
}

TEST(SafeSave, MakesMissingFoldersAndRefusesAFolderAsTarget) {
    TempDir dir;
    auto pdf = fixture::orders_document(1);
    Document src = Document::open_memory(pdf.bytes(), "orders.pdf");
    auto doc = one_page_output(src);
    _save(doc.get(), dir / "new/deeper/labels.pdf");
    EXPECT_EQ(Document::open(dir / "new/deeper/labels.pdf").page_count(), 1);

    fs::create_directories(dir.path() / "taken/labels.pdf");
    // The folder in the way is empty this time, so a plain remove could delete it; it must be
    // refused and kept all the same.
    EXPECT_THROW(_save(doc.get(), dir / "taken/labels.pdf"), Error);
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken/labels.pdf"));
    EXPECT_EQ(names_in(dir.path() / "taken"), (std::set<std::string>{"labels.pdf"}));
}

}  // namespace
}  // namespace pw
