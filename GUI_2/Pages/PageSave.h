#pragma once
// Every save of a job or setup page goes through here. A failed save leaves
// one log line (table, key, the database's text) and "SAVE FAILED" in the
// page's message bar once per visit; the record keeps its values in memory.
// A save made as the page closes (FormDestroy) reaches the opener through
// TPageFlags::SaveFailed.
//
//   pages::SaveRecord(this, config->Db, rig->GPSParams, "rig " + std::to_string(rig->Id));
//   pages::SaveAll(this, config->Db, *rig, rig->Name);
#include <functional>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/DBObjectBase.h"
#include "GUI_2/Platform/HeldFileSign.h"

class TUIBaseForm;

namespace pages {

// The failure: the log line and, with a page, its message bar.
void ReportSaveFailure(TUIBaseForm* page, const std::string& table, const std::string& key, const std::string& why);

// `save` writes (true on success); on failure the connection's last error
// is the reason. `page` may be null (only the log line).
bool SaveWith(TUIBaseForm* page, DBConnection* db, const std::string& table, const std::string& key,
              const std::function<bool()>& save);

// The record's own row.
bool SaveRecord(TUIBaseForm* page, DBConnection* db, CDBObjectBase& record, const std::string& key);

// A record with the rows it owns (CRigParams, CVRC8000Params, ...).
template <class R>
bool SaveAll(TUIBaseForm* page, DBConnection* db, R& record, const std::string& key) {
    return SaveWith(page, db, record.GetTableName(), key, [&] { return record.SaveAll(db); });
}

// Held over a configuration write of a job's start on the screen thread:
// the configuration's statements wait for another program's hold as
// CConfigWriteWait has them wait, with the held-file sign over the page
// while they do; the sign goes with it.
class TConfigWriteWait {
public:
    explicit TConfigWriteWait(CConfigParams& config);
    TConfigWriteWait(const TConfigWriteWait&) = delete;
    TConfigWriteWait& operator=(const TConfigWriteWait&) = delete;

private:
    THeldFileSign sign_;  // outlives the wait
    CConfigWriteWait wait_;
};

}  // namespace pages
