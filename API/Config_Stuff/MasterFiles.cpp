/*
 * One column list serves all the master-file tables; subclasses change only TableName.
 */
#include "API/Config_Stuff/MasterFiles.h"

void CMasterFileBase::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Int("FieldId", FieldId);
    c.Text("Name", Name).Unique();
    c.Text("FileName", FileName);
}
