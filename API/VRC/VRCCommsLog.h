#pragma once
// The comms log of a variable-rate link ("VRC8000Comms.Log" or
// "VRC8500Comms.Log" under the data root). The link thread and the dispatch
// tick both append, so every entry goes through one lock; the file is capped
// with one rotated ".1" copy, so a long day in the cab never fills the disk.
// Entry: local time "YYYYMMDD-hh:mm:ss.mmm", "-->", then the text (which
// carries its own "\n"). A file that cannot be written loses the entry.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

class CVRCCommsLog {
public:
    // About an hour and a half of a busy link; with the rotated copy the log
    // never takes more than twice this.
    static constexpr uint64_t kDefaultMaxBytes = 4ull * 1024 * 1024;

    CVRCCommsLog(std::filesystem::path path, uint64_t maxBytes = kDefaultMaxBytes);

    void Write(std::string_view text);
    const std::filesystem::path& Path() const { return m_Path; }

    // "%04d%02d%02d-%02d:%02d:%02d.%03d" of the local time now.
    static std::string Timestamp();

private:
    const std::filesystem::path m_Path;
    const uint64_t m_MaxBytes;
    std::mutex m_Lock;
};
