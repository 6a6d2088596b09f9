/*
 * Turns the raw bytes of a file into lines, and lines into fields and checked numbers. CLineReader
 * reads in blocks: Next copies from the current block and calls Fill when it is used up, so a line
 * may span several blocks. SplitFields then cuts a line into strings, which the number functions
 * turn into a value or nullopt. End of file, a read error and an overlong line all make Next
 * return false, and each ends the reading for good, so the state flags tell them apart.
 */
#include "API/Exchange/ImportText.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "API/Platform/Numbers.h"

namespace exchange {

namespace {
constexpr size_t kChunkBytes = 64 * 1024;

bool EndsField(unsigned char c) { return c >= 1 && c <= 32; }

char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

CLineReader::CLineReader(const std::filesystem::path& file) : in_(file, std::ios::binary), buf_(kChunkBytes) {}

bool CLineReader::Fill() {
    if (eof_ || failed_) return false;
    in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    const std::streamsize got = in_.gcount();
    if (in_.bad()) {
        failed_ = true;
        return false;
    }
    // A short last block still counts as data; the end is noted only when a read gives no bytes at
    // all.
    if (got <= 0) {
        eof_ = true;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<size_t>(got);
    if (!started_) {
        started_ = true;
        // A byte-order mark would make the first keyword unreadable.
        if (end_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) {
            pos_ = 3;
            // Next adds only what it takes from pos_ on, so the mark is counted here: mark, "ab"
            // and LF give an offset of 6.
            offset_ = 3;
        }
    }
    return true;
}

bool CLineReader::Next(std::string& line) {
    line.clear();
    if (tooLong_ || failed_ || !in_.is_open()) return false;
    // Tells a cut tail from a plain end: "a" LF "b" leaves "b" in tail_, while after "a" LF the
    // last call takes no bytes and tail_ stays empty.
    bool any = false;
    for (;;) {
        if (pos_ >= end_ && !Fill()) {
            // End of file: a last line without its line break is not read.
            if (!failed_ && any) tail_ = std::move(line);
            line.clear();
            return false;
        }
        any = true;
        const char* start = buf_.data() + pos_;
        const size_t avail = end_ - pos_;
        const void* nl = std::memchr(start, '\n', avail);
        const size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : avail;
        // Tested before the append, so the line never grows past the limit. The line is counted
        // first, so LineNumber names the one refused.
        if (line.size() + take > kMaxLineBytes) {
            ++line_;
            tooLong_ = true;
            return false;
        }
        line.append(start, take);
        pos_ += take + (nl ? 1 : 0);
        offset_ += take + (nl ? 1 : 0);
        if (nl) {
            ++line_;
            return true;
        }
    }
}

bool SplitFields(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    if (line.find('\0') != std::string_view::npos) return false;
    const size_t n = line.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
    size_t p = 0;
    while (p < n && EndsField(at(p))) ++p;
    while (p < n) {
        std::string field;
        if (line[p] == '"') {
            ++p;
            while (p < n) {
                if (line[p] == '"') {
                    if (p + 1 < n && line[p + 1] == '"') {
                        field.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field.push_back(line[p++]);
            }
        } else {
            const size_t start = p;
            while (p < n && !EndsField(at(p)) && line[p] != ',') ++p;
            field.assign(line.substr(start, p - start));
        }
        fields.push_back(std::move(field));
        while (p < n && EndsField(at(p))) ++p;
        if (p < n && line[p] == ',') {
            // In "a,,b" the second comma is itself read as an empty unquoted field, so only a
            // comma in the last position needs a field added: "a," gives "a" and "".
            if (p + 1 == n) fields.emplace_back();
            do {
                ++p;
            } while (p < n && EndsField(at(p)));
        }
    }
    return true;
}

bool SameKeyword(std::string_view field, std::string_view keyword) {
    if (field.size() != keyword.size()) return false;
    for (size_t i = 0; i < field.size(); ++i)
        if (LowerAsciiChar(field[i]) != LowerAsciiChar(keyword[i])) return false;
    return true;
}

std::optional<double> ParseNumberField(std::string_view field) {
    const auto v = platform::ParseDouble(field);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<int32_t> ParseIntegerField(std::string_view field) {
    const auto v = platform::ParseInt(field);
    // The range is tested before the cast, so 2147483648 is refused and does not wrap to a
    // negative number.
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*v);
}

}  // namespace exchange
