/*
 * Filters the text byte by byte into a second string, then writes it back without the blanks at
 * its ends.
 */
#include "GUI_2/Pages/TypedName.h"

void CleanTypedName(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
            continue;
        }
        // One blank stands for the whole character: a byte from 0xC0 up leads a UTF-8 sequence,
        // and the continuation bytes after it are skipped. A two-byte letter between A and B thus
        // gives "A B". Lower-case letters become blanks too.
        out += ' ';
        // The rest of a character of several bytes.
        if (c >= 0xC0)
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
    const size_t first = out.find_first_not_of(' ');
    // Nothing but blanks was left, so the name becomes empty.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = out.substr(first, out.find_last_not_of(' ') - first + 1);
}
