#include "API/JobPersist/HeldFileWait.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace {

std::string SecondsText(std::chrono::milliseconds ms) {
    return platform::FormatFixed(static_cast<double>(ms.count()) / 1000.0, ms.count() % 1000 == 0 ? 0 : 1) + " s";
}

}  // namespace

CHeldFileWait::CHeldFileWait(SHeldFileWaitOptions options)
    : options_(std::move(options)), owner_(std::this_thread::get_id()) {}

void CHeldFileWait::Install(sqlite3* db, const std::filesystem::path& file) {
    if (!db) return;
    std::lock_guard<std::mutex> g(lock_);
    bindings_.push_back(std::make_unique<SBinding>(SBinding{this, file}));
    sqlite3_busy_handler(db, &CHeldFileWait::Busy, bindings_.back().get());
}

int CHeldFileWait::Busy(void* self, int) {
    auto* binding = static_cast<SBinding*>(self);
    return binding->Wait->OnBusy(binding->File) ? 1 : 0;
}

bool CHeldFileWait::OnBusy(const std::filesystem::path& file) {
    try {
        const auto now = std::chrono::steady_clock::now();
        bool first = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (gaveUp_) return false;
            if (!waited_) {
                waited_ = true;
                since_ = now;
                first = true;
            }
            file_ = file;
        }
        if (first)
            WriteToLogFile("Closing the job: another program holds " + file.string() + "; it is waited for up to " +
                           SecondsText(options_.Bound));
        const bool ended = options_.Ended && options_.Ended();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - since_);
        if (ended || waited >= options_.Bound) {
            {
                std::lock_guard<std::mutex> g(lock_);
                gaveUp_ = true;
                bySignal_ = ended;
            }
            WriteToLogFile("Closing the job: " + file.string() + " is not waited for any longer: " + Why());
            return false;
        }
        if (options_.Waiting && std::this_thread::get_id() == owner_) options_.Waiting(file);
        return BusyWaitStep(waited, options_.Bound);
    } catch (...) {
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
    return "another program held it for " + SecondsText(options_.Bound);
}

std::filesystem::path CHeldFileWait::File() const {
    std::lock_guard<std::mutex> g(lock_);
    return file_;
}
