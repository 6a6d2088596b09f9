/*
 * Turns the column list a record declares in DescribeColumns into its SQL, and turns result rows
 * back into its members. GetColumns rebuilds that list for each statement, WriteValue converts a
 * bound member to its stored form, and ParseFor with Assign does the reverse. Save, Load and
 * Delete first make sure the table exists unless TableReady is set, then run the generated
 * statement while holding the connection's lock. The flags RowLoaded, RowUnreadable and RowAbsent
 * carry the outcome of a load to later calls. Above all, Save refuses to write while RowUnreadable
 * is set, so a failed load cannot lead to stored data being replaced by defaults.
 */
#include "API/Config_Stuff/DBObjectBase.h"

#include <atomic>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

// LoadTableRows compares column types with the header's constant, which is defined there without
// sqlite3.h. If the two values ever differed, integer keys would be passed over, so the build
// stops instead.
static_assert(kDBIntegerType == SQLITE_INTEGER);

// ---------------------------------------------------------------- DBColumns

DBColumn DBColumns::Make(const char* name, DBSqlType type, DBForm form, DBRole role, DBFieldRef field) {
    DBColumn c;
    c.Name = name;
    c.Type = type;
    c.Form = form;
    c.Role = role;
    c.Field = field;
    // Provisional: Add takes this text away again once a second key column joins the list.
    if (role == DBRole::Key) c.Constraint = "PRIMARY KEY";
    return c;
}

DBColumns& DBColumns::Add(DBColumn c) {
    // Column lists are made for every statement: room for a wide table at once.
    if (cols_.empty()) cols_.reserve(48);
    // Taken before the push, so size() is the index the new column is about to get.
    if (c.Role == DBRole::Key) keys_.push_back(cols_.size());
    cols_.push_back(std::move(c));
    // With several keys the primary key becomes a table constraint.
    if (keys_.size() > 1)
        for (size_t k : keys_)
            if (cols_[k].Constraint == "PRIMARY KEY") cols_[k].Constraint.clear();
    return *this;
}

// No member is bound, so WriteValue returns the zero of the column's type before it looks at Form.
// Read is off, yet the column stays in the SELECT to keep the result positions aligned with the
// list.
DBColumns& DBColumns::Reserved(const char* name, DBSqlType type, DBOnUpdate onUpdate) {
    DBColumn c = Make(name, type, type == DBSqlType::Float ? DBForm::Fixed8 : DBForm::UInt, DBRole::Reserved,
                      DBFieldRef());
    c.InsertValue = false;
    c.Update = onUpdate;
    c.Read = false;
    return Add(std::move(c));
}

// A modifier chained after this call affects ResF3 alone, because that is the column added last.
DBColumns& DBColumns::StandardReserved(DBOnUpdate onUpdate) {
    Reserved("ResI1", DBSqlType::Integer, onUpdate);
    Reserved("ResI2", DBSqlType::Integer, onUpdate);
    Reserved("ResF1", DBSqlType::Float, onUpdate);
    Reserved("ResF2", DBSqlType::Float, onUpdate);
    return Reserved("ResF3", DBSqlType::Float, onUpdate);
}

// Adds to what is there instead of replacing it: Unique() gives "UNIQUE" on a value column and
// "PRIMARY KEY UNIQUE" on a single key.
DBColumns& DBColumns::AppendConstraint(const char* text) {
    DBColumn& c = Last();
    if (!c.Constraint.empty()) c.Constraint += ' ';
    c.Constraint += text;
    return *this;
}

// The reference points into cols_, so it holds only until the next Add, which may reallocate the
// vector.
DBColumn& DBColumns::Last() {
    if (cols_.empty()) throw std::logic_error("column modifier before any column");
    return cols_.back();
}

std::string DBColumns::TableConstraint() const {
    if (!tableKey_.empty()) return tableKey_;
    std::string keys;
    size_t n = 0;
    for (const auto& c : cols_) {
        if (c.Role != DBRole::Key) continue;
        if (n++) keys += ", ";
        keys += c.Name;
    }
    // A single key already carries its constraint on the column itself; repeating it here would
    // declare two primary keys, which SQLite rejects.
    if (n < 2) return {};
    return "PRIMARY KEY (" + keys + ")";
}

// ---------------------------------------------------------------- values

namespace {

const char* SqlTypeName(DBSqlType t) {
    switch (t) {
        case DBSqlType::Integer: return "INTEGER";
        case DBSqlType::Float: return "FLOAT";
        case DBSqlType::Varchar: return "VARCHAR";
    }
    return "INTEGER";
}

// The member as a whole number (doubles are truncated, texts are not numbers).
std::optional<int64_t> MemberAsInt(const DBFieldRef& f) {
    return std::visit(
        [](auto p) -> std::optional<int64_t> {
            using P = decltype(p);
            if constexpr (std::is_same_v<P, std::monostate> || std::is_same_v<P, std::string*>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<P, double*>) {
                double d = *p;
                // Casting NaN or an infinity to an integer is undefined behaviour, so both count
                // as 0.
                if (!std::isfinite(d)) return int64_t{0};
                return static_cast<int64_t>(d);
            } else if constexpr (std::is_same_v<P, bool*>) {
                return int64_t{*p ? 1 : 0};
            } else {
                return static_cast<int64_t>(*p);
            }
        },
        f);
}

// A double is taken directly to keep its fraction; other numbers go through MemberAsInt, and a
// text or unbound field gives 0.0.
double MemberAsDouble(const DBFieldRef& f) {
    if (auto d = std::get_if<double*>(&f)) return **d;
    auto i = MemberAsInt(f);
    return i ? static_cast<double>(*i) : 0.0;
}

// The value an INSERT or UPDATE writes for a column, in its stored form.
DBValue WriteValue(const DBColumn& c, bool zero) {
    // The zero follows the declared column type, not the form. A text column gets "(null)" because
    // its column is NOT NULL and that is how an empty text is stored.
    if (zero || std::holds_alternative<std::monostate>(c.Field)) {
        if (c.Type == DBSqlType::Float) return DBValue(0.0);
        if (c.Type == DBSqlType::Varchar) return DBValue(std::string(kDBNullText));
        return DBValue(int64_t{0});
    }
    switch (c.Form) {
        case DBForm::Text: {
            const std::string* s = std::get_if<std::string*>(&c.Field) ? *std::get_if<std::string*>(&c.Field) : nullptr;
            if (!s) return DBValue(std::string(kDBNullText));
            // ParseFor undoes this through NullReadsAs, so an empty member declared with
            // NullReadsAs("COM2") comes back from a load as "COM2", not as empty.
            return DBValue(s->empty() ? std::string(kDBNullText) : *s);
        }
        case DBForm::UInt: {
            // "%u": the low 32 bits as an unsigned number, so -1 is 4294967295.
            int64_t v = MemberAsInt(c.Field).value_or(0);
            // This applies to 64-bit members too: 4294967301 is stored as 5.
            return DBValue(static_cast<int64_t>(static_cast<uint32_t>(v)));
        }
        case DBForm::Int: {
            int64_t v = MemberAsInt(c.Field).value_or(0);
            // Same low 32 bits, read as signed: a uint32_t member holding 4294967295 is stored as
            // -1.
            return DBValue(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))));
        }
        case DBForm::Fixed8:
        case DBForm::Fixed1: {
            // Rounded exactly as the fixed-point text would be, without ever
            // producing locale-dependent text.
            double d = MemberAsDouble(c.Field);
            if (std::isnan(d)) {
                // SQLite binds NaN as NULL, which the NOT NULL columns refuse:
                // one bad value would roll back a whole save at exit.
                static std::atomic<bool> logged{false};
                // The flag is shared by all columns and records, so only the first NaN of the
                // whole run is logged; later ones become 0 silently.
                if (!logged.exchange(true))
                    WriteToLogFile(std::string("Not a number in column ") + c.Name + ": stored as 0");
                return DBValue(0.0);
            }
            // Infinities have no fixed-point form to round to and are bound unchanged.
            if (!std::isfinite(d)) return DBValue(d);
            // With one decimal 1.26 is stored as 1.3. Should the formatted text not parse, the
            // unrounded value is written.
            auto r = platform::ParseDouble(platform::FormatFixed(d, c.Form == DBForm::Fixed8 ? 8 : 1));
            return DBValue(r.value_or(d));
        }
    }
    return DBValue(nullptr);
}

using Parsed = std::variant<std::monostate, int64_t, double, std::string>;

// Wrap a stored whole number modulo 2^32 to the signed 32-bit value.
int64_t Wrap32(int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// Goes by the type of the stored value, not of the column, since SQLite lets a column hold values
// of other types. NULL and blobs give nullopt, which makes the row count as unreadable.
std::optional<int64_t> StoredWhole(const DBRow& row, int i) {
    switch (row.ColumnType(i)) {
        case SQLITE_INTEGER: return row.Int64(i);
        case SQLITE_FLOAT: {
            double d = row.Double(i);
            // The limit lies just under 2^63 (about 9.223e18), beyond which the cast to int64_t
            // would be undefined.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
            return static_cast<int64_t>(d);
        }
        case SQLITE_TEXT: {
            std::string t = row.Text(i);
            // The whole-number parsers come before the floating one because a double holds every
            // whole number exactly only up to 2^53.
            if (auto v = platform::ParseInt(t)) return *v;
            if (auto u = platform::ParseUInt(t)) return static_cast<int64_t>(*u);
            if (auto d = platform::ParseDouble(t)) {
                if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
                return static_cast<int64_t>(*d);
            }
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

std::optional<double> StoredReal(const DBRow& row, int i) {
    switch (row.ColumnType(i)) {
        case SQLITE_INTEGER: return static_cast<double>(row.Int64(i));
        case SQLITE_FLOAT: return row.Double(i);
        case SQLITE_TEXT: return platform::ParseDouble(row.Text(i));
        default: return std::nullopt;
    }
}

// Parses one column for its member; monostate when it does not parse.
Parsed ParseFor(const DBColumn& c, const DBRow& row, int i) {
    // The member's type picks the parser, not the column's SQL type. That is how a FloatCode
    // column, FLOAT in the table but bound to an integer, is read as a whole number.
    return std::visit(
        [&](auto p) -> Parsed {
            using P = decltype(p);
            if constexpr (std::is_same_v<P, std::monostate>) {
                return std::monostate{};
            } else if constexpr (std::is_same_v<P, std::string*>) {
                // A NULL text is accepted as empty and does not use NullReadsAs; a NULL in a
                // numeric column fails the row instead.
                if (row.IsNull(i)) return std::string();
                std::string t = row.Text(i);
                if (t == kDBNullText) return c.NullReadsAs;
                return t;
            } else if constexpr (std::is_same_v<P, double*>) {
                auto d = StoredReal(row, i);
                if (!d) return std::monostate{};
                return *d;
            } else {
                auto v = StoredWhole(row, i);
                if (!v) return std::monostate{};
                // A stored 4294967295 becomes -1 here, and Assign then narrows that to the
                // member's width, so an int8_t that held -1 gets -1 back.
                return Wrap32(*v);
            }
        },
        c.Field);
}

void Assign(const DBFieldRef& f, const Parsed& v) {
    // std::get throws if the parsed kind does not match the member, so `v` must come from ParseFor
    // on the same column.
    std::visit(
        [&](auto p) {
            using P = decltype(p);
            if constexpr (std::is_same_v<P, std::monostate>) {
            } else if constexpr (std::is_same_v<P, std::string*>) {
                *p = std::get<std::string>(v);
            } else if constexpr (std::is_same_v<P, double*>) {
                *p = std::get<double>(v);
            } else if constexpr (std::is_same_v<P, bool*>) {
                *p = std::get<int64_t>(v) != 0;
            } else {
                using T = std::remove_pointer_t<P>;
                // Whole numbers wrap to the member's width as a C cast does.
                *p = static_cast<T>(static_cast<uint64_t>(std::get<int64_t>(v)));
            }
        },
        f);
}

}  // namespace

// ---------------------------------------------------------------- CDBObjectBase

const std::string& CDBObjectBase::GetTableName() {
    // The name is fetched on first use and then kept; SetTableName is not asked again while
    // TableName is non-empty.
    if (TableName.empty()) SetTableName();
    return TableName;
}

// The list holds raw pointers to this object's members, so it must not outlive the record.
// Building it afresh each time also means a copied record never refers to the members of its
// source.
DBColumns CDBObjectBase::GetColumns() {
    DBColumns cols;
    DescribeColumns(cols);
    return cols;
}

size_t CDBObjectBase::ColumnCount() { return GetColumns().Count(); }

// Key values are appended after those already in sql.Values, and the "?" marks bind by position,
// so an UPDATE must add its SET values before calling this. Keys go through WriteValue as in the
// INSERT, so key -1 is looked up as 4294967295. Without a key column the text ends in "WHERE ;",
// which SQLite rejects, so the statement cannot hit the whole table.
void CDBObjectBase::AppendWhere(const DBColumns& cols, DBSql& sql) {
    sql.Text += " WHERE ";
    bool first = true;
    for (const auto& c : cols.Columns()) {
        if (c.Role != DBRole::Key) continue;
        if (!first) sql.Text += " AND ";
        first = false;
        sql.Text += c.Name + "=?";
        sql.Values.push_back(WriteValue(c, false));
    }
    sql.Text += ';';
}

// Everything is literal text because CreateTable runs only the Text part as a batch; an override
// that added bound values would lose them there.
DBSql CDBObjectBase::GetCreateSql() {
    DBColumns cols = GetColumns();
    DBSql sql;
    sql.Text = "CREATE TABLE " + GetTableName() + " (";
    bool first = true;
    for (const auto& c : cols.Columns()) {
        if (!first) sql.Text += ", ";
        first = false;
        sql.Text += c.Name + ' ' + SqlTypeName(c.Type) + " NOT NULL";
        if (!c.Constraint.empty()) sql.Text += ' ' + c.Constraint;
    }
    std::string tc = cols.TableConstraint();
    if (!tc.empty()) sql.Text += ", " + tc;
    sql.Text += ");";
    sql.Text += GetDefaultRowsSql();
    return sql;
}

DBSql CDBObjectBase::GetInsertSql() {
    DBColumns cols = GetColumns();
    DBSql sql;
    std::string names, marks;
    for (const auto& c : cols.Columns()) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += c.Name;
        marks += '?';
        // Every column is listed, even those written as zero, because all of them are NOT NULL and
        // are created without a default.
        sql.Values.push_back(WriteValue(c, !c.InsertValue || c.Role == DBRole::Reserved));
    }
    sql.Text = "INSERT INTO " + GetTableName() + " (" + names + ") VALUES(" + marks + ");";
    return sql;
}

DBSql CDBObjectBase::GetUpdateSql() {
    DBColumns cols = GetColumns();
    DBSql sql;
    std::string sets;
    for (const auto& c : cols.Columns()) {
        // Keys are left out since they identify the row in the WHERE clause; Keep columns are left
        // out so their stored value survives.
        if (c.Role == DBRole::Key || c.Update == DBOnUpdate::Keep) continue;
        if (!sets.empty()) sets += ", ";
        sets += c.Name + "=?";
        sql.Values.push_back(WriteValue(c, c.Update == DBOnUpdate::Zero || c.Role == DBRole::Reserved));
    }
    sql.Text = "UPDATE " + GetTableName() + " SET " + sets;
    AppendWhere(cols, sql);
    return sql;
}

// The columns' OnUpdate rules are not consulted: a Keep or Zero column that is named here is
// written from its member. Key, reserved and unknown names are skipped without notice.
DBSql CDBObjectBase::GetUpdateSqlOf(const std::vector<std::string>& columns) {
    DBColumns cols = GetColumns();
    DBSql sql;
    std::string sets;
    for (const auto& c : cols.Columns()) {
        if (c.Role != DBRole::Value || std::find(columns.begin(), columns.end(), c.Name) == columns.end()) continue;
        if (!sets.empty()) sets += ", ";
        sets += c.Name + "=?";
        sql.Values.push_back(WriteValue(c, false));
    }
    // Returning before AppendWhere leaves both text and values empty, which a caller can test for.
    if (sets.empty()) return sql;
    sql.Text = "UPDATE " + GetTableName() + " SET " + sets;
    AppendWhere(cols, sql);
    return sql;
}

DBSql CDBObjectBase::GetSelectSql() {
    DBColumns cols = GetColumns();
    DBSql sql;
    std::string names;
    // Reserved and unread columns are selected as well, because ReadColumns uses the position in
    // the list as the position in the row.
    for (const auto& c : cols.Columns()) {
        if (!names.empty()) names += ", ";
        names += c.Name;
    }
    sql.Text = "SELECT " + names + " FROM " + GetTableName();
    AppendWhere(cols, sql);
    return sql;
}

DBSql CDBObjectBase::GetDeleteSql() {
    DBColumns cols = GetColumns();
    DBSql sql;
    sql.Text = "DELETE FROM " + GetTableName();
    AppendWhere(cols, sql);
    return sql;
}

// Works in two passes: everything is parsed into `values` first, and members are assigned only
// when no column failed. Assigning while parsing would leave a half-loaded record behind a bad
// value in a late column.
bool CDBObjectBase::ReadColumns(const DBRow& row, const DBColumns& cols) {
    const auto& list = cols.Columns();
    std::vector<Parsed> values(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const DBColumn& c = list[i];
        // Skipped columns keep a monostate entry, which the second pass ignores. For a column that
        // is read, the same monostate means its value did not parse.
        if (!c.Read || c.Role == DBRole::Reserved || std::holds_alternative<std::monostate>(c.Field)) continue;
        values[i] = ParseFor(c, row, static_cast<int>(i));
        if (std::holds_alternative<std::monostate>(values[i])) return false;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (!std::holds_alternative<std::monostate>(values[i])) Assign(list[i].Field, values[i]);
    return true;
}

// Returns 0 even for an unreadable row, so the query itself still counts as successful; callers
// learn the result from RowLoaded and RowUnreadable.
int CDBObjectBase::ReadRow(const DBRow& row) {
    try {
        DBColumns cols = GetColumns();
        // A differing count would mean the positions no longer match the list, so it is checked
        // before any value is touched.
        if (static_cast<size_t>(row.ColumnCount()) != cols.Count() || !ReadColumns(row, cols)) {
            // The row is there but is not ours to read: keep every field and
            // keep it from being overwritten by them.
            RowUnreadable = 1;
            const std::string text = SourcePathForLog(__FILE__) + ":" + std::to_string(__LINE__) +
                                     " -- unreadable row in " + GetTableName() + " left unchanged";
            SetLastErrorText(text);
            WriteToLogFile(text);
            return 0;
        }
        RowLoaded = 1;
        RowUnreadable = 0;
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return 0;
}

// Load treats a nonzero result as a request to stop the query. The call is virtual, so a
// subclass's own ReadRow is used here too.
int CDBObjectBase::RowCallback(CDBObjectBase* record, const DBRow& row) {
    if (!record) return 1;
    return record->ReadRow(row);
}

bool CDBObjectBase::CreateTable(DBConnection* db) {
    if (!db) return false;
    try {
        // Save, Load and Delete already hold this lock when they reach here through EnsureTable,
        // so Lock() must be one that the same thread can take again.
        auto lock = db->Lock();
        // A table name cannot be bound as a parameter and is pasted into the text, hence the check
        // before any SQL is built.
        if (!DBConnection::IsPlainIdentifier(GetTableName())) return false;
        // The table and its default rows appear together or not at all,
        // inside or outside the caller's transaction.
        if (!db->ExecBatch("SAVEPOINT create_table;")) return false;
        if (db->ExecBatch(GetCreateSql().Text)) return db->ExecBatch("RELEASE create_table;");
        // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE closes it, so no
        // transaction is left hanging.
        db->ExecBatch("ROLLBACK TO create_table; RELEASE create_table;");
        return false;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

bool CDBObjectBase::TableExists(DBConnection* db) {
    if (!db) return false;
    try {
        if (!DBConnection::IsPlainIdentifier(GetTableName())) return false;
        return db->HasRow(DBSql{"PRAGMA table_info(" + GetTableName() + ");", {}}, 10, 10);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

bool CDBObjectBase::RecordExists(DBConnection* db) {
    if (!db) return false;
    try {
        return db->HasRow(GetSelectSql(), 10, 10);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// Queries the database on each call, whatever TableReady says; it is the callers that skip it once
// the flag is set. With a null connection the remembered answer is returned.
bool CDBObjectBase::EnsureTable(DBConnection* db) {
    if (!db) return TableReady != 0;
    if (TableExists(db))
        TableReady = 1;
    else
        TableReady = CreateTable(db) ? 1 : 0;
    return TableReady != 0;
}

bool CDBObjectBase::Save(DBConnection* db) {
    if (!db) return false;
    try {
        // Held across both the existence check and the write, so that another user of the lock
        // cannot add or remove the row in between and make the chosen statement wrong.
        auto lock = db->Lock();
        if (!TableReady && !EnsureTable(db)) return false;
        // Tested before the choice of statement, so neither an UPDATE nor an INSERT is attempted
        // while the stored content is unknown.
        if (RowUnreadable) return false;
        DBSql sql = RecordExists(db) ? GetUpdateSql() : GetInsertSql();
        if (sql.Text.empty()) return true;  // a record that has nothing to write
        return db->Execute(sql);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// `what` names the step that failed, giving log text such as "load of TagNames failed (...)".
void CDBObjectBase::NoteLoadFailure(DBConnection* db, const char* what) {
    // Whatever is stored stays unknown: never write over it from here.
    RowUnreadable = 1;
    RowAbsent = 0;
    const std::string text = SourcePathForLog(__FILE__) + ":" + std::to_string(__LINE__) + " -- " + what + " of " +
                             GetTableName() + " failed (" + (db ? db->LastError() : std::string()) +
                             "); the stored row is left unchanged";
    SetLastErrorText(text);
    WriteToLogFile(text);
}

bool CDBObjectBase::Load(DBConnection* db) {
    if (!db) return false;
    try {
        auto lock = db->Lock();
        // RowUnreadable is deliberately not reset with these two: an earlier refusal must stand
        // until this load has read the row or shown that there is none.
        RowLoaded = 0;
        RowAbsent = 0;
        if (!TableReady && !EnsureTable(db)) {
            NoteLoadFailure(db, "table check");
            return false;
        }
        DBSql sql = GetSelectSql();
        if (sql.Text.empty()) return false;
        bool sawRow = false;
        // Since ReadRow returns 0 for a row it cannot read, that case ends with ok and sawRow true
        // but RowLoaded still 0, separate from both a failed statement and a missing row.
        bool ok = db->Query(sql, [this, &sawRow](const DBRow& row) {
            sawRow = true;
            return RowCallback(this, row) == 0;
        });
        // An interrupted, failing or out-of-memory SELECT says nothing about
        // the row: it is a load fault, not a missing row.
        if (!ok) {
            NoteLoadFailure(db, "load");
            return false;
        }
        if (!sawRow) {
            // No row any more: there is nothing stored that a save could spoil.
            RowUnreadable = 0;
            RowAbsent = 1;
        }
        return RowLoaded != 0;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        RowUnreadable = 1;
        RowAbsent = 0;
        return false;
    }
}

bool CDBObjectBase::Delete(DBConnection* db) {
    if (!db) return false;
    try {
        auto lock = db->Lock();
        if (!TableReady && !EnsureTable(db)) return false;
        if (!db->Execute(GetDeleteSql())) return false;
        // With the stored row deleted there is nothing left to protect, so Save may insert again.
        // RowLoaded and RowAbsent keep what the last Load set.
        RowUnreadable = 0;
        return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// ---------------------------------------------------------------- helpers

std::optional<int32_t> NextFreeId(DBConnection* db, const std::string& table, const std::string& keyColumn,
                                  int64_t highestInMemory) {
    // Nothing is reserved: a second call before the new record is inserted returns the same id,
    // unless highestInMemory already includes it.
    if (!db || !DBConnection::IsPlainIdentifier(table) || !DBConnection::IsPlainIdentifier(keyColumn))
        return std::nullopt;
    int64_t highest = 0;
    int rows = 0;
    bool bad = false;
    bool ok = db->Query(DBSql{"SELECT max(" + keyColumn + ") FROM " + table + ";", {}}, [&](const DBRow& row) {
        ++rows;
        if (row.ColumnCount() != 1) {
            bad = true;
            return false;
        }
        // max() over an empty table still yields one row, holding NULL; `highest` stays 0 and the
        // first id becomes 1.
        if (row.IsNull(0)) return true;  // empty table
        auto v = StoredWhole(row, 0);
        if (!v) {
            bad = true;
            return false;
        }
        highest = Wrap32(*v);
        return true;
    });
    // The aggregate gives exactly one row, so any other count means the maximum is not known and
    // no id may be handed out.
    if (!ok || bad || rows != 1) return std::nullopt;
    // With 7 as the highest key in the table and 9 in memory the result is 10. The sum is made in
    // 64 bits, so 2147483647 + 1 does not overflow and is caught by the range check below.
    int64_t next = std::max(highest, highestInMemory) + 1;
    // Negative keys do not pull new ids below 1: a highest of -1 and -5 in memory gives 0, raised
    // to 1.
    if (next < 1) next = 1;
    if (next > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(next);
}

std::optional<int32_t> ParseStoredInt32(const DBRow& row, int column) {
    auto v = StoredWhole(row, column);
    if (!v) return std::nullopt;
    // Wrap32 has already brought the value into range, so this cast loses nothing: 4294967295
    // arrives as -1. LoadTableRows relies on this to get the same key that the record was saved
    // with.
    return static_cast<int32_t>(Wrap32(*v));
}
