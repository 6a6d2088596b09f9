#pragma once
// A recorded GPS file read as a receiver's line is read: a line ends at LF
// or CR (either alone, or both), and a sentence starts at every "$", so
// bytes before it on the same line (a binary frame recorded with the NMEA)
// are passed over and a sentence cut short costs only itself. Memory stays
// bounded whatever the file holds, and a file that never ends (a device, a
// pipe) is read in waits of at most kWaitMs between which `stop` is asked.
//
//   CRecordedSentences in([&] { return stopped(); });
//   if (!in.Open(path)) ...;
//   for (SRecordedItem item; in.Next(item);) ... item.Text ...
#include <cstdint>
#include <functional>
#include <string>

struct SRecordedItem {
    // A sentence from its "$" as it stood, with the byte that ended its line
    // (LF or CR) when one did; none when the next "$" or the file's end did
    // (the byte states take either as the next sentence starting). Or a
    // line without a "$" as it stood (without its line end).
    std::string Text;
    bool Sentence = false;
    // A sentence the next "$" ended.
    bool Cut = false;
    // Longer than any sentence: only its first kMaxItem bytes are kept,
    // without a line end (the byte states refuse it at the length the link
    // does).
    bool Overlong = false;
};

class CRecordedSentences {
public:
    // One byte more than the link takes from the receiver's line in one
    // sentence (512; 82 is the standard's), so a longer one fails where the
    // link's does.
    static constexpr size_t kMaxItem = 513;
    static constexpr int kWaitMs = 100;

    // `stop` (may be empty) is asked between reads; true ends the reading.
    explicit CRecordedSentences(std::function<bool()> stop = {});
    ~CRecordedSentences();
    CRecordedSentences(const CRecordedSentences&) = delete;
    CRecordedSentences& operator=(const CRecordedSentences&) = delete;

    // Opens without waiting for a writer (a pipe); false when it cannot be
    // opened.
    bool Open(const std::string& path);
    void Close();
    // The next item; false at the end of the file, on a read error or once
    // `stop` said so.
    bool Next(SRecordedItem& item);
    // Reading ended because `stop` said so.
    bool Stopped() const { return stopped_; }

private:
    // More bytes into the buffer; false at the end or when stopped.
    bool Fill();
    // The item collected so far, if any, into `item`; `cut`: the next "$"
    // ended it.
    bool Emit(SRecordedItem& item, bool cut);

    std::function<bool()> stop_;
    int fd_ = -1;
    bool stopped_ = false;
    bool ended_ = false;
    char buffer_[65536];
    size_t at_ = 0, size_ = 0;
    std::string pending_;
    bool inSentence_ = false;
    bool overlong_ = false;
};
