/*
 * Carries status texts, map-update packets and debug lines from reporting threads to the screen
 * thread. A post stores its data under a lock and asks for a wake-up only if none is outstanding;
 * the matching take empties the store and clears the pending flag under that same lock, so later
 * data triggers a new wake-up. Status texts overwrite each other per channel, while map packets
 * are all kept in order. The free callbacks find the object through one atomic pointer and report
 * exceptions instead of passing them to the calling thread.
 */
#include "GUI_2/RunScreen/HandOverQueues.h"

#include "API/Geometry/LogHub.h"
#include "API/Platform/Files.h"

namespace {
std::atomic<CRunScreenHandOver*> g_handOver{nullptr};
}  // namespace

CRunScreenHandOver::CRunScreenHandOver(TPoster poster) : poster_(std::move(poster)) {}

int CRunScreenHandOver::PostStatus(uint32_t channel, const std::string& text)
{
    std::lock_guard<std::mutex> g(statusLock_);
    if (closed_.load()) return 0;
    if (channel == kDriverNoticeChannel) notice_ = text;
    else if (channel < kStatusChannelsShown) status_[channel] = text;
    else return 0;
    // Three texts on channel 2 before a take cause one post, and the screen sees only the third.
    if (statusPending_ || !poster_) return 0;
    // A failed post leaves nothing pending, so the next text tries again.
    statusPending_ = poster_(kMainFormStatusMessage);
    return statusPending_ ? 1 : 0;
}

void CRunScreenHandOver::PostMapUpdate(const CUpdatePacket& packet)
{
    // Copied before locking, so the allocation does not hold up the drain, and the caller keeps
    // its own packet.
    auto copy = std::make_unique<CUpdatePacket>(packet);
    std::lock_guard<std::mutex> g(mapLock_);
    if (closed_.load()) return;
    mapQueue_.push_back(std::move(copy));
    if (mapPending_ || !poster_) return;
    mapPending_ = poster_(kMainFormMapUpdateMessage);
}

void CRunScreenHandOver::SetDebugLogFile(const std::filesystem::path& file)
{
    std::lock_guard<std::mutex> g(debugLock_);
    debugFile_ = file;
}

void CRunScreenHandOver::WriteDebugLine(const std::string& line)
{
    std::lock_guard<std::mutex> g(debugLock_);
    if (debugFile_.empty()) return;
    // The hub's error lines carry their own line end. A line that cannot be
    // written is skipped.
    platform::AppendToFileCapped(debugFile_, line, kLogFileCap);
}

std::array<std::optional<std::string>, kStatusChannelsShown> CRunScreenHandOver::TakeStatus()
{
    std::lock_guard<std::mutex> g(statusLock_);
    auto texts = std::move(status_);
    // Moving from an optional leaves it engaged, so without this reset every old channel would
    // look new at the next take.
    status_ = {};
    statusPending_ = false;
    return texts;
}

std::optional<std::string> CRunScreenHandOver::TakeNotice()
{
    // The pending flag is left alone: a notice arriving after TakeStatus has posted its own
    // message, whose later take may find nothing new.
    std::lock_guard<std::mutex> g(statusLock_);
    std::optional<std::string> text = std::move(notice_);
    notice_.reset();
    return text;
}

std::vector<std::unique_ptr<CUpdatePacket>> CRunScreenHandOver::TakeMapUpdates()
{
    std::lock_guard<std::mutex> g(mapLock_);
    std::vector<std::unique_ptr<CUpdatePacket>> batch;
    batch.swap(mapQueue_);
    mapPending_ = false;
    return batch;
}

size_t CRunScreenHandOver::DrainMapUpdates(IMapUpdateSink& sink)
{
    auto batch = TakeMapUpdates();
    for (auto& packet : batch) {
        // Caught per packet, so one failure does not lose the rest of the batch.
        try {
            sink.Apply(packet);
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
        packet.reset();  // applied or not, deleted here once
    }
    return batch.size();
}

void CRunScreenHandOver::Close()
{
    // Taking both locks waits for a post in progress.
    std::scoped_lock g(statusLock_, mapLock_);
    // Both post methods test the flag under their own lock, so none can queue after this;
    // WriteDebugLine does not look at it.
    closed_.store(true);
}

bool CRunScreenHandOver::IsClosed() const { return closed_.load(); }

void InstallRunScreenHandOver(CRunScreenHandOver* handOver) { g_handOver.store(handOver); }

CRunScreenHandOver* GetRunScreenHandOver() { return g_handOver.load(); }

int MainFormStatusCallback(uint32_t channel, const std::string& text)
{
    try {
        // One load serves both the null test and the call, so an uninstall in between cannot turn
        // the pointer null.
        if (auto* h = g_handOver.load()) return h->PostStatus(channel, text);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return 0;
}

void MainFormDebugLogCallback(const std::string& line)
{
    try {
        if (auto* h = g_handOver.load()) h->WriteDebugLine(line);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

int MainFormMapUpdateCallback(CUpdatePacket* packet)
{
    try {
        auto* h = g_handOver.load();
        if (h && packet) h->PostMapUpdate(*packet);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return 0;
}
