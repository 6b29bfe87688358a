// Order fields read from label and invoice text, the orders crops are
// written in, the labels per courier and the pick list.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <iterator>
#include <set>

#include "analysis.h"
#include "fields/order_fields.h"
#include "fields/order_reading.h"
#include "fields/pick_list.h"
#include "output_checks.h"
#include "picking_orders.h"
#include "reading/page_content.h"
#include "split.h"
#include "varied_orders.h"

namespace pw {
namespace {

using fixture::PickingOrder;
using testing::TempDir;

// ---- Reading single fields from text ------------------------------------------

struct CourierCase {
    const char* text;
    std::optional<std::string> want;
    std::vector<std::string> extra = {};
};

TEST(OrderText, CourierIsTheFirstKnownNameStandingAsAWord) {
    const CourierCase cases[] = {
        {"Delhivery\nAWB No: 123456789", "Delhivery"},
        {"DELHIVERY SURFACE", "Delhivery"},
        {"Ekart Logistics\nShip To:", "Ekart"},
        {"E-KART", "Ekart"},
        {"via BlueDart Apex", "Blue Dart"},
        {"Speed Post\nIndia", "India Post"},
        // The first one named wins: the return line mentions another.
        {"Xpressbees\nReturn via Delhivery hub", "Xpressbees"},
        // Inside another word it is no courier's name.
        {"Gatineau Street, Shadowfaxes Ltd", "Other"},
        {"Speedy Parcel Co\nAWB No: SP00098765", "Other"},
        {"SPEEDY PARCEL CO\nAWB No: SP00098765", "Speedy Parcel Co", {" Speedy Parcel Co "}},
        {"  \n ", std::nullopt},
        {"", std::nullopt},
    };
    for (const CourierCase& c : cases) EXPECT_EQ(find_courier(c.text, c.extra), c.want) << c.text;
}

TEST(OrderText, AwbSkuAndOrderNumber) {
    struct Case {
        const char* text;
        std::optional<std::string> awb;
        std::vector<std::string> skus;
        std::optional<std::string> order_no;
    };
    const Case cases[] = {
        {"AWB No: 59000007919\nSKU: TOTE-BLU-01   Qty: 1", "59000007919", {"TOTE-BLU-01"}, std::nullopt},
        {"awb# FMPP1234567890", "FMPP1234567890", {}, std::nullopt},
        {"Tracking ID (AWB): 59000007919", "59000007919", {}, std::nullopt},
        {"AWB Number - 77001234501 | COD", "77001234501", {}, std::nullopt},
        // Too short, no digit, or nothing after it: no AWB at all.
        {"AWB: 12345", std::nullopt, {}, std::nullopt},
        {"AWB: PENDING", std::nullopt, {}, std::nullopt},
        {"Sawbones Clinic 1234567", std::nullopt, {}, std::nullopt},
        {"SKU ID: A-1\nSKU - B/2 Qty 3\nSKU Qty", std::nullopt, {"A-1", "B/2"}, std::nullopt},
        {"Order No: OD4410001\nOrder Date: 14-12-2026", std::nullopt, {}, "OD4410001"},
        {"Order Date: 14-12-2026\nOrder Id: 402-1234567-7654321", std::nullopt, {}, "402-1234567-7654321"},
        {"Order #AB1234", std::nullopt, {}, "AB1234"},
        {"Your order has shipped. Order date 12", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_awb(c.text), c.awb) << c.text;
        EXPECT_EQ(find_skus(c.text), c.skus) << c.text;
        EXPECT_EQ(find_order_no(c.text), c.order_no) << c.text;
    }
}

// ---- Reading a whole page --------------------------------------------------------

class PickingPages : public ::testing::Test {
protected:
    static std::vector<OrderItem> items_of(const PickingOrder& o) {
        std::vector<OrderItem> out;
        if (!o.table) return out;
        for (const auto& it : o.items) out.push_back({it.sku, it.quantity});
        return out;
    }
    static std::vector<std::string> skus_of(const PickingOrder& o) {
        std::vector<std::string> out;
        if (o.skus_on_label)
            for (const auto& it : o.items) out.push_back(it.sku);
        return out;
    }
    const std::vector<PickingOrder> orders = fixture::picking_orders();
};

TEST_F(PickingPages, EveryPrintedFieldIsReadAndNothingIsGuessed) {
    const Document doc = Document::open_memory(fixture::picking_document(orders).bytes(), "picking.pdf");
    SplitConfig cfg;
    cfg.read_fields = true;
    std::set<std::string> couriers;
    for (int i = 0; i < doc.page_count(); ++i) {
        const Page page(doc, i);
        const PageResult r = analyse_page(page, cfg, i);
        const PickingOrder& o = orders[std::size_t(i)];
        SCOPED_TRACE("page " + std::to_string(i + 1) + ", " + o.courier_printed);
        ASSERT_TRUE(r.label_rect && r.invoice_rect);
        EXPECT_EQ(r.fields.courier, o.courier);
        EXPECT_EQ(r.fields.awb, o.awb);
        EXPECT_EQ(r.fields.skus, skus_of(o));
        EXPECT_EQ(r.fields.order_no, o.order_no);
        EXPECT_EQ(r.fields.items, items_of(o));
        couriers.insert(o.courier);
    }
    EXPECT_GE(couriers.size(), 5u);  // four couriers at least, and "Other"
    EXPECT_TRUE(couriers.contains(COURIER_OTHER));
}

TEST_F(PickingPages, FieldsAreReadOnlyWhenTheRunNeedsThem) {
    const Document doc = Document::open_memory(fixture::picking_document(orders).bytes(), "picking.pdf");
    const Page page(doc, 1);
    SplitConfig plain;
    EXPECT_EQ(analyse_page(page, plain, 1).fields, OrderFields{});
    for (auto set : {+[](SplitConfig& c) { c.order = OutputOrder::Courier; },
                     +[](SplitConfig& c) { c.order = OutputOrder::Sku; }, +[](SplitConfig& c) { c.picklist = true; }}) {
        SplitConfig cfg;
        set(cfg);
        EXPECT_EQ(analyse_page(page, cfg, 1).fields.awb, orders[1].awb);
    }
    // The checked mode reads the same page its own way; the fields come along.
    SplitConfig checked;
    checked.mode = DetectionMode::Checked;
    checked.read_fields = true;
    EXPECT_EQ(analyse_page(page, checked, 1).fields.order_no, orders[1].order_no);
}

// Labels of many layouts and wordings (see varied_orders.h): every label
// drawn as text and cut where it should be names its courier and AWB; a
// scanned page has no text, so nothing is read from it rather than
// something guessed, and an invoice alone names no courier.
TEST(VariedLabels, CourierAndAwbOfEveryTextLabelAndNothingFromScans) {
    const fixture::VariedCorpus corpus = fixture::varied_orders(5, 42);
    const Document doc = Document::open_memory(corpus.pdf.bytes(), "varied.pdf");
    SplitConfig cfg;
    cfg.read_fields = true;
    std::set<std::string> named;
    for (const auto& c : builtin_couriers()) named.insert(std::string(c.name));
    int labels = 0, scans = 0, invoices = 0;
    for (int i = 0; i < doc.page_count(); ++i) {
        const fixture::VariedTruth& t = corpus.truth[std::size_t(i)];
        SCOPED_TRACE("page " + std::to_string(i + 1) + ", " + fixture::kind_name(t.kind));
        const PageResult r = analyse_page(Page(doc, i), cfg, i);
        if (t.kind == fixture::VariedKind::Scanned) {
            ++scans;
            EXPECT_EQ(r.fields, OrderFields{});
        } else if (t.holds == PageHolds::Invoice) {
            // Without the checks the page is still cut in two; what lies
            // above the cut is no label, and no courier is made up for it.
            ++invoices;
            EXPECT_FALSE(r.fields.courier && named.contains(*r.fields.courier)) << *r.fields.courier;
            EXPECT_FALSE(r.fields.awb);
        } else if (t.holds == PageHolds::Both && r.y_cut > t.gap_top && r.y_cut < t.gap_bottom &&
                   r.label_on_top == t.label_on_top) {
            ++labels;
            ASSERT_TRUE(r.fields.courier);
            EXPECT_TRUE(named.contains(*r.fields.courier)) << *r.fields.courier;
            ASSERT_FALSE(t.barcodes.empty());
            EXPECT_EQ(r.fields.awb, t.barcodes.front());
        }
    }
    EXPECT_GT(labels, 25);
    EXPECT_GT(scans, 0);
    EXPECT_GT(invoices, 0);
}

TEST(InvoiceTable, RowsAreReadByTheirColumnHeadings) {
    auto run = [](double x0, double y, const char* text) {
        return TextRun{{x0, y - 8, x0 + 6.0 * double(std::string_view(text).size()), y + 2}, text};
    };
    // The product column when there is no SKU column; quantities as "2.00";
    // the totals row ends the table.
    const std::vector<TextRun> by_name = {
        run(36, 100, "Product"),         run(250, 100, "HSN"),  run(300, 100, "Qty."), run(400, 100, "Total"),
        run(36, 120, "Brass diya"),      run(250, 120, "7418"), run(300, 120, "2.00"), run(400, 120, "398.00"),
        run(36, 136, "Incense, sandal"), run(250, 136, "3307"), run(300, 136, "1"),    run(400, 136, "99.00"),
        run(36, 152, "Total"),           run(300, 152, "3"),
    };
    EXPECT_EQ(read_items(by_name), (std::vector<OrderItem>{{"Brass diya", 2}, {"Incense, sandal", 1}}));
    // No quantity heading, or a quantity that is no whole number: nothing read.
    const std::vector<TextRun> no_qty = {run(36, 100, "SKU"), run(300, 100, "Units"), run(36, 120, "A-1"),
                                         run(300, 120, "1")};
    EXPECT_TRUE(read_items(no_qty).empty());
    const std::vector<TextRun> odd_qty = {run(36, 100, "SKU"), run(300, 100, "Qty"), run(36, 120, "A-1"),
                                          run(300, 120, "1.5")};
    EXPECT_TRUE(read_items(odd_qty).empty());
}

// ---- Orders of the outputs -------------------------------------------------------

// Positions into picking_orders() in the order each setting writes them.
// By courier: Blue Dart, Delhivery x3, Ekart x2, Shadowfax, Xpressbees x2,
// then the courier no table knows.
const std::vector<std::size_t> BY_COURIER = {4, 1, 5, 9, 2, 8, 6, 0, 7, 3};
// By first SKU (the invoice's when the label has none): BTL-750, LMP-ROSE,
// MAT-JUTE-S, TOTE-BLU-01.
const std::vector<std::size_t> BY_SKU = {1, 5, 4, 6, 9, 2, 8, 0, 3, 7};

std::string all_text(const Page& page) { return PageContent(page).text_in(page.rect()); }

// The runs of text of each line of the page, top to bottom, left to right.
std::vector<std::vector<std::string>> rows_of(const Page& page) {
    std::vector<TextRun> runs = PageContent(page).text_runs(page.rect());
    std::stable_sort(runs.begin(), runs.end(), [](const TextRun& a, const TextRun& b) {
        const double ya = std::round(a.bbox.y0 + a.bbox.y1), yb = std::round(b.bbox.y0 + b.bbox.y1);
        return ya != yb ? ya < yb : a.bbox.x0 < b.bbox.x0;
    });
    std::vector<std::vector<std::string>> rows;
    double at = -1.0;
    for (const TextRun& r : runs) {
        const double y = std::round(r.bbox.y0 + r.bbox.y1);
        if (rows.empty() || y != at) rows.emplace_back();
        at = y;
        rows.back().push_back(r.text);
    }
    return rows;
}

std::vector<unsigned char> bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class OrderedSplit : public PickingPages {
protected:
    void SetUp() override {
        fixture::picking_document({orders.begin(), orders.begin() + 5}).save(dir / "a.pdf");
        fixture::picking_document({orders.begin() + 5, orders.end()}).save(dir / "b.pdf");
    }
    BatchSplit split(const SplitConfig& cfg, bool combine = true, const std::string& out = "out") {
        SplitRun run{{dir / "a.pdf", dir / "b.pdf"}, dir / out, cfg, combine, {}};
        run.threads = 2;
        return split_many(run);
    }
    // Label page k shows the AWB of orders[want[k]] and invoice page k its
    // order number, and nothing of another order's.
    void expect_pairs(const std::string& labels, const std::string& invoices, const std::vector<std::size_t>& want) {
        const Document lab = Document::open(labels), inv = Document::open(invoices);
        ASSERT_EQ(lab.page_count(), int(want.size()));
        ASSERT_EQ(inv.page_count(), int(want.size()));
        for (std::size_t k = 0; k < want.size(); ++k) {
            const std::string l = all_text(Page(lab, int(k))), v = all_text(Page(inv, int(k)));
            for (std::size_t j = 0; j < orders.size(); ++j) {
                EXPECT_EQ(l.find(orders[j].awb) != std::string::npos, j == want[k]) << "label " << k << ", order " << j;
                EXPECT_EQ(v.find(orders[j].order_no) != std::string::npos, j == want[k])
                    << "invoice " << k << ", order " << j;
            }
        }
    }
    TempDir dir;
};

TEST_F(OrderedSplit, MergedRunsSortAcrossInputsAndKeepEachLabelWithItsInvoice) {
    const struct {
        OutputOrder order;
        const std::vector<std::size_t>& want;
    } cases[] = {{OutputOrder::Courier, BY_COURIER}, {OutputOrder::Sku, BY_SKU}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(cli_name(c.order)));
        SplitConfig cfg;
        cfg.order = c.order;
        const std::string out = std::string(cli_name(c.order));
        const BatchSplit b = split(cfg, true, out);
        EXPECT_EQ(b.labels, 10);
        EXPECT_EQ(b.invoices, 10);
        EXPECT_EQ(b.orders, 10);
        expect_pairs(dir / (out + "/labels.pdf"), dir / (out + "/invoices.pdf"), c.want);
    }
}

// Orders with one document only (marked by hand here, as a seller marks a
// page whose invoice came separately): sorted among the pairs, a lone label
// would shift every later label one place ahead of its invoice. Every order
// with both keeps label i and invoice i; the lone ones follow, labels by
// courier, in each stream.
TEST_F(OrderedSplit, OrdersWithOneDocumentComeAfterThePairsSoEveryPairStaysAligned) {
    // Input a holds orders 0..4, b orders 5..9: orders 1 and 5 (both
    // Delhivery) lose their invoices, order 8 (Ekart) its label.
    SplitConfig cfg;
    cfg.order = OutputOrder::Courier;
    SplitRun run{{dir / "a.pdf", dir / "b.pdf"}, dir / "lone", cfg, true, {}};
    run.holds[dir / "a.pdf"] = {{1, PageHolds::Label}};
    run.holds[dir / "b.pdf"] = {{0, PageHolds::Label}, {3, PageHolds::Invoice}};
    const BatchSplit b = split_many(run);
    EXPECT_EQ(b.labels, 9);
    EXPECT_EQ(b.invoices, 8);

    // Which order each page shows: a label by its AWB, an invoice by its
    // order number.
    auto orders_on = [&](const std::string& path, bool labels) {
        const Document doc = Document::open(path);
        std::vector<std::size_t> out;
        for (int k = 0; k < doc.page_count(); ++k) {
            const std::string text = all_text(Page(doc, k));
            std::size_t found = orders.size();
            for (std::size_t j = 0; j < orders.size(); ++j)
                if (text.find(labels ? orders[j].awb : orders[j].order_no) != std::string::npos) found = j;
            out.push_back(found);
        }
        return out;
    };
    const auto labels = orders_on(dir / "lone/labels.pdf", true);
    const auto invoices = orders_on(dir / "lone/invoices.pdf", false);
    // The pairs in courier order (BY_COURIER without 1, 5 and 8), then the
    // lone labels (one courier: the files' order), then the lone invoice.
    EXPECT_EQ(labels, (std::vector<std::size_t>{4, 9, 2, 6, 0, 7, 3, 1, 5}));
    EXPECT_EQ(invoices, (std::vector<std::size_t>{4, 9, 2, 6, 0, 7, 3, 8}));
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(labels[k], invoices[k]) << "pair " << k;
}

TEST_F(OrderedSplit, GoingBackAndForthBetweenInputsStoresEachFontOnce) {
    split(SplitConfig{}, true, "files");
    SplitConfig cfg;
    cfg.order = OutputOrder::Courier;  // a, a, b, b, a, b, b, a, b, a: eight changes of input
    split(cfg, true, "courier");
    for (const char* name : {"labels.pdf", "invoices.pdf"}) {
        const Document in_order = Document::open(dir / (std::string("files/") + name));
        const Document sorted = Document::open(dir / (std::string("courier/") + name));
        const int fonts = testing::objects_of_type(mu::pdf(in_order), "Font");
        EXPECT_GT(fonts, 0) << name;
        EXPECT_EQ(testing::objects_of_type(mu::pdf(sorted), "Font"), fonts) << name;
    }
}

TEST_F(OrderedSplit, StoppedOnceEveryPageIsReadWritesNothing) {
    SplitConfig cfg;
    cfg.order = OutputOrder::Sku;
    cfg.picklist = true;
    std::atomic<bool> stop{false};
    SplitHooks hooks;
    hooks.cancel = &stop;
    int pages = 0;
    hooks.page = [&](const PageDone&) { stop = ++pages == 10; };
    SplitRun run{{dir / "a.pdf", dir / "b.pdf"}, dir / "out", cfg, true, {}};
    EXPECT_THROW(split_many(run, hooks), SplitCancelled);
    EXPECT_EQ(pages, 10);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST_F(OrderedSplit, PerInputRunsSortWithinEachInput) {
    SplitConfig cfg;
    cfg.order = OutputOrder::Courier;
    split(cfg, false);
    expect_pairs(dir / "out/a_labels.pdf", dir / "out/a_invoice.pdf", {4, 1, 2, 0, 3});
    expect_pairs(dir / "out/b_labels.pdf", dir / "out/b_invoice.pdf", {5, 9, 8, 6, 7});
}

TEST_F(OrderedSplit, TiledSheetsFillInTheChosenOrder) {
    SplitConfig cfg;
    cfg.order = OutputOrder::Courier;
    cfg.label_nup = Tiling::per_sheet(4);
    cfg.invoice_nup = Tiling::per_sheet(4);
    split(cfg);
    const Document lab = Document::open(dir / "out/labels.pdf"), inv = Document::open(dir / "out/invoices.pdf");
    ASSERT_EQ(lab.page_count(), 3);
    ASSERT_EQ(inv.page_count(), 3);
    for (int sheet = 0; sheet < 3; ++sheet) {
        // A crop carries its whole page hidden under its clip: on an invoice
        // sheet the labels' AWBs are there too, so each sheet is held to the
        // field printed only on its own side.
        const std::string l = all_text(Page(lab, sheet)), v = all_text(Page(inv, sheet));
        for (std::size_t k = 0; k < BY_COURIER.size(); ++k) {
            const PickingOrder& o = orders[BY_COURIER[k]];
            const bool here = int(k) / 4 == sheet;
            EXPECT_EQ(l.find(o.awb) != std::string::npos, here) << "sheet " << sheet << ", " << o.awb;
            EXPECT_EQ(v.find(o.order_no) != std::string::npos, here) << "sheet " << sheet << ", " << o.order_no;
        }
    }
}

TEST_F(OrderedSplit, InFileOrderReadingTheFieldsChangesNoByteOfTheOutputs) {
    const BatchSplit plain = split(SplitConfig{}, true, "plain");
    SplitConfig with_list;
    with_list.picklist = true;
    const BatchSplit listed = split(with_list, true, "listed");
    EXPECT_TRUE(plain.couriers.empty());
    EXPECT_EQ(plain.written.size(), 2u);
    ASSERT_EQ(listed.written.size(), 3u);
    for (const char* name : {"labels.pdf", "invoices.pdf"}) {
        const auto a = bytes_of(dir / (std::string("plain/") + name));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, bytes_of(dir / (std::string("listed/") + name))) << name;
    }
    expect_pairs(dir / "listed/labels.pdf", dir / "listed/invoices.pdf", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// ---- Counts and the pick list ---------------------------------------------------

TEST_F(OrderedSplit, LabelsPerCourierInTheOrderTheyAreWritten) {
    SplitConfig cfg;
    cfg.order = OutputOrder::Courier;
    const BatchSplit b = split(cfg);
    const std::vector<std::pair<std::string, int>> want = {{"Blue Dart", 1}, {"Delhivery", 3},  {"Ekart", 2},
                                                           {"Shadowfax", 1}, {"Xpressbees", 2}, {"Other", 1}};
    EXPECT_EQ(b.couriers, want);
    EXPECT_EQ(courier_counts_text(b.couriers), "Blue Dart 1, Delhivery 3, Ekart 2, Shadowfax 1, Xpressbees 2, Other 1");
}

TEST(CourierCounts, LabelsWithoutTextAreUnknownAndInvoicesAloneAreNotCounted) {
    PageResult known, other, blank, invoice_only;
    known.label_rect = other.label_rect = blank.label_rect = Rect{0, 0, 10, 10};
    known.fields.courier = "Ekart";
    other.fields.courier = COURIER_OTHER;
    invoice_only.invoice_rect = Rect{0, 0, 10, 10};
    invoice_only.fields.courier = "Delhivery";  // never from an invoice; guards the count all the same
    const std::vector<OrderEntry> entries = {{0, &blank}, {0, &other}, {0, &known}, {0, &invoice_only}};
    EXPECT_EQ(courier_counts_text(labels_per_courier(entries)), "Ekart 1, Other 1, Unknown 1");
    // The labels alone sort by their couriers; the invoice alone comes after
    // them whatever its courier, as its stream has no label to pair with.
    EXPECT_EQ(writing_order(entries, OutputOrder::Courier), (std::vector<std::size_t>{2, 1, 0, 3}));
    EXPECT_EQ(writing_order(entries, OutputOrder::Files), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST_F(OrderedSplit, PickListAddsUpTheInvoicesAndCountsUnreadOnesAsUnknown) {
    SplitConfig cfg;
    cfg.picklist = true;
    const BatchSplit b = split(cfg, false);
    ASSERT_FALSE(b.written.empty());
    EXPECT_EQ(b.written.back(), dir / "out/picklist.pdf");

    // Every invoice's rows but the one written as a sentence.
    std::map<std::string, std::pair<int, int>> want;  // SKU -> (quantity, orders)
    for (const PickingOrder& o : orders)
        if (o.table)
            for (const auto& it : o.items) {
                want[it.sku].first += it.quantity;
                want[it.sku].second += 1;
            }
    const Document list = Document::open(dir / "out/picklist.pdf");
    ASSERT_EQ(list.page_count(), 1);
    const Page page(list, 0);
    const std::string text = all_text(page);
    EXPECT_NE(text.find("Pick list"), std::string::npos);
    EXPECT_NE(text.find("10 order(s), 4 product(s); products not read on 1 order(s) (Unknown)"), std::string::npos)
        << text;
    // One row per SKU with its sums, by quantity, most first; then the
    // orders whose products could not be read.
    std::vector<std::vector<std::string>> got;
    for (const auto& row : rows_of(page))
        if ((row.size() == 3 && want.contains(row[0])) || row[0] == FIELD_UNKNOWN) got.push_back(row);
    ASSERT_EQ(got.size(), 4u + 1u);
    int last_qty = 1 << 30;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& row = got[k];
        ASSERT_TRUE(want.contains(row[0])) << row[0];
        const auto [qty, n] = want.at(row[0]);
        EXPECT_EQ(row[1], std::to_string(qty)) << row[0];
        EXPECT_EQ(row[2], std::to_string(n)) << row[0];
        EXPECT_LE(qty, last_qty) << row[0];
        last_qty = qty;
        want.erase(row[0]);
    }
    EXPECT_TRUE(want.empty());
    EXPECT_EQ(got.back(), (std::vector<std::string>{FIELD_UNKNOWN, "1"}));
}

TEST(PickList, LongListsRunOverPagesAndAFailedSaveLeavesWhatWasThere) {
    TempDir dir;
    PickList list;
    for (int i = 0; i < 120; ++i) list.rows.push_back({"SKU-" + std::to_string(1000 + i), 120 - i, 1});
    list.rows.push_back(
        {"Kurta (cotton) \\ \xe0\xa4\x95 long name that runs on and on and on past the column edge", 1, 1});
    const std::string path = dir / "picklist.pdf";
    write_pick_list(list, path);
    const Document doc = Document::open(path);
    ASSERT_GE(doc.page_count(), 3);
    std::string text;
    std::vector<std::vector<std::string>> rows;
    for (int p = 0; p < doc.page_count(); ++p) {
        const Page page(doc, p);
        text += all_text(page) + "\n";
        for (auto& row : rows_of(page))
            if (row.front().starts_with("SKU-")) rows.push_back(std::move(row));
    }
    // Every row once, in the list's order, across the pages.
    ASSERT_EQ(rows.size(), 120u);
    for (std::size_t k = 0; k < rows.size(); ++k)
        EXPECT_EQ(rows[k],
                  (std::vector<std::string>{list.rows[k].product, std::to_string(list.rows[k].quantity), "1"}));
    // Brackets and backslashes survive; a letter the base fonts lack shows as '?'.
    EXPECT_NE(text.find("Kurta (cotton) \\ ? long name"), std::string::npos);
    EXPECT_NE(text.find("Pick list (continued)"), std::string::npos);

    // A save that fails (here: a folder stands where the file would go)
    // leaves what was there, and no stray temporary file.
    const std::string blocked = dir / "blocked";
    std::filesystem::create_directories(blocked + "/keep");
    EXPECT_THROW(write_pick_list(list, blocked), Error);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/keep"));
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace pw
