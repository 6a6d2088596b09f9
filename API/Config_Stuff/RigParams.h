#pragma once
// One rig (machine set-up, table "Rigs") and the one record of every
// per-rig device table that it owns. The controller type decides which of
// the controller records is in force and which link the kernel creates;
// the records of the other controllers are saved and loaded all the same.
//
//   CRigParams rig(3);             // Id 3, every device record with RigId 3
//   rig.Name = "SPRAYER";
//   rig.ControlType = ect_VRC_8000;
//   rig.SaveAll(db);               // the caller owns the transaction
//   rig.LoadAll(db);               // row and every device record
//
// Threads: the kernel and the links read Name, ControlType and the four
// distances every pass while the setup screens may change them, so those are
// atomics or a locked text; the device records say which of their own
// members are shared.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/ExternalLightBar.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/Config_Stuff/HydTableParams.h"
#include "API/Config_Stuff/LayoutParams.h"
#include "API/Config_Stuff/MistboxParams.h"
#include "API/Config_Stuff/SectionParams.h"
#include "API/Config_Stuff/SharedFields.h"
#include "API/Config_Stuff/SprayControllerParams.h"
#include "API/Config_Stuff/VRC8000Params.h"
#include "API/Config_Stuff/VRC8500Params.h"

class CPicklists;

// The rig's master controller. The pick list shows the names without the
// prefix ("SCREEN", "7300", ...).
enum eControlType : int32_t {
    ect_SCREEN = 0,
    ect_ROWLINK_NG_6300 = 1,
    ect_AUTO_SPRAY_BOOM_6106 = 2,
    ect_AUTO_SPRAY_BOOM_6107 = 3,
    ect_AUTO_SPRAY_BOOM_6110 = 4,
    ect_AUTO_SPRAY_BOOM_6107H = 5,
    ect_AUTO_SPRAY_BOOM_6109H = 6,
    ect_7300 = 7,
    ect_73V1 = 8,
    ect_VRC_8000 = 9,
    ect_AUTO_SPRAY_BOOM_XXXX = 10,
    ect_VRC_8500 = 11,
    ect_AUTO_SPRAY_BOOM_6120 = 12,
    // Offered by the pick list only; stored as type 4 with the light bar's
    // Brightness set to kLightBarAsciiMark.
    ect_AUTO_SPRAY_BOOM_ASCII = 13,
};

// The controller link the kernel creates for a controller type.
enum class eControllerLink {
    None,             // types 0, 10, 13 and anything unknown
    BoomStatusOnGps,  // type 1: no link of its own, the GPS link reads "$MWNG"
    SprayerPod,       // types 2-6 and 12
    SprayController7300,
    SprayController73V1,
    VRC8000,
    VRC8500,
};
eControllerLink ControllerLinkFor(int32_t controlType);
inline bool IsPod(int32_t controlType) { return ControllerLinkFor(controlType) == eControllerLink::SprayerPod; }

// Name of the product that the open job puts in bin `binNum` as product
// `prodNum`; nullopt when the job has none there.
using TBinProductNameLookup = std::function<std::optional<std::string>(int32_t binNum, int32_t prodNum)>;

class CRigParams : public CSharedRecord {
public:
    // The default rig: Id 1, "DEFAULT".
    CRigParams();
    // Id `id`, empty name; every device record gets RigId `id`.
    explicit CRigParams(int32_t id);
    CRigParams(const CRigParams&) = delete;
    CRigParams& operator=(const CRigParams&) = delete;

    int32_t Id;
    CSharedText Name;
    std::atomic<int32_t> ControlType{ect_SCREEN};  // eControlType
    bool IsSetup = false;
    std::atomic<double> MinCoverageDistance{1.0};  // metres
    std::atomic<double> PRunlineAddOn{2000.0};     // metres
    std::atomic<double> MinBoundaryLine{1.0};      // metres
    std::atomic<double> MaxBoundaryLine{10.0};     // metres

    // Owned, created with the rig and never replaced.
    CGPSParams GPSParams;
    CLayoutParams LayoutParams;
    CSectionParams SectionParams;
    CSwitchParams SwitchParams;
    CAutoSteerParams AutoSteerParams;
    CHydTableParams HydTableParams;
    CMistbox6106Params Mistbox6106Params;
    CMistboxXXXXParams MistboxXXXXParams;
    CMistbox6107Params Mistbox6107Params;
    CMistbox6110Params Mistbox6110Params;
    CMistbox6107HParams Mistbox6107HParams;
    CMistbox6109HParams Mistbox6109HParams;
    CVRC8000Params VRC8000Params;
    CVRC8500Params VRC8500Params;
    CSprayController73V1Params SprayController73V1Params;
    CSprayController7300Params SprayController7300Params;
    CExternalLightBar ExternalLightBar;

    // A complete twin, keys included. Copying onto itself does nothing.
    CRigParams& CopyFrom(const CRigParams& other);
    // The rig's own fields (reals exactly) and every owned record.
    bool Equals(const CRigParams& other) const;
    bool Differs(const CRigParams& other) const { return !Equals(other); }

    // Every record; every step runs. True only when all succeeded. Opens no
    // transaction of its own.
    bool SaveAll(DBConnection* db);
    // Every record; every step runs; a missing row keeps its defaults. True
    // only when all loaded (so false while a bin has no product chosen).
    bool LoadAll(DBConnection* db);
    // Records of the last LoadAll whose row is in the database but could not
    // be read (or whose statement failed): the rig was loaded only in part.
    // Rows that are merely missing do not count.
    int LoadFaults() const { return loadFaults_; }

    // For bins 1 to 4: the job's product 1 of the bin, found by name in the
    // product list, becomes the ProdId of that bin's calibration in both
    // variable-rate records; then all eight calibrations are loaded. True
    // only when all eight loaded. A bin without a (known) product keeps its
    // ProdId.
    bool LoadBinProductCalibrations(DBConnection* db, const TBinProductNameLookup& findBinProduct,
                                    const CPicklists& names);

    // The controller record in force for the rig's controller type; null
    // for types without one (0, 1, 13 and unknown values).
    CDBObjectBase* ControllerRecord();
    // The CommsPort of that record; empty when there is none.
    std::string ControllerCommsPort() const;
    // Controller type 4 with the light bar marked: the "ASCII" 6110 pod.
    bool IsAsciiPodVariant() const;

    void SetTableName() override { TableName = "Rigs"; }
    void DescribeColumns(DBColumns& c) override;
    std::string GetDefaultRowsSql() override;

private:
    template <class R>
    bool LoadPart(R& record, DBConnection* db);

    int loadFaults_ = 0;
};
