/*
 * Lets one copy of the program hold a data folder, through an flock on a file that also carries
 * the holder's PID and open job. TryAcquire only reports the other copy, while Acquire ends it:
 * SIGTERM, a bounded wait, SIGKILL, another wait. Both start with OpenLockFile and TryLock, and
 * held_ records success, which can also come from inside ReadHolderPid. OpenLockFile clears
 * detail_, so text there after a failed TryLock means an error and not merely a busy lock.
 */
#include "API/Platform/SingleInstance.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "API/Platform/Numbers.h"

namespace platform {

namespace {
constexpr auto kPollStep = std::chrono::milliseconds(20);
// A copy that has just taken the lock writes its PID a moment later.
constexpr auto kPidWriteGrace = std::chrono::milliseconds(1000);

// Call it straight after the failing call, before something else changes errno.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

const char* InstanceResultMessage(eInstanceResult result) {
    switch (result) {
        case eInstanceResult::Acquired: return "";
        case eInstanceResult::CouldNotOpen: return "Could not open process requested!";
        case eInstanceResult::CouldNotEnd: return "Could not end process specified!";
        case eInstanceResult::LockFailed: return "Could not take the program's lock in the data folder!";
    }
    return "";
}

CSingleInstance::CSingleInstance(std::filesystem::path dataRoot) : dataRoot_(std::move(dataRoot)) {}

CSingleInstance::~CSingleInstance() { Release(); }

void CSingleInstance::Release() {
    if (fd_ < 0) return;
    // A descriptor that never got the lock is only closed; emptying the file then would wipe the
    // holder's PID.
    if (held_) {
        // An orderly end leaves no PID: one found by the next copy says this
        // one was killed or lost its power.
        if (ftruncate(fd_, 0) != 0) detail_ = ErrnoText("clearing the PID");
        flock(fd_, LOCK_UN);
    }
    close(fd_);
    fd_ = -1;
    held_ = false;
}

std::filesystem::path CSingleInstance::ExecutableOf(pid_t pid) {
    std::error_code ec;
    const auto link = std::filesystem::path("/proc") / std::to_string(pid) / "exe";
    std::string target = std::filesystem::read_symlink(link, ec).string();
    if (ec) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux adds this ending when the executable's file was removed or replaced. Without the cut,
    // a copy started before an update would not match the new one at the same path.
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return target;
}

bool CSingleInstance::TryLock() {
    // The kernel drops the lock when its holder dies, so a killed copy leaves its text behind but
    // no lock.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        char buf[4096];
        const ssize_t n = pread(fd_, buf, sizeof buf, 0);
        // The old text has to be read before WriteOwnPid below replaces it.
        lastRunUnclean_ = n >= 1;
        lastRunJob_.clear();
        if (n > 0) {
            const std::string_view text(buf, size_t(n));
            constexpr std::string_view kJob = "\njob=";
            const size_t at = text.find(kJob);
            // For "4711\njob=a.job\n" the match is at 4, the rest is "a.job\n", and the job
            // becomes "a.job".
            if (at != std::string_view::npos) {
                const std::string_view rest = text.substr(at + kJob.size());
                const size_t end = rest.find('\n');
                // Only a whole line (a cut while writing it leaves none).
                if (end != std::string_view::npos) lastRunJob_ = std::string(rest.substr(0, end));
            }
        }
        openJob_.clear();
        WriteOwnPid();
        return true;
    }
    // EWOULDBLOCK only says that another copy has the lock, so detail_ stays empty for the
    // callers' test.
    if (errno != EWOULDBLOCK) detail_ = ErrnoText("flock");
    return false;
}

void CSingleInstance::NoteOpenJob(const std::string& jobFileName) {
    // A line break in the name would split the job line that TryLock reads back.
    if (!Held() || jobFileName.find('\n') != std::string::npos) return;
    // An empty name takes the job line out again.
    openJob_ = jobFileName;
    WriteOwnPid();
}

void CSingleInstance::WriteOwnPid() {
    std::string text = std::to_string(getpid()) + "\n";
    if (!openJob_.empty()) text += "job=" + openJob_ + "\n";
    // Written over the old text, then cut to size: never an empty file
    // that a cut would leave for an orderly end.
    if (pwrite(fd_, text.data(), text.size(), 0) != ssize_t(text.size()) || ftruncate(fd_, off_t(text.size())) != 0)
        detail_ = ErrnoText("writing the PID");
}

pid_t CSingleInstance::ReadHolderPid() {
    const auto deadline = std::chrono::steady_clock::now() + kPidWriteGrace;
    for (;;) {
        char buf[32] = {};
        const ssize_t n = pread(fd_, buf, sizeof buf - 1, 0);
        // An empty file means the holder has the lock but has not written its PID yet, so the loop
        // polls until the grace time is over.
        if (n > 0) {
            std::string_view text(buf, size_t(n));
            // The PID's line (a job's file name may follow).
            text = text.substr(0, text.find('\n'));
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
            const auto pid = ParseInt(text);
            // 0 stands for "no usable PID". Negative numbers must not get through, because kill
            // would take them as process groups.
            return pid && *pid > 0 && *pid <= INT32_MAX ? pid_t(*pid) : 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        // This try may take the lock, so callers have to look at held_ before they use the
        // returned 0.
        if (TryLock()) return 0;  // it went away meanwhile
        std::this_thread::sleep_for(kPollStep);
    }
}

bool CSingleInstance::WaitForLock(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The try comes before the deadline test, so even a bound of zero gets one attempt.
        if (TryLock()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

bool CSingleInstance::OpenLockFile() {
    Release();
    otherPid_ = 0;
    detail_.clear();
    // There is no O_TRUNC, because the text of a running or killed copy must survive the opening.
    // O_NOFOLLOW refuses a symbolic link as the lock file.
    fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) detail_ = ErrnoText("opening the lock file");
    return fd_ >= 0;
}

bool CSingleInstance::TryAcquire() {
    if (!OpenLockFile()) return false;
    if (TryLock()) return true;
    if (!detail_.empty()) return false;
    otherPid_ = ReadHolderPid();
    return held_;
}

eInstanceResult CSingleInstance::Acquire(const Waits& waits) {
    if (!OpenLockFile()) return eInstanceResult::LockFailed;
    if (TryLock()) return eInstanceResult::Acquired;
    if (!detail_.empty()) return eInstanceResult::LockFailed;

    otherPid_ = ReadHolderPid();
    if (held_) return eInstanceResult::Acquired;
    const auto ownExe = ExecutableOf(getpid());
    // Signals go only to another process running the same executable path. An unreadable link
    // gives an empty path, which cannot match because ownExe is tested for being empty first.
    if (otherPid_ <= 0 || otherPid_ == getpid() || ownExe.empty() || ExecutableOf(otherPid_) != ownExe) {
        detail_ = "the lock is held by another program (PID " + std::to_string(otherPid_) + ")";
        return eInstanceResult::CouldNotOpen;
    }
    // ESRCH means the process has already gone, so the wait below can take the lock.
    if (kill(otherPid_, SIGTERM) != 0 && errno != ESRCH) {
        detail_ = ErrnoText("SIGTERM");
        return eInstanceResult::CouldNotEnd;
    }
    // Getting the lock is the proof that the other copy let go, not the end of its process.
    if (WaitForLock(waits.Terminate)) return eInstanceResult::Acquired;
    if (kill(otherPid_, SIGKILL) != 0 && errno != ESRCH) {
        detail_ = ErrnoText("SIGKILL");
        return eInstanceResult::CouldNotEnd;
    }
    if (WaitForLock(waits.Kill)) return eInstanceResult::Acquired;
    detail_ = "the running copy still holds the lock after SIGKILL";
    return eInstanceResult::CouldNotEnd;
}

}  // namespace platform
