#pragma once
// Small helpers shared by the job store's test programs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"

namespace enginekit {

// Starts the engine and waits until it is initialised or has failed.
inline bool StartAndWait(CJobPersistenceEngine& e, std::chrono::seconds limit = std::chrono::seconds(60)) {
    e.Start();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!e.IsInitialised() && !e.HasFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return e.IsInitialised();
}

inline bool WaitForEmptyQueue(CJobPersistenceEngine& e, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (e.GetQueueLength() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return e.GetQueueLength() == 0;
}

// One integer from a fresh connection of our own (-1 on error).
inline int64_t QueryInt(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t v = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return v;
}

inline std::string QueryText(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string v = "<error>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            v = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return v;
}

inline CCoverageData Coverage(uint32_t id, double x = 500000.0, double y = 5800000.0) {
    CCoverageData c(id);
    c.JobId = 1;
    c.LEasting = x;
    c.REasting = x + 24.0;
    c.LNorthing = c.RNorthing = y + id;
    c.SectionsStatus = 7;
    c.SectionsId = 1;
    c.Bin1Rate = 80.0f;
    return c;
}

// A new job file `name` in the data root's job folder, its store started
// with the commit interval given and held by `holder`. False when it did
// not start.
// With `work` (and `job`) the file loads into them, as a program's job does.
inline bool InstallNewStore(CJobStoreHolder& holder, const std::filesystem::path& root, std::string name,
                            int64_t commitIntervalMs, CWorkCollection* work = nullptr, CJobCollection* job = nullptr) {
    std::filesystem::create_directories(JobFolderOf(root));
    if (work && !std::filesystem::exists(JobFolderOf(root) / name)) {
        // A named file is loaded, never made, by a store with a work state.
        std::string made = name;
        CJobPersistenceEngine maker(JobFolderOf(root), made, nullptr);
        if (!StartAndWait(maker)) return false;
        maker.Close();
    }
    auto engine = std::make_unique<CJobPersistenceEngine>(JobFolderOf(root), name, work, job);
    if (!StartAndWait(*engine)) return false;
    engine->SetCommitIntervalMs(commitIntervalMs);
    holder.Install(std::move(engine));
    return true;
}

}  // namespace enginekit
