#include "reading/keywords.h"

#include "base/text_norm.h"

namespace pw {

// Phrases printed on Indian marketplace tax invoices and shipping labels.
// Substrings without word boundaries: "cod" also counts inside "code".
// clang-format off
const std::vector<Keyword> INVOICE_KW = {
    {"tax invoice", 3},
    {"bill of supply", 3},
    {"authorized signature", 3},
    {"taxable value", 3},
    {"hsn", 3},
    {"igst", 2},
    {"cgst", 2},
    {"sgst", 2},
    {"invoice no", 2},
    {"invoice date", 2},
    {"total qty", 2},
    {"total price", 2},
    {"grand total", 2},
    {"e. & o.e", 2},
    {"declaration", 1},
    {"billing address", 1},
    {"gross amount", 2},
    {"all values are in", 2},
    {"seller registered address", 2},
};
// clang-format on

// clang-format off
const std::vector<Keyword> LABEL_KW = {
    {"awb", 3},
    {"e-kart", 3},
    {"ekart", 3},
    {"delhivery", 3},
    {"xpressbees", 3},
    {"bluedart", 3},
    {"blue dart", 3},
    {"ecom express", 3},
    {"shadowfax", 3},
    {"valmo", 3},
    {"ship to", 3},
    {"return address", 3},
    {"prepaid", 2},
    {"cod", 2},
    {"courier", 2},
    {"logistics", 2},
    {"shipping/customer address", 3},
    {"hbd:", 2},
    {"cpd:", 2},
    {"not for resale", 2},
    {"dimensions", 1},
    {"weight", 1},
    {"pickup", 1},
    {"dispatch", 1},
    {"routing code", 2},
    {"sort code", 2},
};
// clang-format on

std::string _norm(std::string_view text) { return collapse_and_lower(text); }

int _score(std::string_view text, const std::vector<Keyword>& table) {
    const std::string norm = _norm(text);
    int score = 0;
    for (const Keyword& k : table)
        if (norm.find(k.phrase) != std::string::npos) score += k.weight;
    return score;
}

// Invoice words a label never prints. Invoice numbers and dates are left
// out: labels print them to tie the parcel to its bill.
// clang-format off
const std::vector<Keyword> INVOICE_OWN_KW = {
    {"tax invoice", 3},     {"bill of supply", 3},    {"authorized signature", 3},
    {"taxable value", 3},   {"hsn", 3},               {"igst", 2},
    {"cgst", 2},            {"sgst", 2},              {"total qty", 2},
    {"total price", 2},     {"grand total", 2},       {"e. & o.e", 2},
    {"gross amount", 2},    {"all values are in", 2}, {"seller registered address", 2},
    {"declaration", 1},     {"billing address", 1},
};
// clang-format on

// Label words an invoice does not print. "cod", "weight", "courier" and
// the like are left out: invoices print "HSN code", weights and the
// courier's name too. "ship to" weighs less, invoices sometimes head the
// delivery address with it.
// clang-format off
const std::vector<Keyword> LABEL_OWN_KW = {
    {"awb", 3},           {"e-kart", 3},         {"ekart", 3},         {"delhivery", 3},
    {"xpressbees", 3},    {"bluedart", 3},       {"blue dart", 3},     {"ecom express", 3},
    {"shadowfax", 3},     {"valmo", 3},          {"ship to", 2},       {"return address", 3},
    {"routing code", 2},  {"sort code", 2},      {"hbd:", 2},          {"cpd:", 2},
    {"not for resale", 2}, {"shipping/customer address", 3}, {"prepaid", 2},
};
// clang-format on

}  // namespace pw
