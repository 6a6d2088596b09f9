/*
 * Keeps one calibration value beside the default it was built with, so a reset restores that
 * default and clears the chosen product while the rig and bin keys stay. The atomic members reach
 * the columns through shadows, which are cleared and bound anew on each description.
 */
#include "API/Config_Stuff/VRCProdCalParams.h"

CVRCProdCalBase::CVRCProdCalBase(int32_t rigId, int32_t binNum, double defaultCalValue)
    : RigId(rigId), BinNum(binNum), CalValue(defaultCalValue), defaultCalValue_(defaultCalValue) {}

void CVRCProdCalBase::SetDefaultsBase() {
    ProdId = kNoProduct;
    IsSetup = false;
    CalValue = defaultCalValue_;
}

void CVRCProdCalBase::CopyFromBase(const CVRCProdCalBase& other) {
    if (&other == this) return;
    RigId = other.RigId;
    BinNum = other.BinNum;
    ProdId = other.ProdId;
    // std::atomic has no copy assignment, so each value is loaded and then stored.
    // defaultCalValue_ is not copied: a later reset still uses this object's own default.
    IsSetup = other.IsSetup.load();
    CalValue = other.CalValue.load();
}

bool CVRCProdCalBase::EqualsBase(const CVRCProdCalBase& other) const {
    return RigId == other.RigId && BinNum == other.BinNum && ProdId == other.ProdId && IsSetup == other.IsSetup &&
           CalValue == other.CalValue;
}

void CVRCProdCalBase::DescribeColumns(DBColumns& c) {
    Shadows.Clear();
    c.Key("RigId", RigId);
    c.Key("BinNum", BinNum);
    c.Key("ProdId", ProdId);
    c.Int("IsSetup", Shadows.Bind(IsSetup));
    c.Float("CalValue", Shadows.Bind(CalValue));
    c.StandardReserved(DBOnUpdate::Zero);
}

DBSql CVRCProdCalBase::GetInsertSql() {
    if (ProdId == kNoProduct) return {};
    return CDBObjectBase::GetInsertSql();
}

DBSql CVRCProdCalBase::GetUpdateSql() {
    if (ProdId == kNoProduct) return {};
    return CDBObjectBase::GetUpdateSql();
}
