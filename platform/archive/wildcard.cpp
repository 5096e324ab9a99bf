/*
 * Matches file names against patterns of "*" and "?" without regard to case. When the plain match
 * fails for a name with no dot, a pattern ending in ".*" or "." is tried again without that
 * ending.
 */
#include "platform/archive/wildcard.h"

#include <cctype>

namespace al {

namespace {

bool SameLetter(char a, char b) {
    // The cast comes first because std::tolower of a negative char is undefined.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Iterative "*" matching with one back-track point: linear in practice and
// never recursive, whatever the pattern.
bool Match(const std::string& pattern, const std::string& name) {
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" takes "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool WildCardMatch(const std::string& pattern, const std::string& name) {
    if (Match(pattern, name))
        return true;
    if (name.find('.') != std::string::npos)
        return false;
    // For example, "*.*" fails against "README" at first, then matches as "*"; "abc." matches
    // "abc" as "abc".
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return Match(pattern.substr(0, pattern.size() - 2), name);
    if (!pattern.empty() && pattern.back() == '.')
        return Match(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

}  // namespace al
