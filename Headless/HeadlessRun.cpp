#include "Headless/HeadlessRun.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/External/DispatchTimer.h"
#include "API/GPS_Interface/GPSFilterManager.h"
#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/NewJobSeeding.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/TankFigureSaver.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/KernelLinks.h"
#include "API/Platform/Clock.h"
#include "API/Platform/Numbers.h"
#include "API/Platform/SignalPipe.h"
#include "API/Platform/SingleInstance.h"

namespace fs = std::filesystem;

namespace headless {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string Quoted(const fs::path& p) {
    // Appended, not "\"" + s + "\"": GCC 12 at -O3 warns falsely (-Wrestrict)
    // on a short literal put before a string.
    std::string out;
    out.reserve(p.native().size() + 2);
    out += '"';
    out += p.string();
    out += '"';
    return out;
}

// Waits for a kernel command's future, a bounded real time at a go, until it
// is ready or the kernel is gone (its queue closed: broken promise).
bool WaitDone(std::future<void>& f, const std::function<bool()>& gone) {
    while (f.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        if (gone()) return false;
    try {
        f.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

// Collects the operator messages the configuration gives at start-up.
class CMessageLog : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& message) override {
        std::lock_guard<std::mutex> g(lock_);
        texts_.push_back(message.Text);
    }
    std::string First() const {
        std::lock_guard<std::mutex> g(lock_);
        return texts_.empty() ? std::string() : texts_.front();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
};

const char* RateSourceText(uint8_t source) {
    switch (source) {
    case kRateSourceMap: return "the job's rate map";
    case kRateSourceManual: return "a rate set by hand";
    default: return "the rig's target rate";
    }
}

// One line of a message that may hold line breaks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// The first column of the first row (T{} when there is none); false when
// the file refused the query.
template <class T>
bool QueryValue(sqlite3* db, const char* sql, T& v) {
    sqlite3_stmt* s = nullptr;
    v = T{};
    bool ok = sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
    const int rc = ok ? sqlite3_step(s) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
        if constexpr (std::is_floating_point_v<T>) v = sqlite3_column_double(s, 0);
        else v = sqlite3_column_int64(s, 0);
    }
    ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    sqlite3_finalize(s);
    return ok;
}

}  // namespace

// The kernel with the few counts the summary needs: GGAs handed over and
// the pipeline's own time per fix (wall time, whatever the kernel's clock).
class CHeadlessKernel : public CKernel {
public:
    using CKernel::CKernel;
    ~CHeadlessKernel() override { Stop(); }

    struct SStats {
        int64_t Ggas = 0;
        int64_t Processed = 0;
        int64_t Accepted = 0;
        int64_t Unreadable = 0;
        int64_t NoPosition = 0;
        int64_t OtherTalker = 0;
        GPSSimulatorFileInput::EOrder Order = GPSSimulatorFileInput::EOrder::Told;
        std::vector<double> PipelineUs;
    };
    // Kernel thread (a command), or once the thread has ended.
    SStats Stats() const {
        SStats s;
        s.Ggas = ggas_;
        s.Processed = static_cast<int64_t>(GetProcessedFixes());
        s.Accepted = GetGpsFilterManager() ? GetGpsFilterManager()->GetFixNumber() : 0;
        s.OtherTalker = static_cast<int64_t>(GetOtherTalkerGgas());
        if (auto* replay = dynamic_cast<GPSSimulatorFileInput*>(GetGpsLink())) {
            s.Unreadable = replay->GetSkippedCount();
            s.NoPosition = replay->GetNoPositionCount();
            s.Order = replay->GetGuessedOrder();
        }
        s.PipelineUs = pipelineUs_;
        return s;
    }

protected:
    void OnGgaPacket(std::unique_ptr<CGPS_GGAPacket> packet) override {
        ++ggas_;
        CKernel::OnGgaPacket(std::move(packet));
    }
    void OnVtgPacket(std::unique_ptr<CGPS_VTGPacket> packet) override {
        const uint64_t before = GetProcessedFixes();
        const auto t0 = SteadyClock::now();
        CKernel::OnVtgPacket(std::move(packet));
        if (GetProcessedFixes() != before)
            pipelineUs_.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
    }

private:
    int64_t ggas_ = 0;
    std::vector<double> pipelineUs_;
};

// The simulated time from one GGA to the next at fast pace, from their time
// stamps. A receiver that stamps coarser than it sends (whole seconds at
// 2 Hz: 10:00:00, 10:00:00, 10:00:01) has its GGAs of one stamp share the
// stamp's span: each after the first comes at the rate the GGAs of the
// stamp before showed (186 ms before any did), the next stamp's first
// takes the rest. A missing stamp, or one that goes back, takes 186 ms, as
// does the same epoch's GGA under a second talker ($GPGGA, $GNGGA), which
// is no GGA of a faster receiver.
class CStampPace {
public:
    // stampMs: the GGA's time of day, -1 when it has none.
    int64_t Next(int64_t stampMs, std::string_view talker);

private:
    std::string talker_;
    int64_t stampMs_ = -1;
    int count_ = 0;       // GGAs under stampMs_
    int64_t given_ = 0;   // time given to those after the first
    int64_t periodMs_ = -1;
};

struct CHeadlessRun::SImpl {
    explicit SImpl(SRunOptions o) : options(std::move(o)) {}

    SRunOptions options;
    // The data root's lock: held until everything below is gone.
    std::unique_ptr<platform::CSingleInstance> instance;
    CMessageLog messages;
    CAlarmRegistry alarms;
    std::unique_ptr<CConfigParams> config;
    CWorkCollection work{&alarms};
    CJobCollection job;
    // Stopped before the work state and the job go (it loads into them).
    CJobStoreHolder store;
    // The rig's tank figures into the configuration as the store commits.
    std::unique_ptr<CTankFigureSaver> tankSaver;
    // What the start set from the last run's job records, or found stale.
    SRunFiguresSettled settled;
    fs::path jobFile;
    bool opened = false;

    platform::ManualClock clock;
    std::unique_ptr<CDispatchTimer> timer;
    std::unique_ptr<CKernelLinkFactory> links;
    CHeadlessKernel* kernel = nullptr;  // owned by app
    // Destroyed first: stops the kernel while everything it uses lives.
    std::unique_ptr<CAgrivueApp> app;

    std::atomic<bool> switchedOn{false};
    std::atomic<bool> finishing{false};
    // Set once the job's run modes are applied: the replay hands over no
    // line before (a fix would be handled in modes the job did not ask for).
    std::promise<void> modesSet;
    std::shared_future<void> modesApplied = modesSet.get_future().share();
    CAgrivueApp::SJobRunModes modes;
    // GGA lines read; the simulated time between them. Replay thread.
    std::atomic<int64_t> ggaLines{0};
    CStampPace stampPace;

    bool Fast() const { return options.Pace == ePace::Fast; }

    void CheckInputs();
    void TakeLock();
    void OpenConfiguration();
    void OpenJob();
    // The job file (file name in `folder`) that --job's name gives.
    std::string JobFileOf(const std::string& given, const fs::path& folder) const;
    void ChooseRig(bool created);
    // The rig the run takes (--rig, else the job header's), made current.
    CRigParams* TakeRig();
    void StartKernel();
    // The kernel has handled every packet and command queued before the call.
    bool WaitKernelIdle();
    void AfterFix();
    void Pace();
    void BeforeGga(const std::string& line);
    // Replay thread: waits until the job's run modes are applied or the run ends.
    void AwaitJobRunModes();
    // Moves the fast clock on once the kernel has handled what is queued,
    // then waits for what the dispatch ticks brought.
    bool AdvanceClock(int64_t ms);
    // Waits (bounded) until the store has taken every queued request, or
    // until `stop` says the rest is left to the close.
    void DrainStore(const std::function<bool()>& stop = {});
    // The job list's areas and the tank figures the configuration's file
    // lacks after the close, once more by the configuration's save, and
    // what it still lacks into the summary.
    void ReportConfigurationWrites(const SJobCloseResult& closed, SRunSummary& s);
    // The options' Interrupt gave a signal (kept in interruptedBy).
    bool Interrupted();
    int interruptedBy = 0;
};

namespace {

// The time of day of a GGA line in milliseconds; -1 when it has none.
int64_t GgaTimeOfDayMs(const std::string& line) {
    const size_t start = line.find(',');
    if (start == std::string::npos) return -1;
    const size_t end = line.find_first_of(",*", start + 1);
    const std::string field = line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (field.size() < 6) return -1;
    for (size_t i = 0; i < 6; ++i)
        if (field[i] < '0' || field[i] > '9') return -1;
    const int hours = (field[0] - '0') * 10 + (field[1] - '0');
    const int minutes = (field[2] - '0') * 10 + (field[3] - '0');
    const auto seconds = platform::ParseDouble(std::string_view(field).substr(4));
    if (hours > 23 || minutes > 59 || !seconds || !(*seconds >= 0.0 && *seconds < 61.0)) return -1;
    return (hours * 3600 + minutes * 60) * int64_t{1000} + static_cast<int64_t>(std::llround(*seconds * 1000.0));
}

}  // namespace

int64_t CStampPace::Next(int64_t stampMs, std::string_view talker) {
    const int64_t fallback = GPSSimulatorFileInput::kLinePeriodMs;
    if (stampMs < 0) return fallback;
    if (stampMs == stampMs_ && talker != talker_) return fallback;
    if (stampMs_ < 0 || stampMs < stampMs_) {
        // The first stamp, or one that goes back (midnight, joined files).
        talker_ = talker;
        stampMs_ = stampMs;
        count_ = 1;
        given_ = 0;
        return fallback;
    }
    if (stampMs == stampMs_) {
        const int64_t step = periodMs_ > 0 ? periodMs_ : fallback;
        ++count_;
        given_ += step;
        return step;
    }
    const int64_t span = stampMs - stampMs_;
    if (count_ > 1) periodMs_ = span / count_;
    // What the GGAs stamped alike did not take; a first second guessed too
    // slow leaves the clock that far ahead, never going back.
    const int64_t step = std::max<int64_t>(span - given_, 1);
    talker_ = talker;
    stampMs_ = stampMs;
    count_ = 1;
    given_ = 0;
    return step;
}

void CHeadlessRun::SImpl::CheckInputs() {
    const fs::path& file = options.GpsFile;
    std::error_code ec;
    if (file.empty()) throw CRunError(kExitUsage, "no GPS file given");
    if (!fs::exists(file, ec)) throw CRunError(kExitInput, "the GPS file " + Quoted(file) + " does not exist");
    if (fs::is_directory(file, ec)) throw CRunError(kExitInput, "the GPS file " + Quoted(file) + " is a folder");
    // A pipe is read once: the check for a fix below would take what the
    // replay needs.
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::fifo || status.type() == fs::file_type::socket)
        throw CRunError(kExitInput, "the GPS file " + Quoted(file) +
                                        " is a pipe: it is read twice (for a fix, then the replay); give a recorded file");
    // Without waiting for a device that has no data.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw CRunError(kExitInput, "the GPS file " + Quoted(file) + " cannot be read: " + std::strerror(errno));
    ::close(fd);
    // Checked before anything is made: a file without a fix makes no job.
    // A file that never ends, or a huge one, is read until a signal.
    std::string ggaRefusal;
    switch (GPSSimulatorFileInput::CheckFile(file.string(), [this] { return Interrupted(); }, &ggaRefusal)) {
        case GPSSimulatorFileInput::EFileFix::Fix:
            break;
        case GPSSimulatorFileInput::EFileFix::NoVtg:
            // As the screens' alarm says it for the same receiver.
            throw CRunError(kExitInput, "no GPS fix in " + Quoted(file) +
                                            ": the receiver sends no VTG (course and speed), which every fix needs; "
                                            "set the receiver to send VTG");
        case GPSSimulatorFileInput::EFileFix::Stopped:
            throw CRunError(kExitInterrupted, std::string(platform::SignalName(interruptedBy)) +
                                                  " ended the search for a GPS fix in " + Quoted(file) +
                                                  "; nothing was made");
        case GPSSimulatorFileInput::EFileFix::NoFix:
            // A receiver whose every GGA is refused is told as such, with why.
            if (!ggaRefusal.empty())
                throw CRunError(kExitInput, "no GPS fix in " + Quoted(file) + ": every GGA refused (the last for " +
                                                ggaRefusal + ")");
            throw CRunError(kExitInput, "no GPS fix in " + Quoted(file));
    }

    const fs::path& root = options.DataRoot;
    if (root.empty()) throw CRunError(kExitUsage, "no data root given");
    if (!fs::exists(root, ec)) throw CRunError(kExitDataRoot, "the data root " + Quoted(root) + " does not exist");
    if (!fs::is_directory(root, ec)) throw CRunError(kExitDataRoot, "the data root " + Quoted(root) + " is not a folder");
    if (::access(root.c_str(), R_OK | W_OK | X_OK) != 0)
        throw CRunError(kExitDataRoot, "the data root " + Quoted(root) + " cannot be read and written: " +
                                           std::strerror(errno));
}

void CHeadlessRun::SImpl::TakeLock() {
    instance = std::make_unique<platform::CSingleInstance>(options.DataRoot);
    if (instance->TryAcquire()) return;
    const pid_t other = instance->OtherPid();
    const std::string detail = instance->Detail();
    instance.reset();
    if (!detail.empty() && other <= 0)
        throw CRunError(kExitDataRoot, "the data root " + Quoted(options.DataRoot) + " cannot be locked: " + detail);
    throw CRunError(kExitInUse, "the data root " + Quoted(options.DataRoot) + " is in use by another copy of the program" +
                                    (other > 0 ? " (PID " + std::to_string(other) + ")" : std::string()) +
                                    "; nothing was changed");
}

void CHeadlessRun::SImpl::OpenConfiguration() {
    const fs::path root = options.DataRoot;
    std::error_code ec;
    const bool existed = fs::exists(root / ConfigDbFileName, ec);
    TConfigOpenOptions o;
    o.Notifier = &messages;
    o.EndWait = options.EndWait;
    config = std::make_unique<CConfigParams>(root, o);
    if (!config->IsUsable()) {
        const std::string why = messages.First();
        config.reset();  // nothing was loaded, nothing to save
        throw CRunError(kExitDataRoot, "the configuration in " + Quoted(root) + " cannot be opened" +
                                           (why.empty() ? std::string() : ": " + OneLine(why)));
    }
    const auto result = config->OpenResult();
    // A damaged file was moved aside (a missing one the backup replaced is
    // the operator's settings back, and the run goes on).
    const bool damaged = !config->DamagedFolder().empty() || (existed && result == eConfigOpenResult::CreatedDefault);
    if (damaged) {
        // The damaged file is kept, moved aside; the run does not go on
        // settings the operator did not choose.
        const fs::path kept = config->DamagedFolder();
        const std::string now =
            result == eConfigOpenResult::Restored ? "its backup copy is in place now" : "default settings are in place now";
        throw CRunError(kExitDataRoot, "the configuration " + Quoted(config->DatabasePath()) + " was damaged; " + now +
                                           (kept.empty() ? std::string() : "; the damaged file is kept in " + Quoted(kept)));
    }
    // Before any job file is made for it.
    if (!options.RigName.empty() && !config->GetRigByName(options.RigName))
        throw CRunError(kExitJob, "there is no rig " + Quoted(options.RigName) + " in the configuration");
    config->SimulatePod = options.SimulatePod;
    config->ReplayGPSFile = true;
    config->GPSFileName = options.GpsFile.string();
    // Figures a power cut kept from the configuration, from their job's records.
    settled = SettleRunFigures(*config, root / "Jobs", instance && instance->LastRunUnclean(),
                               instance ? instance->LastRunJob() : std::string());
}

std::string CHeadlessRun::SImpl::JobFileOf(const std::string& given, const fs::path& folder) const {
    // A job file in the job folder, named without a path (".QVJ" may be left off).
    const bool fileName = given.find_first_of("/\\") == std::string::npos && given != "." && given != "..";
    std::error_code ec;
    const CJobsHistory* listed = config->GetJobsHistoryByName(given);
    if (fileName) {
        std::string name = given;
        if (fs::path(name).extension().empty()) name += std::string(".") + CJobPersistenceEngine::kJobFileExtension;
        if (fs::is_regular_file(folder / name, ec)) {
            // The name job selection shows for another job: which one was
            // meant is not for the program to guess.
            if (listed && JobFileNamePart(listed->FilePathName) != name)
                throw CRunError(kExitJob, "the job name " + Quoted(given) + " names both the job file " +
                                              Quoted(folder / name) + " and the listed job " + Quoted(listed->Name) +
                                              " of the file " + Quoted(JobFileNamePart(listed->FilePathName)) +
                                              "; give the file name of the one meant");
            return name;
        }
    }
    // Else the name job selection shows, which names the job's file in the
    // job list.
    if (listed) {
        const std::string name = JobFileNamePart(listed->FilePathName);
        if (name.empty() || !fs::is_regular_file(folder / name, ec))
            throw CRunError(kExitJob, "the job " + Quoted(given) + " is in the job list, but its file " +
                                          Quoted(folder / name) + " is not there");
        return name;
    }
    if (!fileName) throw CRunError(kExitJob, "the job name " + Quoted(given) + " is not a file name nor a listed job");
    throw CRunError(kExitJob, "there is no job " + Quoted(given) + " in " + Quoted(folder) + " nor in its job list");
}

void CHeadlessRun::SImpl::OpenJob() {
    const fs::path folder = JobFolderOf(options.DataRoot);
    std::string name = options.JobName;
    const bool create = name.empty();
    std::error_code ec;
    // Else every job would read as missing.
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        throw CRunError(kExitDataRoot, "the job folder " + Quoted(folder) +
                                           " is a file, not a folder; no job can be opened or made");
    if (!create) name = JobFileOf(name, folder);
    fs::create_directories(folder, ec);
    if (ec) throw CRunError(kExitDataRoot, "the job folder " + Quoted(folder) + " cannot be made: " + ec.message());
    // A drive whose every record would be refused is not started (SQLite
    // opens a write-protected file for reading and fails each write; its
    // journal needs the folder).
    for (const fs::path& p : {folder, create ? fs::path() : folder / name}) {
        if (!p.empty() && ::access(p.c_str(), W_OK) != 0)
            throw CRunError(kExitJob, "the job file " + Quoted(folder / name) + " cannot be written (" + Quoted(p) +
                                          ": " + std::strerror(errno) + "); nothing was driven");
    }

    auto engine = std::make_unique<CJobPersistenceEngine>(folder, name, &work, &job);
    engine->Start();
    const auto until = SteadyClock::now() + std::chrono::minutes(5);
    while (!engine->IsInitialised() && !engine->HasFailed() && SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!engine->IsInitialised()) {
        const std::string why = engine->HasFailed() ? engine->GetErrorText() : "it did not open in time";
        engine.reset();
        throw CRunError(kExitJob, "the job file " + Quoted(folder / name) + " cannot be opened: " + OneLine(why));
    }
    jobFile = engine->GetFilePath();
    store.Install(std::move(engine));
    // A start after this run is killed settles this job, not the last one
    // job selection loaded.
    if (instance) instance->NoteOpenJob(jobFile.filename().string());
    if (!create) {
        ChooseRig(false);
        return;
    }
    try {
        ChooseRig(true);
    } catch (const CRunError& e) {
        // A new job no job list holds is no job either program can open:
        // its file goes with the failure.
        // Its entry kept in memory (refused, for the save at the end) goes
        // first; a file whose entry may yet be written stays.
        store.Stop();
        CJobsHistory* listed = config ? FindJobsHistoryOfFile(*config, jobFile.filename().string()) : nullptr;
        std::string what;
        bool unlisted = true;
        if (listed) {
            // An entry the file never took goes from memory alone; one it
            // may hold waits for another program's hold, as its write did.
            std::optional<CConfigWriteWait> wait;
            if (!config->FileLacksJobsHistory(listed->Id)) wait.emplace(*config);
            unlisted = config->RemoveJobsHistory(listed);
        }
        if (!unlisted) {
            what = "; its file " + Quoted(jobFile) + " is kept, as the job list's entry for it could not be taken out";
        } else {
            std::error_code removed;
            fs::remove(jobFile, removed);
            std::error_code journal;
            fs::remove(fs::path(jobFile.string() + "-journal"), journal);
            what = removed ? "; its file " + Quoted(jobFile) + " could not be removed: " + removed.message()
                           : "; its file " + Quoted(jobFile) + " was removed";
        }
        WriteToLogFile("headless run: the new job was not made: " + std::string(e.what()) + what);
        jobFile.clear();
        throw CRunError(e.ExitCode, e.what() + what);
    }
}

CRigParams* CHeadlessRun::SImpl::TakeRig() {
    if (options.RigName.empty()) {
        CRigParams* rig = ChooseJobRig(*config, job);
        if (!rig) throw CRunError(kExitJob, "the job's rig " + Quoted(job.JobHeader.RigName) + " cannot be added");
        return rig;
    }
    CRigParams* rig = config->GetRigByName(options.RigName);
    if (!rig) throw CRunError(kExitJob, "there is no rig " + Quoted(options.RigName) + " in the configuration");
    job.JobHeader.RigName = options.RigName;
    config->CurrentRig = rig;
    return rig;
}

void CHeadlessRun::SImpl::ChooseRig(bool created) {
    const std::string before = job.JobHeader.RigName;
    if (created) {
        // Made as job selection's NEW makes a job, so the program lists and
        // opens it: names and records taken over from the last job opened
        // (or a first job's) before the rig is chosen, so no rig is added
        // that the run does not take.
        FillNewJobHeader(*config, job, &store);
    }
    // Each configuration write of the start waits for another program's
    // short hold (a backup reading the file) as the save at the end does.
    CRigParams* rig = nullptr;
    {
        CConfigWriteWait wait(*config);
        rig = TakeRig();
    }
    if (created) {
        // The first records the last job did not give, on the rig the run takes.
        AddFirstJobRecords(*rig, job, &store);
        std::string table;
        bool listed = false;
        {
            CConfigWriteWait wait(*config);
            listed = ListNewJobNames(*config, job.JobHeader, table);
        }
        if (!listed)
            throw CRunError(kExitDataRoot, "the job's names cannot be added to the configuration (" + table + ")");
        job.JobHeader.Name = MakeJobName(job.JobHeader, jobFile.filename().string());
    }
    if (created || job.JobHeader.RigName != before) store.Update(&job.JobHeader);
    const SJobActivation activated = ActivateLoadedJob(*config, job, work, &store);
    DrainStore();
    store.Commit();
    if (store.HasFailed()) throw CRunError(kExitJob, "the job file " + Quoted(jobFile) + " cannot be written: " +
                                                         OneLine(store.GetErrorText()));
    if (!created) {
        // The job list's record follows the job to its rig, as the job
        // edit's rig change does: the RIG filter and the next new job read it.
        config->CurrentJobsHistory = FindJobsHistoryOfFile(*config, jobFile.filename().string());
        SJobRigRecord record;
        {
            CConfigWriteWait wait(*config);
            record = RecordJobRig(*config, *rig);
        }
        if (!record.Saved)
            throw CRunError(kExitDataRoot, "the job " + Quoted(job.JobHeader.Name) + " cannot be moved to the rig " +
                                               Quoted(rig->Name.Get()) + " in the job list of the configuration: " +
                                               OneLine(record.Failure));
        // A header set from its rows at the open: the job list shows that
        // area from now on, not only from the close.
        if (activated.AreaSettled && config->CurrentJobsHistory) {
            CConfigWriteWait wait(*config);
            const SJobHistorySave areas =
                RecordJobAreaValues(*config, config->CurrentJobsHistory->BoundaryArea, job.GetCoveredArea());
            if (!areas.Saved)
                WriteToLogFile("headless run: the job list's area of the job could not be set at the open: " +
                               areas.Failure);
        }
        return;
    }
    SNewJobHistory history;
    {
        CConfigWriteWait wait(*config);
        history = RecordNewJobHistory(*config, job, jobFile.filename().string());
    }
    if (!history.Saved)
        throw CRunError(kExitDataRoot, "the job " + Quoted(job.JobHeader.Name) +
                                           " cannot be added to the job list of the configuration: " +
                                           OneLine(history.Failure));
}

void CHeadlessRun::SImpl::DrainStore(const std::function<bool()>& stop) {
    const auto until = SteadyClock::now() + std::chrono::minutes(1);
    while (store.GetQueueLength() > 0 && SteadyClock::now() < until && !(stop && stop()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool CHeadlessRun::SImpl::WaitKernelIdle() {
    CKernel* k = kernel;
    if (!k) return false;
    auto gone = [this] { return finishing.load() && !kernel; };
    for (int i = 0; i < 100000; ++i) {
        // Shared: a command left queued when the wait gives up may still run.
        auto idle = std::make_shared<std::atomic<bool>>(false);
        auto f = k->Commands().Submit([k, idle] { idle->store(k->GetQueueLength() == 0); });
        if (!WaitDone(f, gone)) return false;
        if (idle->load()) return true;
    }
    return false;
}

void CHeadlessRun::SImpl::AfterFix() {
    if (!options.ApplicationOn || switchedOn.load() || !kernel || kernel->GetProcessedFixes() == 0) return;
    switchedOn.store(true);
    const CConfigGlobals* globals = config->Globals.get();
    app->SetApplicationOn(true, globals ? globals->CreateBoundaries.load() : true);
}

bool CHeadlessRun::SImpl::AdvanceClock(int64_t ms) {
    if (!WaitKernelIdle()) return false;
    timer->Advance(std::chrono::milliseconds(ms));
    // Twice: commands run at the top of a pass, its watchdogs after them,
    // so the second wait ends once a whole pass saw the new time.
    return WaitKernelIdle() && WaitKernelIdle();
}

void CHeadlessRun::SImpl::AwaitJobRunModes() {
    while (modesApplied.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (finishing.load()) return;
}

void CHeadlessRun::SImpl::BeforeGga(const std::string& line) {
    AwaitJobRunModes();
    ggaLines.fetch_add(1);
    if (!Fast() || options.EpochMs > 0 || finishing.load()) return;
    // The fix comes at its own time: a receiver's other sentences between
    // two fixes take none, a 1 Hz receiver's fixes a second each.
    AdvanceClock(stampPace.Next(GgaTimeOfDayMs(line), std::string_view(line).substr(0, 3)));
}

void CHeadlessRun::SImpl::Pace() {
    if (finishing.load()) return;
    // The line just handed over is handled at the time it came (the clock
    // moved before its GGA); a fixed epoch moves the clock after each line.
    if (options.EpochMs > 0) {
        if (!AdvanceClock(options.EpochMs)) return;
    } else if (!WaitKernelIdle()) {
        return;
    }
    if (options.ApplicationOn && !switchedOn.load()) {
        AfterFix();
        if (!WaitKernelIdle()) return;
    }
    if (options.OnEpoch) options.OnEpoch();
}

void CHeadlessRun::SImpl::StartKernel() {
    CConfigParams* cfg = config.get();

    TGpsReplaySetup replay;
    replay.Work = &work;
    replay.ControlType = [cfg] {
        CRigParams* r = cfg->CurrentRig.Get();
        return r ? r->ControlType.load() : int32_t(ect_SCREEN);
    };
    replay.Alarms = &alarms;
    replay.DataRoot = options.DataRoot;
    if (Fast()) replay.Sleep = [this](int) { Pace(); };
    replay.OnGgaLine = [this](const std::string& line) { BeforeGga(line); };
    links = std::make_unique<CKernelLinkFactory>(nullptr, [replay] { return replay; });

    timer = Fast() ? std::make_unique<CDispatchTimer>(clock) : std::make_unique<CDispatchTimer>();
    SControllerLinkSetup c;
    c.Work = &work;
    c.CurrentRig = [cfg] { return cfg->CurrentRig.Get(); };
    c.SimulatePod = [cfg] { return cfg->SimulatePod.load(); };
    c.ScreenBrightness = [cfg] { return cfg->Globals ? cfg->Globals->ScreenBrightness.load() : 10; };
    c.DispatchTimer = timer.get();
    c.Alarms = &alarms;
    c.DataRoot = options.DataRoot;
    c.Clock = Fast() ? &clock : nullptr;
    links->SetControllerSetup(std::move(c));

    CKernelContext ctx;
    ctx.Work = &work;
    ctx.Job = &job;
    ctx.JobStore = &store;
    ctx.CurrentRig = [cfg] { return cfg->CurrentRig.Get(); };
    ctx.Globals = [cfg] { return cfg->Globals.get(); };
    ctx.Flags = KernelFlagsFrom(*cfg);
    ctx.ConfigWritesRefused = [cfg] { return cfg->RunWritesRefused(); };
    ctx.Alarms = &alarms;
    ctx.Clock = Fast() ? &clock : nullptr;

    app = std::make_unique<CAgrivueApp>(ctx, [this, ctx] {
        SKernelOptions o;
        o.Feedback = [](uint32_t, const std::string&) {};  // no status lines without a screen
        auto k = std::make_unique<CHeadlessKernel>(ctx, *links, o);
        kernel = k.get();
        return k;
    });
    tankSaver = std::make_unique<CTankFigureSaver>(*config, &store, CTankFigureSaver::kIntervalMs, &work);
    tankSaver->Start();
    if (!app->CreateKernel() || app->StartKernel() != 1)
        throw CRunError(kExitRun, "the kernel could not be started on " + Quoted(options.GpsFile));
    // As the run screen does once its kernel runs.
    modes = app->ApplyJobRunModes();
    modesSet.set_value();
}

CHeadlessRun::CHeadlessRun(SRunOptions options) : impl_(std::make_unique<SImpl>(std::move(options))) {
    impl_->alarms.Enable();
}

CHeadlessRun::~CHeadlessRun() {
    try {
        impl_->finishing.store(true);
        if (impl_->app) impl_->app->StopKernel();
        impl_->kernel = nullptr;
        impl_->app.reset();
        impl_->store.Stop();
        impl_->tankSaver.reset();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CHeadlessRun::Open() {
    impl_->CheckInputs();
    impl_->TakeLock();
    impl_->OpenConfiguration();
    impl_->OpenJob();
    impl_->opened = true;
}

bool CHeadlessRun::SImpl::Interrupted() {
    if (interruptedBy == 0 && options.Interrupt) interruptedBy = options.Interrupt();
    return interruptedBy != 0;
}

void CHeadlessRun::Run() {
    if (!impl_->opened) throw CRunError(kExitUsage, "the run was not opened");
    if (impl_->Interrupted()) return;
    impl_->StartKernel();
    CHeadlessKernel* k = impl_->kernel;
    while (!k->IsGpsSourceEnded()) {
        if (impl_->Interrupted()) {
            WriteToLogFile(std::string("headless run: ") + platform::SignalName(impl_->interruptedBy) +
                           " ends the run before the end of the GPS file");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!impl_->Fast()) impl_->AfterFix();
    }
    impl_->WaitKernelIdle();
}

SRunSummary CHeadlessRun::Finish() {
    SImpl& m = *impl_;
    SRunSummary s;
    s.JobFile = m.jobFile;
    s.InterruptedBy = m.interruptedBy;
    s.ParallelMode = m.modes.Parallel;
    s.RateSource = m.modes.RateSource;
    CHeadlessKernel::SStats stats;
    if (m.kernel) {
        s.SourceEnded = m.kernel->IsGpsSourceEnded();
        // The master switch goes off at the end, as when the program ends.
        if (m.switchedOn.load()) {
            m.app->SetApplicationOn(false, false);
            m.WaitKernelIdle();
        }
        CHeadlessKernel* k = m.kernel;
        auto f = k->Commands().Submit([k, &stats] { stats = k->Stats(); });
        WaitDone(f, [] { return false; });
        m.finishing.store(true);
        m.app->StopKernel();
        m.kernel = nullptr;
    }
    // The job closes as the screens close it. Before the store stops: the
    // header as the run left it (times, area), then everything written;
    // what the store could not write is the run's failure.
    SJobClose close;
    close.Config = m.config.get();
    close.Work = &m.work;
    close.Job = &m.job;
    close.Store = &m.store;
    close.Rig = m.config ? m.config->CurrentRig.Get() : nullptr;
    std::string storeError;
    close.BeforeStoreStops = [&] {
        m.store.Update(&m.job.JobHeader);
        // A store whose writes fail now (another program holding the file)
        // or a signal leaves the rest to the close, which waits a bounded
        // time and counts what the file lacks.
        const auto leftToClose = [&] {
            return m.store.IsFailing() || (m.options.EndWait && m.options.EndWait());
        };
        m.DrainStore(leftToClose);
        if (!leftToClose()) {
            m.store.Commit();
            m.DrainStore(leftToClose);
        }
        const SJobStoreHealth health = m.store.GetHealth();
        const bool failed = m.store.HasFailed();
        const std::string error = m.store.GetErrorText();
        // A queue the drain could not empty is a store that stalled.
        const auto stillQueued = m.store.GetQueueLength();
        if (stillQueued > 0 && !leftToClose()) {
            s.StoreFailure = "the job file " + Quoted(m.jobFile) + " had " + std::to_string(stillQueued) +
                             " writes still queued when the run ended";
        } else if (failed) {
            s.StoreFailure = "the job file " + Quoted(m.jobFile) + " failed: " + OneLine(error);
        }
        storeError = health.LastFailure.empty() ? error : health.LastFailure;
    };
    const SJobCloseResult closed = CloseJob(close);
    // Counted once the store has stopped: its last writes and the file's
    // close may fail too.
    // What the file lacks is a failure; refused writes that later ones
    // made good are only logged.
    const SJobStoreHealth& health = closed.StoreHealth;
    if (s.StoreFailure.empty() && (health.LostRecords > 0 || closed.StaleRecords > 0)) {
        s.StoreFailure = "the job file " + Quoted(m.jobFile) + " lacks " + std::to_string(health.LostRecords) +
                         " records of the run and holds " + std::to_string(closed.StaleRecords) +
                         " without their last change (the last failure: " +
                         OneLine(health.LastFailure.empty() ? storeError : health.LastFailure) + ")";
        if (closed.FileRead) {
            s.StoreFailure += ": the run counted " + platform::FormatFixed(closed.RunHa, 4) + " ha, the file's rows cover " +
                              platform::FormatFixed(closed.FileHa, 4) + " ha";
            if (!closed.HeaderSettled)
                s.StoreFailure += "; its header could not be set to that (" + OneLine(closed.HeaderFailure) +
                                  "): the job takes it when it is opened again";
        }
        if (!closed.HeldFileGaveUp.empty()) {
            s.StoreFailure += "; the close stopped waiting for the file: " + closed.HeldFileGaveUp;
            if (closed.NoteKept)
                s.StoreFailure += "; it could not be read back: the job list keeps the areas of the job's last close "
                                  "until the next start sets them from the file's rows";
        }
    } else if (health.WriteFailures > 0 || health.LostWrites > 0) {
        WriteToLogFile("headless run: the job file refused " + std::to_string(health.WriteFailures) + " writes (" +
                       std::to_string(health.LostWrites) + " rolled back), each made good by a later one; it holds every record");
    }
    // The tank as the run left it, whatever the save at the end does.
    if (m.tankSaver) m.tankSaver->Stop();
    m.ReportConfigurationWrites(closed, s);
    m.tankSaver.reset();

    s.FixesRead = m.ggaLines.load();
    s.FixesProcessed = stats.Processed;
    // Every GGA read is processed or rejected: not read, without a position
    // or without its VTG. The GPS filter's refusals are among the processed.
    s.NoPosition = stats.NoPosition;
    const int64_t notHandedOver = std::max<int64_t>(0, s.FixesRead - stats.Ggas);
    s.UnreadableFixes = std::max<int64_t>(0, notHandedOver - s.NoPosition);
    s.UnreadableOther = std::max<int64_t>(0, stats.Unreadable - s.UnreadableFixes);
    // A second talker's GGA of an epoch already read is no fix lost.
    s.OtherTalker = stats.OtherTalker;
    s.Unpaired = std::max<int64_t>(0, stats.Ggas - stats.OtherTalker - stats.Processed);
    s.FixesRejected = s.UnreadableFixes + s.NoPosition + s.Unpaired;
    if (stats.Order != GPSSimulatorFileInput::EOrder::Told)
        s.PairingOrder = GPSSimulatorFileInput::OrderText(stats.Order) +
                         " (the file's time stamps cannot tell; its first GGA and VTG show this order)";
    s.FilterRefused = std::max<int64_t>(0, stats.Processed - stats.Accepted);
    s.PipelineP50Us = Percentile(stats.PipelineUs, 50.0);
    s.PipelineP99Us = Percentile(stats.PipelineUs, 99.0);
    s.AlarmRaises = m.alarms.RaiseCounts();
    s.FiguresSet = m.settled.Set;
    s.FiguresStale = m.settled.Stale;

    sqlite3* db = nullptr;
    if (!m.jobFile.empty() && sqlite3_open_v2(m.jobFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // A file the close gave up waiting for is not waited for again.
        sqlite3_busy_timeout(db, closed.HeldFileGaveUp.empty() ? 5000 : 0);
        bool read = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
        read = read && QueryValue<int64_t>(db, "SELECT COUNT(*) FROM CoverageData", s.CoverageRows);
        read = read && QueryValue<double>(db, "SELECT AreaCovered FROM JobData ORDER BY Id LIMIT 1", s.AreaHa);
        // A header the file refused still counts ground its rows lack: the
        // rows' area is the job's (its next open sets the header).
        if (closed.FileRead && !closed.HeaderSettled) s.AreaHa = closed.FileHa;
        read = read && QueryValue<int64_t>(db, "SELECT COUNT(*) FROM RunLineData", s.RunLines);
        read = read && QueryValue<int64_t>(db, "SELECT COUNT(DISTINCT PolyId) FROM BoundaryData", s.Boundaries);
        read = read && QueryValue<int64_t>(db, "SELECT COUNT(*) FROM BoundaryData", s.BoundaryVertices);
        if (!read) {
            s.FileUnread = "the job file " + Quoted(m.jobFile) + " cannot be read back (" +
                           (closed.HeldFileGaveUp.empty() ? std::string(sqlite3_errmsg(db)) : closed.HeldFileGaveUp) + ")";
            s.CoverageRows = s.RunLines = s.Boundaries = s.BoundaryVertices = 0;
            s.AreaHa = 0.0;
        }
    }
    sqlite3_close(db);
    return s;
}

void CHeadlessRun::SImpl::ReportConfigurationWrites(const SJobCloseResult& closed, SRunSummary& s) {
    SImpl& m = *this;
    if (!m.config) return;
    bool areasMissing = closed.Areas.Changed && !closed.Areas.Saved;
    std::string tank = m.tankSaver ? m.tankSaver->Unwritten() : std::string();
    if (!areasMissing && tank.empty()) return;
    // What another program's hold outlasted, or a full disk refused, the
    // configuration's own save tries once more; only what its file still
    // lacks is reported.
    std::string why = areasMissing ? closed.Areas.Failure : m.tankSaver->LastFailure();
    if (!m.config->IsReadOnly()) {
        if (!m.config->SaveAllWaiting()) why = m.config->SaveFailure();
        areasMissing = areasMissing && !JobListHoldsAreas(*m.config);
        tank = m.tankSaver ? m.tankSaver->Unwritten() : std::string();
    }
    if (m.config->WaitEnded())
        why = "a second signal ended the wait for the configuration, which another program holds (" + why + ")";
    if (areasMissing)
        s.JobListFailure = "the areas of the job " + Quoted(m.job.JobHeader.Name) +
                           " were not written to the job list of the configuration: " + OneLine(why);
    if (!tank.empty()) s.TankFailure = tank + ": " + OneLine(why);
}

CWorkCollection& CHeadlessRun::Work() { return impl_->work; }
CJobCollection& CHeadlessRun::Job() { return impl_->job; }
CConfigParams& CHeadlessRun::Config() { return *impl_->config; }
CAlarmRegistry& CHeadlessRun::Alarms() { return impl_->alarms; }
CAgrivueApp& CHeadlessRun::App() { return *impl_->app; }
CKernel* CHeadlessRun::Kernel() { return impl_->kernel; }
platform::ManualClock* CHeadlessRun::Clock() { return impl_->Fast() ? &impl_->clock : nullptr; }
fs::path CHeadlessRun::JobFile() const { return impl_->jobFile; }
CJobStoreHolder& CHeadlessRun::Store() { return impl_->store; }

double Percentile(std::vector<double> values, double percent) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
    const size_t index = rank < 1.0 ? 0 : std::min(values.size() - 1, static_cast<size_t>(rank) - 1);
    return values[index];
}

std::string FormatSummary(const SRunSummary& s) {
    std::ostringstream o;
    o << "fixes read: " << s.FixesRead << "\n";
    o << "fixes processed: " << s.FixesProcessed << "\n";
    o << "fixes rejected: " << s.FixesRejected << " (unreadable " << s.UnreadableFixes << ", without a position "
      << s.NoPosition << ", without a VTG " << s.Unpaired << ")\n";
    if (s.OtherTalker > 0) o << "fixes read again under a second talker (dropped): " << s.OtherTalker << "\n";
    if (!s.PairingOrder.empty()) o << "GGA and VTG paired: " << s.PairingOrder << "\n";
    o << "processed fixes refused by the GPS filter: " << s.FilterRefused << "\n";
    o << "other unreadable lines: " << s.UnreadableOther << "\n";
    if (!s.FileUnread.empty()) {
        // No count stands in for what could not be read.
        o << "coverage rows, area covered, run lines, boundaries: not known, " << OneLine(s.FileUnread) << "\n";
    } else {
        o << "coverage rows: " << s.CoverageRows << "\n";
        o << "area covered: " << platform::FormatFixed(s.AreaHa, 4) << " ha\n";
        o << "run lines: " << s.RunLines << "\n";
        o << "boundaries: " << s.Boundaries << " with " << s.BoundaryVertices << " vertices\n";
    }
    o << "guidance mode: " << (s.ParallelMode ? "parallel lines" : "run lines") << "\n";
    o << "rate source: " << RateSourceText(s.RateSource) << "\n";
    if (s.AlarmRaises.empty()) {
        o << "alarms raised: none\n";
    } else {
        o << "alarms raised:\n";
        for (const auto& [id, count] : s.AlarmRaises)
            o << "  " << id << " " << AlarmText(id) << ": " << count << "\n";
    }
    for (const std::string& set : s.FiguresSet) o << "set at the start: " << set << "\n";
    for (const std::string& stale : s.FiguresStale) o << "stale at the start: " << OneLine(stale) << "\n";
    o << "pipeline time p50: " << platform::FormatFixed(s.PipelineP50Us, 1) << " us, p99: "
      << platform::FormatFixed(s.PipelineP99Us, 1) << " us\n";
    o << "end of the GPS file: " << (s.SourceEnded ? "reached" : "not reached") << "\n";
    o << "job file: " << s.JobFile.string() << "\n";
    return o.str();
}

}  // namespace headless
