#include "API/GPS_Interface/RecordedSentences.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

CRecordedSentences::CRecordedSentences(std::function<bool()> stop) : stop_(std::move(stop)) {}

CRecordedSentences::~CRecordedSentences() { Close(); }

bool CRecordedSentences::Open(const std::string& path) {
    Close();
    // Non-blocking: a pipe without a writer would hold open() itself, where
    // no signal can end the wait.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    stopped_ = ended_ = false;
    at_ = size_ = 0;
    pending_.clear();
    inSentence_ = overlong_ = false;
    return fd_ >= 0;
}

void CRecordedSentences::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool CRecordedSentences::Fill() {
    while (fd_ >= 0 && !ended_) {
        // Asked before every read: a file that never ends (/dev/zero) never
        // has to wait to be stopped.
        if (stop_ && stop_()) {
            stopped_ = true;
            return false;
        }
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            at_ = 0;
            size_ = static_cast<size_t>(n);
            return true;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, kWaitMs);  // bounded: stop is asked again
    }
    ended_ = true;
    return false;
}

bool CRecordedSentences::Emit(SRecordedItem& item, bool cut) {
    if (pending_.empty()) return false;
    item.Sentence = inSentence_;
    item.Cut = cut && inSentence_;
    item.Overlong = overlong_;
    item.Text.swap(pending_);
    pending_.clear();
    inSentence_ = overlong_ = false;
    return true;
}

bool CRecordedSentences::Next(SRecordedItem& item) {
    for (;;) {
        if (at_ == size_ && !Fill()) return !stopped_ && Emit(item, false);
        while (at_ < size_) {
            const char c = buffer_[at_++];
            if (c == '\n' || c == '\r') {
                // A sentence keeps the byte that ended it: the byte states
                // end it there as the link does.
                if (inSentence_ && !overlong_ && !pending_.empty()) {
                    if (pending_.size() < kMaxItem) pending_.push_back(c);
                    else overlong_ = true;
                }
                if (Emit(item, false)) return true;
                continue;
            }
            if (c == '$') {
                // Bytes before the "$" on its line are no sentence (a frame);
                // a sentence before it was cut short and ends here.
                const bool cut = inSentence_;
                const bool emitted = cut && Emit(item, true);
                pending_.clear();
                overlong_ = false;
                pending_.push_back('$');
                inSentence_ = true;
                if (emitted) return true;
                continue;
            }
            if (pending_.size() < kMaxItem) pending_.push_back(c);
            else overlong_ = true;
        }
    }
}
