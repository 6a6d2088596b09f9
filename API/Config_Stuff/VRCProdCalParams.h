#pragma once
// What the VRC8000 and VRC8500 records share (see VRC8000Params.h and
// VRC8500Params.h): the product calibration of one product in one bin (one
// row per rig, bin and product), the field runs both models hold alike, and
// the record-and-bins tree.
#include <atomic>
#include <cstdint>
#include <memory>

#include "API/Config_Stuff/DBObjectBase.h"
#include "API/Config_Stuff/SharedFields.h"

// IsSetup and CalValue are read by the link thread (drive states, run and
// drive-setup messages) while the pages change them.
class CVRCProdCalBase : public CSharedRecord {
public:
    static constexpr int32_t kNoProduct = -1;

    int32_t RigId;
    int32_t BinNum = 1;
    int32_t ProdId = kNoProduct;  // Id of a product of the product list; -1 none chosen
    std::atomic<bool> IsSetup = false;
    std::atomic<double> CalValue;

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

// The calibration of one model: the typed copy and comparison over the base.
template <class Self>
class TVRCProdCal : public CVRCProdCalBase {
public:
    void SetDefaults() { SetDefaultsBase(); }
    void CopyFrom(const Self& other) { CopyFromBase(other); }
    bool Equals(const Self& other) const { return EqualsBase(other); }
    bool Differs(const Self& other) const { return !EqualsBase(other); }

protected:
    using CVRCProdCalBase::CVRCProdCalBase;
};

// Field runs both models hold alike: (type, name, default), for the models'
// field tables.
// Bin set-up, in column order up to RatioEnabled.
#define AV_VRC_BIN_SETUP_FIELDS(F)                    \
    F(std::atomic<bool>, DriveEnabled, false)         \
    F(bool, IsSetup, false)                           \
    F(std::atomic<double>, RateStep, 1.0)                          \
    F(std::atomic<int32_t>, RatioAlarmLow, 900)       \
    F(int32_t, RatioConfig, 999)                      \
    F(std::atomic<int32_t>, RatioAlarmHigh, 1098)     \
    F(std::atomic<double>, BinMax, 5000.0)                         \
    F(std::atomic<double>, BinLevel, 0.0)             \
    F(std::atomic<double>, BinWeight, 0.0)            \
    F(std::atomic<double>, BinArea, 0.0)              \
    F(std::atomic<bool>, BinLowEnabled, false)                     \
    F(std::atomic<bool>, RatioEnabled, false)

// Bin values the link last received. Other names callers use: ActualRate =
// LiveRate, BinStatus = LiveStatus, Ratio = LiveRatio, ReportedMaxRpm =
// DriveCalMaxRpm, ReportedCalFactor = DriveCalFactor. DriveCalReplies counts
// the drive-calibration replies stored for the bin (raised after both
// values), so a page can tell a reply of its own test from an older one.
#define AV_VRC_BIN_LIVE_FIELDS(F)                     \
    F(std::atomic<double>, ActualRate, 0.0)           \
    F(std::atomic<int32_t>, LevelLow, 0)              \
    F(std::atomic<int32_t>, Ratio, 0)                 \
    F(std::atomic<int32_t>, BinRawData, 0)            \
    F(std::atomic<int32_t>, ShaftRawData, 0)          \
    F(std::atomic<int32_t>, BinStatus, 0)             \
    F(std::atomic<int32_t>, WeightCount, 0)           \
    F(std::atomic<int32_t>, ReportedCalFactor, 0)     \
    F(std::atomic<int32_t>, ReportedMaxRpm, 0)        \
    F(std::atomic<uint32_t>, DriveCalReplies, 0)

// Record: prime and 2/10-ha test requests and their running state. Other
// names: TestRequest = TenthHaTestRequest, TestActive = TenthHaTestRunning.
#define AV_VRC_RUN_REQUEST_FIELDS(F)                  \
    F(std::atomic<bool>, PrimeRequest, false)         \
    F(std::atomic<bool>, TestRequest, false)          \
    F(std::atomic<bool>, PrimeActive, false)          \
    F(std::atomic<bool>, TestActive, false)

// Record: the counters the link adds to.
#define AV_VRC_COUNTER_FIELDS(F)                      \
    F(std::atomic<double>, WorkRate, 0.0)             \
    F(std::atomic<double>, TripArea, 0.0)             \
    F(std::atomic<double>, LoadArea, 0.0)             \
    F(std::atomic<double>, Distance, 0.0)

// Record: the live values both models report. Other names: FanSpeed =
// LiveFanRpm, VersionText = ControllerVersion.
#define AV_VRC_LIVE_FIELDS(F)                         \
    F(std::atomic<uint8_t>, ClutchState, 1)           \
    F(std::atomic<uint16_t>, GroundSpeedRaw, 0)       \
    F(std::atomic<uint16_t>, WheelCounts, 0)          \
    F(std::atomic<uint16_t>, FanSpeed, 0)             \
    F(std::atomic<uint8_t>, PressureRaw, 0)           \
    F(std::atomic<uint8_t>, DepthRaw, 0)              \
    F(std::atomic<uint8_t>, AuxData, 0)               \
    F(std::atomic<uint8_t>, PodState, 0)              \
    F(std::atomic<uint16_t>, AreaCount, 0)            \
    F(std::atomic<uint16_t>, DistanceCount, 0)        \
    F(CSharedText, VersionText, "")


// The record-and-bins tree shared by both models: save and load, and the
// bin and product-calibration halves of SetDefaults, CopyFrom, Equals and
// the bin columns.
namespace vrcrecords {

// The calibration is reset in place: a link thread may hold it.
template <class Bin>
void ResetProdCal(Bin& bin) {
    using ProdCal = typename decltype(bin.ProdCal)::element_type;
    if (!bin.ProdCal) bin.ProdCal = std::make_unique<ProdCal>(bin.RigId, bin.BinNum);
    bin.ProdCal->RigId = bin.RigId;
    bin.ProdCal->BinNum = bin.BinNum;
    bin.ProdCal->SetDefaults();
}

template <class Bin>
void CopyProdCal(Bin& to, const Bin& from) {
    using ProdCal = typename decltype(to.ProdCal)::element_type;
    if (!from.ProdCal) return;
    if (!to.ProdCal) to.ProdCal = std::make_unique<ProdCal>(to.RigId, to.BinNum);
    to.ProdCal->CopyFrom(*from.ProdCal);
}

template <class Bin>
bool SameProdCal(const Bin& a, const Bin& b) {
    return (!a.ProdCal && !b.ProdCal) || (a.ProdCal && b.ProdCal && a.ProdCal->Equals(*b.ProdCal));
}

// Bin n (1 to kBins); nullptr for any other n.
template <class Record>
auto* BinAt(const Record& record, int n) {
    switch (n) {
        case 1: return record.Bin1.get();
        case 2: return record.Bin2.get();
        case 3: return record.Bin3.get();
        case 4: return record.Bin4.get();
        default: return decltype(record.Bin1.get())(nullptr);
    }
}

// Bins are reset in place: a link thread may hold them.
template <class Record>
void ResetBins(Record& record) {
    using Bin = typename decltype(record.Bin1)::element_type;
    decltype(record.Bin1)* bins[Record::kBins] = {&record.Bin1, &record.Bin2, &record.Bin3, &record.Bin4};
    for (int i = 0; i < Record::kBins; ++i) {
        auto& bin = *bins[i];
        if (!bin) bin = std::make_unique<Bin>(record.RigId, i + 1);
        bin->RigId = record.RigId;
        bin->SetBinNum(i + 1);
        bin->SetDefaults();
    }
}

template <class Record>
void CopyBins(Record& to, const Record& from) {
    for (int n = 1; n <= Record::kBins; ++n)
        if (to.GetBin(n) && from.GetBin(n)) to.GetBin(n)->CopyFrom(*from.GetBin(n));
}

template <class Record>
bool SameBins(const Record& a, const Record& b) {
    for (int n = 1; n <= Record::kBins; ++n) {
        const auto* x = a.GetBin(n);
        const auto* y = b.GetBin(n);
        if (!x || !y || !x->Equals(*y)) return false;
    }
    return true;
}

// The bin columns both models share, in table order; each model adds its own
// columns where `afterRatio` and `afterCalRpm` stand.
template <class Bin, class AfterRatio, class AfterCalRpm>
void DescribeBinColumns(Bin& b, CColumnShadows& shadows, DBColumns& c, AfterRatio afterRatio,
                        AfterCalRpm afterCalRpm) {
    shadows.Clear();
    c.Key("RigId", b.RigId);
    c.Key("BinNum", b.BinNum);
    c.Int("DriveEnabled", shadows.Bind(b.DriveEnabled));
    c.Int("IsSetup", b.IsSetup);
    c.Float("RateStep", shadows.Bind(b.RateStep));
    c.Int("RatioAlarmLow", shadows.Bind(b.RatioAlarmLow));
    c.Int("RatioConfig", b.RatioConfig);
    c.Int("RatioAlarmHigh", shadows.Bind(b.RatioAlarmHigh));
    c.Float("BinMax", shadows.Bind(b.BinMax));
    c.Float("BinLevel", shadows.Bind(b.BinLevel));
    c.Float("BinWeight", shadows.Bind(b.BinWeight));
    c.Float("BinArea", shadows.Bind(b.BinArea));
    c.Int("BinLowEnabled", shadows.Bind(b.BinLowEnabled));
    c.Int("RatioEnabled", shadows.Bind(b.RatioEnabled));
    afterRatio();
    c.Int("DriveType", shadows.Bind(b.DriveType));
    c.Int("PWM", shadows.Bind(b.PWM));
    c.Int("MotorFactor", shadows.Bind(b.MotorFactor));
    c.Int("RatioAlarmPoint", shadows.Bind(b.RatioAlarmPoint));
    c.Int("DriveState", shadows.Bind(b.DriveState));
    c.Float("RequiredRate", shadows.Bind(b.RequiredRate));
    c.Int("Counts", shadows.Bind(b.Counts));
    c.Int("CalRPM", shadows.Bind(b.CalRPM));
    afterCalRpm();
    c.Int("MaxRPM", shadows.Bind(b.MaxRPM));
    c.Int("CalSpeed", b.CalSpeed);
    c.StandardReserved(DBOnUpdate::Keep);
}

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
