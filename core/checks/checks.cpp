/*
 * Turns a check's sentence into a clause, working on a copy so the check keeps its text.
 */
#include "checks/checks.h"

#include <cctype>

namespace pw {

std::string check_clause(const PageCheck& check) {
    std::string s = check.text;
    // A second capital marks an abbreviation, so "AWB" keeps its first letter.
    if (s.size() >= 2 && std::isupper(static_cast<unsigned char>(s[0])) &&
        !std::isupper(static_cast<unsigned char>(s[1])))
        s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace pw
