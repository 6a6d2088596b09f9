#pragma once
// Calibration value of one product in one bin of a variable-rate controller
// (one row per rig, bin and product). Shared shape of the VRC8000 and
// VRC8500 product calibrations; see VRC8000Params.h and VRC8500Params.h.
#include <cstdint>

#include "API/Config_Stuff/DBObjectBase.h"

class CVRCProdCalBase : public CDBObjectBase {
public:
    static constexpr int32_t kNoProduct = -1;

    int32_t RigId;
    int32_t BinNum = 1;
    int32_t ProdId = kNoProduct;  // Id of a product of the product list; -1 none chosen
    bool IsSetup = false;
    double CalValue;

    void DescribeColumns(DBColumns& c) override;
    // No product chosen: nothing to write (Save then runs nothing and
    // reports success).
    DBSql GetInsertSql() override;
    DBSql GetUpdateSql() override;

protected:
    CVRCProdCalBase(int32_t rigId, int32_t binNum, double defaultCalValue);
    void SetDefaultsBase();
    void CopyFromBase(const CVRCProdCalBase& other);
    bool EqualsBase(const CVRCProdCalBase& other) const;

private:
    double defaultCalValue_;
};

// Save and load of a VRC record with its four bins, shared by both models.
namespace vrcrecords {

template <class Record>
bool SaveAll(Record& record, DBConnection* db) {
    bool ok = record.Save(db);
    for (int n = 1; n <= Record::kBins; ++n) {
        auto* bin = record.GetBin(n);
        if (!bin) {
            ok = false;
            continue;
        }
        ok = bin->Save(db) && ok;
        // A calibration without a product has no row of its own.
        if (bin->ProdCal && bin->ProdCal->ProdId != CVRCProdCalBase::kNoProduct) ok = bin->ProdCal->Save(db) && ok;
    }
    return ok;
}

template <class Record>
bool LoadAll(Record& record, DBConnection* db) {
    bool ok = record.Load(db);
    for (int n = 1; n <= Record::kBins; ++n) {
        auto* bin = record.GetBin(n);
        if (!bin) {
            ok = false;
            continue;
        }
        ok = bin->Load(db) && ok;
        ok = (bin->ProdCal && bin->ProdCal->Load(db)) && ok;
    }
    return ok;
}

template <class Record>
bool LoadProductCalibrations(Record& record, DBConnection* db) {
    bool ok = true;
    for (int n = 1; n <= Record::kBins; ++n) {
        auto* bin = record.GetBin(n);
        ok = (bin && bin->ProdCal && bin->ProdCal->Load(db)) && ok;
    }
    return ok;
}

}  // namespace vrcrecords
