/*
 * Builds, loads, extends and saves the name tables behind CPicklists. A new database gets its
 * tables from the records' column descriptions plus default rows written as positional INSERTs, so
 * a column list and its default row must change together. Loading reads a whole table in one query
 * and falls back to loading key by key when that query fails; keys left unread add to loadFaults_.
 * Adding an entry checks the list first, then picks an id and saves inside a locked transaction.
 * Load the lists before adding, since the duplicate check looks at listed records and not at the
 * table.
 */
#include "API/Config_Stuff/NameLists.h"

#include <sqlite3.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace {

// CProduct::GetDefaultRowsSql turns each entry into a row. Product names are declared unique, so a
// new entry needs its own Id and a name no other entry has; "Delan" and "Delan WP" count as
// different names.
const DefaultProduct kDefaultProducts[] = {
    {1001, "Acrobat MZ 690"},
    {1002, "Activator"},
    {1003, "Ally"},
    {1004, "Ambush EC"},
    {1005, "Amine 500"},
    {1006, "Amitrol plus"},
    {1007, "Anvil"},
    {1008, "Asulox"},
    {1009, "Atrazine Flowable"},
    {1010, "Atrazine Granules"},
    {1011, "Avadex BW"},
    {1012, "BS 1000"},
    {1013, "Basta"},
    {1014, "Bavastin"},
    {1015, "Bayfidan 250 EC"},
    {1016, "Benlate"},
    {1017, "Bladex 500 SC"},
    {1018, "Bogard"},
    {1019, "Bravo 720"},
    {1020, "Brodal"},
    {1021, "Bromoxynil"},
    {1022, "Calcium Nitrate"},
    {1023, "Caltrac"},
    {1024, "Carbaryl 800 WP"},
    {1025, "Chlorpyrifos 500 EC"},
    {1026, "Chlorpyrifos 500"},
    {1027, "Chlorsulfuron"},
    {1028, "Codacide Oil"},
    {1029, "Command 480EC"},
    {1030, "Confidor 350 SC"},
    {1031, "Cylex"},
    {1032, "Cypermethrin"},
    {1033, "Cytolin"},
    {1034, "DC Trate"},
    {1035, "Delan WP"},
    {1036, "Delan"},
    {1037, "Dimethoate"},
    {1038, "Dithane DF"},
    {1039, "Diuron 800 DF"},
    {1040, "Dominex 100"},
    {1041, "Duron Flowable"},
    {1042, "Duron Granules"},
    {1043, "Eclipse"},
    {1044, "Elect 700"},
    {1045, "Ester 600 Lue"},
    {1046, "Ester 800"},
    {1047, "Flexidor"},
    {1048, "Folicur 430 SC"},
    {1049, "Fusilade"},
    {1050, "Garlon"},
    {1051, "Gesagard 500"},
    {1052, "Glyphosate"},
    {1053, "Goal CT"},
    {1054, "Gusathion"},
    {1055, "Hoegrass"},
    {1056, "Impact"},
    {1057, "Jaguar"},
    {1058, "Kocide DF"},
    {1059, "L I 700"},
    {1060, "Lexone DF"},
    {1061, "Lexone"},
    {1062, "Linuron DF"},
    {1063, "Logran"},
    {1064, "Lontrel"},
    {1065, "Lorsban (L)"},
    {1066, "Lorsban"},
    {1067, "MCPA 500"},
    {1068, "MCPA Lve"},
    {1069, "Matavan"},
    {1070, "Meta Snail/Slug"},
    {1071, "MetraBuzin"},
    {1072, "Milcurb"},
    {1073, "Mimic"},
    {1074, "Monza"},
    {1075, "Nimrod"},
    {1076, "Paraquat"},
    {1077, "Penncap M flowable"},
    {1078, "Penncozeb 750 DF"},
    {1079, "Penncozeb 800"},
    {1080, "Pirimor"},
    {1081, "Pyranica"},
    {1082, "Ramrod Flowable"},
    {1083, "Regent 20 GR"},
    {1084, "Reglone"},
    {1085, "Ridomil Gold 25G"},
    {1086, "Ridomil Gold MZ"},
    {1087, "Rival"},
    {1088, "Roundup CT"},
    {1089, "Roundup Xtra"},
    {1090, "Rover 500 flowable"},
    {1091, "Rovral Aquaflo"},
    {1092, "Score"},
    {1093, "Section Plus"},
    {1094, "Sencor"},
    {1095, "Sertin 186 EC"},
    {1096, "Simazine 500 flowable"},
    {1097, "Simazine Granules"},
    {1098, "Solubor"},
    {1099, "Spray Seed 200"},
    {1100, "Spray Seed"},
    {1101, "Starane 200"},
    {1102, "Stomp"},
    {1103, "Stopit"},
    {1104, "Sulphur"},
    {1105, "Sumisclex 500"},
    {1106, "Synertrol"},
    {1107, "Systhane WP"},
    {1108, "Targa"},
    {1109, "Thiragranz"},
    {1110, "Tigrex"},
    {1111, "Tilt"},
    {1112, "Topas 100 EC"},
    {1113, "Topik"},
    {1114, "Totril"},
    {1115, "Tracel"},
    {1116, "Tramat 500 SC"},
    {1117, "Treflan"},
    {1118, "Triad 125 EL"},
    {1119, "Tribunil"},
    {1120, "Tween 20"},
    {1121, "Verdict 520"},
    {1122, "Winter Spray Oil"},
    {1123, "Zintrac"},
    {1224, "Zonk"},
};

// A text as an SQL literal, quotes doubled (default rows only: fixed texts).
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Joins one INSERT per pair into a single string: the pair 1, "Fm1" for Farms gives INSERT INTO
// Farms VALUES(1, 'Fm1'); with the values placed by position. It therefore suits only tables whose
// columns are exactly Id and Name. The table name goes in unquoted and has to be a fixed word from
// the code.
std::string Rows(const char* table, std::initializer_list<std::pair<int, const char*>> rows) {
    std::string sql;
    for (const auto& [id, name] : rows)
        sql += std::string("INSERT INTO ") + table + " VALUES(" + std::to_string(id) + ", " + Literal(name) + ");";
    return sql;
}

}  // namespace

// Hands out the static array itself, so the pointer stays valid for the whole run and must not be
// freed. The count comes from the array's size and follows when a row is added or removed.
const DefaultProduct* DefaultProducts(size_t& count) {
    count = sizeof kDefaultProducts / sizeof kDefaultProducts[0];
    return kDefaultProducts;
}

void CPicklistObjBase::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Text("Name", Name).Unique();
}

// Name is not unique here, unlike in the other lists: two farms may each have a field called
// "North". AddTo checks the pair of farm and name instead.
void CField::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Int("FarmId", FarmId);
    c.Text("Name", Name);
}

// The default rows fill these columns by position, so inserting or moving a column here means
// changing GetDefaultRowsSql as well.
void CProduct::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Text("Name", Name).Unique();
    c.Float("DefaultRate", DefaultRate);
    c.Int("UnitId", UnitId);
    c.Int("RefCount", RefCount);
}

std::string CFarm::GetDefaultRowsSql() { return Rows("Farms", {{1, "Fm1"}}); }
// Written out because Fields has three columns and Rows supplies two values. The second 1 is
// FarmId and points at the default farm "Fm1".
std::string CField::GetDefaultRowsSql() { return "INSERT INTO Fields VALUES(1, 1, 'Fld1');"; }
std::string CActivity::GetDefaultRowsSql() {
    return Rows("Activities", {{1, "HARVESTING"}, {2, "SEEDING"}, {3, "SPRAYING"}, {4, "SPREADING"}});
}
// Id 0 gives "UNKNOWN" a real row, so looking up id 0 finds a record once the list is loaded. The
// first entry added after it gets 0 + 1 = 1.
std::string COperator::GetDefaultRowsSql() { return Rows("Operators", {{0, "UNKNOWN"}}); }
std::string CSoilCondition::GetDefaultRowsSql() { return Rows("SoilConditions", {{0, "UNKNOWN"}}); }
std::string CUnit::GetDefaultRowsSql() {
    return Rows("Units", {{1, "Kg/Ha"}, {2, "L/Ha"}, {3, "Mls/Ha"}, {4, "Gms/Ha"}});
}
// Runs in the same order as the metric units, so an id has its counterpart in the other table: 3
// is Mls/Ha there and FlOz/Ac here.
std::string CUnitU::GetDefaultRowsSql() {
    return Rows("UnitUs", {{1, "Lbs/Ac"}, {2, "Gal/Ac"}, {3, "FlOz/Ac"}, {4, "Oz/Ac"}});
}
std::string CProduct::GetDefaultRowsSql() {
    std::string sql;
    for (const auto& p : kDefaultProducts)
        sql += "INSERT INTO Products VALUES(" + std::to_string(p.Id) + "," + Literal(p.Name) + ",0.0,3,0);";
    return sql;
}

// ---------------------------------------------------------------- CPicklists

CPicklists::CPicklists() {
    // Set while the lists are still empty, so entries are placed in order as they are added.
    // UnitList and UnitUList are not set here and keep the order in which their entries arrive.
    FarmList.Sorted = true;
    FieldList.Sorted = true;
    ActivityList.Sorted = true;
    OperatorList.Sorted = true;
    SoilConditionList.Sorted = true;
    ProductList.Sorted = true;
}

// The default-built records serve to supply table names, columns and default rows. The first
// failure ends the loop, and nothing here undoes the tables already created.
bool CPicklists::CreateDefaultTables(DBConnection* db) {
    if (!db) return false;
    CFarm farm;
    CField field;
    CActivity activity;
    COperator op;
    CSoilCondition soil;
    CProduct product;
    CUnit unit;
    CUnitU unitU;
    CDBObjectBase* records[] = {&farm, &field, &activity, &op, &soil, &product, &unit, &unitU};
    for (auto* r : records)
        if (!r->CreateTable(db)) return false;
    return true;
}

// Each key, then its record by a keyed load.
template <class T>
bool CPicklists::LoadKindKeyed(DBConnection* db, TObjectList<T>& list) {
    list.Clear();
    T probe(0);
    // The keys are collected first and the records loaded once the query has ended, so no keyed
    // load runs inside the row callback.
    std::vector<int32_t> ids;
    int notIntegers = 0;
    bool ok = db->Query(DBSql{"SELECT Id FROM " + probe.GetTableName() + " ORDER BY Id", {}}, [&](const DBRow& row) {
        if (row.ColumnCount() != 1) return true;
        // Only integer keys can be found again by the keyed load.
        if (row.ColumnType(0) != SQLITE_INTEGER) {
            ++notIntegers;
            return true;
        }
        if (auto id = ParseStoredInt32(row, 0)) ids.push_back(*id);
        return true;
    });
    if (!ok) return false;
    if (notIntegers > 0) {
        // Added up over all the lists; Load sets the count back to 0 before the first one.
        loadFaults_ += notIntegers;
        WriteToLogFile("Name list " + probe.GetTableName() + ": " + platform::FormatInt(notIntegers) +
                       " keys that are not integers were left in the file unread");
    }
    for (int32_t id : ids) {
        // If the row is there but cannot be read, the entry is listed under the name given here:
        // farm 7 then appears as "UNKNOWN=7".
        auto record = std::make_unique<T>(id);
        // A row that fails keeps the constructed name and is not saved over.
        if (!record->Load(db) && record->IsRowAbsent()) {
            // Listed and then not found by its key: leave it alone.
            ++loadFaults_;
            WriteToLogFile("Name list " + probe.GetTableName() + " Id " + platform::FormatInt(id) +
                           " listed but not found by its key");
            continue;
        }
        // Built before the call, because std::move(record) inside it could empty the pointer
        // before the name is read.
        std::string text = record->Name + "=" + platform::FormatInt(id);
        list.AddObject(text, std::move(record));
    }
    return true;
}

// One SELECT of the whole table, each row read as the keyed load reads it;
// a statement that fails part-way starts the list again through the keyed
// loads.
template <class T>
bool CPicklists::LoadKind(DBConnection* db, TObjectList<T>& list) {
    list.Clear();
    T probe(0);
    // Stays local until the query has succeeded. On failure LoadKindKeyed counts the same keys
    // itself, and adding them here first would count them twice.
    int notIntegers = 0;
    const bool ok = LoadTableRows(db, probe, notIntegers, [&](std::unique_ptr<T> record, int32_t id, const DBRow&, int) {
        // A row that fails keeps the constructed name and is not saved over.
        std::string text = record->Name + "=" + platform::FormatInt(id);
        list.AddObject(text, std::move(record));
    });
    // LoadKindKeyed empties the list again, so rows added before the query broke off do not appear
    // twice.
    if (!ok) return LoadKindKeyed(db, list);
    if (notIntegers > 0) {
        loadFaults_ += notIntegers;
        WriteToLogFile("Name list " + probe.GetTableName() + ": " + platform::FormatInt(notIntegers) +
                       " keys that are not integers were left in the file unread");
    }
    return true;
}

// A null connection returns before the lists and the fault count are touched. Otherwise the
// records are replaced, so pointers from earlier lookups have to be fetched again.
bool CPicklists::Load(DBConnection* db) {
    if (!db) return false;
    loadFaults_ = 0;
    bool ok = true;
    // Every kind is tried; one failed query fails the whole load.
    ok = LoadKind(db, FarmList) && ok;
    // The call stands left of &&, so it runs even when ok is already false; the other way round,
    // one failure would skip the remaining lists.
    ok = LoadKind(db, FieldList) && ok;
    ok = LoadKind(db, ActivityList) && ok;
    ok = LoadKind(db, OperatorList) && ok;
    ok = LoadKind(db, SoilConditionList) && ok;
    ok = LoadKind(db, ProductList) && ok;
    ok = LoadKind(db, UnitList) && ok;
    ok = LoadKind(db, UnitUList) && ok;
    return ok;
}

template <class T>
void CPicklists::SaveList(DBConnection* db, TObjectList<T>& list) {
    // Entries without a record are skipped, and the result of Save is dropped so that one failing
    // record does not keep the rest from being tried.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Objects(i)) list.Objects(i)->Save(db);
}

bool CPicklists::SaveAll(DBConnection* db) {
    if (!db) return false;
    SaveList(db, FarmList);
    SaveList(db, FieldList);
    SaveList(db, ActivityList);
    SaveList(db, OperatorList);
    SaveList(db, SoilConditionList);
    SaveList(db, ProductList);
    SaveList(db, UnitList);
    SaveList(db, UnitUList);
    return true;
}

// Both farm and name must match: "North" of farm 2 is not found when farm 1 is asked for. The
// record still belongs to the list.
CField* CPicklists::GetFieldByName(int32_t farmId, const std::string& name) const {
    for (int i = 0; i < FieldList.Count(); ++i) {
        CField* f = FieldList.Objects(i);
        if (f && f->FarmId == farmId && f->Name == name) return f;
    }
    return nullptr;
}

template <class T>
bool CPicklists::AddTo(DBConnection* db, TObjectList<T>& list, const std::string& name, int32_t farmId) {
    // The duplicate check comes before the connection check, so a name already listed gives true
    // even when db is null.
    if constexpr (std::is_same_v<T, CField>) {
        if (GetFieldByName(farmId, name)) return true;
    } else {
        if (FindByName(list, name)) return true;
    }
    if (!db) return false;
    try {
        // The lock spans the id choice and the insert, so no other thread's
        // save lands between them.
        auto lock = db->Lock();
        T probe(0);
        // The list can hold ids the table lacks, left by entries whose save failed. With 12 the
        // highest in the table and an unsaved 13 in the list, the new id is 14; the table alone
        // would give 13 a second time.
        int64_t highestHeld = 0;
        for (int i = 0; i < list.Count(); ++i)
            if (list.Objects(i) && list.Objects(i)->Id > highestHeld) highestHeld = list.Objects(i)->Id;
        auto id = NextFreeId(db, probe.GetTableName(), "Id", highestHeld);
        if (!id) return false;
        // Declared after the lock, so on every way out the transaction object is destroyed before
        // the lock is released.
        DBTransaction tx(*db);
        if (!tx.Began()) return false;  // nothing built, nothing else touched
        auto record = std::make_unique<T>(*id);
        if constexpr (std::is_same_v<T, CField>) record->FarmId = farmId;
        record->Name = name;
        bool saved = record->Save(db);
        // The entry stays listed even when its save failed; the next full
        // save writes it.
        list.AddObject(name + "=" + platform::FormatInt(*id), std::move(record));
        // Undoes the database side only. After a failed save or commit the record is still listed,
        // so false does not mean the name is missing from the list.
        if (!saved) {
            tx.Rollback();
            return false;
        }
        return tx.Commit();
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// Picks the typed list for a kind number; a number outside 1 to 8 gives false with nothing
// changed. farmId goes to each list but counts for fields alone.
bool CPicklists::AddEntry(DBConnection* db, int kind, const std::string& name, int32_t farmId) {
    switch (kind) {
        case epk_FARM: return AddTo(db, FarmList, name, farmId);
        case epk_FIELD: return AddTo(db, FieldList, name, farmId);
        case epk_ACTIVITY: return AddTo(db, ActivityList, name, farmId);
        case epk_OPERATOR: return AddTo(db, OperatorList, name, farmId);
        case epk_SOIL: return AddTo(db, SoilConditionList, name, farmId);
        case epk_PRODUCT: return AddTo(db, ProductList, name, farmId);
        case epk_UNIT: return AddTo(db, UnitList, name, farmId);
        case epk_UNITU: return AddTo(db, UnitUList, name, farmId);
        default: return false;
    }
}
