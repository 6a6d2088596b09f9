#pragma once
// The first columns of every per-rig controller-link record (the pods and
// the variable-rate and spray controllers): the rig's key, the set-up flag, the port
// (an empty cell reads as "COM2") and the baud rate. Starts the column list
// afresh, shadows included.
#include "API/Config_Stuff/DBObjectBase.h"
#include "API/Config_Stuff/SharedFields.h"

template <class Record>
void DescribeLinkRecordHead(Record& r, CColumnShadows& shadows, DBColumns& c) {
    shadows.Clear();
    c.Key("RigId", r.RigId).Constraint("PRIMARY KEY UNIQUE");
    c.Int("IsSetup", r.IsSetup);
    c.Text("CommsPort", shadows.Bind(r.CommsPort)).NullReadsAs("COM2");
    c.Int("BaudRateEnum", r.BaudRateEnum);
}
