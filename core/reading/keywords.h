#pragma once
// The weighted phrases that tell a shipping label from a tax invoice, and
// the scoring of a text against them.

#include <string>
#include <string_view>
#include <vector>

namespace pw {

struct Keyword {
    std::string_view phrase;  // lower case
    int weight;
};
// Weighted phrases of tax invoices and of shipping labels, in table order.
extern const std::vector<Keyword> INVOICE_KW;
extern const std::vector<Keyword> LABEL_KW;

// White-space runs to one space, ends trimmed, lower case. Absent text is
// the empty view.
std::string _norm(std::string_view text);
// Sum of the weights of the phrases found in the normalised text, each once.
int _score(std::string_view text, const std::vector<Keyword>& table);

// Words only an invoice prints (no invoice numbers: labels print those).
extern const std::vector<Keyword> INVOICE_OWN_KW;
// Words only a shipping label prints.
extern const std::vector<Keyword> LABEL_OWN_KW;

}  // namespace pw
