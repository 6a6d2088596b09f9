#include "API/JobPersist/RunFigures.h"

#include <sqlite3.h>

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
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/JobReader.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoteExtension = ".figures";
constexpr const char* kNoteHeading = "agrivue run figures 1";

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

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

// The rig's tank from the job's records; false (and `why`) when the
// configuration did not take it.
bool SetTank(CConfigParams& config, const SRunFiguresNote& note, double recordedL, std::string& done,
             std::string& why) {
    CRigParams* rig = config.GetRigById(note.RigId);
    if (!rig) {
        why = "the rig " + platform::FormatInt(note.RigId) + " is no longer in the configuration";
        return false;
    }
    CMistbox6106Params& pod = rig->Mistbox6106Params;
    if (pod.HasUnreadableRow()) {
        why = "the rig's tank record could not be read";
        return false;
    }
    // Figures the configuration took after the note (its removal failed)
    // or set since are newer than the note's. The file keeps 15 digits.
    auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    if (note.HasStored &&
        (!same(pod.TankLevel.load(), note.StoredLevel) || !same(pod.TankUsed.load(), note.StoredUsed))) {
        done = "the tank of rig \"" + rig->Name.Get() + "\" is newer than the note; it is kept";
        return true;
    }
    const double gained = std::max(0.0, recordedL - note.RecordedL);
    const double used = note.Used + gained;
    const double level = std::max(0.0, note.Level - gained);
    pod.TankUsed = used;
    pod.TankLevel = level;
    done = "the tank of rig \"" + rig->Name.Get() + "\" is set from the job's records: " + Litres(used) + " used, " +
           Litres(level) + " in the tank (the configuration held " + Litres(note.StoredUsed) + " used, " +
           Litres(note.StoredLevel) + " in the tank)";
    if (!config.Db || config.IsReadOnly()) {
        why = "the configuration cannot be written";
        return false;
    }
    auto lock = config.Db->Lock();
    if (!config.Db->Execute(CMistbox6106Params::TankFiguresUpdateSql(rig->Id, level, used)) ||
        sqlite3_changes(config.Db->Handle()) != 1) {
        why = config.Db->LastError();
        if (why.empty()) why = "the rig has no tank record in the file";
        return false;
    }
    return true;
}

// The job list's entry of the job from the file's rows.
bool SetJobList(CConfigParams& config, const fs::path& jobFile, std::string& done, std::string& why) {
    CJobsHistory* listed = FindJobsHistoryOfFile(config, jobFile.filename().string());
    if (!listed) return true;  // nothing lists the job
    double boundaryHa = 0.0, coveredHa = 0.0;
    if (!ReadJobFileAreas(jobFile, boundaryHa, coveredHa)) {
        why = "the job file " + Quoted(jobFile) + " cannot be read";
        return false;
    }
    listed->BoundaryArea = boundaryHa;
    listed->AreaCovered = coveredHa;
    done = "the job list's entry of " + jobFile.filename().string() + " is set from the file's rows: " +
           platform::FormatFixed(coveredHa, 4) + " ha covered, " + platform::FormatFixed(boundaryHa, 4) +
           " ha of boundary";
    if (!config.Db || config.IsReadOnly()) {
        why = "the configuration cannot be written";
        return false;
    }
    if (!listed->Save(config.Db)) {
        why = config.Db->LastError();
        return false;
    }
    return true;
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
    line("rig", platform::FormatInt(note.RigId));
    line("tank_refused", note.TankRefused ? "1" : "0");
    line("job_list_refused", note.JobListRefused ? "1" : "0");
    line("has_stored", note.HasStored ? "1" : "0");
    line("stored_level", platform::FormatDouble(note.StoredLevel));
    line("stored_used", platform::FormatDouble(note.StoredUsed));
    line("level", platform::FormatDouble(note.Level));
    line("used", platform::FormatDouble(note.Used));
    line("recorded", platform::FormatDouble(note.RecordedL));
    line("end", "1");
    return platform::WriteFileAtomically(RunFiguresNoteOf(jobFile), text);
}

bool ReadRunFiguresNote(const fs::path& noteFile, SRunFiguresNote& note) {
    std::ifstream in(noteFile, std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != kNoteHeading) return false;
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
    const auto rig = platform::ParseInt(values["rig"]);
    if (!rig || *rig < INT32_MIN || *rig > INT32_MAX) return false;
    n.RigId = static_cast<int32_t>(*rig);
    if (!flag("tank_refused", n.TankRefused) || !flag("job_list_refused", n.JobListRefused) ||
        !flag("has_stored", n.HasStored) || !number("stored_level", n.StoredLevel) ||
        !number("stored_used", n.StoredUsed) || !number("level", n.Level) || !number("used", n.Used) ||
        !number("recorded", n.RecordedL))
        return false;
    note = n;
    return true;
}

bool ReadRecordedVolume(const fs::path& jobFile, double& litres, int waitMs) {
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(jobFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, waitMs);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT total(Bin1VolUsed) FROM CoverageData;", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            litres = sqlite3_column_double(s, 0);
            ok = std::isfinite(litres);
        }
        sqlite3_finalize(s);
    }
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

SRunFiguresSettled SettleRunFigures(CConfigParams& config, const fs::path& jobsFolder) {
    SRunFiguresSettled out;
    std::vector<fs::path> notes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(jobsFolder, ec)) {
        std::error_code fileEc;
        if (e.path().extension() == kNoteExtension && e.is_regular_file(fileEc)) notes.push_back(e.path());
    }
    std::sort(notes.begin(), notes.end());
    for (const fs::path& noteFile : notes) {
        fs::path jobFile = noteFile;
        jobFile.replace_extension();
        const std::string job = jobFile.filename().string();
        SRunFiguresNote note;
        std::vector<std::string> done, failed;
        bool keep = false;
        if (!ReadRunFiguresNote(noteFile, note)) {
            failed.push_back("the note " + Quoted(noteFile) + " cannot be read");
        } else {
            double recordedL = 0.0;
            const bool recordsRead = ReadRecordedVolume(jobFile, recordedL, CJobReadEngine::kBusyTimeoutMs);
            if (note.TankRefused) {
                std::string did, why;
                if (!recordsRead) {
                    failed.push_back("the tank: the job file " + Quoted(jobFile) + " cannot be read");
                } else if (!SetTank(config, note, recordedL, did, why)) {
                    failed.push_back("the tank: " + why);
                    // Set in memory: the save at the end tries again, and so
                    // does the next start.
                    keep = keep || !did.empty();
                }
                if (!did.empty()) done.push_back(did);
            }
            std::string did, why;
            if (!SetJobList(config, jobFile, did, why)) {
                failed.push_back("the job list: " + why);
                keep = keep || !did.empty();
            }
            if (!did.empty()) done.push_back(did);
        }
        for (const std::string& d : done) {
            WriteToLogFile("After the last run of " + job + " the configuration lacked its figures: " + d);
            out.Set.push_back(d);
        }
        if (!failed.empty()) {
            std::string detail;
            for (const std::string& f : failed) detail += (detail.empty() ? "" : "; ") + f;
            const bool logged = WriteToLogFile("After the last run of " + job +
                                               " the configuration lacked its figures and they could not all be "
                                               "set from the job's records: " + detail);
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
    return out;
}
