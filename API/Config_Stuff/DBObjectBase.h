#pragma once
// Base of every configuration record: one object holds one row of its table.
// A record states its table name and its column list; CREATE, INSERT,
// UPDATE, SELECT, DELETE and the row reader are all made from that list, so
// the stored forms are the same for every table:
//   - integers and flags as unsigned decimals (-1 is stored as 4294967295
//     and reads back as -1; reading wraps modulo 2^32, then to the member),
//   - floating values with eight decimals (or one, where a table says so),
//   - texts bound as values, an empty text stored as "(null)",
//   - reserved columns written as 0 and never read; what an UPDATE does with
//     them is said per column (set to 0, or left as stored),
//   - a row is read only with exactly the table's column count, and read
//     all or nothing: a row that does not parse changes no field, Load
//     reports false and Save refuses to overwrite it (see RowUnreadable).
//
// How a record declares itself (a two-column example):
//
//   class CTagName : public CDBObjectBase {
//   public:
//       explicit CTagName(int32_t id) : Id(id), Name("Tag" + std::to_string(id)) {}
//       int32_t Id;
//       std::string Name;
//       void SetTableName() override { TableName = "TagNames"; }
//       void DescribeColumns(DBColumns& c) override {
//           c.Key("Id", Id);          // "Id INTEGER NOT NULL PRIMARY KEY", WHERE Id=?
//           c.Text("Name", Name);     // "Name VARCHAR NOT NULL"
//       }
//       std::string GetDefaultRowsSql() override { return "INSERT INTO TagNames VALUES(1, 'TAG 1');"; }
//   };
//
//   CTagName tag(3);
//   tag.Save(&db);     // creates the table (with its default rows) when
//                      // missing, then UPDATE when the row exists, else INSERT
//   tag.Load(&db);     // true only when a whole row was read into the record
//   tag.Delete(&db);   // DELETE FROM TagNames WHERE Id=?
//
// Other column kinds:
//   c.Int("BaudRateEnum", BaudRateEnum);    // INTEGER "%u" (any integer or bool member)
//   c.Float("TurnRadius", TurnRadius);      // FLOAT "%0.8f"
//   c.Float("HDOP_Alarm", HDOP).OneDecimal();              // FLOAT "%0.1f"
//   c.FloatCode("StateS1", StateS[0]);      // FLOAT column holding a whole-number code
//   c.Text("CommsPort", CommsPort).NullReadsAs("COM2");
//   c.Text("Name", Name).Unique();          // "Name VARCHAR NOT NULL UNIQUE"
//   c.Key("RigId", RigId).Constraint("PRIMARY KEY UNIQUE");
//   c.Key("RigId", RigId); c.Key("BinNum", BinNum);   // two keys: table
//                                            // "PRIMARY KEY (RigId, BinNum)",
//                                            // WHERE RigId=? AND BinNum=?
//   c.Int("ResI1", MinimumPwm).OnUpdate(DBOnUpdate::Keep); // value on INSERT, UPDATE leaves it
//   c.Int("ResI2", Flag).InsertZero();       // INSERT writes 0, UPDATE sets it
//   c.StandardReserved(DBOnUpdate::Zero);    // ResI1, ResI2 INTEGER, ResF1..ResF3 FLOAT,
//                                            // UPDATE resets them to 0
//   c.StandardReserved(DBOnUpdate::Keep);    // ... UPDATE leaves them as stored
//   c.Reserved("Spare1", DBSqlType::Integer, DBOnUpdate::Zero);
//   c.Int("LayoutDir", Direction).Signed();  // "%d" instead of "%u"
// A subclass may still override any Get*Sql or ReadRow for a table that
// does not fit (call the base and adjust).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "API/Config_Stuff/DBConnection.h"

enum class DBSqlType { Integer, Float, Varchar };
// How a value is written: unsigned decimal ("%u"), signed decimal ("%d"),
// eight decimals ("%0.8f"), one decimal ("%0.1f"), text ("(null)" if empty).
enum class DBForm { UInt, Int, Fixed8, Fixed1, Text };
enum class DBRole { Key, Value, Reserved };
// What an UPDATE does with a column: set it from the member (reserved: 0),
// set it to 0, or leave the stored value alone.
enum class DBOnUpdate { Set, Zero, Keep };

using DBFieldRef = std::variant<std::monostate, int32_t*, uint32_t*, int16_t*, uint16_t*, int8_t*, uint8_t*,
                                bool*, int64_t*, uint64_t*, double*, std::string*>;

struct DBColumn {
    std::string Name;
    DBSqlType Type = DBSqlType::Integer;
    DBForm Form = DBForm::UInt;
    DBRole Role = DBRole::Value;
    bool InsertValue = true;  // false: INSERT writes 0 / 0.0
    DBOnUpdate Update = DBOnUpdate::Set;
    bool Read = true;
    std::string Constraint;   // after "NOT NULL": "PRIMARY KEY", "UNIQUE", ...
    std::string NullReadsAs;  // what a stored "(null)" reads as (texts)
    DBFieldRef Field;         // monostate for reserved columns
};

// The column list of one record, in table order, bound to its members.
class DBColumns {
public:
    template <class T>
    DBColumns& Key(const char* name, T& member) {
        DBColumn c = Make(name, DBSqlType::Integer, DBForm::UInt, DBRole::Key, DBFieldRef(&member));
        c.Update = DBOnUpdate::Keep;
        return Add(std::move(c));
    }
    // INTEGER column, unsigned decimal; any integer or bool member.
    template <class T>
    DBColumns& Int(const char* name, T& member) {
        return Add(Make(name, DBSqlType::Integer, DBForm::UInt, DBRole::Value, DBFieldRef(&member)));
    }
    // FLOAT column, eight decimals.
    DBColumns& Float(const char* name, double& member) {
        return Add(Make(name, DBSqlType::Float, DBForm::Fixed8, DBRole::Value, DBFieldRef(&member)));
    }
    // FLOAT column that holds a whole-number code (written "%u", read as an
    // integer even when the engine hands back "3.0").
    template <class T>
    DBColumns& FloatCode(const char* name, T& member) {
        return Add(Make(name, DBSqlType::Float, DBForm::UInt, DBRole::Value, DBFieldRef(&member)));
    }
    // VARCHAR column; an empty text is stored as "(null)".
    DBColumns& Text(const char* name, std::string& member) {
        return Add(Make(name, DBSqlType::Varchar, DBForm::Text, DBRole::Value, DBFieldRef(&member)));
    }
    // Written as 0 (0.0 for FLOAT), never read.
    DBColumns& Reserved(const char* name, DBSqlType type, DBOnUpdate onUpdate);
    // ResI1, ResI2 INTEGER and ResF1, ResF2, ResF3 FLOAT.
    DBColumns& StandardReserved(DBOnUpdate onUpdate);

    // Modifiers of the column added last.
    DBColumns& Unique() { return AppendConstraint("UNIQUE"); }
    DBColumns& Constraint(const std::string& text) {
        Last().Constraint = text;
        return *this;
    }
    DBColumns& Signed() {
        Last().Form = DBForm::Int;
        return *this;
    }
    DBColumns& OneDecimal() {
        Last().Form = DBForm::Fixed1;
        return *this;
    }
    DBColumns& NullReadsAs(const std::string& text) {
        Last().NullReadsAs = text;
        return *this;
    }
    DBColumns& InsertZero() {
        Last().InsertValue = false;
        return *this;
    }
    DBColumns& OnUpdate(DBOnUpdate rule) {
        Last().Update = rule;
        return *this;
    }
    DBColumns& NotRead() {
        Last().Read = false;
        return *this;
    }
    // Replaces the table constraint made for several key columns.
    DBColumns& TablePrimaryKey(const std::string& text) {
        tableKey_ = text;
        return *this;
    }

    const std::vector<DBColumn>& Columns() const { return cols_; }
    size_t Count() const { return cols_.size(); }
    // "PRIMARY KEY (a, b)" for several keys (or the override); else empty.
    std::string TableConstraint() const;

private:
    static DBColumn Make(const char* name, DBSqlType type, DBForm form, DBRole role, DBFieldRef field);
    DBColumns& Add(DBColumn c);
    DBColumns& AppendConstraint(const char* text);
    DBColumn& Last();

    std::vector<DBColumn> cols_;
    std::vector<size_t> keys_;  // positions of the key columns
    std::string tableKey_;
};

class CDBObjectBase {
public:
    CDBObjectBase() = default;
    virtual ~CDBObjectBase() = default;
    CDBObjectBase(const CDBObjectBase&) = default;
    CDBObjectBase& operator=(const CDBObjectBase&) = default;

    // All take the open connection; with a null one Save, Load and Delete
    // return false at once. None throws, none starts a transaction.
    virtual bool CreateTable(DBConnection* db);
    virtual bool Save(DBConnection* db);
    virtual bool Load(DBConnection* db);
    virtual bool Delete(DBConnection* db);
    virtual void SetTableName() = 0;
    // "PRAGMA table_info(...)" gives a row; busy retried 10 times, 10 ms apart.
    virtual bool TableExists(DBConnection* db);
    // The record's SELECT gives a row; busy retried as above.
    virtual bool RecordExists(DBConnection* db);
    // Row reader; returns 0 (continue). Default: from the column table.
    virtual int ReadRow(const DBRow& row);
    // CREATE TABLE text followed by GetDefaultRowsSql(); no bound values.
    virtual DBSql GetCreateSql();
    virtual DBSql GetInsertSql();
    virtual DBSql GetUpdateSql();
    // An UPDATE of the named value columns alone, in their stored form;
    // every other column keeps what is stored. Empty text when none of the
    // names is a value column.
    DBSql GetUpdateSqlOf(const std::vector<std::string>& columns);
    virtual DBSql GetSelectSql();
    virtual DBSql GetDeleteSql();

    // The record's columns in table order, bound to its members.
    virtual void DescribeColumns(DBColumns& cols) = 0;
    // Literal INSERT statements run with the CREATE text; none by default.
    virtual std::string GetDefaultRowsSql() { return {}; }

    bool EnsureTable(DBConnection* db);
    static int RowCallback(CDBObjectBase* record, const DBRow& row);

    const std::string& GetTableName();
    DBColumns GetColumns();
    // Number of columns the SELECT returns (the row reader's expectation).
    size_t ColumnCount();

    // After a Load that found the row but could not read it, or whose
    // statement (or table check) failed so that nobody knows what is
    // stored: Save refuses to write until a later Load succeeds or
    // AllowOverwrite is called, so defaults never replace a stored row that
    // only failed to load.
    bool HasUnreadableRow() const { return RowUnreadable != 0; }
    void AllowOverwrite() { RowUnreadable = 0; }
    // A loader that knows the row must be there (its key came from the
    // table) and did not get it: keep the record from being written.
    void MarkUnreadable() { RowUnreadable = 1; }
    // The last Load ran to its end and found no row for the key. Only then
    // is a record "absent"; a failed statement is never taken for it.
    bool IsRowAbsent() const { return RowAbsent != 0; }

    std::string TableName;
    uint8_t RowLoaded = 0;
    uint8_t TableReady = 0;
    uint8_t RowUnreadable = 0;
    uint8_t RowAbsent = 0;

protected:
    void NoteLoadFailure(DBConnection* db, const char* what);
    // Reads every readable column of `row` into the members, all or nothing.
    // False (nothing changed) when a value does not parse.
    bool ReadColumns(const DBRow& row, const DBColumns& cols);
    // Key condition "A=? AND B=?" with its values.
    static void AppendWhere(const DBColumns& cols, DBSql& sql);
};

// Text a stored empty text takes.
inline constexpr const char* kDBNullText = "(null)";

// The next free key for a new record: max(highest key in the table, highest
// key already held in memory) + 1; 1 for an empty table. nullopt when the
// table's maximum cannot be read (a new record must then not be made).
std::optional<int32_t> NextFreeId(DBConnection* db, const std::string& table, const std::string& keyColumn,
                                  int64_t highestInMemory);

// Whole-number reading rule of the row readers: decimal integer text, or a
// floating value (a code kept in a FLOAT column), wrapped modulo 2^32 to a
// signed 32-bit value. nullopt when the text is not a number.
std::optional<int32_t> ParseStoredInt32(const DBRow& row, int column);

// SQLite's code of an integer value (SQLITE_INTEGER), for code that does not include sqlite3.h.
inline constexpr int kDBIntegerType = 1;

// Every row of T's table through one SELECT of the columns a keyed Load
// selects, in key order; T has one key column. Each row whose key is stored
// as an integer becomes a record of that key, read by its own row reader as
// Load reads it (a row it cannot read leaves the record unreadable), and is
// handed to take(std::unique_ptr<T>, int32_t key, const DBRow&, int keyColumn). Rows with another key
// are counted in notIntegers and left alone. False when the statement
// failed. `probe` is any record of T.
template <class T, class Take>
bool LoadTableRows(DBConnection* db, T& probe, int& notIntegers, Take take) {
    DBColumns cols = probe.GetColumns();
    int key = -1;
    std::string names;
    for (size_t i = 0; i < cols.Count(); ++i) {
        const DBColumn& c = cols.Columns()[i];
        if (c.Role == DBRole::Key) {
            if (key >= 0) return false;
            key = static_cast<int>(i);
        }
        if (!names.empty()) names += ", ";
        names += c.Name;
    }
    if (key < 0 || !DBConnection::IsPlainIdentifier(probe.GetTableName())) return false;
    const std::string sql = "SELECT " + names + " FROM " + probe.GetTableName() + " ORDER BY " +
                            cols.Columns()[static_cast<size_t>(key)].Name + ";";
    return db->Query(DBSql{sql, {}}, [&](const DBRow& row) {
        if (row.ColumnCount() <= key || row.ColumnType(key) != kDBIntegerType) {
            ++notIntegers;
            return true;
        }
        auto id = ParseStoredInt32(row, key);
        if (!id) return true;
        auto record = std::make_unique<T>(*id);
        record->TableReady = 1;
        CDBObjectBase::RowCallback(record.get(), row);
        take(std::move(record), *id, row, key);
        return true;
    });
}
