#pragma once
// A data root as the program finds it after an earlier run: a configuration
// with one rig, and the job history naming a job file as the current job.
// The job's section record differs from the rig's sections, so opening the
// job queues one write (a new section record) to its store; the history
// record carries a stale BoundaryArea that only the run screen's close
// overwrites.
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "tests/Support/JobFileMaker.h"

namespace programtest {

inline constexpr double kStaleBoundaryArea = 123.0;

struct SDataRoot {
    std::filesystem::path JobFile;
    int32_t HistoryId = 0;
};

inline SDataRoot MakeDataRootWithJob(const std::filesystem::path& root) {
    SDataRoot made;
    std::filesystem::create_directories(root / "Jobs");
    made.JobFile = root / "Jobs" / "Field.QVJ";
    {
        testsupport::JobFileWriter job(made.JobFile);
        const double widths[15] = {4.0, 4.0, 4.0, 4.0, 4.0};
        CSectionData sections(1);
        sections.SetSections(5, widths);
        job.Insert(sections);
        job.Exec("UPDATE JobData SET RigName = 'TEST RIG';");
    }
    CConfigParams config(root);
    if (!config.IsUsable() || !config.AddRig("TEST RIG") || !config.AddJobsHistory("Field"))
        throw std::runtime_error("configuration not made");
    CRigParams* rig = config.GetRigByName("TEST RIG");
    rig->SectionParams.NumberOfSections = 3;
    for (size_t i = 0; i < 15; ++i) rig->SectionParams.Width[i] = i < 3 ? 6.0 : 0.0;
    CJobsHistory* history = config.GetJobsHistoryByName("Field");
    history->FilePathName = made.JobFile.string();
    history->RigId = rig->Id;
    history->BoundaryArea = kStaleBoundaryArea;
    config.Globals->LastJobId = history->Id;
    made.HistoryId = history->Id;
    return made;  // the configuration saves as it goes
}

// One number from a database file (read-only); throws when the query fails.
inline double QueryNumber(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file.string());
    }
    sqlite3_stmt* st = nullptr;
    double value = 0;
    const bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
    if (ok) value = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("query failed: " + sql);
    return value;
}

inline std::filesystem::path ConfigFile(const std::filesystem::path& root) { return root / ConfigDbFileName; }
inline std::filesystem::path PreviewOf(const std::filesystem::path& jobFile) {
    return std::filesystem::path(jobFile).replace_extension(".BMP");
}

}  // namespace programtest
