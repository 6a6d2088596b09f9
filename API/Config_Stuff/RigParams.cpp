/*
 * Keeps one machine setup together: the row in Rigs and the part records (GPS, layout, sections,
 * steering, controllers and others) built with the same rig id. Loading, saving, copying and
 * comparing go through the parts one by one, so a new part has to be added to each of those
 * methods and to the constructor. LoadAll comes first and counts the parts it could not read in
 * loadFaults_; LoadBinProductCalibrations follows once the product names are loaded. ControlType
 * selects which controller record, port and link apply, while the records of the other controllers
 * stay beside it.
 */
#include "API/Config_Stuff/RigParams.h"

#include "API/Config_Stuff/NameLists.h"
#include "API/Geometry/LogHub.h"

// The six pod types share one link. A type without a case, ect_AUTO_SPRAY_BOOM_XXXX among them,
// gives None. ect_ROWLINK_NG_6300 has a link but no record of its own: ControllerRecord returns
// null for it and ControllerCommsPort an empty string.
eControllerLink ControllerLinkFor(int32_t controlType) {
    switch (controlType) {
        case ect_ROWLINK_NG_6300: return eControllerLink::BoomStatusOnGps;
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6107:
        case ect_AUTO_SPRAY_BOOM_6110:
        case ect_AUTO_SPRAY_BOOM_6107H:
        case ect_AUTO_SPRAY_BOOM_6109H:
        case ect_AUTO_SPRAY_BOOM_6120: return eControllerLink::SprayerPod;
        case ect_7300: return eControllerLink::SprayController7300;
        case ect_73V1: return eControllerLink::SprayController73V1;
        case ect_VRC_8000: return eControllerLink::VRC8000;
        case ect_VRC_8500: return eControllerLink::VRC8500;
        default: return eControllerLink::None;
    }
}

// Id 1 and this name match the row written by GetDefaultRowsSql.
CRigParams::CRigParams() : CRigParams(1) { Name = "DEFAULT"; }

// Hands the same id to every part, which ties their rows to this rig. Assigning Id later does not
// change the keys the parts already hold.
CRigParams::CRigParams(int32_t id)
    : Id(id),
      GPSParams(id),
      LayoutParams(id),
      SectionParams(id),
      SwitchParams(id),
      AutoSteerParams(id),
      HydTableParams(id),
      Mistbox6106Params(id),
      MistboxXXXXParams(id),
      Mistbox6107Params(id),
      Mistbox6110Params(id),
      Mistbox6107HParams(id),
      Mistbox6109HParams(id),
      VRC8000Params(id),
      VRC8500Params(id),
      SprayController73V1Params(id),
      SprayController7300Params(id),
      ExternalLightBar(id) {}

void CRigParams::DescribeColumns(DBColumns& c) {
    // Bindings from an earlier call are dropped first, as each call binds the fields again. The
    // fields bound through Shadows are those that CopyFrom reads with Get() or load(); Id and
    // IsSetup are plain and are handed over directly.
    Shadows.Clear();
    c.Key("Id", Id);
    c.Text("Name", Shadows.Bind(Name));
    c.Int("ControlType", Shadows.Bind(ControlType));
    c.Int("IsSetup", IsSetup);
    c.Float("MinCoverageDistance", Shadows.Bind(MinCoverageDistance));
    c.Float("PRunlineAddOn", Shadows.Bind(PRunlineAddOn));
    c.Float("MinBoundaryLine", Shadows.Bind(MinBoundaryLine));
    c.Float("MaxBoundaryLine", Shadows.Bind(MaxBoundaryLine));
    c.StandardReserved(DBOnUpdate::Zero);
}

// Values go in by column position: after the id and name come ControlType 0, IsSetup 0,
// MinCoverageDistance 1.0, PRunlineAddOn 2000.0, MinBoundaryLine 1.0 and MaxBoundaryLine 10.0. The
// last five fill the columns from StandardReserved. A column added in DescribeColumns needs a
// value at the same place here.
std::string CRigParams::GetDefaultRowsSql() {
    return "INSERT INTO Rigs VALUES(1,'DEFAULT', 0,0,1.0, 2000.0, 1.0, 10.0,0,0,0.0,0.0,0.0);";
}

// Copies the key too, so saving the copy as it is writes to the row of the rig it came from. A
// second rig needs its own Id and its own key in the copied parts, as CreateRigLikeCurrent sets
// GPSParams.RigId. loadFaults_ is not copied.
CRigParams& CRigParams::CopyFrom(const CRigParams& other) {
    if (&other == this) return *this;
    Id = other.Id;
    Name = other.Name.Get();
    // Each value is read and stored by itself with no lock across them, so a copy taken while
    // another thread edits the rig can mix old and new settings.
    ControlType = other.ControlType.load();
    IsSetup = other.IsSetup;
    MinCoverageDistance = other.MinCoverageDistance.load();
    PRunlineAddOn = other.PRunlineAddOn.load();
    MinBoundaryLine = other.MinBoundaryLine.load();
    MaxBoundaryLine = other.MaxBoundaryLine.load();
    GPSParams.CopyFrom(other.GPSParams);
    LayoutParams.CopyFrom(other.LayoutParams);
    SectionParams.CopyFrom(other.SectionParams);
    SwitchParams.CopyFrom(other.SwitchParams);
    AutoSteerParams.CopyFrom(other.AutoSteerParams);
    HydTableParams.CopyFrom(other.HydTableParams);
    Mistbox6106Params.CopyFrom(other.Mistbox6106Params);
    MistboxXXXXParams.CopyFrom(other.MistboxXXXXParams);
    Mistbox6107Params.CopyFrom(other.Mistbox6107Params);
    Mistbox6110Params.CopyFrom(other.Mistbox6110Params);
    Mistbox6107HParams.CopyFrom(other.Mistbox6107HParams);
    Mistbox6109HParams.CopyFrom(other.Mistbox6109HParams);
    VRC8000Params.CopyFrom(other.VRC8000Params);
    VRC8500Params.CopyFrom(other.VRC8500Params);
    SprayController73V1Params.CopyFrom(other.SprayController73V1Params);
    SprayController7300Params.CopyFrom(other.SprayController7300Params);
    ExternalLightBar.CopyFrom(other.ExternalLightBar);
    return *this;
}

// Id takes part, so two rigs with the same settings but different ids are unequal. The distances
// are compared exactly, without a tolerance.
bool CRigParams::Equals(const CRigParams& other) const {
    if (&other == this) return true;
    return Id == other.Id && Name == other.Name && ControlType.load() == other.ControlType.load() &&
           IsSetup == other.IsSetup && MinCoverageDistance.load() == other.MinCoverageDistance.load() &&
           PRunlineAddOn.load() == other.PRunlineAddOn.load() &&
           MinBoundaryLine.load() == other.MinBoundaryLine.load() &&
           MaxBoundaryLine.load() == other.MaxBoundaryLine.load() && GPSParams.Equals(other.GPSParams) &&
           LayoutParams.Equals(other.LayoutParams) && SectionParams.Equals(other.SectionParams) &&
           SwitchParams.Equals(other.SwitchParams) && AutoSteerParams.Equals(other.AutoSteerParams) &&
           HydTableParams.Equals(other.HydTableParams) && Mistbox6106Params.Equals(other.Mistbox6106Params) &&
           MistboxXXXXParams.Equals(other.MistboxXXXXParams) && Mistbox6107Params.Equals(other.Mistbox6107Params) &&
           Mistbox6110Params.Equals(other.Mistbox6110Params) &&
           Mistbox6107HParams.Equals(other.Mistbox6107HParams) &&
           Mistbox6109HParams.Equals(other.Mistbox6109HParams) && VRC8000Params.Equals(other.VRC8000Params) &&
           VRC8500Params.Equals(other.VRC8500Params) &&
           SprayController73V1Params.Equals(other.SprayController73V1Params) &&
           SprayController7300Params.Equals(other.SprayController7300Params) &&
           ExternalLightBar.Equals(other.ExternalLightBar);
}

// Opens no transaction here; a caller that wants all or nothing begins one and rolls it back on
// false, as CreateRigLikeCurrent does. An exception ends the run, and the parts after it are not
// saved.
bool CRigParams::SaveAll(DBConnection* db) {
    try {
        // Every step runs whatever the earlier ones gave.
        bool ok = Save(db);
        ok = GPSParams.Save(db) && ok;
        ok = LayoutParams.Save(db) && ok;
        ok = SectionParams.Save(db) && ok;
        ok = SwitchParams.Save(db) && ok;
        ok = AutoSteerParams.Save(db) && ok;
        ok = HydTableParams.Save(db) && ok;
        ok = Mistbox6106Params.Save(db) && ok;
        ok = MistboxXXXXParams.Save(db) && ok;
        ok = Mistbox6107Params.Save(db) && ok;
        ok = Mistbox6110Params.Save(db) && ok;
        ok = Mistbox6107HParams.Save(db) && ok;
        ok = Mistbox6109HParams.Save(db) && ok;
        ok = SprayController73V1Params.Save(db) && ok;
        ok = SprayController7300Params.Save(db) && ok;
        // SaveAll rather than Save, because these two records also hold bins and product
        // calibrations.
        ok = VRC8000Params.SaveAll(db) && ok;
        ok = VRC8500Params.SaveAll(db) && ok;
        ok = ExternalLightBar.Save(db) && ok;
        return ok;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

namespace {

// A record that did not load although its row is there (unreadable, or the
// statement failed): the rig is then only partly loaded. A missing row is
// not a fault; the record keeps its defaults. Only a SELECT that ran to its
// end without a row says "missing": asking again could fail as well and be
// taken for an empty table.
bool LoadedOrAbsent(CDBObjectBase& record, DBConnection*) {
    // Tested first, so an unreadable row is a fault whatever RowLoaded says.
    if (record.HasUnreadableRow()) return false;
    return record.RowLoaded || record.IsRowAbsent();
}

// Counts after a failed LoadAll how many pieces are at fault: the record itself, its bins numbered
// from 1, and their calibrations. One unreadable bin and one unreadable calibration give 2.
template <class Vrc>
int VrcFaults(Vrc& vrc, DBConnection* db) {
    int faults = LoadedOrAbsent(vrc, db) ? 0 : 1;
    for (int n = 1; n <= Vrc::kBins; ++n) {
        auto* bin = vrc.GetBin(n);
        if (!bin) continue;
        if (!LoadedOrAbsent(*bin, db)) ++faults;
        // A bin with no product chosen has no calibration to expect, so kNoProduct is passed over.
        if (bin->ProdCal && bin->ProdCal->ProdId != CVRCProdCalBase::kNoProduct &&
            !LoadedOrAbsent(*bin->ProdCal, db))
            ++faults;
    }
    return faults;
}

}  // namespace

// The result and the fault count answer different questions: a missing row gives false but adds no
// fault, so LoadAll can return false with loadFaults_ still 0.
template <class R>
bool CRigParams::LoadPart(R& record, DBConnection* db) {
    bool ok = record.Load(db);
    if (!ok && !LoadedOrAbsent(record, db)) ++loadFaults_;
    return ok;
}

bool CRigParams::LoadAll(DBConnection* db) {
    try {
        loadFaults_ = 0;
        bool ok = LoadPart(*this, db);
        // Brings the GPS key in line with Id before its row is read; after a change of Id the old
        // key would fetch another rig's settings.
        GPSParams.RigId = Id;
        ok = LoadPart(GPSParams, db) && ok;
        ok = LoadPart(LayoutParams, db) && ok;
        ok = LoadPart(SectionParams, db) && ok;
        ok = LoadPart(SwitchParams, db) && ok;
        ok = LoadPart(AutoSteerParams, db) && ok;
        ok = LoadPart(HydTableParams, db) && ok;
        ok = LoadPart(Mistbox6106Params, db) && ok;
        ok = LoadPart(MistboxXXXXParams, db) && ok;
        ok = LoadPart(Mistbox6107Params, db) && ok;
        ok = LoadPart(Mistbox6110Params, db) && ok;
        ok = LoadPart(Mistbox6107HParams, db) && ok;
        ok = LoadPart(Mistbox6109HParams, db) && ok;
        ok = LoadPart(SprayController73V1Params, db) && ok;
        ok = LoadPart(SprayController7300Params, db) && ok;
        ok = LoadPart(ExternalLightBar, db) && ok;
        bool vrc8000 = VRC8000Params.LoadAll(db);
        // LoadAll gives one yes or no for the record with its bins, so the single faults are
        // counted afterwards, and only when it failed.
        if (!vrc8000) loadFaults_ += VrcFaults(VRC8000Params, db);
        bool vrc8500 = VRC8500Params.LoadAll(db);
        if (!vrc8500) loadFaults_ += VrcFaults(VRC8500Params, db);
        return ok && vrc8000 && vrc8500;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        // Counted as a fault because the parts after the exception were not loaded.
        ++loadFaults_;
        return false;
    }
}

// Gives the bins of both VRC controllers the product ids behind the names from findBinProduct,
// then loads the calibrations. The names must be loaded first: a name not found exactly in the
// product list leaves that bin's ProdId as it was.
bool CRigParams::LoadBinProductCalibrations(DBConnection* db, const TBinProductNameLookup& findBinProduct,
                                            const CPicklists& names) {
    try {
        for (int32_t n = 1; n <= CVRC8000Params::kBins; ++n) {
            // Without a lookup function the calibrations are still loaded, for the ids the bins
            // already have.
            if (!findBinProduct) break;
            std::optional<std::string> productName = findBinProduct(n, 1);
            if (!productName) continue;
            const CProduct* product = names.GetProductByName(*productName);
            if (!product) continue;
            if (auto* bin = VRC8000Params.GetBin(n); bin && bin->ProdCal) bin->ProdCal->ProdId = product->Id;
            if (auto* bin = VRC8500Params.GetBin(n); bin && bin->ProdCal) bin->ProdCal->ProdId = product->Id;
        }
        // Runs after the loop so that it sees the ids set there. The second load is tried even
        // when the first fails.
        bool ok = VRC8000Params.LoadProductCalibrations(db);
        ok = VRC8500Params.LoadProductCalibrations(db) && ok;
        return ok;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// Types 6106 and 6120 share one record. The pointer leads into this rig, is not the caller's to
// delete, and is null for a type without a record. Ask again after ControlType changes. The cases
// match those of ControllerCommsPort, so a new type belongs in both.
CDBObjectBase* CRigParams::ControllerRecord() {
    switch (ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: return &Mistbox6106Params;
        case ect_AUTO_SPRAY_BOOM_6107: return &Mistbox6107Params;
        case ect_AUTO_SPRAY_BOOM_6110: return &Mistbox6110Params;
        case ect_AUTO_SPRAY_BOOM_6107H: return &Mistbox6107HParams;
        case ect_AUTO_SPRAY_BOOM_6109H: return &Mistbox6109HParams;
        case ect_7300: return &SprayController7300Params;
        case ect_73V1: return &SprayController73V1Params;
        case ect_VRC_8000: return &VRC8000Params;
        case ect_AUTO_SPRAY_BOOM_XXXX: return &MistboxXXXXParams;
        case ect_VRC_8500: return &VRC8500Params;
        default: return nullptr;
    }
}

std::string CRigParams::ControllerCommsPort() const {
    switch (ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: return Mistbox6106Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6107: return Mistbox6107Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6110: return Mistbox6110Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6107H: return Mistbox6107HParams.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6109H: return Mistbox6109HParams.CommsPort;
        case ect_7300: return SprayController7300Params.CommsPort;
        case ect_73V1: return SprayController73V1Params.CommsPort;
        case ect_VRC_8000: return VRC8000Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_XXXX: return MistboxXXXXParams.CommsPort;
        case ect_VRC_8500: return VRC8500Params.CommsPort;
        default: return {};
    }
}

// The light bar's brightness doubles as a marker for type 6110, so writing another brightness to
// such a rig changes this answer. For other types the brightness is not looked at.
bool CRigParams::IsAsciiPodVariant() const {
    return ControlType.load() == ect_AUTO_SPRAY_BOOM_6110 && ExternalLightBar.Brightness == kLightBarAsciiMark;
}
