/*
 * Learns a gyro's resting centre from raw readings and corrects later values with it, and keeps
 * the autosteer record's defaults, copies, comparisons and database columns. Readings enter
 * through AddReading, which shifts them into a short window; a steady window's mean goes into a
 * longer store, and the store's mean becomes the centre. Each gyro has one mutex over both arrays.
 * The record's methods expand the field lists in the header, so a field added there is reset,
 * copied and compared, but a stored one also needs its own line in DescribeColumns.
 */
#include "API/Config_Stuff/AutoSteerParams.h"

#include <cstdlib>

// ---------------------------------------------------------------- CGyro

CGyro::CGyro(int32_t tolerance, int32_t centre) : Centre(centre), HalfTolerance(tolerance / 2) {
    // AddReading takes zero as an empty slot. A centre of 500 leaves none, so a first reading of
    // 505 is shifted in at once and already passes the steady test.
    GyroWindow.fill(centre);
    GyroStore.fill(centre);
}

CGyro::State CGyro::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return State{Centre.load(), HalfTolerance.load(), Steady.load(), Output.load(), GyroWindow, GyroStore};
}

void CGyro::CopyFrom(const CGyro& other) {
    if (&other == this) return;
    // The snapshot releases the other gyro's mutex before this one is locked, so two gyros copied
    // into each other at the same time cannot deadlock.
    State s = other.Snapshot();
    std::lock_guard<std::mutex> lock(mutex_);
    Centre = s.Centre;
    HalfTolerance = s.HalfTolerance;
    Steady = s.Steady;
    Output = s.Output;
    GyroWindow = s.Window;
    GyroStore = s.Store;
}

bool CGyro::Equals(const CGyro& other) const {
    if (&other == this) return true;
    return Snapshot() == other.Snapshot();
}

std::array<int32_t, CGyro::kWindowSize> CGyro::GetWindow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return GyroWindow;
}

std::array<int32_t, CGyro::kStoreSize> CGyro::GetStore() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return GyroStore;
}

// The caller must hold the mutex; it is not recursive, so it cannot be taken again here. Only
// neighbours are compared: with a half tolerance of 10, a drift of 500, 510, 520 still passes.
bool CGyro::WindowSteady() const {
    const int64_t half = HalfTolerance.load();
    for (size_t k = 0; k + 1 < kWindowSize; ++k) {
        int64_t d = static_cast<int64_t>(GyroWindow[k]) - GyroWindow[k + 1];
        if (d > half || d < -half) return false;
    }
    return true;
}

template <class A, class V>
static void MoveUp(A& list, V first) {
    // Runs from the old end so that each entry is moved before it is overwritten; the oldest drops
    // out.
    for (size_t k = list.size() - 1; k > 0; --k) list[k] = list[k - 1];
    list[0] = first;
}

// Needs the mutex held. Six readings of 510 push 510 into the store; if its other nine entries are
// 500, the centre becomes 5010 / 10 = 501.
void CGyro::PushStoreAndCentre() {
    int64_t sum = 0;
    for (int32_t r : GyroWindow) sum += r;
    MoveUp(GyroStore, static_cast<int32_t>(sum / static_cast<int64_t>(kWindowSize)));
    int64_t storeSum = 0;
    for (int32_t m : GyroStore) storeSum += m;
    Centre = static_cast<int32_t>(storeSum / static_cast<int64_t>(kStoreSize));
}

double CGyro::AddReading(double value, int32_t reading) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Steady) {
        for (auto& entry : GyroWindow) {
            if (entry == 0) {
                entry = reading;
                return value;
            }
        }
        MoveUp(GyroWindow, reading);
        if (!WindowSteady()) return value;
        for (auto& entry : GyroStore) {
            if (entry == 0) {
                entry = reading;
                return value;
            }
        }
        PushStoreAndCentre();
        // This reading still returns uncorrected; correction starts with the next one.
        Steady = true;
        Output = value;
        return value;
    }
    MoveUp(GyroWindow, reading);
    // An unsteady window leaves the centre alone, so a turn does not pull it away.
    if (WindowSteady()) PushStoreAndCentre();
    // With centre 500 and reading 520 the result is value + 20 x 0.0390625, that is value +
    // 0.78125.
    double out = value - static_cast<double>(static_cast<int64_t>(Centre.load()) - reading) * GyroCountFactor;
    Output = out;
    return out;
}

// ---------------------------------------------------------------- CAutoSteerParams

CAutoSteerParams::CAutoSteerParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CAutoSteerParams::SetDefaults() {
    AV_AUTOSTEER_COLUMNS(AV_FIELD_DEFAULT)
    AV_AUTOSTEER_RUNTIME(AV_FIELD_DEFAULT)
    LiveCenterIncX = 0;
    LiveCenterIncY = 0;
}

void CAutoSteerParams::CopyFrom(const CAutoSteerParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    IsSetup = other.IsSetup;
    AV_AUTOSTEER_COLUMNS(AV_FIELD_COPY)
    AV_AUTOSTEER_RUNTIME(AV_FIELD_COPY)
    Gyro1.CopyFrom(other.Gyro1);
    Gyro2.CopyFrom(other.Gyro2);
    Gyro3.CopyFrom(other.Gyro3);
}

bool CAutoSteerParams::Equals(const CAutoSteerParams& other) const {
    if (&other == this) return true;
    // The field macro brings its own leading &&, so none is written before the lists.
    return RigId == other.RigId && IsSetup == other.IsSetup AV_AUTOSTEER_COLUMNS(AV_FIELD_SAME)
               AV_AUTOSTEER_RUNTIME(AV_FIELD_SAME) &&
           Gyro1.Equals(other.Gyro1) && Gyro2.Equals(other.Gyro2) && Gyro3.Equals(other.Gyro3);
}

void CAutoSteerParams::DescribeColumns(DBColumns& c) {
    Shadows.Clear();
    c.Key("RigId", RigId);
    c.Int("IsSetup", IsSetup);
    c.Int("Type", Shadows.Bind(Type));
    c.Int("UseDynamicADCCenter", UseDynamicADCCenter);
    c.Int("UseAntennaTilt", UseAntennaTilt);
    c.Int("WheelSensorCenter", Shadows.Bind(WheelSensorCenter));
    c.Int("PodOrientation", Shadows.Bind(PodOrientation));
    c.Float("AntennaHeight", Shadows.Bind(AntennaHeight));
    c.Float("MinimumSpeed", Shadows.Bind(MinimumSpeed));
    c.Float("ValuesPerDegree", Shadows.Bind(ValuesPerDegree));
    c.Float("DefaultValveActuation", DefaultValveActuation);
    c.Int("MinValveShot", Shadows.Bind(MinValveShot));
    c.Int("CenterIncX", Shadows.Bind(CenterIncX));
    c.Int("CenterIncY", Shadows.Bind(CenterIncY));
    // Despite the column name, this holds the centre count; the Steady flag, window and store have
    // no columns.
    c.Int("Gyro1Steady", Shadows.Bind(Gyro1.Centre));
    c.Int("Gyro2Steady", Shadows.Bind(Gyro2.Centre));
    c.Int("Gyro3Steady", Shadows.Bind(Gyro3.Centre));
    c.Float("MinLookAhead", MinLookAhead);
    c.Float("MaxLookAhead", MaxLookAhead);
    c.Float("CloseBandProportion", CloseBandProportion);
    c.Float("CloseHeadingDegrees", CloseHeadingDegrees);
    c.StandardReserved(DBOnUpdate::Zero);
}
