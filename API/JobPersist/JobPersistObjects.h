#pragma once
// Job database records. A job (and a field's master file) is one SQLite file
// with sixteen tables, one per record kind. Each record holds one row in
// memory and makes the SQL that creates its table and inserts, updates,
// selects and deletes its row by Id. The column order of every table is the
// file format: rows are read back by position.
//
// Writes bind their values to statements prepared once per record kind and
// connection (CJobStatements), storing exactly what the record's SQL text
// (GetInsertSql, GetUpdateSql) stores: integers as unsigned decimals,
// floating values rounded to eight decimals, texts as they are. Reads take
// numbers stored as numbers from their typed columns and anything else
// through the text rules of ParseRow.
//
// Records have no lock: one thread uses a record at a time, and a connection
// only on the thread that owns it.
#include <cstdint>
#include <memory>
#include <string>

#include "API/Geometry/SectionLayout.h"

struct sqlite3;
struct sqlite3_stmt;

enum eJobObjectType : uint8_t {
    ejot_JOB = 0,
    ejot_COVERAGE = 1,
    ejot_RUNLINE = 2,
    ejot_PARRUNLINE = 3,
    ejot_RATEMAP = 4,
    ejot_BOUNDARY = 5,
    ejot_MPOINT = 6,
    ejot_OBSTACLE = 7,
    ejot_SUMMARY = 8,
    ejot_SUNDRY = 9,
    ejot_SECTION = 10,
    ejot_WEATHER = 11,
    ejot_BIN = 12,
    ejot_BINPROD = 13,
    ejot_NAMETAG = 14,
    ejot_BATCH = 15,
};
constexpr int kJobObjectTypeCount = 16;

namespace jobrecords {
struct TableDef;
class Field;
}

// The statements a connection runs for the records, per record kind.
enum eJobStatement : uint8_t {
    ejst_INSERT = 0,
    ejst_UPDATE,
    ejst_DELETE,
    ejst_SELECT_ID,     // SELECT * ... WHERE Id=?
    ejst_SELECT_AFTER,  // SELECT * ... WHERE Id>? ORDER BY Id
    ejst_SELECT_ALL,    // SELECT * ... ORDER BY Id
    ejst_NEXT_ID,       // SELECT Id ... WHERE Id>? ORDER BY Id LIMIT 1
};
constexpr int kJobStatementCount = 7;

// Prepared statements of one connection, made on first use and kept until
// this object goes (before the connection closes). Used on the thread that
// owns the connection only.
class CJobStatements {
public:
    explicit CJobStatements(sqlite3* db) : db_(db) {}
    ~CJobStatements();
    CJobStatements(const CJobStatements&) = delete;
    CJobStatements& operator=(const CJobStatements&) = delete;

    sqlite3* Db() const { return db_; }
    // The statement, reset and ready for its values; null when it cannot be
    // prepared (sqlite3_errmsg says why) or the kind is unknown.
    sqlite3_stmt* Get(uint8_t type, eJobStatement kind);
    // The statement as it stands (null when not made yet), not reset.
    sqlite3_stmt* Peek(uint8_t type, eJobStatement kind) const {
        return type < kJobObjectTypeCount && kind < kJobStatementCount ? stmts_[type][kind] : nullptr;
    }
    // Resets every statement, so none holds a read of the file any more.
    void ResetAll();

private:
    sqlite3* db_;
    sqlite3_stmt* stmts_[kJobObjectTypeCount][kJobStatementCount] = {};
};

class CJobPersistObject {
public:
    virtual ~CJobPersistObject();

    uint32_t Id;

    eJobObjectType GetObjectType() const { return type_; }
    // Set by ParseRow when it took a row; cleared by Read.
    bool WasRowRead() const { return rowRead_ != 0; }

    // Copies Id and every kept member from a record of the same class; a
    // record of another class is ignored.
    virtual void Assign(const CJobPersistObject& source);
    virtual bool CreateTable(sqlite3* db);
    // Retries a busy database up to 10 times, 10 ms apart.
    virtual bool TableExists(sqlite3* db);
    virtual bool Insert(sqlite3* db);
    virtual bool Update(sqlite3* db);
    // Reads the row of this record's Id. A missing row, or a row with a
    // column count other than the table's, leaves the record unchanged.
    virtual bool Read(sqlite3* db);
    virtual bool Delete(sqlite3* db);
    // The same as Insert; used to write a new job's header outside the queue.
    virtual bool InsertDirect(sqlite3* db);
    // The same through a connection's kept statements.
    bool Insert(CJobStatements& statements);
    bool Update(CJobStatements& statements);
    // checked: see TakeRow.
    bool Read(CJobStatements& statements, bool checked = false);
    bool Delete(CJobStatements& statements);
    // Takes the current row of a statement that selects every column of
    // this record's table, in file order. False (record unchanged) when the
    // row has another column count, and when checked, also when a kept
    // value is not of its column's kind or a number is not finite.
    bool TakeRow(sqlite3_stmt* stmt, bool checked = false);
    virtual const char* GetTableName() const;
    virtual bool Exists(sqlite3* db);
    // Row callback (count, value texts, column names); always returns 0.
    virtual int ParseRow(int columnCount, char** values, char** names);
    // SQL texts made by sqlite3_mprintf: the caller frees them with
    // sqlite3_free. Null only when memory runs out.
    virtual char* GetCreateSql() const;
    virtual char* GetInsertSql() const;
    virtual char* GetUpdateSql() const;
    virtual char* GetSelectSql() const;
    virtual char* GetDeleteSql() const;

    // Number of columns of this record's table.
    int GetColumnCount() const;

protected:
    CJobPersistObject(eJobObjectType type, uint32_t id) : Id(id), type_(type) {}
    CJobPersistObject(const CJobPersistObject&) = default;
    CJobPersistObject& operator=(const CJobPersistObject&) = default;

    // Hook run after a row was taken (the section layout recomputes here).
    virtual void AfterRowTaken() {}
    // Copies the members of a record of the same class (Id excluded).
    virtual void CopyMembers(const CJobPersistObject& source) = 0;

    uint8_t rowRead_ = 0;

private:
    const jobrecords::TableDef& Table() const;
    bool Execute(sqlite3* db, char* sql);
    // Binds every value the statement writes (the UPDATE: its columns, then
    // the Id) and steps it once.
    bool BindAndStep(sqlite3_stmt* stmt, bool update);

    eJobObjectType type_;
};

// A new record of the class of `type` with that Id; null for a code above 15.
CJobPersistObject* CreateJobPersistObject(uint8_t type, uint32_t id);
// Deletes a record through its own class; null is ignored.
void DestroyJobPersistObject(CJobPersistObject* record);

// Column count of a table (what ParseRow requires), its name, and its
// columns in file order as "Id, JobId, ..." (for a paged SELECT); 0 or
// empty for a code above 15.
int JobTableColumnCount(uint8_t type);
const char* JobTableName(uint8_t type);
std::string JobTableColumnList(uint8_t type);

// Values of the job header's hemisphere (ResI2).
inline constexpr uint8_t kHemisphereNorth = 1;
inline constexpr uint8_t kHemisphereSouth = 2;

// The job header: one row with Id 1 in a job file, none in a master file.
class CJobData : public CJobPersistObject {
public:
    explicit CJobData(uint32_t id = 1);
    CJobData(const CJobData&) = default;
    CJobData& operator=(const CJobData&) = default;

    // Back to the constructed values, keeping Id. The zone-set flag (ResI1)
    // and the hemisphere (ResI2) are cleared too, so a new job never
    // inherits the last job's plane.
    void ResetHeader();

    std::string Name;
    std::string RigName;
    std::string FarmName;
    std::string FieldName;
    std::string ActivityName;
    std::string Datum = "WGS84";
    int32_t Zone = 1;
    int32_t TankNum = 1;
    double AreaCovered = 0.0;
    double Bin1Level = 0.0, Bin2Level = 0.0, Bin3Level = 0.0, Bin4Level = 0.0;
    double Bin1VolumeUsed = 0.0, Bin2VolumeUsed = 0.0, Bin3VolumeUsed = 0.0, Bin4VolumeUsed = 0.0;
    double MinEasting = -1.0, MinNorthing = -1.0, MaxEasting = -1.0, MaxNorthing = -1.0;
    double MaxLegendValue = 320.0;
    uint32_t StartTime = 0;
    uint32_t EndTime = 0;
    uint8_t LastModeParallel = 0;
    int32_t LastParallelSet = 0;
    uint8_t ImportedRunlines = 0;
    uint8_t ImportedBoundaries = 0;
    uint8_t ImportedObstacles = 0;
    // Zone set: 1 once the kernel took Zone from the job's first fix.
    uint8_t ResI1 = 0;
    // The hemisphere of the job's plane, held with its zone: 1 northern,
    // 2 southern, 0 not held (a job stored before the hemisphere was kept:
    // the first fix after opening decides, as every fix did then).
    uint8_t ResI2 = 0;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// One recorded swath segment: one height, one bin Id, each bin's rate and
// the amount applied for it since the previous record. Bins 2 to 4 take
// memory of their own only where they differ from bin 1 (a variable-rate
// rig's bins); other records repeat bin 1 there, in memory and in the file.
// A job holds tens of thousands of these: the members are ordered so that a
// record without bins of its own stays at 104 bytes.
class CCoverageData : public CJobPersistObject {
public:
    explicit CCoverageData(uint32_t id = 0);
    CCoverageData(const CCoverageData&) = default;
    CCoverageData& operator=(const CCoverageData&) = default;

    int32_t JobId = 0;
    int32_t Seconds = 0;
    double LEasting = -1.0, LNorthing = -1.0;
    double REasting = -1.0, RNorthing = -1.0;
    float AntennaHeight = 0.0f;
    int32_t Bin1Id = 0;
    uint8_t HDOP = 0;
    int8_t GPSQuality = 0;
    int8_t Satelites = 0;
    uint8_t AutoSteering = 0;
    float Bin1Rate = 0.0f;
    float Bin1VolUsed = 0.0f;
    int32_t SectionsStatus = 0;
    int32_t SectionsId = 0;
    int32_t WeatherId = 0;
    int32_t SundryDataId = 0;
    int32_t StatusField = 0;

    // Bins 1 to 4 (another bin reads 0 and is not stored).
    float GetBinRate(int bin) const;
    float GetBinVolUsed(int bin) const;
    void SetBinRate(int bin, float rate);
    void SetBinVolUsed(int bin, float volume);
    // Whether bins 2 to 4 hold values of their own.
    bool HasOwnBins() const { return otherBins_.Bins != nullptr; }

protected:
    void CopyMembers(const CJobPersistObject& source) override;
    // A record read back with bins 2 to 4 equal to bin 1 keeps no copy of them.
    void AfterRowTaken() override;

private:
    struct SOtherBins {
        float Rate[3];
        float VolUsed[3];
    };
    // Owns the other bins' values and copies them with the record.
    struct COtherBins {
        COtherBins() = default;
        COtherBins(const COtherBins& other) { *this = other; }
        COtherBins& operator=(const COtherBins& other) {
            if (this != &other) Bins = other.Bins ? std::make_unique<SOtherBins>(*other.Bins) : nullptr;
            return *this;
        }
        std::unique_ptr<SOtherBins> Bins;
    };
    SOtherBins& OwnBins();

    COtherBins otherBins_;
};

// A guidance run line (one segment of a curved line).
class CRunLineData : public CJobPersistObject {
public:
    explicit CRunLineData(uint32_t id = 0);
    CRunLineData(const CRunLineData&) = default;
    CRunLineData& operator=(const CRunLineData&) = default;

    int32_t JobId = -1;
    double LEasting = -1.0, LNorthing = -1.0;
    double REasting = -1.0, RNorthing = -1.0;
    int32_t StatusField = 0;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A line of a parallel-line set.
class CParRunLineData : public CJobPersistObject {
public:
    explicit CParRunLineData(uint32_t id = 0);
    CParRunLineData(const CParRunLineData&) = default;
    CParRunLineData& operator=(const CParRunLineData&) = default;

    int32_t JobId = -1;
    double LEasting = -1.0, LNorthing = -1.0;
    double REasting = -1.0, RNorthing = -1.0;
    int32_t StatusField = 0;
    int32_t LineSet = -1;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// One vertex of a rate polygon.
class CRateMapData : public CJobPersistObject {
public:
    explicit CRateMapData(uint32_t id = 0);
    CRateMapData(const CRateMapData&) = default;
    CRateMapData& operator=(const CRateMapData&) = default;

    int32_t JobId = 0;
    int32_t LayerId = 0;
    int32_t PolyId = 0;
    double Easting = -1.0, Northing = -1.0;
    double Rate = 0.0;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// One vertex of a field boundary.
class CBoundaryData : public CJobPersistObject {
public:
    explicit CBoundaryData(uint32_t id = 0);
    CBoundaryData(const CBoundaryData&) = default;
    CBoundaryData& operator=(const CBoundaryData&) = default;

    int32_t JobId = 0;
    int32_t PolyId = 0;
    double Easting = -1.0, Northing = -1.0;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A marked point.
class CMPointData : public CJobPersistObject {
public:
    explicit CMPointData(uint32_t id = 0);
    CMPointData(const CMPointData&) = default;
    CMPointData& operator=(const CMPointData&) = default;

    int32_t JobId = -1;
    double Easting = -1.0, Northing = -1.0;
    int32_t Seconds = 0;
    // Not stored: the insert always writes 0 and reading ignores the column.
    int32_t HundredsOfSeconds = 0;
    std::string TagName;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// One vertex of an obstacle polygon.
class CObstacleData : public CJobPersistObject {
public:
    explicit CObstacleData(uint32_t id = 0);
    CObstacleData(const CObstacleData&) = default;
    CObstacleData& operator=(const CObstacleData&) = default;

    int32_t JobId = 0;
    int32_t PolyId = 0;
    double Easting = -1.0, Northing = -1.0;
    int32_t TagId = 1;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A summary message.
class CSummaryData : public CJobPersistObject {
public:
    explicit CSummaryData(uint32_t id = 0);
    CSummaryData(const CSummaryData&) = default;
    CSummaryData& operator=(const CSummaryData&) = default;

    int32_t JobId = -1;
    std::string Msg;
    int32_t Seconds = 0;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// Operator and conditions notes.
class CSundryData : public CJobPersistObject {
public:
    explicit CSundryData(uint32_t id = 0);
    CSundryData(const CSundryData&) = default;
    CSundryData& operator=(const CSundryData&) = default;

    bool operator==(const CSundryData& other) const;
    bool operator!=(const CSundryData& other) const { return !(*this == other); }

    int32_t JobId = 0;
    std::string Operator;
    std::string Comments;
    std::string SoilConditions;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A boom-section layout. The row with the highest Id is the layout in
// force. The widths are private so that the fractions the coverage lines
// read are always worked out when the widths change, never while a reader
// (the kernel or the screen) uses them.
class CSectionData : public CJobPersistObject {
public:
    explicit CSectionData(uint32_t id = 0);
    CSectionData(const CSectionData& other);
    // Copies Id, JobId, NumSections and the widths; the fractions are
    // worked out again for the copy.
    CSectionData& operator=(const CSectionData& other);

    int32_t JobId = 0;

    int32_t GetNumSections() const { return numSections_; }
    // Clamped to 0..15.
    void SetNumSections(int32_t count);
    // Width of section `index` (0-based; 0 = column Section1); 0 outside 0..14.
    double GetSectionWidth(int index) const;
    void SetSectionWidth(int index, double width);
    // Count and widths in one step (one fraction computation).
    void SetSections(int32_t count, const double* widths);

    // Fraction of the right edge of section `index` (0-based), 0 outside.
    double GetSectionFraction(int index) const;
    bool FractionsValid() const { return fractionsValid_ != 0; }
    const SSectionLayout& GetLayout() const { return layout_; }
    // Worked out whenever the widths change; callable again at no harm.
    void ComputeSectionFractions();

protected:
    void CopyMembers(const CJobPersistObject& source) override;
    void AfterRowTaken() override { ComputeSectionFractions(); }

private:
    int32_t numSections_ = 0;
    double widths_[kMaxBoomSections] = {};
    SSectionLayout layout_;
    uint8_t fractionsValid_ = 0;
};

class CWeatherData : public CJobPersistObject {
public:
    explicit CWeatherData(uint32_t id = 0);
    CWeatherData(const CWeatherData&) = default;
    CWeatherData& operator=(const CWeatherData&) = default;

    bool operator==(const CWeatherData& other) const;
    bool operator!=(const CWeatherData& other) const { return !(*this == other); }

    int32_t JobId = 0;
    double Temperature = 0.0;
    double Humidity = 0.0;
    double WindSpeed = 0.0;
    std::string WindDirection;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A product bin or tank and its calibration (table BinData2). Of several
// rows with one BinNum the highest Id is in force.
class CBinData : public CJobPersistObject {
public:
    explicit CBinData(uint32_t id = 0);
    CBinData(const CBinData&) = default;
    CBinData& operator=(const CBinData&) = default;

    bool operator==(const CBinData& other) const;
    bool operator!=(const CBinData& other) const { return !(*this == other); }

    int32_t JobId = 0;
    int32_t BinNum = 1;
    double TargetRate = 30.0;
    double RateStep = 5.0;
    double TankMax = 5000.0;
    double CalFactor = 200.0;
    int32_t Counts = 600;
    // Stored in a FLOAT column, read back truncated toward zero.
    int32_t CalSpeed = 0;
    double Area = 0.0;
    double Weight = 0.0;
    double LoadArea = 0.0;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A product assigned to a bin.
class CBinProdData : public CJobPersistObject {
public:
    explicit CBinProdData(uint32_t id = 0);
    CBinProdData(const CBinProdData&) = default;
    CBinProdData& operator=(const CBinProdData&) = default;

    bool operator==(const CBinProdData& other) const;
    bool operator!=(const CBinProdData& other) const { return !(*this == other); }

    int32_t BinDataId = 1;
    int32_t BinNum = 1;
    int32_t ProdNum = 1;
    int32_t JobId = 1;
    std::string Name;
    double DefaultRate = 0.0;
    int32_t Units = 1;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

// A tag name (table NameTags). A stored "(null)" name reads back as "Tag"
// followed by the row's Id.
class CNameTag : public CJobPersistObject {
public:
    explicit CNameTag(uint32_t id = 0);
    CNameTag(const CNameTag&) = default;
    CNameTag& operator=(const CNameTag&) = default;

    int32_t JobId = 0;
    std::string Name;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};

class CBatchData : public CJobPersistObject {
public:
    explicit CBatchData(uint32_t id = 0);
    CBatchData(const CBatchData&) = default;
    CBatchData& operator=(const CBatchData&) = default;

    int32_t BinNum = 1;
    int32_t ProdNum = 1;
    int32_t JobId = 1;
    int32_t BatchId = 1;
    std::string BatchName;

protected:
    void CopyMembers(const CJobPersistObject& source) override;
};
