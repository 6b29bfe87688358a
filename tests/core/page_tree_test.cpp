// Pages are found through MuPDF's page map when the page tree lets the map
// find every page where walking the tree finds it, and by walking it
// otherwise; either way each page is the page the walk gives, and loading
// pages through the map leaves no reference behind. Outputs grow one flat
// page list whose count stays right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis.h"
#include "hand_pdf.h"
#include "orders.h"
#include "output_checks.h"
#include "pdf/doc_handles.h"
#include "writing/emitter.h"
#include "writing/save.h"

namespace pw {
namespace {

using namespace pw::testing;

// A PDF assembled object by object; object 1 is the catalog, 2 the root of
// the page tree, 3 a font.
class TreePdf {
public:
    TreePdf()
        : objects_{"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"} {}
    int reserve() {
        objects_.emplace_back();
        return int(objects_.size());
    }
    void set(int num, std::string body) { objects_[std::size_t(num - 1)] = std::move(body); }
    // A page whose text and rule tell it apart from every other page.
    int page(int parent, const std::string& extra = "") {
        const int k = ++pages_;
        const int contents = reserve();
        set(contents, hand_stream("", "BT /F1 12 Tf 40 780 Td (Ship To page " + std::to_string(k) + ") Tj ET 20 " +
                                          std::to_string(300 + 7 * k) + " m 575 " + std::to_string(300 + 7 * k) +
                                          " l S BT /F1 12 Tf 40 200 Td (Tax Invoice) Tj ET"));
        const int num = reserve();
        set(num, "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " + std::to_string(contents) +
                     " 0 R " + extra + " >>");
        return num;
    }
    std::vector<unsigned char> bytes() const { return hand_pdf(objects_); }

private:
    std::vector<std::string> objects_;
    int pages_ = 0;
};

std::string refs(const std::vector<int>& nums) {
    std::string out = "[";
    for (int n : nums) {
        out += ' ';
        out += std::to_string(n);
        out += " 0 R";
    }
    out += " ]";
    return out;
}

const std::string RESOURCES = "/Resources << /Font << /F1 3 0 R >> >>";

struct Shape {
    std::string name;
    std::vector<unsigned char> bytes;
    bool mapped;  // whether the map may be used
};

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    {  // every page under the root, as most generators write it
        TreePdf t;
        std::vector<int> kids;
        for (int i = 0; i < 12; ++i) kids.push_back(t.page(2));
        t.set(2, "<< /Type /Pages /Kids " + refs(kids) + " /Count 12 /MediaBox [0 0 595 842] " + RESOURCES + " >>");
        out.push_back({"flat", t.bytes(), true});
    }
    {  // nodes of nodes, with boxes, turns and resources inherited from them
        TreePdf t;
        const int a = t.reserve(), b = t.reserve(), c = t.reserve();
        const std::vector<int> ka = {t.page(a), t.page(a), t.page(a)};
        const int b1 = t.reserve();
        const std::vector<int> kb1 = {t.page(b1), t.page(b1, "/Rotate 180")};
        const std::vector<int> kb = {t.page(b), b1, t.page(b)};
        const std::vector<int> kc = {t.page(c, "/MediaBox [0 0 300 500]")};
        t.set(a, "<< /Type /Pages /Parent 2 0 R /Kids " + refs(ka) + " /Count 3 /MediaBox [0 0 595 842] >>");
        t.set(b1, "<< /Type /Pages /Parent " + std::to_string(b) + " 0 R /Kids " + refs(kb1) + " /Count 2 >>");
        t.set(b,
              "<< /Type /Pages /Parent 2 0 R /Kids " + refs(kb) + " /Count 4 /MediaBox [50 50 645 892] /Rotate 90 >>");
        t.set(c, "<< /Type /Pages /Parent 2 0 R /Kids " + refs(kc) + " /Count 1 >>");
        t.set(2, "<< /Type /Pages /Kids " + refs({a, b, c}) + " /Count 8 /MediaBox [0 0 612 792] " + RESOURCES + " >>");
        out.push_back({"nested, inheriting", t.bytes(), true});
    }
    {  // one page shown twice
        TreePdf t;
        const int p = t.page(2);
        t.set(2, "<< /Type /Pages /Kids " + refs({p, t.page(2), p}) + " /Count 3 /MediaBox [0 0 595 842] " + RESOURCES +
                     " >>");
        out.push_back({"a page twice", t.bytes(), true});
    }
    {  // a node that claims fewer pages than it holds: the walk skips by the count
        TreePdf t;
        const int a = t.reserve();
        const std::vector<int> ka = {t.page(a), t.page(a), t.page(a)};
        t.set(a, "<< /Type /Pages /Parent 2 0 R /Kids " + refs(ka) + " /Count 2 >>");
        t.set(2, "<< /Type /Pages /Kids " + refs({a, t.page(2), t.page(2)}) + " /Count 4 /MediaBox [0 0 595 842] " +
                     RESOURCES + " >>");
        out.push_back({"a count that lies", t.bytes(), false});
    }
    {  // a node without /Type, which the walk recognises by its /Kids
        TreePdf t;
        const int a = t.reserve();
        const std::vector<int> ka = {t.page(a), t.page(a)};
        t.set(a, "<< /Parent 2 0 R /Kids " + refs(ka) + " /Count 2 >>");
        t.set(2, "<< /Type /Pages /Kids " + refs({t.page(2), a}) + " /Count 3 /MediaBox [0 0 595 842] " + RESOURCES +
                     " >>");
        out.push_back({"a node without a type", t.bytes(), false});
    }
    {  // a page written inside its parent rather than as an object of its own
        TreePdf t;
        const int contents = t.reserve();
        t.set(contents, hand_stream("", "BT /F1 12 Tf 40 780 Td (Ship To inline) Tj ET"));
        t.set(2, "<< /Type /Pages /Kids [ " + std::to_string(t.page(2)) +
                     " 0 R << /Type /Page /Parent 2 0 R /Contents " + std::to_string(contents) +
                     " 0 R >> ] /Count 2 /MediaBox [0 0 595 842] " + RESOURCES + " >>");
        out.push_back({"a page kept inline", t.bytes(), false});
    }
    {  // a kid that is no page at all
        TreePdf t;
        const int odd = t.reserve();
        t.set(odd, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
        t.set(2, "<< /Type /Pages /Kids " + refs({t.page(2), odd, t.page(2)}) + " /Count 3 /MediaBox [0 0 595 842] " +
                     RESOURCES + " >>");
        out.push_back({"a kid that is no page", t.bytes(), false});
    }
    return out;
}

// The object number of a page dictionary: through the map MuPDF hands out
// the dictionary itself, through the walk a reference to it.
int number_of(pdf_obj* page) {
    return pdf_is_indirect(mu::ctx(), page) ? pdf_to_num(mu::ctx(), page) : pdf_obj_parent_num(mu::ctx(), page);
}

// A second opening of the file, whose page tree is walked, never mapped.
struct Unmapped {
    explicit Unmapped(const std::vector<unsigned char>& bytes) : doc(Document::open_memory(bytes, "walked.pdf")) {}
    Document doc;
};

// What walking the tree from its root gives for page `i`: its object number,
// or the failure.
std::string walked(pdf_document* doc, int i) {
    int num = -1;
    try {
        mu::guard([&]() noexcept { num = number_of(pdf_lookup_page_loc(mu::ctx(), doc, i, nullptr, nullptr)); });
    } catch (const Error& e) {
        return std::string("fails: ") + e.what();
    }
    return "object " + std::to_string(num);
}

std::string loaded(const Document& doc, int i) {
    try {
        const Page page(doc, i);
        int num = 0;
        mu::guard([&]() noexcept { num = number_of(mu::pdf(page)->obj); });
        return "object " + std::to_string(num);
    } catch (const Error& e) {
        // The walk's failure, without the file and page named before it.
        std::string why = e.what();
        if (const auto at = why.rfind(": "); at != std::string::npos) why.erase(0, at + 2);
        return std::string("fails: ") + why;
    }
}

int references(pdf_document* doc, int num) {
    int refs = 0;
    mu::guard([&]() noexcept {
        pdf_obj* o = pdf_load_object(mu::ctx(), doc, num);
        refs = pdf_obj_refs(mu::ctx(), o) - 1;
        pdf_drop_obj(mu::ctx(), o);
    });
    return refs;
}

TEST(PageTree, EveryPageIsThePageTheTreeWalkFinds) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const Document doc = Document::open_memory(s.bytes, s.name + ".pdf");
        pdf_document* pdoc = mu::pdf(doc);
        const Unmapped other(s.bytes);
        ASSERT_GT(doc.page_count(), 1);
        for (int i = 0; i < doc.page_count(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const std::string want = walked(mu::pdf(other.doc), i);
            EXPECT_EQ(loaded(doc, i), want);
            // The writer's lookup, too.
            int num = -1;
            try {
                mu::guard([&]() noexcept { num = number_of(mu::page_object(mu::ctx(), pdoc, i)); });
                EXPECT_EQ("object " + std::to_string(num), want);
            } catch (const Error&) {
                EXPECT_EQ(want.rfind("fails", 0), 0u);
            }
        }
        // The same pages, read through the document that never has a map.
        for (int i = 0; i < doc.page_count(); ++i) {
            std::optional<PageResult> a, b;
            try {
                a = analyse_page(Page(doc, i), SplitConfig{}, i);
            } catch (const Error&) {}
            try {
                b = analyse_page(Page(other.doc, i), SplitConfig{}, i);
            } catch (const Error&) {}
            EXPECT_EQ(a, b) << "page " << i + 1;
        }
    }
}

TEST(PageTree, PagesLoadedThroughTheMapLeaveNoReferenceBehind) {
    const Shape flat = shapes().front();
    const Document doc = Document::open_memory(flat.bytes, "flat.pdf");
    pdf_document* pdoc = mu::pdf(doc);
    const Unmapped other(flat.bytes);
    for (int i = 0; i < doc.page_count(); ++i) {
        int num = 0;
        mu::guard(
            [&]() noexcept { num = pdf_to_num(mu::ctx(), pdf_lookup_page_obj(mu::ctx(), mu::pdf(other.doc), i)); });
        const int before = references(pdoc, num);
        {
            const Page first(doc, i);
            const Page again(doc, i);  // already open: not looked up again
            mu::guard([&]() noexcept { (void)mu::page_object(mu::ctx(), pdoc, i); });
        }
        EXPECT_EQ(references(pdoc, num), before) << "page " << i + 1;
    }
}

TEST(PageTree, OutputsKeepOneFlatPageListWithItsCount) {
    TempDir dir;
    const std::string src_path = dir / "orders.pdf";
    fixture::orders_document(3).save(src_path);
    const Document src = Document::open(src_path);
    auto out = new_output_document();
    {
        Emitter one(out.get(), PageChoice(), Rotation::R0, Tiling(), SplitConfig{});
        for (int k = 0; k < 40; ++k) one.add(src, k % 3, {20, 20, 575, 380});
    }
    pdf_document* doc = out.get();
    int count = 0, kids = 0, wrong_parent = 0, order_breaks = 0;
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        pdf_obj* pages = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
        pdf_obj* list = pdf_dict_get(c, pages, PDF_NAME(Kids));
        count = pdf_dict_get_int(c, pages, PDF_NAME(Count));
        kids = pdf_array_len(c, list);
        int last = 0;
        for (int i = 0; i < kids; ++i) {
            pdf_obj* kid = pdf_array_get(c, list, i);
            if (pdf_to_num(c, pdf_dict_get(c, kid, PDF_NAME(Parent))) != pdf_to_num(c, pages)) ++wrong_parent;
            // Appended in order: each page is a newer object than the last,
            // and the tree walk finds it at its place.
            if (pdf_to_num(c, kid) <= last) ++order_breaks;
            last = pdf_to_num(c, kid);
            if (pdf_to_num(c, pdf_lookup_page_obj(c, doc, i)) != last) ++order_breaks;
        }
    });
    EXPECT_EQ(count, 40);
    EXPECT_EQ(kids, 40);
    EXPECT_EQ(wrong_parent, 0);
    EXPECT_EQ(order_breaks, 0);
    const Document saved = save_and_open(out.get(), dir / "out.pdf");
    EXPECT_EQ(saved.page_count(), 40);
}

}  // namespace
}  // namespace pw
