/*
 * Gives a jobs-history row its starting values and maps it to its columns.
 */
#include "API/Config_Stuff/JobHistory.h"

CJobsHistory::CJobsHistory(int32_t id) : Id(id) { Reset(); }

// The constructor relies on this because the class gives its numeric fields no initialisers; a new
// one needs a value here.
void CJobsHistory::Reset() {
    Name.clear();
    FilePathName.clear();
    RigId = 1;
    FarmId = 1;
    FieldId = 1;
    ActivityId = 1;
    OperatorId = 0;
    SoilConditionsId = 0;
    BoundaryArea = 0.0;
    AreaCovered = 0.0;
}

void CJobsHistory::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Text("Name", Name);
    c.Text("FilePathName", FilePathName);
    c.Int("RigId", RigId);
    c.Int("FarmId", FarmId);
    c.Int("FieldId", FieldId);
    c.Int("ActivityId", ActivityId);
    c.Int("OperatorId", OperatorId);
    c.Int("SoilConditionsId", SoilConditionsId);
    c.Float("BoundaryArea", BoundaryArea);
    c.Float("AreaCovered", AreaCovered);
    c.StandardReserved(DBOnUpdate::Keep);
}
