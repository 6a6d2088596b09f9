#pragma once
// The tank figures and the job list's areas when the configuration refused
// them during a run and the program then ended without its save (a power
// cut). While the configuration refuses them, the tank figure saver keeps
// a note next to the job file ("<job file>.figures"): the rig's figures in
// memory, the ones the configuration last took, the litres of the job's
// records that those figures already count (`counted`: read with them from
// the work state, committed to the file or still queued), and the applied
// volume the job file held just before (`recorded`). The note goes once
// the configuration takes the figures again. A refresh that fails (a full
// drive) marks the note stale in place, a one-byte rewrite that needs no
// new room: its figures are no longer the run's.
//
// A start that finds a current note sets the rig's tank to the note's
// figures moved on by what the file's records hold beyond `counted` (less,
// when the cut lost records the tank counted: never more than the note
// knew uncommitted), so no litre is counted twice and the tank stands to
// the records as it did at the note; and the job list's entry of the job
// from the job file's rows. It writes both into the configuration and
// removes the note; where it cannot (a stale note, records it cannot
// read, a note of the first format, which does not say which records its
// tank counts), the driver is told the figures may be stale. A note whose
// job file exists but cannot be read is kept for the next start; so is
// one whose tank the configuration refused at the start (set in memory),
// which then names the figures the configuration held: a save that goes
// through later changes them and wins over the note.
//
//   const SRunFiguresSettled s = SettleRunFigures(config, dataRoot / "Jobs");
//   // s.Stale: what the driver was told (through the configuration)
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CConfigParams;

struct SRunFiguresNote {
    int32_t RigId = 0;
    bool TankRefused = false;     // the tank figures' write was refused
    bool JobListRefused = false;  // the job list's save was refused
    bool HasStored = false;       // the figures the configuration last took are known
    double StoredLevel = 0.0, StoredUsed = 0.0;
    double Level = 0.0, Used = 0.0;  // in memory when the note was made
    double RecordedL = 0.0;          // the job file's applied volume just before
    // The litres of the job's records that Used counts (absent from a note
    // of the first format, or when the work state counted another job).
    bool HasCounted = false;
    double CountedL = 0.0;
    bool Current = true;             // false: marked stale, its refresh failed
    bool operator==(const SRunFiguresNote&) const = default;
};

// "<job file>.figures"
std::filesystem::path RunFiguresNoteOf(const std::filesystem::path& jobFile);
// Through a temporary file and a rename: a cut leaves the old note or the new.
bool WriteRunFiguresNote(const std::filesystem::path& jobFile, const SRunFiguresNote& note);
// False when the file is missing or not a whole note.
bool ReadRunFiguresNote(const std::filesystem::path& noteFile, SRunFiguresNote& note);
// Marks the job file's note stale where it lies (no new blocks, so also on a
// full drive). True when the note there is stale now; false when there is
// none or it cannot be marked.
bool MarkRunFiguresNoteStale(const std::filesystem::path& jobFile);

// The volume (litres) a job file's coverage records applied; false when
// the file cannot be read (`waitMs`: how long a busy file is waited for).
// Read as the job's reader reads it: a journal a cut left is rolled back.
// `failure`: SQLite's primary result code (SQLITE_OK when read).
bool ReadRecordedVolume(const std::filesystem::path& jobFile, double& litres, int waitMs, int* failure = nullptr);
// A job file's boundary area (every polygon) and the area its coverage rows
// cover (ReadCoveredAreaOfRows over the file's own section layouts), in
// hectares; false when the file cannot be read.
bool ReadJobFileAreas(const std::filesystem::path& jobFile, double& boundaryHa, double& coveredHa);

struct SRunFiguresSettled {
    std::vector<std::string> Set;    // what was set right (also in the log)
    std::vector<std::string> Stale;  // what the driver was told is stale
};

// Every note in `jobsFolder`, at start-up before a job opens. After a last
// run that did not end in order (`lastRunUnclean`: killed, a cut), also the
// job list's entry of the job that run had open from its file's rows: its
// close never wrote them. That job is `lastRunJob` (a file name in
// `jobsFolder`, as the instance lock noted it), or when none was noted the
// last job job selection loaded (the configuration's LastJobId).
SRunFiguresSettled SettleRunFigures(CConfigParams& config, const std::filesystem::path& jobsFolder,
                                    bool lastRunUnclean = false, const std::string& lastRunJob = {});
