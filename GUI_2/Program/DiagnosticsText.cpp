/*
 * Holds raw link text between threads and cuts it into display lines. TRawTextPending takes its
 * mutex in each method, while TDiagnosticsLines has no lock and must stay with one thread.
 */
#include "GUI_2/Program/DiagnosticsText.h"

void TRawTextPending::Append(const char* text, int32_t count) {
    if (!text || count <= 0) return;
    std::lock_guard<std::mutex> g(lock_);
    if (!capturing_) return;
    // Only the newest kMaxPending bytes can survive; never copy more.
    size_t n = size_t(count);
    if (n > kMaxPending) {
        // Of 65,546 bytes the first 10 are skipped and n becomes 65,536; the erase below then
        // drops everything older.
        text += n - kMaxPending;
        n = kMaxPending;
    }
    if (pending_.size() + n > kMaxPending) pending_.erase(0, pending_.size() + n - kMaxPending);
    pending_.append(text, n);
}

std::string TRawTextPending::Take() {
    std::lock_guard<std::mutex> g(lock_);
    std::string out;
    // The swap keeps the lock short: a link thread never waits for a large copy.
    out.swap(pending_);
    return out;
}

void TRawTextPending::SetCapturing(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    capturing_ = on;
}

bool TRawTextPending::Capturing() const {
    std::lock_guard<std::mutex> g(lock_);
    return capturing_;
}

void TRawTextPending::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    pending_.clear();
    pending_.shrink_to_fit();
}

size_t TRawTextPending::PendingSize() const {
    std::lock_guard<std::mutex> g(lock_);
    return pending_.size();
}

void TDiagnosticsLines::NewLine() {
    lines_.emplace_back();
    while (lines_.size() > maxLines_) lines_.pop_front();
}

void TDiagnosticsLines::Add(std::string_view raw) {
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\r' || b == '\n') continue;
        // A "$" opens a new line even when the current one is short, so a sentence cut off midway
        // doesn't run into the next.
        if (b == '$') {
            NewLine();
            lines_.back() += '$';
            continue;
        }
        // Text before the first "$" gets a line too; the 257th character of a line opens the next.
        if (lines_.empty() || lines_.back().size() >= kMaxLineLength) NewLine();
        // C0, DEL and the C1 range: a control character would break the
        // memo's lines (NEL) or show nothing at all.
        const bool control = b < 0x20 || (b >= 0x7F && b < 0xA0);
        lines_.back() += control ? '.' : ch;
    }
}

std::string TDiagnosticsLines::Text() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) out += '\n';
        out += lines_[i];
    }
    return out;
}
