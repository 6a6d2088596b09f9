#include "API/Config_Stuff/RigCreation.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"

bool CreateRigLikeCurrent(CConfigParams& config, const std::string& name) {
    if (config.GetRigByName(name)) return true;
    if (!config.AddRig(name)) return false;
    CRigParams* rig = config.GetRigByName(name);
    if (!rig) return false;
    const CRigParams* current = config.CurrentRig.Get();
    // Without a rig in use the defaults stay.
    if (!current || current == rig) return true;
    rig->GPSParams.CopyFrom(current->GPSParams);
    // The copy takes the other rig's key too; saved under it, the new rig
    // would overwrite the GPS row of the rig in use.
    rig->GPSParams.RigId = rig->Id;
    DBConnection* db = config.Db;
    if (!db || !db->BeginTransaction()) return false;
    try {
        if (rig->SaveAll(db) && db->CommitTransaction()) return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    if (db->InTransaction()) db->RollbackTransaction();
    return false;
}
