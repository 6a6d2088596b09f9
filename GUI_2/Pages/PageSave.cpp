/*
 * Runs a save and turns its failure into a log line and a page message, so callers only look at
 * the answer. SaveRecord goes through SaveWith, which reports through ReportSaveFailure.
 */
#include "GUI_2/Pages/PageSave.h"

#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/UIFormBase.h"

namespace pages {

void ReportSaveFailure(TUIBaseForm* page, const std::string& table, const std::string& key, const std::string& why) {
    WriteToLogFile("Save failed: " + table + " " + key + ": " + (why.empty() ? std::string("not written") : why));
    if (page) page->NoteSaveFailed();
}

bool SaveWith(TUIBaseForm* page, DBConnection* db, const std::string& table, const std::string& key,
              const std::function<bool()>& save) {
    if (db && save && save()) return true;
    ReportSaveFailure(page, table, key, db ? db->LastError() : std::string("no database"));
    return false;
}

bool SaveRecord(TUIBaseForm* page, DBConnection* db, CDBObjectBase& record, const std::string& key) {
    return SaveWith(page, db, record.GetTableName(), key, [&] { return record.Save(db); });
}

// The callback captures `this` to reach the sign, so the object must stay where it was built;
// copying is deleted for that.
TConfigWriteWait::TConfigWriteWait(CConfigParams& config)
    : wait_(config, [this](const std::filesystem::path& file) { sign_.Show("THE CONFIG DATABASE", file); }) {}

}  // namespace pages
