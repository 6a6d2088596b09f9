#pragma once
// The run screen's hand-over from other threads: status texts (log hub),
// map-update messages (kernel thread) and debug-log lines. Reporters only
// copy into a locked queue and ask the poster to wake the screen thread;
// the screen thread takes whole batches and applies them outside the lock.
//
// Start-up creates one CRunScreenHandOver that lives longer than every thread
// that may report (kernel, links, job persistence) and installs it with
// InstallRunScreenHandOver; the three plain callbacks below then reach it.
// Shut-down: Close() (no post after it returns), detach the callbacks, stop
// the threads, drain once more, and only then destroy the object.
//
// Lock order: the log hub's or update manager's lock, then this object's
// locks; the drain holds none of them while it applies a batch.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "API/Kernel/UpdateManager.h"

// Offsets from the platform's first user message.
constexpr int kMainFormStatusMessage = 0x68;     // status texts queued
constexpr int kMainFormMapUpdateMessage = 0x69;  // map updates queued

// The channels the run screen shows (status texts 0 .. 3).
constexpr uint32_t kStatusChannelsShown = 4;

// Applies one map-update message to the screen's state. May take the packet
// (move it out); what it leaves is deleted by the drain.
class IMapUpdateSink {
public:
    virtual ~IMapUpdateSink() = default;
    virtual void Apply(std::unique_ptr<CUpdatePacket>& packet) = 0;
};

class CRunScreenHandOver {
public:
    // Wakes the screen thread with one of the messages above; true when the
    // message was posted. Called on the reporting thread under this object's
    // lock, so it must only post (never wait for the screen thread).
    using TPoster = std::function<bool(int message)>;

    explicit CRunScreenHandOver(TPoster poster);
    CRunScreenHandOver(const CRunScreenHandOver&) = delete;
    CRunScreenHandOver& operator=(const CRunScreenHandOver&) = delete;

    // Any thread. Keeps the newest text of channels 0 .. 3 and of the
    // driver-notice channel; posts the status message only when none is
    // pending. Returns 1 when it posted.
    int PostStatus(uint32_t channel, const std::string& text);
    // Any thread (the kernel's). Keeps a copy of every packet; posts the
    // map-update message only when none is pending.
    void PostMapUpdate(const CUpdatePacket& packet);
    // Any thread. Appends the line to the debug log while one is set.
    void WriteDebugLine(const std::string& line);
    void SetDebugLogFile(const std::filesystem::path& file);  // empty: off

    // Screen thread. The newest texts that arrived since the last take (a
    // channel without a new text is empty); clears the pending message.
    std::array<std::optional<std::string>, kStatusChannelsShown> TakeStatus();
    // Screen thread, after TakeStatus: the newest driver notice since the
    // last take, if any.
    std::optional<std::string> TakeNotice();
    // Screen thread. Takes every queued packet (oldest first) and clears
    // the pending message.
    std::vector<std::unique_ptr<CUpdatePacket>> TakeMapUpdates();
    // Screen thread. Takes the batch and hands each packet to the sink
    // outside the lock; a packet that throws is reported and dropped, the
    // others are still applied. Returns the number of packets taken.
    size_t DrainMapUpdates(IMapUpdateSink& sink);

    // After Close returns nothing is queued and the poster is never called
    // again; what was queued before stays for a last drain.
    void Close();
    bool IsClosed() const;

private:
    TPoster poster_;
    mutable std::mutex statusLock_;
    std::array<std::optional<std::string>, kStatusChannelsShown> status_;
    std::optional<std::string> notice_;
    bool statusPending_ = false;
    mutable std::mutex mapLock_;
    std::vector<std::unique_ptr<CUpdatePacket>> mapQueue_;
    bool mapPending_ = false;
    std::mutex debugLock_;
    std::filesystem::path debugFile_;
    std::atomic<bool> closed_{false};
};

// The process-wide instance the plain callbacks reach (null: they do nothing).
// The caller keeps the object alive until every callback is detached.
void InstallRunScreenHandOver(CRunScreenHandOver* handOver);
CRunScreenHandOver* GetRunScreenHandOver();

// The log hub's status callback (TFeedbackCallback).
int MainFormStatusCallback(uint32_t channel, const std::string& text);
// The log hub's error-line callback (TErrorFeedbackCallback), with "-d".
void MainFormDebugLogCallback(const std::string& line);
// The kernel's map-update observer (TUpdateCallback).
int MainFormMapUpdateCallback(CUpdatePacket* packet);
