#include "API/JobPersist/RunFigures.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/JobReader.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoteExtension = ".figures";
// The first format lacks `counted`: its `used` may hold records that were
// still queued when it was made, which `recorded` does not.
constexpr const char* kFirstNoteHeading = "agrivue run figures 1";
constexpr const char* kNoteHeading = "agrivue run figures 2";
constexpr const char* kCurrentKey = "current";

std::string Quoted(const fs::path& p) {
    // Appended, not prefixed: GCC 12 warns falsely (-Wrestrict) on "x" + string here.
    std::string q(1, '"');
    q += p.string();
    q += '"';
    return q;
}

// The section layouts a job file holds.
class CFileLayouts : public ISectionLayoutSource {
public:
    bool Read(const fs::path& jobFile) {
        CJobReadEngine reader(jobFile);
        if (!reader.IsOpen()) return false;
        CSectionData row;
        for (bool more = reader.ReadFirst(&row); more; more = reader.ReadNext(&row)) layouts_[row.Id] = row.GetLayout();
        return !reader.ReadFailed();
    }
    bool FindSectionLayout(uint32_t sectionDataId, SSectionLayout& out) const override {
        const auto it = layouts_.find(sectionDataId);
        if (it == layouts_.end()) return false;
        out = it->second;
        return true;
    }

private:
    std::map<uint32_t, SSectionLayout> layouts_;
};

bool ReadBoundaryArea(const fs::path& jobFile, double& boundaryHa) {
    CJobReadEngine reader(jobFile);
    if (!reader.IsOpen()) return false;
    double squareMetres = 0.0;
    CPolygon polygon;
    bool any = false;
    CBoundaryData row;
    for (bool more = reader.ReadFirst(&row); more; more = reader.ReadNext(&row)) {
        if (!any || row.PolyId != polygon.Id) {
            if (any) squareMetres += polygon.GetArea();
            polygon = CPolygon(row.PolyId);
            any = true;
        }
        polygon.AddVertex(static_cast<int32_t>(row.Id), CPoint(row.Easting, row.Northing));
    }
    if (any) squareMetres += polygon.GetArea();
    if (reader.ReadFailed()) return false;
    boundaryHa = squareMetres * 0.0001;
    return true;
}

std::string Litres(double v) { return platform::FormatFixed(v, 3) + " L"; }

// How far a figure reached.
enum class eSet { Written, InMemory, Not };

// The rig's tank from the job's records. `done` says what was set (in
// memory too when the configuration refused it), `why` what stopped it.
// Set in memory only, `note` then names the figures the configuration
// holds: kept for the next start, it yields to a save that changes them.
eSet SetTank(CConfigParams& config, SRunFiguresNote& note, double recordedL, std::string& done,
             std::string& why) {
    CRigParams* rig = config.GetRigById(note.RigId);
    if (!rig) {
        why = "the rig " + platform::FormatInt(note.RigId) + " is no longer in the configuration";
        return eSet::Not;
    }
    CMistbox6106Params& pod = rig->Mistbox6106Params;
    if (pod.HasUnreadableRow()) {
        why = "the rig's tank record could not be read";
        return eSet::Not;
    }
    // Figures the configuration took after the note (its removal failed)
    // or set since are newer than the note's. The file keeps 15 digits.
    auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    if (note.HasStored &&
        (!same(pod.TankLevel.load(), note.StoredLevel) || !same(pod.TankUsed.load(), note.StoredUsed))) {
        done = "the tank of rig \"" + rig->Name.Get() + "\" is newer than the note; it is kept";
        return eSet::Written;
    }
    // The records beyond those the note's tank counted; fewer than it
    // counted when the cut lost queued ones, as the tank's own write after
    // each commit would have lost them too: never more than the note knew
    // uncommitted, nor below an empty tank or above a full one.
    const double uncommitted = std::max(0.0, note.CountedL - note.RecordedL);
    const double gained = std::max(recordedL - note.CountedL, -uncommitted);
    const double used = std::max(0.0, note.Used + gained);
    double level = std::max(0.0, note.Level - gained);
    if (gained < 0.0 && pod.TankMax > 0.0) level = std::min(level, std::max(note.Level, pod.TankMax.load()));
    const double heldLevel = pod.TankLevel.load(), heldUsed = pod.TankUsed.load();
    pod.TankUsed = used;
    pod.TankLevel = level;
    const std::string figures = Litres(used) + " used, " + Litres(level) + " in the tank";
    done = "the tank of rig \"" + rig->Name.Get() + "\" is set from the job's records: " + figures +
           " (the configuration held " + Litres(note.StoredUsed) + " used, " + Litres(note.StoredLevel) +
           " in the tank)";
    const std::string inMemory = "the tank of rig \"" + rig->Name.Get() +
                                 "\" is set from the job's records in memory only (" + figures +
                                 "; the save at the end tries again)";
    auto inMemoryOnly = [&] {
        done = inMemory;
        note.HasStored = true;
        note.StoredLevel = heldLevel;
        note.StoredUsed = heldUsed;
        return eSet::InMemory;
    };
    if (!config.Db || config.IsReadOnly()) {
        why = "the configuration cannot be written";
        return inMemoryOnly();
    }
    auto lock = config.Db->Lock();
    if (!config.Db->Execute(CMistbox6106Params::TankFiguresUpdateSql(rig->Id, level, used)) ||
        sqlite3_changes(config.Db->Handle()) != 1) {
        why = config.Db->LastError();
        if (why.empty()) why = "the rig has no tank record in the file";
        return inMemoryOnly();
    }
    return eSet::Written;
}

// The job list's entry of the job from the file's rows (Not with an empty
// `why`: nothing lists the job).
eSet SetJobList(CConfigParams& config, const fs::path& jobFile, std::string& done, std::string& why) {
    CJobsHistory* listed = FindJobsHistoryOfFile(config, jobFile.filename().string());
    if (!listed) return eSet::Not;
    double boundaryHa = 0.0, coveredHa = 0.0;
    if (!ReadJobFileAreas(jobFile, boundaryHa, coveredHa)) {
        why = "the job file " + Quoted(jobFile) + " cannot be read";
        return eSet::Not;
    }
    listed->BoundaryArea = boundaryHa;
    listed->AreaCovered = coveredHa;
    const std::string areas =
        platform::FormatFixed(coveredHa, 4) + " ha covered, " + platform::FormatFixed(boundaryHa, 4) + " ha of boundary";
    done = "the job list's entry of " + jobFile.filename().string() + " is set from the file's rows: " + areas;
    const std::string inMemory = "the job list's entry of " + jobFile.filename().string() +
                                 " is set from the file's rows in memory only (" + areas +
                                 "; the save at the end tries again)";
    if (!config.Db || config.IsReadOnly()) {
        why = "the configuration cannot be written";
        done = inMemory;
        return eSet::InMemory;
    }
    if (!listed->Save(config.Db)) {
        why = config.Db->LastError();
        done = inMemory;
        return eSet::InMemory;
    }
    return eSet::Written;
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path RunFiguresNoteOf(const fs::path& jobFile) {
    fs::path note = jobFile;
    note += kNoteExtension;
    return note;
}

bool WriteRunFiguresNote(const fs::path& jobFile, const SRunFiguresNote& note) {
    std::string text = std::string(kNoteHeading) + "\n";
    auto line = [&](const char* key, const std::string& value) { text += std::string(key) + "=" + value + "\n"; };
    // First, at a place of its own: marked stale by a rewrite of one byte.
    line(kCurrentKey, note.Current ? "1" : "0");
    line("rig", platform::FormatInt(note.RigId));
    line("tank_refused", note.TankRefused ? "1" : "0");
    line("job_list_refused", note.JobListRefused ? "1" : "0");
    line("has_stored", note.HasStored ? "1" : "0");
    line("stored_level", platform::FormatDouble(note.StoredLevel));
    line("stored_used", platform::FormatDouble(note.StoredUsed));
    line("level", platform::FormatDouble(note.Level));
    line("used", platform::FormatDouble(note.Used));
    line("recorded", platform::FormatDouble(note.RecordedL));
    if (note.HasCounted) line("counted", platform::FormatDouble(note.CountedL));
    line("end", "1");
    return platform::WriteFileAtomically(RunFiguresNoteOf(jobFile), text);
}

bool ReadRunFiguresNote(const fs::path& noteFile, SRunFiguresNote& note) {
    std::ifstream in(noteFile, std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || (line != kNoteHeading && line != kFirstNoteHeading)) return false;
    const bool first = line == kFirstNoteHeading;
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (values["end"] != "1") return false;
    auto number = [&](const char* key, double& out) {
        const auto v = platform::ParseDouble(values[key]);
        if (!v || !std::isfinite(*v)) return false;
        out = *v;
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        const std::string& v = values[key];
        if (v != "0" && v != "1") return false;
        out = v == "1";
        return true;
    };
    SRunFiguresNote n;
    // A note from before the mark was kept is taken as it always was.
    if (values.count(kCurrentKey) && !flag(kCurrentKey, n.Current)) return false;
    const auto rig = platform::ParseInt(values["rig"]);
    if (!rig || *rig < INT32_MIN || *rig > INT32_MAX) return false;
    n.RigId = static_cast<int32_t>(*rig);
    if (!flag("tank_refused", n.TankRefused) || !flag("job_list_refused", n.JobListRefused) ||
        !flag("has_stored", n.HasStored) || !number("stored_level", n.StoredLevel) ||
        !number("stored_used", n.StoredUsed) || !number("level", n.Level) || !number("used", n.Used) ||
        !number("recorded", n.RecordedL))
        return false;
    n.HasCounted = !first && values.count("counted");
    if (n.HasCounted && !number("counted", n.CountedL)) return false;
    note = n;
    return true;
}

bool MarkRunFiguresNoteStale(const fs::path& jobFile) {
    const fs::path noteFile = RunFiguresNoteOf(jobFile);
    const int fd = ::open(noteFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // The mark's place: right after the heading (of the same length in
    // both formats).
    const std::string before = std::string(kNoteHeading) + "\n" + kCurrentKey + "=";
    const std::string beforeFirst = std::string(kFirstNoteHeading) + "\n" + kCurrentKey + "=";
    static_assert(std::char_traits<char>::length(kNoteHeading) == std::char_traits<char>::length(kFirstNoteHeading));
    std::string head(before.size() + 2, '\0');
    bool ok = ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              (head.compare(0, before.size(), before) == 0 || head.compare(0, beforeFirst.size(), beforeFirst) == 0) &&
              head.back() == '\n';
    const char mark = head[before.size()];
    if (ok && mark == '1')
        ok = ::pwrite(fd, "0", 1, static_cast<off_t>(before.size())) == 1 && ::fdatasync(fd) == 0;
    else
        ok = ok && mark == '0';
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool ReadRecordedVolume(const fs::path& jobFile, double& litres, int waitMs, int* failure) {
    if (failure) *failure = SQLITE_CANTOPEN;
    if (!IsRegularFile(jobFile)) return false;
    sqlite3* db = nullptr;
    bool ok = false;
    // Read-write without CREATE, as the job's reader: a hot journal a cut
    // left is rolled back first (read-only, SQLite refuses the file).
    if (sqlite3_open_v2(jobFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, waitMs);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT total(Bin1VolUsed) FROM CoverageData;", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            litres = sqlite3_column_double(s, 0);
            ok = std::isfinite(litres);
        }
        sqlite3_finalize(s);
    }
    if (failure) *failure = ok ? SQLITE_OK : db ? sqlite3_errcode(db) : SQLITE_NOMEM;
    sqlite3_close(db);
    return ok;
}

bool ReadJobFileAreas(const fs::path& jobFile, double& boundaryHa, double& coveredHa) {
    CFileLayouts layouts;
    if (!layouts.Read(jobFile)) return false;
    double boundary = 0.0, covered = 0.0;
    if (!ReadBoundaryArea(jobFile, boundary) || !ReadCoveredAreaOfRows(jobFile, layouts, covered)) return false;
    boundaryHa = boundary;
    coveredHa = covered;
    return true;
}

SRunFiguresSettled SettleRunFigures(CConfigParams& config, const fs::path& jobsFolder, bool lastRunUnclean,
                                    const std::string& lastRunJob) {
    SRunFiguresSettled out;
    std::vector<fs::path> notes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(jobsFolder, ec)) {
        std::error_code fileEc;
        if (e.path().extension() == kNoteExtension && e.is_regular_file(fileEc)) notes.push_back(e.path());
    }
    std::sort(notes.begin(), notes.end());
    // Written: logged and in `Set`; the rest goes into one line of what
    // could not be set. False when that line could not be logged.
    auto settle = [&](const std::string& why, const std::string& failing, const std::vector<std::string>& done,
                      const std::vector<std::string>& failed) {
        for (const std::string& d : done) {
            WriteToLogFile(why + ": " + d);
            out.Set.push_back(d);
        }
        if (failed.empty()) return true;
        std::string detail;
        for (const std::string& f : failed) detail += (detail.empty() ? "" : "; ") + f;
        return WriteToLogFile(why + " " + failing + ": " + detail);
    };
    std::vector<std::string> settledJobs;
    for (const fs::path& noteFile : notes) {
        fs::path jobFile = noteFile;
        jobFile.replace_extension();
        const std::string job = jobFile.filename().string();
        settledJobs.push_back(job);
        SRunFiguresNote note;
        std::vector<std::string> done, failed;
        bool keep = false;
        if (!ReadRunFiguresNote(noteFile, note)) {
            failed.push_back("the note " + Quoted(noteFile) + " cannot be read");
        } else {
            double recordedL = 0.0;
            int failure = SQLITE_OK;
            const bool recordsRead =
                ReadRecordedVolume(jobFile, recordedL, CJobReadEngine::kBusyTimeoutMs, &failure);
            // Records that may yet be read (a file held or refused, not a
            // damaged one): the note waits for the next start.
            const bool unread = !recordsRead && IsRegularFile(jobFile) && failure != SQLITE_NOTADB &&
                                failure != SQLITE_CORRUPT && failure != SQLITE_ERROR;
            if (!note.Current) {
                // The run went on after its last refresh: the tank it noted is
                // older than the run's, whatever the records say.
                failed.push_back("the tank: the note " + Quoted(noteFile) +
                                 " is older than the run's last figures (its refresh was refused)");
            } else if (note.TankRefused && !note.HasCounted) {
                // Its `used` may hold records the file took after it: they
                // would be counted twice.
                failed.push_back("the tank: the note " + Quoted(noteFile) +
                                 " does not tell which of the job's records its figures hold");
            } else if (note.TankRefused) {
                std::string did, why;
                if (!recordsRead) {
                    failed.push_back("the tank: the job file " + Quoted(jobFile) + " cannot be read (" +
                                     sqlite3_errstr(failure) + ")");
                    keep = keep || unread;
                } else {
                    const eSet r = SetTank(config, note, recordedL, did, why);
                    if (r == eSet::Written) done.push_back(did);
                    else failed.push_back(r == eSet::InMemory ? did + ": " + why : "the tank: " + why);
                    // Set in memory: the save at the end tries again, and so
                    // does the next start, unless a save went through first
                    // (the note now names the figures the configuration held).
                    if (r == eSet::InMemory) {
                        keep = true;
                        // Not rewritten, it could undo a later save:
                        // the next start tells the driver instead.
                        if (!WriteRunFiguresNote(jobFile, note)) {
                            std::string text = "the note " + Quoted(noteFile) + " cannot be rewritten";
                            if (MarkRunFiguresNoteStale(jobFile)) text += "; it is marked stale";
                            failed.push_back(text);
                        }
                    }
                }
            }
            std::string did, why;
            const eSet r = SetJobList(config, jobFile, did, why);
            if (r == eSet::Written) done.push_back(did);
            else if (!why.empty()) failed.push_back(r == eSet::InMemory ? did + ": " + why : "the job list: " + why);
            keep = keep || r == eSet::InMemory || (r == eSet::Not && !why.empty() && unread);
        }
        const bool logged = settle("After the last run of " + job + " the configuration lacked its figures",
                                   "and they could not all be set from the job's records", done, failed);
        if (!failed.empty()) {
            const std::string text =
                "THE TANK FIGURES AND THE JOB LIST'S AREAS OF JOB " + jobFile.stem().string() +
                " MAY BE STALE: THE CONFIG DATABASE REFUSED THEM WHILE THE JOB RAN AND THE PROGRAM ENDED BEFORE "
                "THEY WERE SAVED. CHECK THE TANK LEVEL BEFORE SPRAYING." +
                std::string(logged ? " DETAILS ARE IN THE LOG." : "");
            config.TellOperator(eUserMessageKind::RunFiguresStale, text);
            out.Stale.push_back(text);
        }
        if (keep) continue;
        std::error_code rmEc;
        fs::remove(noteFile, rmEc);
    }
    // A close that never ran left the job list with the areas of the close
    // before; its file holds what the run recorded.
    // The job the killed run noted (a bare file name only), else the last
    // one job selection loaded.
    const bool noted = !lastRunJob.empty() && JobFileNamePart(lastRunJob) == lastRunJob && lastRunJob != "." &&
                       lastRunJob != "..";
    const CJobsHistory* last = lastRunUnclean && !noted && config.Globals
                                   ? config.GetJobsHistoryById(config.Globals->LastJobId)
                                   : nullptr;
    const std::string lastName =
        !lastRunUnclean ? std::string() : noted ? lastRunJob : last ? JobFileNamePart(last->FilePathName) : std::string();
    if (!lastName.empty() && std::find(settledJobs.begin(), settledJobs.end(), lastName) == settledJobs.end()) {
        const fs::path jobFile = jobsFolder / lastName;
        std::string did, why;
        const eSet r = IsRegularFile(jobFile) ? SetJobList(config, jobFile, did, why) : eSet::Not;
        std::vector<std::string> done, failed;
        if (r == eSet::Written) done.push_back(did);
        else if (!why.empty()) failed.push_back(r == eSet::InMemory ? did + ": " + why : "the job list: " + why);
        settle("The last run of " + lastName + " did not end in order", "and its job list's entry was not set",
               done, failed);
    }
    return out;
}
