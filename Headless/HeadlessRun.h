#pragma once
// A field run without screens: a recorded GPS file replayed against the
// configuration and job folder of a data root, through the application
// object and the kernel, as the run screen would drive them.
//
//   headless::SRunOptions o;
//   o.DataRoot = root;  o.GpsFile = "drive.nmea";  o.ApplicationOn = true;
//   headless::CHeadlessRun run(o);
//   run.Open();                       // configuration, job, rig (throws CRunError)
//   run.Run();                        // to the end of the file
//   headless::SRunSummary s = run.Finish();   // kernel and store stopped, counts from the job file
//   std::cout << headless::FormatSummary(s);
//
// Pace: Real replays one line every 186 ms on the system clock. Fast runs
// on a ManualClock shared by the kernel, the controller links' dispatch
// timer and the replay's hooks: before each GGA the clock moves on by the
// time since the previous GGA's time stamp (186 ms where a stamp is missing
// or does not move forward, as across midnight; other lines take no time),
// running the dispatch ticks that fall due, and after each pass the hook
// waits until the kernel has handled everything queued, so a run is
// deterministic, keeps the receiver's own fix rate and goes as fast as the
// kernel goes.
//
// One run per data root: Open takes the data root's single-instance lock
// (the screen program's) and never ends whoever holds it.
//
// Application on: switched on after the first processed fix, as the master
// switch would (a new boundary when the global option asks for one), and
// off again at the end, as at the program's end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CAgrivueApp;
class CAlarmRegistry;
class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CKernel;
class CWorkCollection;
namespace platform {
class ManualClock;
}

namespace headless {

enum class ePace { Real, Fast };

struct SRunOptions {
    std::filesystem::path DataRoot;
    std::filesystem::path GpsFile;
    // Job file in the data root's "Jobs" folder (".QVJ" may be left off);
    // empty: a new job.
    std::string JobName;
    // Rig of the configuration to run on; empty: the job's own rig.
    std::string RigName;
    ePace Pace = ePace::Fast;
    bool ApplicationOn = false;
    // "-s": the sprayer pod is simulated.
    bool SimulatePod = false;
    // Fast pace: clock time per replayed line; 0: by the GGA time stamps.
    int EpochMs = 0;
    // Fast pace: called on the replay's thread after each fix, once the
    // kernel is idle (tests look at the state here).
    std::function<void()> OnEpoch;
    // Asked by Run between its steps: a signal's number ends the replay
    // there (Finish then closes the run in order); 0 lets it go on.
    std::function<int()> Interrupt;
    // Asked while the close waits for a configuration or a job file
    // another program holds: true ends the wait (a signal after the close
    // began); what the file then lacks is reported.
    std::function<bool()> EndWait;
};

struct SRunSummary {
    int64_t FixesRead = 0;         // GGA lines read, readable or not
    int64_t FixesProcessed = 0;    // runs of the per-fix pipeline
    int64_t UnreadableFixes = 0;   // GGA lines the replay could not read
    int64_t NoPosition = 0;        // whole GGAs without a position (no fix yet)
    int64_t UnreadableOther = 0;   // other lines it could not read (VTGs)
    int64_t Unpaired = 0;          // GGAs handed over that made no fix (no VTG after them)
    int64_t FixesRejected = 0;     // unreadable + without a position + unpaired
    int64_t OtherTalker = 0;       // the same epoch's GGA under a second talker, dropped: read - processed - rejected
    // Where the file's time stamps cannot tell a VTG's epoch: the pairing
    // taken, and why; empty where they tell.
    std::string PairingOrder;
    int64_t FilterRefused = 0;     // processed fixes the GPS filter refused
    int64_t CoverageRows = 0;
    double AreaHa = 0.0;           // the file header's; its rows' when the close could not set the header
    int64_t RunLines = 0;
    int64_t Boundaries = 0;
    int64_t BoundaryVertices = 0;
    std::map<int, int> AlarmRaises;   // alarm id -> times it became active (every raise)
    double PipelineP50Us = 0.0;
    double PipelineP99Us = 0.0;
    bool SourceEnded = false;
    // What the job asked of the kernel when it opened, as on the run screen:
    // parallel guidance (else run lines), and where the target rate came
    // from (0 the rig's, 2 the job's rate map, as a rate controller has it;
    // 0 without one).
    bool ParallelMode = false;
    uint8_t RateSource = 0;
    std::filesystem::path JobFile;
    // Why the counts above could not be read back from the job file
    // (another program holding it); empty when they were.
    std::string FileUnread;
    // Why not everything recorded reached the job file (the records it
    // lacks, both areas); empty when it holds everything, writes refused
    // and made good later included.
    std::string StoreFailure;
    // Why the job list's record of the job did not take the run's areas.
    std::string JobListFailure;
    // The rig's tank figures the configuration's file lacks at the end, and
    // why; empty when it holds them.
    std::string TankFailure;
    // The signal that ended the run before the end of the file; 0: none.
    int InterruptedBy = 0;
    // At the start, after a run whose tank figures or job list's areas the
    // configuration refused: what was set from that job's records, and
    // what the driver was told is stale.
    std::vector<std::string> FiguresSet;
    std::vector<std::string> FiguresStale;
};

// A failure the operator is told in one line; nothing in the data root is
// lost. `ExitCode` is the program's status.
class CRunError : public std::runtime_error {
public:
    CRunError(int exitCode, const std::string& text) : std::runtime_error(text), ExitCode(exitCode) {}
    int ExitCode;
};

inline constexpr int kExitUsage = 2;
inline constexpr int kExitInput = 3;       // the GPS file
inline constexpr int kExitDataRoot = 4;    // the data root or its configuration
inline constexpr int kExitJob = 5;         // the job or the rig
inline constexpr int kExitRun = 6;         // the run itself, or the job file lacks records of it
inline constexpr int kExitInUse = 7;       // another copy runs on the data root
inline constexpr int kExitInterrupted = 8; // a signal ended the run early (the rest was written)

class CHeadlessKernel;

class CHeadlessRun {
public:
    explicit CHeadlessRun(SRunOptions options);
    ~CHeadlessRun();
    CHeadlessRun(const CHeadlessRun&) = delete;
    CHeadlessRun& operator=(const CHeadlessRun&) = delete;

    // Checks the file (it must hold a fix) and the data root, takes the data
    // root's lock, opens the configuration (the default one when there is
    // none), opens or creates the job, chooses the rig and activates the
    // job (a new job the configuration cannot list is not kept: its file
    // goes). Throws CRunError.
    void Open();
    // Starts the kernel, applies the job's guidance mode and rate source
    // (as the run screen does), replays the file and returns at its end,
    // or as soon as the options' Interrupt gives a signal.
    void Run();
    // Application off, kernel stopped, header updated, store stopped (all
    // written), the job list's record given the areas and the tank figures
    // written (what another program's hold or a full disk kept out, the
    // configuration's own save tries again), then the counts read back
    // from the job file.
    SRunSummary Finish();

    // For tests (valid after Open).
    CWorkCollection& Work();
    CJobCollection& Job();
    CConfigParams& Config();
    CAlarmRegistry& Alarms();
    CAgrivueApp& App();
    // Null before Run and after Finish.
    CKernel* Kernel();
    // Fast pace: the shared clock.
    platform::ManualClock* Clock();
    std::filesystem::path JobFile() const;
    CJobStoreHolder& Store();

private:
    struct SImpl;
    std::unique_ptr<SImpl> impl_;
};

// The summary as the program prints it, one item a line.
std::string FormatSummary(const SRunSummary& s);

// Percentile (0..100) of the values by nearest rank; 0 for none.
double Percentile(std::vector<double> values, double percent);

}  // namespace headless
