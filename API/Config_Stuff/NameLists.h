#pragma once
// The eight user-extendable name lists that describe jobs (farms, fields,
// activities, operators, soil conditions, products, metric and US rate
// units): one record class per table, and CPicklists, which loads them into
// "name=Id" lists carrying the records, adds entries in their own
// transaction, finds them and saves them back.
#include <cstdint>
#include <string>

#include "API/Config_Stuff/DBObjectBase.h"
#include "API/Config_Stuff/StringList.h"

class CPicklistObjBase : public CDBObjectBase {
public:
    CPicklistObjBase(int32_t id, std::string name) : Id(id), Name(std::move(name)) {}
    int32_t Id;
    std::string Name;
    void DescribeColumns(DBColumns& c) override;
};

class CFarm : public CPicklistObjBase {
public:
    CFarm() : CPicklistObjBase(1, "Fm1") {}
    explicit CFarm(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    void SetTableName() override { TableName = "Farms"; }
    std::string GetDefaultRowsSql() override;
};

class CField : public CPicklistObjBase {
public:
    CField() : CPicklistObjBase(1, "Fld1") {}
    explicit CField(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    int32_t FarmId = 1;
    void SetTableName() override { TableName = "Fields"; }
    void DescribeColumns(DBColumns& c) override;
    std::string GetDefaultRowsSql() override;
};

class CActivity : public CPicklistObjBase {
public:
    CActivity() : CPicklistObjBase(1, "HARVESTING") {}
    explicit CActivity(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    void SetTableName() override { TableName = "Activities"; }
    std::string GetDefaultRowsSql() override;
};

class COperator : public CPicklistObjBase {
public:
    COperator() : CPicklistObjBase(0, "UNKNOWN") {}
    explicit COperator(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    void SetTableName() override { TableName = "Operators"; }
    std::string GetDefaultRowsSql() override;
};

class CSoilCondition : public CPicklistObjBase {
public:
    CSoilCondition() : CPicklistObjBase(0, "UNKNOWN") {}
    explicit CSoilCondition(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    void SetTableName() override { TableName = "SoilConditions"; }
    std::string GetDefaultRowsSql() override;
};

class CProduct : public CPicklistObjBase {
public:
    CProduct() : CPicklistObjBase(1001, "Acrobat MZ 690") {}
    explicit CProduct(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    double DefaultRate = 1.0;
    int32_t UnitId = 1;    // Id of table Units
    int32_t RefCount = 0;  // jobs using the product; not 0 means in use
    void SetTableName() override { TableName = "Products"; }
    void DescribeColumns(DBColumns& c) override;
    std::string GetDefaultRowsSql() override;
};

class CUnit : public CPicklistObjBase {
public:
    CUnit() : CPicklistObjBase(1, "Kg/Ha") {}
    explicit CUnit(int32_t id) : CPicklistObjBase(id, "Kg/Ha") {}
    void SetTableName() override { TableName = "Units"; }
    std::string GetDefaultRowsSql() override;
};

class CUnitU : public CPicklistObjBase {
public:
    CUnitU() : CPicklistObjBase(1, "P/Ac") {}
    explicit CUnitU(int32_t id) : CPicklistObjBase(id, "UNKNOWN") {}
    void SetTableName() override { TableName = "UnitUs"; }
    std::string GetDefaultRowsSql() override;
};

// Kind numbers of the eight lists.
enum ePicklistKind : int { epk_FARM = 1, epk_FIELD, epk_ACTIVITY, epk_OPERATOR, epk_SOIL, epk_PRODUCT, epk_UNIT, epk_UNITU };

// The 124 default products (Id, name), in table order.
struct DefaultProduct {
    int32_t Id;
    const char* Name;
};
const DefaultProduct* DefaultProducts(size_t& count);

class CPicklists {
public:
    CPicklists();
    virtual ~CPicklists() = default;
    CPicklists(const CPicklists&) = delete;
    CPicklists& operator=(const CPicklists&) = delete;

    // Sorted by entry text, ignoring case.
    TObjectList<CFarm> FarmList;
    TObjectList<CField> FieldList;
    TObjectList<CActivity> ActivityList;
    TObjectList<COperator> OperatorList;
    TObjectList<CSoilCondition> SoilConditionList;
    TObjectList<CProduct> ProductList;
    // In load order.
    TObjectList<CUnit> UnitList;
    TObjectList<CUnitU> UnitUList;

    // The eight tables with their default rows (a new database).
    bool CreateDefaultTables(DBConnection* db);
    // Empties the lists and loads every table; true when all eight id
    // queries ran. A row that fails to load leaves its entry at the
    // record's constructed name.
    bool Load(DBConnection* db);
    // Saves every record; single failures ignored. False without a connection.
    bool SaveAll(DBConnection* db);
    // Keys of the last Load that were listed but could not be loaded by
    // their key (not integers, or not found): left in the file, not listed.
    // Rows that failed to load are listed and kept from being saved over.
    int LoadFaults() const { return loadFaults_; }

    // Adds a new entry unless one of that name exists (fields: same farm
    // too), in its own transaction. Id = max(table, list) + 1.
    bool AddEntry(DBConnection* db, int kind, const std::string& name, int32_t farmId = 1);
    bool AddFarm(DBConnection* db, const std::string& name) { return AddEntry(db, epk_FARM, name); }
    bool AddField(DBConnection* db, int32_t farmId, const std::string& name) {
        return AddEntry(db, epk_FIELD, name, farmId);
    }
    bool AddActivity(DBConnection* db, const std::string& name) { return AddEntry(db, epk_ACTIVITY, name); }
    bool AddOperator(DBConnection* db, const std::string& name) { return AddEntry(db, epk_OPERATOR, name); }
    bool AddSoilCondition(DBConnection* db, const std::string& name) { return AddEntry(db, epk_SOIL, name); }
    bool AddProduct(DBConnection* db, const std::string& name) { return AddEntry(db, epk_PRODUCT, name); }

    CFarm* GetFarmById(int32_t id) const { return FindById(FarmList, id); }
    CField* GetFieldById(int32_t id) const { return FindById(FieldList, id); }
    CActivity* GetActivityById(int32_t id) const { return FindById(ActivityList, id); }
    COperator* GetOperatorById(int32_t id) const { return FindById(OperatorList, id); }
    CSoilCondition* GetSoilConditionById(int32_t id) const { return FindById(SoilConditionList, id); }
    CProduct* GetProductById(int32_t id) const { return FindById(ProductList, id); }
    CUnit* GetUnitById(int32_t id) const { return FindById(UnitList, id); }
    CUnitU* GetUnitUById(int32_t id) const { return FindById(UnitUList, id); }

    // Exact name (case and spaces count).
    CFarm* GetFarmByName(const std::string& name) const { return FindByName(FarmList, name); }
    CField* GetFieldByName(int32_t farmId, const std::string& name) const;
    CActivity* GetActivityByName(const std::string& name) const { return FindByName(ActivityList, name); }
    COperator* GetOperatorByName(const std::string& name) const { return FindByName(OperatorList, name); }
    CSoilCondition* GetSoilConditionByName(const std::string& name) const {
        return FindByName(SoilConditionList, name);
    }
    CProduct* GetProductByName(const std::string& name) const { return FindByName(ProductList, name); }
    CUnit* GetUnitByName(const std::string& name) const { return FindByName(UnitList, name); }
    CUnitU* GetUnitUByName(const std::string& name) const { return FindByName(UnitUList, name); }

    template <class T>
    static T* FindById(const TObjectList<T>& list, int32_t id) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Objects(i) && list.Objects(i)->Id == id) return list.Objects(i);
        return nullptr;
    }
    template <class T>
    static T* FindByName(const TObjectList<T>& list, const std::string& name) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Objects(i) && list.Objects(i)->Name == name) return list.Objects(i);
        return nullptr;
    }

private:
    int loadFaults_ = 0;
    template <class T>
    bool LoadKind(DBConnection* db, TObjectList<T>& list);
    template <class T>
    bool LoadKindKeyed(DBConnection* db, TObjectList<T>& list);
    template <class T>
    bool AddTo(DBConnection* db, TObjectList<T>& list, const std::string& name, int32_t farmId);
    template <class T>
    static void SaveList(DBConnection* db, TObjectList<T>& list);
};
