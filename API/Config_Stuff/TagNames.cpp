/*
 * Ties a point tag's id and name to their columns and builds the table's twelve starting rows as
 * one SQL string.
 */
#include "API/Config_Stuff/TagNames.h"

CTagName::CTagName(int32_t id) : Id(id), Name("Tag" + std::to_string(id)) {}

void CTagName::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Text("Name", Name);
}

std::string CTagName::GetDefaultRowsSql() {
    std::string sql;
    // The values carry no column names, so they must follow the table's order: id, then name.
    for (int n = 1; n <= 12; ++n)
        sql += "INSERT INTO TagNames VALUES(" + std::to_string(n) + ", 'TAG " + std::to_string(n) + "');";
    return sql;
}
