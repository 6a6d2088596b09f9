/*
 * Maps each kind of job record to its SQLite table and moves rows between the two. A TableDef
 * lists a table's columns in file order, and each Column carries a function that writes the member
 * into a Value and one that reads it back from a Field. The SQL texts, the prepared statements of
 * CJobStatements, BindAndStep and TakeRow all walk that same list, so their column order and
 * placeholder numbers agree only while they apply the same skipping rules. Id comes first in each
 * table. Records that keep derived data, such as section fractions or separate bin values, refresh
 * it through their setters or after the row is taken.
 */
#include "API/JobPersist/JobPersistObjects.h"

#include <sqlite3.h>

#include <atomic>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace jobrecords {

// A value as the record writes it: unsigned decimal, fixed-point with eight
// decimals, or an SQL string literal.
struct Value {
    // Tells which of u, r and t counts. A column's write function sets the kind and that one
    // member and leaves the others stale, which lets one Value serve a whole row.
    enum Kind : uint8_t { Unsigned, Real, Text } kind = Unsigned;
    uint32_t u = 0;
    double r = 0.0;
    std::string t;
};

// Declared ahead because a Column's read function takes a Field, while the class itself needs the
// parsing helpers further down.
class Field;

// One column of a table. The functions are plain pointers, filled from lambdas without captures,
// and they cast the record to the class the table was written for. So a table may be used only
// with records of its own type.
struct Column {
    const char* name;
    const char* sqlType;  // "INTEGER", "FLOAT" or "VARCHAR"
    bool inUpdate;        // set by the UPDATE
    void (*write)(const CJobPersistObject&, Value&);
    void (*read)(CJobPersistObject&, const Field&);  // null: not kept, ignored on reading
};

// A table's layout. The order of `columns` is the order in the file: rows are read by position,
// column 0 becomes the primary key, and updates start at column 1 and put Id in the WHERE clause.
struct TableDef {
    const char* name;
    std::vector<Column> columns;
    // BatchTable turns this off; SQLite takes the statement with or without the semicolon.
    bool createEndsWithSemicolon = true;
};

namespace {

// Integers: leading blanks, an optional sign, then digits accumulated
// modulo 2^32 up to the first other character (no digits: 0). So the
// stored 4294967295 of a -1 member reads back as -1.
uint32_t ParseWrapInt(const char* t) {
    if (!t) return 0;
    while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\v' || *t == '\f') ++t;
    bool negative = false;
    if (*t == '+' || *t == '-') {
        negative = *t == '-';
        ++t;
    }
    // Unsigned arithmetic wraps where a signed overflow would be undefined: 4294967297 ends as 1.
    uint32_t acc = 0;
    while (*t >= '0' && *t <= '9') {
        acc = acc * 10u + static_cast<uint32_t>(*t - '0');
        ++t;
    }
    // "-5" gives 0 - 5 = 4294967291 in 32 bits, which becomes -5 again once it is cast to a signed
    // 32-bit member.
    return negative ? 0u - acc : acc;
}

// Decimal text to double, locale-free; reads the longest number at the
// start (after blanks) and gives 0 when there is none.
double ParseReal(const char* t) {
    if (!t) return 0.0;
    while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\v' || *t == '\f') ++t;
    // std::from_chars takes a leading minus but not a plus, so "+2.5" would otherwise read as 0.
    if (*t == '+') ++t;
    const char* end = t;
    while (*end) ++end;
    double v = 0.0;
    auto r = std::from_chars(t, end, v, std::chars_format::general);
    // Covers text without a number and numbers out of range alike, so "1e999" gives 0, not
    // infinity. Text after the number is no error: "12.5 ha" gives 12.5.
    if (r.ec != std::errc()) return 0.0;
    return v;
}

// Narrows to float with the result kept finite, since converting a double outside float's range is
// undefined. 1e300 and infinity both become FLT_MAX, and NaN becomes 0.
float ToFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// Drops the fraction toward zero, so 7.9 gives 7 and -7.9 gives -7. A finite value beyond the int
// range goes to the nearest limit, because the bare cast would be undefined there; NaN and the
// infinities give 0.
int32_t TruncToInt(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// An SQL NULL arrives as a null pointer. It and the literal text "(null)" both read as an empty
// string.
std::string ReadText(const char* t) {
    if (!t) return std::string();
    if (std::string_view(t) == "(null)") return std::string();
    return std::string(t);
}

// The cast keeps the low bits when the member is narrower: 300 stored in an unsigned 8-bit member
// becomes 44.
template <class M>
void StoreInt(M& member, uint32_t v) {
    member = static_cast<M>(v);
}

// A float member gets the clamped value, a double member the value as read.
template <class M>
void StoreReal(M& member, double v) {
    if constexpr (std::is_same_v<M, float>) member = ToFloat(v);
    else member = v;
}

// One flag for all tables, atomic because records may be written from more than one thread.
std::atomic<bool> g_nonFiniteLogged{false};

// "nan"/"inf" would make the statement fail and the record would be lost:
// such a value is written as 0 and the log says so once.
bool NonFinite(double r, const char* table, const char* column) {
    if (std::isfinite(r)) return false;
    // exchange returns the old flag, so just one caller sees false and logs. The line names the
    // table and column where the first such value turned up.
    if (!g_nonFiniteLogged.exchange(true))
        WriteToLogFile(std::string("Non-finite value written as 0 in ") + table + "." + column);
    return true;
}

// Writes the value as it stands in an SQL statement. BindValue is the counterpart for prepared
// statements, and the two have to give the file the same value.
void AppendValue(std::string& out, const Value& v, const char* table, const char* column) {
    switch (v.kind) {
        case Value::Unsigned:
            out += platform::FormatUInt(v.u);
            break;
        case Value::Real:
            if (NonFinite(v.r, table, column)) out += "0.00000000";
            else out += platform::FormatFixed(v.r, 8);
            break;
        case Value::Text: {
            out += '\'';
            for (char c : v.t) {
                if (c == '\0') break;  // what a C string would have carried
                // A quote inside a literal is doubled, or it would end the string early: O'Brien
                // is written as 'O''Brien'.
                if (c == '\'') out += '\'';
                out += c;
            }
            out += '\'';
            break;
        }
    }
}

// The text goes in as an argument, not as the format, so a percent sign in a record's text is kept
// as it is. The result comes from SQLite's allocator and has to be released with sqlite3_free;
// Execute does that for the text it is given.
char* ToSqliteText(const std::string& s) { return sqlite3_mprintf("%s", s.c_str()); }

// Binds a value so that the file gets what the value's SQL text (above)
// gives it. A floating value goes as its eight-decimal text, which SQLite
// turns into a number exactly as it does a number in a statement's text; a
// whole number that a double holds exactly reads back from that text as
// itself, so it is bound as the number.
bool BindValue(sqlite3_stmt* stmt, int index, const Value& v, const char* table, const char* column) {
    switch (v.kind) {
        case Value::Unsigned:
            // Bound in 64 bits so the unsigned value stays positive: a member holding -1 is stored
            // as 4294967295, as in the SQL text. Field::Int turns it back.
            return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(v.u)) == SQLITE_OK;
        case Value::Real: {
            const double r = NonFinite(v.r, table, column) ? 0.0 : v.r;
            // The limit is 2 to the power 53; below it a double holds each whole number exactly.
            if (r == std::trunc(r) && std::fabs(r) < 9007199254740992.0)
                return sqlite3_bind_double(stmt, index, r) == SQLITE_OK;
            // Large enough for the longest case: a sign, 309 digits before the point, the point
            // and eight decimals make 319 characters.
            char buf[512];
            const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 8);
            if (res.ec != std::errc()) return sqlite3_bind_double(stmt, index, r) == SQLITE_OK;
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because buf is gone
            // when this function returns.
            return sqlite3_bind_text(stmt, index, buf, static_cast<int>(res.ptr - buf), SQLITE_TRANSIENT) == SQLITE_OK;
        }
        case Value::Text:
            // Up to a NUL, as the statement's text carried it.
            return sqlite3_bind_text(stmt, index, v.t.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }
    return false;
}

}  // namespace

// One stored value being read: a column of a stepped statement, or a text
// of the row callback. Numbers stored as numbers are taken as they are;
// anything else goes through the text rules above, as the row callback's
// texts do.
class Field {
public:
    // Leaves stmt_ null, which sends Int and Real through the text rules and makes Sound answer
    // false.
    static Field OfText(const char* text) {
        Field f;
        f.text_ = text;
        return f;
    }
    // The field does not copy the value: it reads from the statement when asked, so it is good
    // only while the statement stays on this row.
    static Field OfColumn(sqlite3_stmt* stmt, int column) {
        Field f;
        f.stmt_ = stmt;
        f.column_ = column;
        // SQLite leaves the reported type undefined once a value was converted, and Text may
        // convert it. So the type is taken here and kept.
        f.type_ = sqlite3_column_type(stmt, column);  // before any conversion
        return f;
    }
    // An integer keeps its low 32 bits, so a stored 4294967295 comes back as -1 in a signed
    // member. A fractional number in an integer column goes through its text, so 3.7 reads as 3.
    uint32_t Int() const {
        if (stmt_ && type_ == SQLITE_INTEGER) return static_cast<uint32_t>(sqlite3_column_int64(stmt_, column_));
        return ParseWrapInt(Text());
    }
    // Takes integers as well, since a whole number may be stored as one. Text and blobs go through
    // ParseReal.
    double Real() const {
        if (stmt_ && (type_ == SQLITE_FLOAT || type_ == SQLITE_INTEGER)) return sqlite3_column_double(stmt_, column_);
        return ParseReal(Text());
    }
    // Null for an SQL NULL, which the parsers above accept. For a column the text belongs to
    // SQLite and lasts until the statement moves on, so a reader copies what it keeps.
    const char* Text() const {
        return stmt_ ? reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column_)) : text_;
    }
    // The stored value is of the column's kind: a whole number for INTEGER,
    // a finite number for FLOAT, text (or nothing) for VARCHAR. The rules
    // above would read text or a blob in a number column as 0.
    bool Sound(const char* sqlType) const {
        // A text from the row callback has no stored type to judge.
        if (!stmt_) return false;
        const std::string_view kind = sqlType;
        if (kind == "INTEGER") return type_ == SQLITE_INTEGER;
        if (kind == "FLOAT")
            return type_ == SQLITE_INTEGER ||
                   (type_ == SQLITE_FLOAT && std::isfinite(sqlite3_column_double(stmt_, column_)));
        return type_ == SQLITE_TEXT || type_ == SQLITE_NULL;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int column_ = 0;
    int type_ = SQLITE_NULL;
    const char* text_ = nullptr;
};

}  // namespace jobrecords

using jobrecords::Column;
using jobrecords::Field;
using jobrecords::TableDef;
using jobrecords::Value;

// Column makers. C is the record class, M the member.
#define JR_INT(C, M)                                                                               \
    Column{#M, "INTEGER", true,                                                                    \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Unsigned;                                                           \
               v.u = static_cast<uint32_t>(static_cast<const C&>(o).M);                            \
           },                                                                                      \
           [](CJobPersistObject& o, const Field& f) {                                              \
               jobrecords::StoreInt(static_cast<C&>(o).M, f.Int());                                \
           }}
// Normalised both ways, so a nonzero member is saved as 1 and a stored 5 reads as 1.
#define JR_FLAG(C, M)                                                                              \
    Column{#M, "INTEGER", true,                                                                    \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Unsigned;                                                           \
               v.u = static_cast<const C&>(o).M != 0 ? 1u : 0u;                                    \
           },                                                                                      \
           [](CJobPersistObject& o, const Field& f) { static_cast<C&>(o).M = f.Int() != 0 ? 1 : 0; }}
// A float member is widened for writing; reading goes through StoreReal, which brings a value too
// large for a float back into range.
#define JR_REAL(C, M)                                                                              \
    Column{#M, "FLOAT", true,                                                                      \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Real;                                                               \
               v.r = static_cast<double>(static_cast<const C&>(o).M);                              \
           },                                                                                      \
           [](CJobPersistObject& o, const Field& f) { jobrecords::StoreReal(static_cast<C&>(o).M, f.Real()); }}
// The whole string goes into the Value. Both ways of writing it stop at the first NUL, so what
// follows one does not reach the file.
#define JR_TEXT(C, M)                                                                              \
    Column{#M, "VARCHAR", true,                                                                    \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Text;                                                               \
               v.t = static_cast<const C&>(o).M;                                                   \
           },                                                                                      \
           [](CJobPersistObject& o, const Field& f) { static_cast<C&>(o).M = jobrecords::ReadText(f.Text()); }}
// Not kept: written as a constant, ignored on reading.
#define JR_CONST_INT(NAME, VALUE, IN_UPDATE)                                                       \
    Column{NAME, "INTEGER", IN_UPDATE,                                                             \
           [](const CJobPersistObject&, Value& v) {                                                \
               v.kind = Value::Unsigned;                                                           \
               v.u = VALUE;                                                                        \
           },                                                                                      \
           nullptr}
// With IN_UPDATE false the column is written by the INSERT alone, and an UPDATE leaves what the
// row already holds.
#define JR_CONST_REAL(NAME, IN_UPDATE)                                                             \
    Column{NAME, "FLOAT", IN_UPDATE,                                                               \
           [](const CJobPersistObject&, Value& v) {                                                \
               v.kind = Value::Real;                                                               \
               v.r = 0.0;                                                                          \
           },                                                                                      \
           nullptr}
// Not kept: written as a copy of another member, ignored on reading.
#define JR_COPY_INT(NAME, C, M)                                                                    \
    Column{NAME, "INTEGER", true,                                                                  \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Unsigned;                                                           \
               v.u = static_cast<uint32_t>(static_cast<const C&>(o).M);                            \
           },                                                                                      \
           nullptr}
// The reader is null because the source member has its own column; reading the copy as well would
// let the two compete.
#define JR_COPY_REAL(NAME, C, M)                                                                   \
    Column{NAME, "FLOAT", true,                                                                    \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Real;                                                               \
               v.r = static_cast<double>(static_cast<const C&>(o).M);                              \
           },                                                                                      \
           nullptr}
// A coverage record's bin 2 to 4 value, through its Get/Set pair; read
// after bin 1's column, which the table lists first.
#define JR_BIN_REAL(NAME, BIN, M)                                                                  \
    Column{NAME, "FLOAT", true,                                                                    \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Real;                                                               \
               v.r = static_cast<double>(static_cast<const CCoverageData&>(o).Get##M(BIN));        \
           },                                                                                      \
           [](CJobPersistObject& o, const Field& f) {                                              \
               static_cast<CCoverageData&>(o).Set##M(BIN, jobrecords::ToFloat(f.Real()));         \
           }}

namespace {

// As with the tables below, a function-local static is built on first use. That is safe from
// several threads at once and does not depend on the order in which global objects start up.
const TableDef& JobTable() {
    using C = CJobData;
    // The three ResF columns are part of the UPDATE here, so saving the header sets them to 0
    // again. The coverage and weather tables write theirs on insert only.
    static const TableDef t{"JobData",
                            {JR_INT(C, Id),
                             JR_TEXT(C, Name),
                             JR_TEXT(C, RigName),
                             JR_TEXT(C, FarmName),
                             JR_TEXT(C, FieldName),
                             JR_TEXT(C, ActivityName),
                             JR_TEXT(C, Datum),
                             JR_INT(C, Zone),
                             JR_INT(C, TankNum),
                             JR_REAL(C, AreaCovered),
                             JR_REAL(C, Bin1Level),
                             JR_REAL(C, Bin2Level),
                             JR_REAL(C, Bin3Level),
                             JR_REAL(C, Bin4Level),
                             JR_REAL(C, Bin1VolumeUsed),
                             JR_REAL(C, Bin2VolumeUsed),
                             JR_REAL(C, Bin3VolumeUsed),
                             JR_REAL(C, Bin4VolumeUsed),
                             JR_REAL(C, MinEasting),
                             JR_REAL(C, MinNorthing),
                             JR_REAL(C, MaxEasting),
                             JR_REAL(C, MaxNorthing),
                             JR_REAL(C, MaxLegendValue),
                             JR_INT(C, StartTime),
                             JR_INT(C, EndTime),
                             JR_FLAG(C, LastModeParallel),
                             JR_INT(C, LastParallelSet),
                             JR_FLAG(C, ImportedRunlines),
                             JR_FLAG(C, ImportedBoundaries),
                             JR_FLAG(C, ImportedObstacles),
                             JR_FLAG(C, ResI1),
                             JR_INT(C, ResI2),
                             JR_CONST_REAL("ResF1", true),
                             JR_CONST_REAL("ResF2", true),
                             JR_CONST_REAL("ResF3", true)}};
    return t;
}

const TableDef& CoverageTable() {
    using C = CCoverageData;
    // Bin1Rate and Bin1VolUsed have to stay ahead of the columns for bins 2 to 4. Their setters
    // compare with bin 1: after Bin1Rate was read as 12, a Bin2Rate of 12 needs no separate
    // storage. The Bin2Id to Bin4Id columns only repeat Bin1Id and are skipped on reading.
    static const TableDef t{"CoverageData",
                            {JR_INT(C, Id),
                             JR_INT(C, JobId),
                             JR_REAL(C, LEasting),
                             JR_REAL(C, LNorthing),
                             JR_REAL(C, REasting),
                             JR_REAL(C, RNorthing),
                             JR_INT(C, Seconds),
                             JR_CONST_INT("HundredsOfSeconds", 0u, true),
                             JR_REAL(C, AntennaHeight),
                             JR_COPY_REAL("GeoidalHeight", C, AntennaHeight),
                             JR_INT(C, HDOP),
                             JR_INT(C, GPSQuality),
                             JR_INT(C, Satelites),
                             JR_CONST_INT("NumOfBins", 1u, true),
                             JR_INT(C, Bin1Id),
                             JR_COPY_INT("Bin2Id", C, Bin1Id),
                             JR_COPY_INT("Bin3Id", C, Bin1Id),
                             JR_COPY_INT("Bin4Id", C, Bin1Id),
                             JR_REAL(C, Bin1Rate),
                             JR_BIN_REAL("Bin2Rate", 2, BinRate),
                             JR_BIN_REAL("Bin3Rate", 3, BinRate),
                             JR_BIN_REAL("Bin4Rate", 4, BinRate),
                             JR_REAL(C, Bin1VolUsed),
                             JR_BIN_REAL("Bin2VolUsed", 2, BinVolUsed),
                             JR_BIN_REAL("Bin3VolUsed", 3, BinVolUsed),
                             JR_BIN_REAL("Bin4VolUsed", 4, BinVolUsed),
                             JR_INT(C, SectionsStatus),
                             JR_INT(C, SectionsId),
                             JR_INT(C, WeatherId),
                             JR_INT(C, SundryDataId),
                             JR_FLAG(C, AutoSteering),
                             JR_INT(C, StatusField),
                             JR_CONST_INT("ResI1", 0u, false),
                             JR_CONST_INT("ResI2", 0u, false),
                             JR_CONST_REAL("ResF1", false),
                             JR_CONST_REAL("ResF2", false),
                             JR_CONST_REAL("ResF3", false)}};
    return t;
}

const TableDef& RunLineTable() {
    using C = CRunLineData;
    static const TableDef t{"RunLineData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_REAL(C, LEasting), JR_REAL(C, LNorthing),
                             JR_REAL(C, REasting), JR_REAL(C, RNorthing), JR_INT(C, StatusField)}};
    return t;
}

const TableDef& ParRunLineTable() {
    using C = CParRunLineData;
    // The columns of RunLineData with LineSet added at the end. The added column gives the two
    // tables different column counts, so a row of one is refused as a row of the other.
    static const TableDef t{"ParRunLineData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_REAL(C, LEasting), JR_REAL(C, LNorthing),
                             JR_REAL(C, REasting), JR_REAL(C, RNorthing), JR_INT(C, StatusField),
                             JR_INT(C, LineSet)}};
    return t;
}

const TableDef& RateMapTable() {
    using C = CRateMapData;
    static const TableDef t{"RateMapData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_INT(C, LayerId), JR_INT(C, PolyId),
                             JR_REAL(C, Easting), JR_REAL(C, Northing), JR_REAL(C, Rate)}};
    return t;
}

const TableDef& BoundaryTable() {
    using C = CBoundaryData;
    // One row for each vertex. PolyId names the polygon the vertex belongs to, while Id is the key
    // of the row itself.
    static const TableDef t{"BoundaryData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_INT(C, PolyId), JR_REAL(C, Easting),
                             JR_REAL(C, Northing)}};
    return t;
}

const TableDef& MPointTable() {
    using C = CMPointData;
    // The time keeps whole seconds only; the column for the hundredths is written as 0 and not
    // read.
    static const TableDef t{"MPointData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_REAL(C, Easting), JR_REAL(C, Northing),
                             JR_INT(C, Seconds), JR_CONST_INT("HundredsOfSeconds", 0u, true),
                             JR_TEXT(C, TagName)}};
    return t;
}

const TableDef& ObstacleTable() {
    using C = CObstacleData;
    static const TableDef t{"ObstacleData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_INT(C, PolyId), JR_REAL(C, Easting),
                             JR_REAL(C, Northing), JR_INT(C, TagId)}};
    return t;
}

const TableDef& SummaryTable() {
    using C = CSummaryData;
    static const TableDef t{"SummaryData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_TEXT(C, Msg), JR_INT(C, Seconds),
                             JR_CONST_INT("HundredsOfSeconds", 0u, true)}};
    return t;
}

const TableDef& SundryTable() {
    using C = CSundryData;
    static const TableDef t{"SundryData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_TEXT(C, Operator), JR_TEXT(C, Comments),
                             JR_TEXT(C, SoilConditions)}};
    return t;
}

// Section widths go through the record's setters so that the fractions are
// always worked out from the widths in force.
#define JR_SECTION_WIDTH(N)                                                                        \
    Column{"Section" #N, "FLOAT", true,                                                            \
           [](const CJobPersistObject& o, Value& v) {                                              \
               v.kind = Value::Real;                                                               \
               v.r = static_cast<const CSectionData&>(o).GetSectionWidth(N - 1);                   \
           },                                                                                      \
           [](CJobPersistObject& o, const Field& f) {                                              \
               static_cast<CSectionData&>(o).SetSectionWidth(N - 1, f.Real());                    \
           }}

const TableDef& SectionTable() {
    using C = CSectionData;
    // NumSections and the fifteen widths each go through a setter that works the fractions out
    // again. Reading a row therefore does that 16 times, and the last one sees the complete set.
    static const TableDef t{
        "SectionData",
        {JR_INT(C, Id), JR_INT(C, JobId),
         Column{"NumSections", "INTEGER", true,
                [](const CJobPersistObject& o, Value& v) {
                    v.kind = Value::Unsigned;
                    // The count was clamped when it was set, so it is never negative here.
                    v.u = static_cast<uint32_t>(static_cast<const C&>(o).GetNumSections());
                },
                [](CJobPersistObject& o, const Field& f) {
                    // A count from a file indexes 15-element arrays: clamp it.
                    static_cast<C&>(o).SetNumSections(static_cast<int32_t>(f.Int()));
                }},
         JR_SECTION_WIDTH(1), JR_SECTION_WIDTH(2), JR_SECTION_WIDTH(3), JR_SECTION_WIDTH(4),
         JR_SECTION_WIDTH(5), JR_SECTION_WIDTH(6), JR_SECTION_WIDTH(7), JR_SECTION_WIDTH(8),
         JR_SECTION_WIDTH(9), JR_SECTION_WIDTH(10), JR_SECTION_WIDTH(11), JR_SECTION_WIDTH(12),
         JR_SECTION_WIDTH(13), JR_SECTION_WIDTH(14), JR_SECTION_WIDTH(15)}};
    return t;
}

const TableDef& WeatherTable() {
    using C = CWeatherData;
    static const TableDef t{"WeatherData",
                            {JR_INT(C, Id), JR_INT(C, JobId), JR_REAL(C, Temperature), JR_REAL(C, Humidity),
                             JR_REAL(C, WindSpeed), JR_TEXT(C, WindDirection),
                             JR_CONST_INT("ResI1", 0u, false), JR_CONST_INT("ResI2", 0u, false),
                             JR_CONST_REAL("ResF1", false), JR_CONST_REAL("ResF2", false),
                             JR_CONST_REAL("ResF3", false)}};
    return t;
}

// CalSpeed is written out in full because it is a whole number in memory but a FLOAT column in the
// file, which none of the column makers covers.
const TableDef& BinTable() {
    using C = CBinData;
    static const TableDef t{
        "BinData2",
        {JR_INT(C, Id), JR_INT(C, JobId), JR_REAL(C, TargetRate), JR_REAL(C, RateStep), JR_REAL(C, TankMax),
         JR_INT(C, BinNum), JR_REAL(C, CalFactor), JR_INT(C, Counts),
         Column{"CalSpeed", "FLOAT", true,
                [](const CJobPersistObject& o, Value& v) {
                    v.kind = Value::Real;
                    v.r = static_cast<double>(static_cast<const C&>(o).CalSpeed);
                },
                [](CJobPersistObject& o, const Field& f) {
                    // A stored 12.7 is taken as 12. TruncToInt also covers values a bare cast
                    // could not convert.
                    static_cast<C&>(o).CalSpeed = jobrecords::TruncToInt(f.Real());
                }},
         JR_REAL(C, Area), JR_REAL(C, Weight), JR_REAL(C, LoadArea)}};
    return t;
}

const TableDef& BinProdTable() {
    using C = CBinProdData;
    // JobId stands fifth here, not second as in most other tables. Since rows are matched by
    // position, lining it up with the others would mix up the columns of existing files.
    static const TableDef t{"BinProdData",
                            {JR_INT(C, Id), JR_INT(C, BinDataId), JR_INT(C, BinNum), JR_INT(C, ProdNum),
                             JR_INT(C, JobId), JR_TEXT(C, Name), JR_REAL(C, DefaultRate), JR_INT(C, Units)}};
    return t;
}

const TableDef& NameTagTable() {
    using C = CNameTag;
    static const TableDef t{
        "NameTags",
        {JR_INT(C, Id), JR_INT(C, JobId),
         Column{"Name", "VARCHAR", true,
                [](const CJobPersistObject& o, Value& v) {
                    v.kind = Value::Text;
                    v.t = static_cast<const C&>(o).Name;
                },
                [](CJobPersistObject& o, const Field& f) {
                    const char* t = f.Text();
                    // Id is listed before Name, so r.Id already holds the value of the row being
                    // read.
                    auto& r = static_cast<C&>(o);
                    // An unnamed tag reads as "Tag" and its Id (taken first).
                    if (t && std::string_view(t) == "(null)") r.Name = "Tag" + platform::FormatUInt(r.Id);
                    else r.Name = t ? t : "";
                }}}};
    return t;
}

const TableDef& BatchTable() {
    using C = CBatchData;
    static const TableDef t{"BatchData",
                      {JR_INT(C, Id), JR_INT(C, BinNum), JR_INT(C, ProdNum), JR_INT(C, JobId), JR_INT(C, BatchId),
                       JR_TEXT(C, BatchName)},
                      false};
    return t;
}

// Finds a record type's table; null for a type without one. A new kind needs a case both here and
// in CreateJobPersistObject, because Table dereferences the result without a test.
const TableDef* TableOf(uint8_t type) {
    switch (type) {
        case ejot_JOB: return &JobTable();
        case ejot_COVERAGE: return &CoverageTable();
        case ejot_RUNLINE: return &RunLineTable();
        case ejot_PARRUNLINE: return &ParRunLineTable();
        case ejot_RATEMAP: return &RateMapTable();
        case ejot_BOUNDARY: return &BoundaryTable();
        case ejot_MPOINT: return &MPointTable();
        case ejot_OBSTACLE: return &ObstacleTable();
        case ejot_SUMMARY: return &SummaryTable();
        case ejot_SUNDRY: return &SundryTable();
        case ejot_SECTION: return &SectionTable();
        case ejot_WEATHER: return &WeatherTable();
        case ejot_BIN: return &BinTable();
        case ejot_BINPROD: return &BinProdTable();
        case ejot_NAMETAG: return &NameTagTable();
        case ejot_BATCH: return &BatchTable();
        default: return nullptr;
    }
}

// Prepares `sql` and steps it once: true when a row comes back. A busy
// database is stepped again after 10 ms, at most 10 times.
bool StepForRow(sqlite3* db, const char* sql) {
    if (!db || !sql) return false;
    sqlite3_stmt* stmt = nullptr;
    bool row = false;
    // Attempts 0 to 10 make eleven tries with at most ten waits between them, so about 100 ms of
    // waiting altogether.
    for (int attempt = 0; attempt <= 10; ++attempt) {
        // A statement that was prepared is kept for the next attempt; only a failed prepare is
        // repeated.
        if (!stmt) {
            int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                sqlite3_finalize(stmt);
                stmt = nullptr;
                // No wait after the last try, as nothing would follow it.
                if (attempt == 10) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (rc != SQLITE_OK) break;
        }
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            row = true;
            break;
        }
        // SQLITE_DONE and real errors both end here with row still false. The caller cannot tell
        // an empty result from a failed query.
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        if (attempt == 10) break;
        // Takes the statement back to its start, so the next attempt runs the query afresh.
        sqlite3_reset(stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached on every way out of the loop; finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------
// CJobPersistObject

CJobPersistObject::~CJobPersistObject() = default;

// Dereferences without a test because the record classes here pass their constructor a type that
// TableOf knows.
const TableDef& CJobPersistObject::Table() const { return *TableOf(type_); }

int CJobPersistObject::GetColumnCount() const { return static_cast<int>(Table().columns.size()); }

// The count a row must have to be taken as this type, and 0 for an unknown type. It takes a bare
// type number, so no record is needed to ask.
int JobTableColumnCount(uint8_t type) {
    const TableDef* t = TableOf(type);
    return t ? static_cast<int>(t->columns.size()) : 0;
}

const char* JobTableName(uint8_t type) {
    const TableDef* t = TableOf(type);
    return t ? t->name : "";
}

// The names in file order. For the batch table that is "Id, BinNum, ProdNum, JobId, BatchId,
// BatchName"; an unknown type gives an empty string.
std::string JobTableColumnList(uint8_t type) {
    const TableDef* t = TableOf(type);
    std::string s;
    if (!t) return s;
    for (size_t i = 0; i < t->columns.size(); ++i) {
        if (i) s += ", ";
        s += t->columns[i].name;
    }
    return s;
}

// Copies one record onto another of the same type and does nothing for a different one. That test
// is what makes the static_cast in each CopyMembers valid.
void CJobPersistObject::Assign(const CJobPersistObject& source) {
    if (&source == this || source.type_ != type_) return;
    // Taken here because a CopyMembers need not copy them: the one of CSectionData leaves both
    // out.
    Id = source.Id;
    rowRead_ = source.rowRead_;
    CopyMembers(source);
}

const char* CJobPersistObject::GetTableName() const { return Table().name; }

// Column 0 becomes the primary key, so a second insert with the same Id fails instead of adding a
// row. RunLineData starts as "CREATE TABLE RunLineData (Id INTEGER NOT NULL PRIMARY KEY, JobId
// INTEGER NOT NULL". The caller owns the returned text.
char* CJobPersistObject::GetCreateSql() const {
    const TableDef& t = Table();
    std::string s = "CREATE TABLE ";
    s += t.name;
    s += " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i) s += ", ";
        s += t.columns[i].name;
        s += ' ';
        s += t.columns[i].sqlType;
        s += i == 0 ? " NOT NULL PRIMARY KEY" : " NOT NULL";
    }
    s += t.createEndsWithSemicolon ? ");" : ")";
    return jobrecords::ToSqliteText(s);
}

// Names each column, including those an update leaves alone: they are declared NOT NULL without a
// default, so a row cannot be made without them.
char* CJobPersistObject::GetInsertSql() const {
    const TableDef& t = Table();
    std::string s = "INSERT INTO ";
    s += t.name;
    s += " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i) s += ", ";
        s += t.columns[i].name;
    }
    s += ") VALUES (";
    Value v;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i) s += ", ";
        t.columns[i].write(*this, v);
        jobrecords::AppendValue(s, v, t.name, t.columns[i].name);
    }
    s += ");";
    return jobrecords::ToSqliteText(s);
}

// Sets the columns marked inUpdate and finds the row by Id. Id itself is not set, so a record
// whose Id was changed in memory would address another row.
char* CJobPersistObject::GetUpdateSql() const {
    const TableDef& t = Table();
    std::string s = "UPDATE ";
    s += t.name;
    s += " SET ";
    Value v;
    // Commas follow this flag and not the index, because columns can be skipped and the first one
    // set need not be column 1.
    bool first = true;
    for (size_t i = 1; i < t.columns.size(); ++i) {
        if (!t.columns[i].inUpdate) continue;
        if (!first) s += ", ";
        first = false;
        s += t.columns[i].name;
        s += '=';
        t.columns[i].write(*this, v);
        jobrecords::AppendValue(s, v, t.name, t.columns[i].name);
    }
    s += " WHERE Id=";
    s += platform::FormatUInt(Id);
    s += ';';
    return jobrecords::ToSqliteText(s);
}

// Every column, by position: the file's column order is its format, and a
// table with another column count is not taken (see ParseRow).
char* CJobPersistObject::GetSelectSql() const {
    std::string s = "SELECT * FROM ";
    s += Table().name;
    s += " WHERE Id=";
    s += platform::FormatUInt(Id);
    s += ';';
    return jobrecords::ToSqliteText(s);
}

// The caller frees the text, or hands it to Execute, which does.
char* CJobPersistObject::GetDeleteSql() const {
    std::string s = "DELETE FROM ";
    s += Table().name;
    s += " WHERE Id=";
    s += platform::FormatUInt(Id);
    s += ';';
    return jobrecords::ToSqliteText(s);
}

// Takes over `sql` and frees it on each path, including the early return, so callers can pass the
// result of a Get...Sql call directly.
bool CJobPersistObject::Execute(sqlite3* db, char* sql) {
    if (!db || !sql) {
        sqlite3_free(sql);
        return false;
    }
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    // The message is dropped. A caller that wants the reason can still ask the connection with
    // sqlite3_errmsg.
    sqlite3_free(err);
    sqlite3_free(sql);
    return rc == SQLITE_OK;
}

// The database is tested first, so no SQL text is built when there is none.
bool CJobPersistObject::CreateTable(sqlite3* db) { return db && Execute(db, GetCreateSql()); }

bool CJobPersistObject::TableExists(sqlite3* db) {
    std::string sql = std::string("PRAGMA table_info(") + GetTableName() + ");";
    return StepForRow(db, sql.c_str());
}

// The one-statement forms run through statements made for the call.
bool CJobPersistObject::Insert(sqlite3* db) {
    if (!db) return false;
    // Finalized when the function returns. The statement is prepared anew on each call, so for
    // many records the form that takes a shared CJobStatements is cheaper.
    CJobStatements once(db);
    return Insert(once);
}

bool CJobPersistObject::InsertDirect(sqlite3* db) { return Insert(db); }

bool CJobPersistObject::Update(sqlite3* db) {
    if (!db) return false;
    CJobStatements once(db);
    return Update(once);
}

bool CJobPersistObject::Delete(sqlite3* db) {
    if (!db) return false;
    CJobStatements once(db);
    return Delete(once);
}

bool CJobPersistObject::Read(sqlite3* db) {
    if (!db) return false;
    rowRead_ = 0;
    CJobStatements once(db);
    return Read(once);
}

// Binds the record to a prepared INSERT or UPDATE and runs it. The columns are walked with the
// same start and the same skips as in CJobStatements::Get; if the two differed, values would land
// in the wrong columns.
bool CJobPersistObject::BindAndStep(sqlite3_stmt* stmt, bool update) {
    if (!stmt) return false;
    const TableDef& t = Table();
    Value v;
    // SQLite numbers placeholders from 1. The index moves on only when a value is bound, so
    // skipped columns leave no gap.
    int index = 1;
    for (size_t i = update ? 1 : 0; i < t.columns.size(); ++i) {
        if (update && !t.columns[i].inUpdate) continue;
        t.columns[i].write(*this, v);
        if (!jobrecords::BindValue(stmt, index++, v, t.name, t.columns[i].name)) {
            sqlite3_reset(stmt);
            return false;
        }
    }
    // The WHERE placeholder comes after all the SET ones. RunLineData has seven columns: its
    // update binds six values at 1 to 6 and Id at 7.
    if (update && sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(Id)) != SQLITE_OK) return false;
    const int rc = sqlite3_step(stmt);
    // The reset keeps the step's error for sqlite3_errmsg.
    sqlite3_reset(stmt);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so true means the statement ran, not
    // that a row was there.
    return rc == SQLITE_DONE;
}

// Get returns null when the statement cannot be prepared, for instance because the table is
// missing; BindAndStep then answers false.
bool CJobPersistObject::Insert(CJobStatements& statements) {
    return BindAndStep(statements.Get(type_, ejst_INSERT), false);
}

bool CJobPersistObject::Update(CJobStatements& statements) {
    return BindAndStep(statements.Get(type_, ejst_UPDATE), true);
}

// Needs nothing but the Id. Deleting a row that does not exist counts as success, as the statement
// still runs to its end.
bool CJobPersistObject::Delete(CJobStatements& statements) {
    sqlite3_stmt* stmt = statements.Get(type_, ejst_DELETE);
    if (!stmt || sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(Id)) != SQLITE_OK) return false;
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

bool CJobPersistObject::Read(CJobStatements& statements, bool checked) {
    // Cleared before anything can fail, so a record that held an earlier row does not pass for
    // freshly read.
    rowRead_ = 0;
    sqlite3_stmt* stmt = statements.Get(type_, ejst_SELECT_ID);
    if (!stmt || sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(Id)) != SQLITE_OK) return false;
    const int rc = sqlite3_step(stmt);
    // Has to come before the reset, after which the row's columns can no longer be read.
    if (rc == SQLITE_ROW) TakeRow(stmt, checked);
    // Stepped to its end, so a row left over (a damaged key) does not keep
    // the statement busy.
    sqlite3_reset(stmt);
    // A row that was found but refused by TakeRow, for its column count or a bad value, counts as
    // not read.
    return rc == SQLITE_ROW && rowRead_ != 0;
}

// Tests for a row with this Id without taking its values, so the record's members stay as they
// are.
bool CJobPersistObject::Exists(sqlite3* db) {
    char* sql = GetSelectSql();
    bool row = StepForRow(db, sql);
    sqlite3_free(sql);
    return row;
}

// Takes one row given as texts, in the form of an sqlite3_exec callback. It returns 0 whatever
// happens, since another value would stop the query; whether the row was taken shows in rowRead_.
// Exceptions end here because they must not pass through SQLite's C code.
int CJobPersistObject::ParseRow(int columnCount, char** values, char** /*names*/) {
    try {
        const TableDef& t = Table();
        // Rows are matched by position alone, so another column count means that the values cannot
        // be assigned.
        if (!values || columnCount != static_cast<int>(t.columns.size())) return 0;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            if (t.columns[i].read) t.columns[i].read(*this, Field::OfText(values[i]));
        }
        rowRead_ = 1;
        AfterRowTaken();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return 0;
}

// The counterpart of ParseRow for a stepped statement, with the stored types at hand. With
// `checked` set, one unsound value refuses the row; without it, such a value goes through the text
// rules and usually reads as 0.
bool CJobPersistObject::TakeRow(sqlite3_stmt* stmt, bool checked) {
    try {
        const TableDef& t = Table();
        if (!stmt || sqlite3_column_count(stmt) != static_cast<int>(t.columns.size())) return false;
        if (checked) {
            // All or nothing: a bad value leaves the record as it was.
            for (size_t i = 0; i < t.columns.size(); ++i) {
                // Columns that are not kept have no reader and are not tested, so an odd value in
                // one of them does not cost the row.
                if (t.columns[i].read && !Field::OfColumn(stmt, static_cast<int>(i)).Sound(t.columns[i].sqlType))
                    return false;
            }
        }
        for (size_t i = 0; i < t.columns.size(); ++i) {
            if (t.columns[i].read) t.columns[i].read(*this, Field::OfColumn(stmt, static_cast<int>(i)));
        }
        rowRead_ = 1;
        // Called after the last column, because it compares values that come from several columns.
        AfterRowTaken();
        return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// ---------------------------------------------------------------------------
// CJobStatements

CJobStatements::~CJobStatements() {
    // SQLite expects the statements of a connection to be finalized before it is closed, so this
    // object has to go before the connection does. Slots that were never used are null, which
    // sqlite3_finalize accepts.
    for (auto& kinds : stmts_)
        for (sqlite3_stmt*& s : kinds) {
            sqlite3_finalize(s);
            s = nullptr;
        }
}

// A statement left in the middle of its rows keeps its read on the database open. Resetting ends
// that and keeps the statements prepared for their next use.
void CJobStatements::ResetAll() {
    for (auto& kinds : stmts_)
        for (sqlite3_stmt* s : kinds)
            if (s) sqlite3_reset(s);
}

// Returns the statement of that type and kind, prepared on first use and kept for later calls. It
// stays owned by this object and must not be finalized by the caller. Asking again for the same
// pair resets it, so a walk over its rows cannot go on across a second call.
sqlite3_stmt* CJobStatements::Get(uint8_t type, eJobStatement kind) {
    const TableDef* t = TableOf(type);
    if (!db_ || !t || kind >= kJobStatementCount) return nullptr;
    sqlite3_stmt*& slot = stmts_[type][kind];
    if (slot) {
        // A reset does not clear the bound values, so a caller has to bind each placeholder again.
        sqlite3_reset(slot);
        return slot;
    }
    // Table and column names come from the record tables only.
    std::string sql;
    const std::string table = t->name;
    switch (kind) {
        case ejst_INSERT: {
            // Built side by side so both have one entry for each column. BoundaryData gives "(Id,
            // JobId, PolyId, Easting, Northing) VALUES (?,?,?,?,?)".
            std::string names, marks;
            for (size_t i = 0; i < t->columns.size(); ++i) {
                names += i ? ", " : "";
                names += t->columns[i].name;
                marks += i ? ",?" : "?";
            }
            sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ");";
            break;
        }
        case ejst_UPDATE: {
            sql = "UPDATE " + table + " SET ";
            bool first = true;
            // Has to skip the same columns as BindAndStep, which fills these placeholders by
            // counting.
            for (size_t i = 1; i < t->columns.size(); ++i) {
                if (!t->columns[i].inUpdate) continue;
                if (!first) sql += ", ";
                first = false;
                sql += t->columns[i].name;
                sql += "=?";
            }
            sql += " WHERE Id=?;";
            break;
        }
        case ejst_DELETE: sql = "DELETE FROM " + table + " WHERE Id=?;"; break;
        // Every column, by position: the file's column order is its format,
        // and a table with another column count is not taken (TakeRow).
        case ejst_SELECT_ID: sql = "SELECT * FROM " + table + " WHERE Id=?;"; break;
        // Ordered by Id and strictly above the bound one, so a walk can go on from the last Id it
        // has seen.
        case ejst_SELECT_AFTER: sql = "SELECT * FROM " + table + " WHERE Id>? ORDER BY Id;"; break;
        case ejst_SELECT_ALL: sql = "SELECT * FROM " + table + " ORDER BY Id;"; break;
        // Fetches just the next Id, without reading the other columns of that row.
        case ejst_NEXT_ID: sql = "SELECT Id FROM " + table + " WHERE Id>? ORDER BY Id LIMIT 1;"; break;
    }
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &slot, nullptr) != SQLITE_OK) {
        // The slot stays null after a failure, so the next call tries again, for example once the
        // table has been created.
        sqlite3_finalize(slot);
        slot = nullptr;
    }
    return slot;
}

// ---------------------------------------------------------------------------
// Factory

CJobPersistObject* CreateJobPersistObject(uint8_t type, uint32_t id) {
    // The caller owns the new record; an unknown type gives null. Only the Id is set from outside,
    // and the other members start at their class defaults.
    switch (type) {
        case ejot_JOB: return new CJobData(id);
        case ejot_COVERAGE: return new CCoverageData(id);
        case ejot_RUNLINE: return new CRunLineData(id);
        case ejot_PARRUNLINE: return new CParRunLineData(id);
        case ejot_RATEMAP: return new CRateMapData(id);
        case ejot_BOUNDARY: return new CBoundaryData(id);
        case ejot_MPOINT: return new CMPointData(id);
        case ejot_OBSTACLE: return new CObstacleData(id);
        case ejot_SUMMARY: return new CSummaryData(id);
        case ejot_SUNDRY: return new CSundryData(id);
        case ejot_SECTION: return new CSectionData(id);
        case ejot_WEATHER: return new CWeatherData(id);
        case ejot_BIN: return new CBinData(id);
        case ejot_BINPROD: return new CBinProdData(id);
        case ejot_NAMETAG: return new CNameTag(id);
        case ejot_BATCH: return new CBatchData(id);
        default: return nullptr;
    }
}

// The counterpart of CreateJobPersistObject; a null pointer is accepted.
void DestroyJobPersistObject(CJobPersistObject* record) { delete record; }

// ---------------------------------------------------------------------------
// Record classes

CJobData::CJobData(uint32_t id) : CJobPersistObject(ejot_JOB, id) {}

// Puts each member back to its default by assigning a fresh object. The assignment overwrites
// rowRead_ too, so it is saved first and put back after; Id goes in through the constructor.
void CJobData::ResetHeader() {
    const uint32_t id = Id;
    const uint8_t rowRead = rowRead_;
    *this = CJobData(id);
    rowRead_ = rowRead;
}

// Called by Assign once the types were compared, which the cast depends on.
void CJobData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CJobData&>(source); }

CCoverageData::CCoverageData(uint32_t id) : CJobPersistObject(ejot_COVERAGE, id) {}
void CCoverageData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CCoverageData&>(source); }

// 104 bytes take malloc's 112-byte chunk; 8 more would take 128.
static_assert(sizeof(void*) != 8 || sizeof(CCoverageData) <= 104, "a coverage record outgrew its allocation");

// Bins 2 to 4 have storage of their own only when a value differs from bin 1. Without that block
// each of them answers with bin 1's rate. In the block, bin 2 is slot 0 and bin 4 is slot 2; a bin
// outside 1 to 4 gives 0.
float CCoverageData::GetBinRate(int bin) const {
    if (bin < 1 || bin > 4) return 0.0f;
    if (bin == 1 || !otherBins_.Bins) return Bin1Rate;
    return otherBins_.Bins->Rate[bin - 2];
}

float CCoverageData::GetBinVolUsed(int bin) const {
    if (bin < 1 || bin > 4) return 0.0f;
    if (bin == 1 || !otherBins_.Bins) return Bin1VolUsed;
    return otherBins_.Bins->VolUsed[bin - 2];
}

// While there is no separate block, setting bin 1 changes what bins 2 to 4 answer as well. A rate
// equal to bin 1's then needs no block. With bin 1 at 10, setting bin 3 to 12 makes the block,
// fills it with 10 and changes slot 1, so the bins read 10, 10, 12, 10.
void CCoverageData::SetBinRate(int bin, float rate) {
    if (bin == 1) Bin1Rate = rate;
    if (bin < 2 || bin > 4 || (!otherBins_.Bins && rate == Bin1Rate)) return;
    OwnBins().Rate[bin - 2] = rate;
}

// Works like SetBinRate and shares its block. A volume that differs therefore also gives bins 2 to
// 4 rates of their own, which no longer follow later changes of bin 1.
void CCoverageData::SetBinVolUsed(int bin, float volume) {
    if (bin == 1) Bin1VolUsed = volume;
    if (bin < 2 || bin > 4 || (!otherBins_.Bins && volume == Bin1VolUsed)) return;
    OwnBins().VolUsed[bin - 2] = volume;
}

CCoverageData::SOtherBins& CCoverageData::OwnBins() {
    if (!otherBins_.Bins) {
        // Until now bins 2 to 4 repeated bin 1.
        otherBins_.Bins = std::make_unique<SOtherBins>();
        // Rates and volumes are both filled in, because the getters of both switch to the block as
        // soon as it exists. Filling one alone would make the other read as something else than
        // bin 1.
        for (int k = 0; k < 3; ++k) {
            otherBins_.Bins->Rate[k] = Bin1Rate;
            otherBins_.Bins->VolUsed[k] = Bin1VolUsed;
        }
    }
    return *otherBins_.Bins;
}

// Drops the separate block when it merely repeats bin 1. That can happen when a record that
// already had a block takes a row whose bins are all equal. A single differing rate or volume
// keeps it.
void CCoverageData::AfterRowTaken() {
    const SOtherBins* b = otherBins_.Bins.get();
    if (b == nullptr) return;
    for (int k = 0; k < 3; ++k)
        if (b->Rate[k] != Bin1Rate || b->VolUsed[k] != Bin1VolUsed) return;
    otherBins_.Bins.reset();
}

CRunLineData::CRunLineData(uint32_t id) : CJobPersistObject(ejot_RUNLINE, id) {}
void CRunLineData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CRunLineData&>(source); }

CParRunLineData::CParRunLineData(uint32_t id) : CJobPersistObject(ejot_PARRUNLINE, id) {}
void CParRunLineData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CParRunLineData&>(source); }

CRateMapData::CRateMapData(uint32_t id) : CJobPersistObject(ejot_RATEMAP, id) {}
void CRateMapData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CRateMapData&>(source); }

CBoundaryData::CBoundaryData(uint32_t id) : CJobPersistObject(ejot_BOUNDARY, id) {}
void CBoundaryData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CBoundaryData&>(source); }

CMPointData::CMPointData(uint32_t id) : CJobPersistObject(ejot_MPOINT, id) {}
void CMPointData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CMPointData&>(source); }

CObstacleData::CObstacleData(uint32_t id) : CJobPersistObject(ejot_OBSTACLE, id) {}
void CObstacleData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CObstacleData&>(source); }

CSummaryData::CSummaryData(uint32_t id) : CJobPersistObject(ejot_SUMMARY, id) {}
void CSummaryData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CSummaryData&>(source); }

CSundryData::CSundryData(uint32_t id) : CJobPersistObject(ejot_SUNDRY, id) {}
void CSundryData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CSundryData&>(source); }
// Compares the Id, the type and the saved members. rowRead_ is left out, so a record read from the
// file can equal one made in memory.
bool CSundryData::operator==(const CSundryData& o) const {
    return Id == o.Id && GetObjectType() == o.GetObjectType() && JobId == o.JobId && Operator == o.Operator &&
           Comments == o.Comments && SoilConditions == o.SoilConditions;
}

// The layout is worked out at once, so the fractions can be asked for before a width has been set.
CSectionData::CSectionData(uint32_t id) : CJobPersistObject(ejot_SECTION, id) { ComputeSectionFractions(); }

// The base gets its type and Id here; the assignment brings over the rest.
CSectionData::CSectionData(const CSectionData& other) : CJobPersistObject(ejot_SECTION, other.Id) {
    *this = other;
}

CSectionData& CSectionData::operator=(const CSectionData& other) {
    if (this == &other) return *this;
    Id = other.Id;
    rowRead_ = other.rowRead_;
    JobId = other.JobId;
    numSections_ = other.numSections_;
    for (int i = 0; i < kMaxBoomSections; ++i) widths_[i] = other.widths_[i];
    // The layout is derived from the count and the widths just copied, so it is worked out here
    // and not copied.
    ComputeSectionFractions();
    return *this;
}

// Leaves Id and rowRead_ to Assign, which has already copied them.
void CSectionData::CopyMembers(const CJobPersistObject& source) {
    const CSectionData& s = static_cast<const CSectionData&>(source);
    JobId = s.JobId;
    numSections_ = s.numSections_;
    for (int i = 0; i < kMaxBoomSections; ++i) widths_[i] = s.widths_[i];
    ComputeSectionFractions();
}

// Clamps the count to 0 through kMaxBoomSections because it bounds loops over fixed arrays. The
// widths past the new count are kept, so raising the count later brings them back.
void CSectionData::SetNumSections(int32_t count) {
    if (count < 0) count = 0;
    if (count > kMaxBoomSections) count = kMaxBoomSections;
    numSections_ = count;
    ComputeSectionFractions();
}

double CSectionData::GetSectionWidth(int index) const {
    return index >= 0 && index < kMaxBoomSections ? widths_[index] : 0.0;
}

// An index outside the array is ignored. The width may belong to a section beyond the current
// count; it is stored all the same.
void CSectionData::SetSectionWidth(int index, double width) {
    if (index < 0 || index >= kMaxBoomSections) return;
    widths_[index] = width;
    ComputeSectionFractions();
}

void CSectionData::SetSections(int32_t count, const double* widths) {
    if (count < 0) count = 0;
    if (count > kMaxBoomSections) count = kMaxBoomSections;
    numSections_ = count;
    // Slots past the count are zeroed, so nothing of an earlier layout stays behind. A null
    // `widths` zeroes them all. Otherwise it must hold at least as many values as the clamped
    // count: with a count of 3, widths[0] to widths[2] are read.
    for (int i = 0; i < kMaxBoomSections; ++i) widths_[i] = widths && i < count ? widths[i] : 0.0;
    ComputeSectionFractions();
}

// Checked against the layout's own count, which ComputeSectionLayout fills in; an index outside it
// gives 0.
double CSectionData::GetSectionFraction(int index) const {
    return index >= 0 && index < layout_.Count ? layout_.Fractions[index] : 0.0;
}

// The constructor, the copies and the setters end here. A new way of changing numSections_ or
// widths_ must do the same, or layout_ would describe the old sections.
void CSectionData::ComputeSectionFractions() {
    ComputeSectionLayout(numSections_, widths_, layout_);
    fractionsValid_ = 1;
}

CWeatherData::CWeatherData(uint32_t id) : CJobPersistObject(ejot_WEATHER, id) {}
void CWeatherData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CWeatherData&>(source); }
// The numbers are compared exactly, so the smallest change makes two records differ. As in the
// other comparisons, rowRead_ is not part of it.
bool CWeatherData::operator==(const CWeatherData& o) const {
    return Id == o.Id && GetObjectType() == o.GetObjectType() && JobId == o.JobId && Temperature == o.Temperature &&
           Humidity == o.Humidity && WindSpeed == o.WindSpeed && WindDirection == o.WindDirection;
}

CBinData::CBinData(uint32_t id) : CJobPersistObject(ejot_BIN, id) {}
void CBinData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CBinData&>(source); }
// Covers each kept column of the bin table. A member added to that table has to be added here too,
// or a change of it alone would go unnoticed.
bool CBinData::operator==(const CBinData& o) const {
    return Id == o.Id && GetObjectType() == o.GetObjectType() && JobId == o.JobId && BinNum == o.BinNum &&
           TargetRate == o.TargetRate && RateStep == o.RateStep && TankMax == o.TankMax &&
           CalFactor == o.CalFactor && Counts == o.Counts && CalSpeed == o.CalSpeed && Area == o.Area &&
           Weight == o.Weight && LoadArea == o.LoadArea;
}

CBinProdData::CBinProdData(uint32_t id) : CJobPersistObject(ejot_BINPROD, id) {}
void CBinProdData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CBinProdData&>(source); }
// Includes both the record's own Id and BinDataId, so the same product under two bin records
// counts as different.
bool CBinProdData::operator==(const CBinProdData& o) const {
    return Id == o.Id && GetObjectType() == o.GetObjectType() && BinDataId == o.BinDataId && BinNum == o.BinNum &&
           ProdNum == o.ProdNum && JobId == o.JobId && Name == o.Name && DefaultRate == o.DefaultRate &&
           Units == o.Units;
}

CNameTag::CNameTag(uint32_t id) : CJobPersistObject(ejot_NAMETAG, id) {}
void CNameTag::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CNameTag&>(source); }

CBatchData::CBatchData(uint32_t id) : CJobPersistObject(ejot_BATCH, id) {}
void CBatchData::CopyMembers(const CJobPersistObject& source) { *this = static_cast<const CBatchData&>(source); }
