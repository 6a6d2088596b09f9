#include "API/JobPersist/JobClosing.h"

#include <sqlite3.h>

#include <cmath>
#include <mutex>
#include <optional>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Polygon.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"

namespace {

// A value as the configuration stores it: rounded to eight decimals.
double AsStored(double value) {
    if (!std::isfinite(value)) return value;
    return platform::ParseDouble(platform::FormatFixed(value, 8)).value_or(value);
}

}  // namespace

bool JobListHoldsAreas(CConfigParams& config) {
    const CJobsHistory* record = config.CurrentJobsHistory;
    if (!record || !config.Db) return false;
    bool same = false;
    config.Db->Query(DBSql{"SELECT BoundaryArea, AreaCovered FROM JobsHistories WHERE Id=?;", {int64_t{record->Id}}},
                     [&](const DBRow& row) {
                         same = !row.IsNull(0) && !row.IsNull(1) && row.Double(0) == AsStored(record->BoundaryArea) &&
                                row.Double(1) == AsStored(record->AreaCovered);
                         return false;
                     });
    return same;
}

bool RigHasOwnBins(const CRigParams* rig) {
    const int32_t type = rig != nullptr ? rig->ControlType.load() : 0;
    return type == ect_VRC_8000 || type == ect_VRC_8500;
}

bool FileAppliedVolume(CWorkCollection& work, CJobCollection& job, CJobStoreHolder* store, const CRigParams* rig) {
    auto& tree = job.CoverageRecords;
    CCoverageData copy;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        auto* newest = tree.GetLast();
        if (newest == nullptr || newest->data == nullptr) {
            for (int bin = 0; bin < 4; ++bin)
                if (work.GetAppliedVolume(bin) != 0.0) return false;
            return true;
        }
        // Only what came up to the last fix was applied on the newest
        // record's strip; what the controllers reported after it (the
        // receiver gone, the file ended) is in the tank but on no known
        // ground, so it is logged, not filed.
        double volume[4] = {};
        double afterFix[4] = {};
        bool any = false, anyAfter = false;
        for (int bin = 0; bin < 4; ++bin) {
            volume[bin] = work.TakeAppliedVolumeToFix(bin, afterFix[bin]);
            any = any || volume[bin] != 0.0;
            anyAfter = anyAfter || afterFix[bin] != 0.0;
        }
        if (anyAfter) {
            std::string text = "Closing the job: product reported after the last fix is not filed as applied ground:";
            for (int bin = 0; bin < 4; ++bin)
                if (afterFix[bin] != 0.0) text += " bin " + std::to_string(bin + 1) + " " + platform::FormatFixed(afterFix[bin], 3);
            WriteToLogFile(text);
        }
        if (!any) return true;
        if (!RigHasOwnBins(rig)) volume[1] = volume[2] = volume[3] = volume[0];
        CCoverageData& record = *newest->data;
        // All read before any is set: bins 2 to 4 may still repeat bin 1.
        float sum[4];
        for (int bin = 0; bin < 4; ++bin) sum[bin] = static_cast<float>(record.GetBinVolUsed(bin + 1) + volume[bin]);
        for (int bin = 0; bin < 4; ++bin) record.SetBinVolUsed(bin + 1, sum[bin]);
        copy = record;
    }
    // The store is asked outside the tree's lock: its thread takes the
    // tree's lock while loading a job under its own.
    if (store && store->IsOpen()) store->Update(&copy);
    return true;
}

namespace {

template <class Record>
void CopyBins(const Record& controller, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store) {
    for (int n = 1; n <= 4; ++n) {
        const auto* bin = controller.GetBin(n);
        if (!bin) continue;
        CBinData copy;
        {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            CBinData* record = job.FindBinData(n);
            if (!record) continue;
            record->Weight = bin->BinWeight.load();
            record->Area = bin->BinArea.load();
            record->LoadArea = controller.LoadArea.load();
            copy = *record;
        }
        if (store && store->IsOpen()) store->Update(&copy);
    }
}

}  // namespace

void CopyControllerBinsToJob(const CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                             CJobStoreHolder* store) {
    const int32_t type = rig.ControlType.load();
    if (type == ect_VRC_8000) CopyBins(rig.VRC8000Params, job, work, store);
    else if (type == ect_VRC_8500) CopyBins(rig.VRC8500Params, job, work, store);
}

namespace {

// The boundary area (ha) of the job file's polygons. False when the file
// cannot be read.
bool ReadFileBoundaryArea(CJobReadEngine& reader, double& boundaryHa) {
    double squareMetres = 0.0;
    CPolygon polygon;
    bool any = false;
    auto finish = [&] {
        if (any) squareMetres += polygon.GetArea();
    };
    CBoundaryData row;
    for (bool more = reader.ReadFirst(&row); more; more = reader.ReadNext(&row)) {
        if (!any || row.PolyId != polygon.Id) {
            finish();
            polygon = CPolygon(row.PolyId);
            any = true;
        }
        polygon.AddVertex(static_cast<int32_t>(row.Id), CPoint(row.Easting, row.Northing));
    }
    finish();
    if (reader.ReadFailed()) return false;
    boundaryHa = squareMetres * 0.0001;
    return true;
}

CCoverageLine LineOfRow(const CCoverageData& row) {
    CCoverageLine line(row.LEasting, row.LNorthing, row.REasting, row.RNorthing);
    line.SectionDataId = static_cast<uint32_t>(row.SectionsId);
    line.SectionMask = static_cast<uint16_t>(row.SectionsStatus);
    return line;
}

// A run's start marker: no section on, both ends the marker's distance
// behind the run's first line (the same fix moved back along the heading;
// lines of a run lie the rig's minimum coverage distance apart).
bool IsStartMarkerOf(const CCoverageData& marker, const CCoverageData& first) {
    if (marker.SectionsStatus != 0) return false;
    const auto back = [](double x0, double y0, double x1, double y1) {
        return std::abs(CPoint(x0, y0).DistanceTo(CPoint(x1, y1)) - kCoverageStartMarkerBack) < 1e-4;
    };
    return back(marker.LEasting, marker.LNorthing, first.LEasting, first.LNorthing) &&
           back(marker.REasting, marker.RNorthing, first.REasting, first.RNorthing);
}

// Why `db` refused its last statement: a file another program holds is
// named as such (with how long it was waited for), not only as SQLite's
// "database is locked".
std::string RefusalText(sqlite3* db, const CHeldFileWait& wait) {
    const std::string text = sqlite3_errmsg(db);
    const int code = sqlite3_errcode(db) & 0xff;
    if (code != SQLITE_BUSY && code != SQLITE_LOCKED) return text;
    const std::string held = wait.Why();
    return (held.empty() ? std::string("another program holds the file") : held) + " (" + text + ")";
}

// The file's header becomes the job's, with that area, written as the store
// writes it (a number of eight decimals); coveredHa becomes the value the
// file then holds. The whole header: its own last change may be what the
// file lacks.
bool WriteHeaderArea(const std::filesystem::path& file, const CJobData& job, double& coveredHa, std::string& why,
                     CHeldFileWait& wait) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : "it cannot be opened";
        sqlite3_close(db);
        return false;
    }
    wait.Install(db, file);
    bool ok = false;
    {
        CJobStatements statements(db);
        CJobData header(job.Id);
        // Whether the file has the row is known only from a read that ran:
        // a refused read, or the job's own copy below, says nothing of it.
        const bool read = header.Read(statements);
        const bool rowThere = read && header.WasRowRead();
        ok = rowThere;
        if (ok) {
            header = job;
            header.AreaCovered = coveredHa;
            ok = header.Update(statements) && sqlite3_changes(db) > 0 && header.Read(statements);
            if (ok) coveredHa = header.AreaCovered;
        }
        if (!ok) why = read && !rowThere ? "the file has no header row" : RefusalText(db, wait);
    }
    sqlite3_close(db);
    return ok;
}

// The strips of coverage rows taken in Id order, counted as the kernel
// counted them: each row's strip from the row recorded just before it
// (the Id before), none from a run's start marker.
class CRowAreaCount {
public:
    explicit CRowAreaCount(const ISectionLayoutSource& layouts) : layouts_(layouts) {}
    void Add(const CCoverageData& row) {
        // A row whose predecessor the file lacks has no strip to count.
        if (havePrevious_ && previous_.Id + 1 == row.Id && !IsStartMarkerOf(previous_, row))
            ha_ += CoverageStripArea(LineOfRow(previous_), LineOfRow(row), layouts_);
        previous_ = row;
        havePrevious_ = true;
    }
    double Ha() const { return ha_; }

private:
    const ISectionLayoutSource& layouts_;
    CCoverageData previous_;
    bool havePrevious_ = false;
    double ha_ = 0.0;
};

}  // namespace

bool ReadCoveredAreaOfRows(const std::filesystem::path& file, const ISectionLayoutSource& layouts, double& coveredHa,
                           CHeldFileWait* wait) {
    CJobReadEngine reader(file);
    if (!reader.IsOpen()) return false;
    if (wait) reader.WaitThrough(*wait, file);
    CRowAreaCount count(layouts);
    CCoverageData row;
    for (bool more = reader.ReadFirst(&row); more; more = reader.ReadNext(&row)) count.Add(row);
    if (reader.ReadFailed()) return false;
    coveredHa = count.Ha();
    return true;
}

double CoveredAreaOfRecords(const CJobCollection& job) {
    CRowAreaCount count(job);
    std::lock_guard<std::recursive_mutex> g(job.CoverageRecords.GetLock());
    for (auto* n = job.CoverageRecords.GetFirst(); n; n = job.CoverageRecords.GetNextHeld(n))
        if (n->data) count.Add(*n->data);
    return count.Ha();
}

bool SettleHeaderAreaFromRecords(CJobCollection& job, CJobStoreHolder* store) {
    const double recordsHa = CoveredAreaOfRecords(job);
    const double headerHa = job.JobHeader.AreaCovered;
    if (!std::isfinite(recordsHa) || std::abs(headerHa - recordsHa) <= kHeaderAreaTolerance) return false;
    WriteToLogFile("Opening the job: its header says " + platform::FormatFixed(headerHa, 4) + " ha covered, its coverage records cover " +
                   platform::FormatFixed(recordsHa, 4) + " ha (as a close the file refused the header leaves it); the job takes " +
                   platform::FormatFixed(recordsHa, 4) + " ha");
    job.JobHeader.AreaCovered = recordsHa;
    job.PublishCoveredArea(recordsHa);
    if (store && store->IsOpen()) store->Update(&job.JobHeader);
    return true;
}

namespace {

// Rows the file lacks, or holds without their last change.
bool LacksRecords(const SJobStoreHealth& health) { return health.LostRecords > 0 || health.StaleRecords > 0; }

// A store that could not write every record leaves a header that counted
// ground the file does not hold: the job takes the area of the rows the
// file holds, in memory and (when the file takes it) in the file's header;
// a header the file refuses is set at the job's next open. False when the
// file cannot be read (the job keeps its areas).
bool SettleFileAreas(const std::filesystem::path& file, CJobCollection& job, SJobCloseResult& result,
                     double& boundaryHa, CHeldFileWait& wait) {
    {
        CJobReadEngine reader(file);
        if (!reader.IsOpen()) return false;
        reader.WaitThrough(wait, file);
        if (!ReadFileBoundaryArea(reader, boundaryHa)) return false;
    }
    double coveredHa = 0.0;
    if (!ReadCoveredAreaOfRows(file, job, coveredHa, &wait)) return false;
    result.FileHa = coveredHa;
    result.HeaderSettled = WriteHeaderArea(file, job.JobHeader, coveredHa, result.HeaderFailure, wait);
    if (result.HeaderSettled) {
        result.FileHa = coveredHa;  // as stored
        if (result.StoreHealth.HeaderStale && result.StaleRecords > 0) --result.StaleRecords;
    } else {
        WriteToLogFile("Closing the job: the header's area could not be set to the " + platform::FormatFixed(coveredHa, 4) +
                       " ha the file's rows cover: " + result.HeaderFailure + "; the job takes it when it is opened again");
    }
    job.JobHeader.AreaCovered = result.FileHa;
    return true;
}

// An area in the driver's units, to two decimals (four where two would
// show two different figures alike).
std::string AreaText(double ha, double other, bool usUnits) {
    const double factor = usUnits ? units::AcresPerHa : 1.0;
    int decimals = 2;
    if (std::abs(ha - other) > kHeaderAreaTolerance &&
        platform::FormatFixed(ha * factor, 2) == platform::FormatFixed(other * factor, 2))
        decimals = 4;
    return platform::FormatFixed(ha * factor, decimals) + (usUnits ? " AC" : " HA");
}

}  // namespace

std::string JobRecordsLostText(const SJobCloseResult& closed, bool usUnits, bool logged) {
    const SJobStoreHealth& health = closed.StoreHealth;
    if (health.LostRecords == 0 && closed.StaleRecords == 0) return {};
    const std::string lost = platform::FormatUInt(health.LostRecords);
    const std::string stale = platform::FormatUInt(closed.StaleRecords);
    std::string text;
    if (health.LostRecords > 0) {
        text = "THE JOB FILE LACKS " + lost + " RECORDS OF THIS JOB";
        if (closed.StaleRecords > 0) text += " AND HOLDS " + stale + " MORE WITHOUT THEIR LAST CHANGE";
    } else {
        text = "THE JOB FILE HOLDS " + stale + " RECORDS OF THIS JOB WITHOUT THEIR LAST CHANGE";
    }
    text += ": THEY COULD NOT BE WRITTEN (A FULL DATA DRIVE, OR ANOTHER PROGRAM USING THE JOB FILE). ";
    if (closed.FileRead) {
        const std::string run = AreaText(closed.RunHa, closed.FileHa, usUnits);
        const std::string file = AreaText(closed.FileHa, closed.RunHa, usUnits);
        text += "THE RUN COUNTED " + run + "; THE FILE HOLDS " + file + ". ";
        if (closed.HeaderSettled)
            text += "THE JOB'S AREA IS NOW THE " + file + " THE FILE HOLDS. ";
        else
            text += "THE FILE'S OWN AREA COULD NOT BE SET TO IT; THE JOB TAKES " + file + " WHEN IT IS OPENED AGAIN. ";
        if (closed.FileHa < closed.RunHa - kHeaderAreaTolerance)
            text += "OPENED AGAIN, THE JOB SHOWS THE GROUND OF THE LOST RECORDS UNSPRAYED. ";
    } else if (closed.NoteKept) {
        text += "ANOTHER PROGRAM HELD THE FILE, SO IT COULD NOT BE READ BACK: THE JOB LIST TAKES THE AREA THE FILE "
                "HOLDS AT THE NEXT START. ";
    } else {
        text += "THE FILE CANNOT BE READ BACK: THE JOB KEEPS THE " + AreaText(closed.RunHa, closed.RunHa, usUnits) +
                " THE RUN COUNTED. ";
    }
    return logged ? text + "DETAILS ARE IN THE LOG." : text;
}

namespace {

// The log, and the driver when records are missing: what the job file
// lacks and which area the job now has.
void TellRecordsLost(CConfigParams* config, const SJobCloseResult& closed) {
    const SJobStoreHealth& health = closed.StoreHealth;
    std::string line = "Closing the job: the job file lacks " + platform::FormatUInt(health.LostRecords) +
                       " records and holds " + platform::FormatUInt(closed.StaleRecords) +
                       " without their last change (" + health.LastFailure + "); ";
    if (!closed.FileRead && closed.NoteKept)
        line += "the file cannot be read back (" + closed.HeldFileGaveUp +
                "); the job list keeps its areas until the next start sets them from the file's rows";
    else if (!closed.FileRead)
        line += "the file cannot be read back; the job and the job list keep their areas";
    else
        line += "the run counted " + platform::FormatFixed(closed.RunHa, 4) + " ha, the file's rows cover " +
                platform::FormatFixed(closed.FileHa, 4) + " ha, the job's area now" +
                (closed.HeaderSettled ? std::string(" (the header took it)")
                                      : " (the header could not take it: " + closed.HeaderFailure + ")");
    WriteToLogFile(line);
    // The driver is sent to the log only where it took the details.
    const bool logged = LogTookLastLine();
    if (!config) return;
    const std::string text = JobRecordsLostText(closed, UsesUSUnits(*config), logged);
    if (!text.empty()) config->TellOperator(eUserMessageKind::JobRecordsLost, text);
}

// The job list takes the job's areas, or the file's own when the store
// could not write everything the job holds.
SJobHistorySave RecordClosedJobAreas(CConfigParams& config, const CJobCollection& job, const SJobCloseResult& closed,
                                     double boundaryHa) {
    if (!LacksRecords(closed.StoreHealth)) return RecordJobAreas(config, job);
    if (!closed.FileRead) return {};
    return RecordJobAreaValues(config, boundaryHa, closed.FileHa);
}

// A file another program held past the close's wait could not be read
// back: the note beside it has the next start set the job list's areas
// from its rows (a note the tank saver keeps is kept, marked so).
bool NoteJobListUnsettled(const std::filesystem::path& file, const CRigParams* rig) {
    SRunFiguresNote note;
    if (!ReadRunFiguresNote(RunFiguresNoteOf(file), note)) {
        note = SRunFiguresNote{};
        if (rig) note.RigId = rig->Id;
    }
    note.JobListRefused = true;
    if (WriteRunFiguresNote(file, note)) return true;
    WriteToLogFile("Closing the job: the note that the job list lacks the areas of " + file.string() +
                   " cannot be written");
    return false;
}

// The job list's current record is the one of the job's file: another
// (the last job's, while a new one loads) keeps its areas.
bool ListsTheJobFile(const CConfigParams& config, const std::string& fileName) {
    const CJobsHistory* listed = config.CurrentJobsHistory;
    if (!listed) return false;
    if (JobFileNamePart(listed->FilePathName) == fileName) return true;
    WriteToLogFile("Closing the job: the job list's current record names " + listed->FilePathName +
                   ", not the job's file " + fileName + "; it keeps its areas");
    return false;
}

}  // namespace

SJobCloseResult CloseJob(const SJobClose& close) {
    SJobCloseResult result;
    if (!close.Work || !close.Job) return result;
    CWorkCollection& work = *close.Work;
    CJobCollection& job = *close.Job;
    CJobStoreHolder* store = close.Store;

    // A job is open only while its store holds it loaded; a failed or
    // unfinished load, or a job closed before, leaves nothing to record.
    const bool jobOpen = store && store->IsOpen() && store->IsInitialised() && !store->HasFailed();
    const std::string fileName = jobOpen ? store->GetFileName() : std::string();
    const std::filesystem::path filePath = jobOpen ? store->GetFilePath() : std::filesystem::path();

    result.VolumeFiled = FileAppliedVolume(work, job, store, close.Rig);
    if (!result.VolumeFiled) WriteToLogFile("Closing the job: product was applied but the job has no coverage record to hold it");
    if (close.Rig) CopyControllerBinsToJob(*close.Rig, job, work, store);
    if (close.BeforeStoreStops) close.BeforeStoreStops();
    SHeldFileWaitOptions held = close.HeldFile;
    if (!held.Ended && close.Config) held.Ended = close.Config->EndWait();
    CHeldFileWait wait(held);
    result.StoreRan = store && store->IsOpen();
    if (result.StoreRan) {
        store->Stop(&wait);  // writes what is queued and commits
        result.StoreHealth = store->GetStoppedHealth();
    }

    // The job's own areas: the kernel no longer changes them. A boundary
    // still being recorded ends here, as the job will reopen with it.
    double boundaryHa = 0.0;
    result.RunHa = job.JobHeader.AreaCovered;
    result.FileHa = result.RunHa;
    result.StaleRecords = result.StoreHealth.StaleRecords;
    const bool lacks = jobOpen && result.StoreRan && LacksRecords(result.StoreHealth);
    result.FileRead = lacks && SettleFileAreas(filePath, job, result, boundaryHa, wait);
    result.HeldFileGaveUp = wait.Why();
    if (lacks && !result.FileRead && wait.GaveUp() && close.Config && ListsTheJobFile(*close.Config, fileName))
        result.NoteKept = NoteJobListUnsettled(filePath, close.Rig);
    if (lacks) TellRecordsLost(close.Config, result);
    job.PublishCoveredArea(job.JobHeader.AreaCovered);
    FinishBoundaryRecording(work, job);
    if (!close.Config) return result;
    if (!jobOpen || !ListsTheJobFile(*close.Config, fileName)) return result;
    {
        // Another program reading the configuration is waited for, as the
        // configuration's save at the end waits for it.
        std::optional<DBBusyWait> wait;
        if (close.Config->Db)
            wait.emplace(*close.Config->Db, close.Config->BusyWaitMs(), close.Config->EndWait(),
                         close.ConfigWaiting ? close.ConfigWaiting : close.Config->Waiting());
        result.Areas = RecordClosedJobAreas(*close.Config, job, result, boundaryHa);
    }
    if (result.Areas.Changed && !result.Areas.Saved)
        WriteToLogFile("Closing the job: the job list's record was not saved: " + result.Areas.Failure);

    const CJobsHistory* history = close.Config->CurrentJobsHistory;
    if (result.StoreRan && history && close.DrawPicture) {
        const std::filesystem::path file = ResolveJobFile(close.Config->DataRoot(), history->FilePathName);
        if (!file.empty()) close.DrawPicture(file);
    }
    return result;
}
