/*
 * Serves as the SQLite busy handler for the connections of a closing job. Install ties a
 * connection to its file; SQLite then calls Busy, which passes the file to OnBusy, where the time
 * waited is added up and the choice between another try and failing busy is made. The calls share
 * one total and one gaveUp_ flag under lock_, which is released before logging, the callbacks and
 * the pause, so other threads are not held up by them.
 */
#include "API/JobPersist/HeldFileWait.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace {

// In tenths, cut rather than rounded: never more than it was.
std::string SecondsText(std::chrono::milliseconds ms) {
    // Whole tenths by integer division: 1250 ms gives 12 and reads 1.2 s, 15000 ms gives 150 and
    // reads 15 s without a decimal.
    const int64_t tenths = std::max<int64_t>(0, ms.count()) / 100;
    return platform::FormatFixed(static_cast<double>(tenths) / 10.0, tenths % 10 == 0 ? 0 : 1) + " s";
}

}  // namespace

CHeldFileWait::CHeldFileWait(SHeldFileWaitOptions options)
    : options_(std::move(options)), owner_(std::this_thread::get_id()) {}

void CHeldFileWait::Install(sqlite3* db, const std::filesystem::path& file) {
    if (!db) return;
    std::lock_guard<std::mutex> g(lock_);
    // Each binding sits in its own heap block, so the pointer SQLite keeps stays good when the
    // vector grows; this object must outlive the connection's use of the handler.
    bindings_.push_back(std::make_unique<SBinding>(SBinding{this, file}));
    sqlite3_busy_handler(db, &CHeldFileWait::Busy, bindings_.back().get());
}

int CHeldFileWait::Busy(void* self, int tries) {
    auto* binding = static_cast<SBinding*>(self);
    return binding->Wait->OnBusy(binding->File, tries) ? 1 : 0;
}

bool CHeldFileWait::OnBusy(const std::filesystem::path& file, int tries) {
    try {
        const platform::TimePoint now = (options_.Clock ? *options_.Clock : platform::SystemClock()).Now();
        bool first = false;
        std::chrono::milliseconds waited{};
        {
            std::lock_guard<std::mutex> g(lock_);
            if (gaveUp_) return false;
            if (!waited_) {
                waited_ = true;
                first = true;
            }
            file_ = file;
            // This thread's time since its last call of the same spell, less
            // what another thread's spell counted meanwhile.
            const auto self = std::this_thread::get_id();
            auto last = std::find_if(lastCalls_.begin(), lastCalls_.end(), [&](const auto& c) { return c.first == self; });
            if (last == lastCalls_.end()) last = lastCalls_.insert(lastCalls_.end(), {self, now});
            if (tries > 0) {
                // Example: one thread has counted up to 100 ms; another, last called at 60, comes
                // back at 130. Only 100 to 130 is added, so the overlap counts once.
                const platform::TimePoint from = std::max(last->second, coveredUntil_);
                if (now > from) waitedFor_ += now - from;
                coveredUntil_ = std::max(coveredUntil_, now);
            }
            last->second = now;
            waited = std::chrono::duration_cast<std::chrono::milliseconds>(waitedFor_);
        }
        if (first)
            WriteToLogFile("Closing the job: another program holds " + file.string() + "; it is waited for up to " +
                           SecondsText(options_.Bound));
        const bool ended = options_.Ended && options_.Ended();
        if (ended || waited >= options_.Bound) {
            {
                std::lock_guard<std::mutex> g(lock_);
                gaveUp_ = true;
                bySignal_ = ended;
            }
            // Why takes lock_ itself and the mutex is not recursive, so it is called only after
            // the block above has released it.
            WriteToLogFile("Closing the job: " + file.string() + " is not waited for any longer: " + Why());
            return false;
        }
        if (options_.Waiting && std::this_thread::get_id() == owner_) options_.Waiting(file);
        return BusyWaitStep(waited, options_.Bound);
    } catch (...) {
        // No exception may pass through SQLite's C code; a failure here makes the statement fail
        // busy instead.
        AV_REPORT_EXCEPTION();
        return false;
    }
}

void CHeldFileWait::ShowOtherThreadWaiting() {
    std::filesystem::path file;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!waited_ || gaveUp_) return;
        file = file_;
    }
    if (options_.Waiting && std::this_thread::get_id() == owner_) options_.Waiting(file);
}

bool CHeldFileWait::Waited() const {
    std::lock_guard<std::mutex> g(lock_);
    return waited_;
}

bool CHeldFileWait::GaveUp() const {
    std::lock_guard<std::mutex> g(lock_);
    return gaveUp_;
}

bool CHeldFileWait::EndedBySignal() const {
    std::lock_guard<std::mutex> g(lock_);
    return bySignal_;
}

std::string CHeldFileWait::Why() const {
    std::lock_guard<std::mutex> g(lock_);
    if (!gaveUp_) return {};
    if (bySignal_) return "the program was asked to end while another program held it";
    return "another program held it for " + SecondsText(std::chrono::duration_cast<std::chrono::milliseconds>(waitedFor_));
}

std::chrono::milliseconds CHeldFileWait::WaitedFor() const {
    std::lock_guard<std::mutex> g(lock_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(waitedFor_);
}

std::filesystem::path CHeldFileWait::File() const {
    std::lock_guard<std::mutex> g(lock_);
    // Busy calls after giving up return before they set it, so it stays put from then on.
    return file_;
}
