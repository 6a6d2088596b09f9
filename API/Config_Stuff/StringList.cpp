/*
 * Compares and splits "name=value" texts and builds the list's searches and its sorted insertion
 * on those helpers. Ordering and equality share one ASCII comparison, so the sort and the searches
 * agree on which texts are equal. Searches run from the front, so the first of several duplicates
 * is the one found.
 */
#include "API/Config_Stuff/StringList.h"

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

int CompareTextNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not plain char is
        // signed.
        unsigned char x = static_cast<unsigned char>(Lower(a[i]));
        unsigned char y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameTextNoCase(std::string_view a, std::string_view b) { return CompareTextNoCase(a, b) == 0; }

std::string NameOfEntry(std::string_view entry) {
    size_t eq = entry.find('=');
    return std::string(eq == std::string_view::npos ? entry : entry.substr(0, eq));
}

std::string ValueOfEntry(std::string_view entry) {
    // Only the first "=" splits, so "a=b=c" gives the value "b=c".
    size_t eq = entry.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(entry.substr(eq + 1));
}

int CStringList::Add(const std::string& text) {
    size_t at = items_.size();
    if (Sorted) {
        // Stops before the first greater entry: adding "b" to "A", "B", "C" returns 2. Setting
        // Sorted on a filled list does not reorder it.
        at = 0;
        while (at < items_.size() && CompareTextNoCase(items_[at], text) <= 0) ++at;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), text);
    return static_cast<int>(at);
}

int CStringList::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameTextNoCase(items_[i], text)) return static_cast<int>(i);
    return -1;
}

int CStringList::IndexOfName(std::string_view name) const {
    if (name.empty()) return -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameTextNoCase(NameOfEntry(items_[i]), name)) return static_cast<int>(i);
    return -1;
}
