#pragma once
// The text side of the communications diagnostics page, without Qt.
//
// TRawTextPending takes raw text on the link threads (Append under its own
// lock, at most 64 KB kept, the newest) and hands it to the screen thread
// (Take). TDiagnosticsLines turns what was taken into the memo's lines: each
// "$" starts a line, CR and LF are dropped, other control characters show as
// ".", a line longer than 256 characters goes on in a new one, and only the
// newest lines stay (30 for the diagnostics page, 10 for the GPS page). Bytes are Latin-1: every byte is one character.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

class TRawTextPending {
public:
    static constexpr size_t kMaxPending = 64 * 1024;

    // Link thread: copies exactly count bytes (NULs included) while
    // capturing; null text or a negative count adds nothing.
    void Append(const char* text, int32_t count);
    // Screen thread: everything pending, and the list cleared.
    std::string Take();
    void SetCapturing(bool on);
    bool Capturing() const;
    void Clear();
    size_t PendingSize() const;

private:
    mutable std::mutex lock_;
    bool capturing_ = true;
    std::string pending_;
};

class TDiagnosticsLines {
public:
    static constexpr size_t kMaxLines = 30;
    static constexpr size_t kMaxLineLength = 256;

    explicit TDiagnosticsLines(size_t maxLines = kMaxLines) : maxLines_(maxLines > 0 ? maxLines : 1) {}
    size_t MaxLines() const { return maxLines_; }

    // Adds taken raw text to the lines.
    void Add(std::string_view raw);
    const std::deque<std::string>& Lines() const { return lines_; }
    // The lines joined by '\n', as Latin-1 bytes.
    std::string Text() const;

private:
    void NewLine();
    size_t maxLines_;
    std::deque<std::string> lines_;
};
