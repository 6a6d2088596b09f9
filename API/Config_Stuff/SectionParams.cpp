/*
 * Keeps the boom sections and the switches of a rig as two records, each tied to one database row
 * by the rig's id. Section values are atomics, so they are loaded and stored one at a time and
 * reach the column table through shadows, which ReadRow copies back once a row has loaded. Switch
 * values are plain members and are bound directly.
 */
#include "API/Config_Stuff/SectionParams.h"

#include <string>

// ---------------------------------------------------------------- CSectionParams

CSectionParams::CSectionParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

// RigId stays as it is, so a reset record still belongs to the same row.
void CSectionParams::SetDefaults() {
    NumberOfSections = kMaxSections;
    for (auto& w : Width) w = 1.0;
}

void CSectionParams::CopyFrom(const CSectionParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    NumberOfSections = other.NumberOfSections.load();
    avfields::Copy(Width, other.Width);
}

bool CSectionParams::Equals(const CSectionParams& other) const {
    return RigId == other.RigId && NumberOfSections.load() == other.NumberOfSections.load() &&
           avfields::Same(Width, other.Width);
}

double CSectionParams::GetTotalWidth() const {
    double total = 0.0;
    // Loaded once, so a change during the loop cannot move its end. With a count of 3 and widths
    // 1.0, 2.0 and 1.5 the total is 4.5; a count of zero or less gives 0.
    const int count = NumberOfSections.load();
    for (int i = 0; i < count && i < kMaxSections; ++i) total += Width[i].load();
    return total;
}

std::array<double, CSectionParams::kMaxSections> CSectionParams::Widths() const {
    std::array<double, kMaxSections> out{};
    for (int i = 0; i < kMaxSections; ++i) out[i] = Width[i].load();
    return out;
}

void CSectionParams::DescribeColumns(DBColumns& c) {
    // Frees the shadows of an earlier call, so columns bound by that call must no longer be used.
    Shadows.Clear();
    c.Key("RigId", RigId);
    c.Int("NumberOfSections", Shadows.Bind(NumberOfSections));
    for (int i = 0; i < kMaxSections; ++i)
        c.Float(("WidthS" + std::to_string(i + 1)).c_str(), Shadows.Bind(Width[i]));
    c.StandardReserved(DBOnUpdate::Zero);
}

// ---------------------------------------------------------------- CSwitchParams

CSwitchParams::CSwitchParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CSwitchParams::SetDefaults() {
    NumberOfSwitches = 5;
    State.fill(3);
}

void CSwitchParams::CopyFrom(const CSwitchParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    NumberOfSwitches = other.NumberOfSwitches;
    State = other.State;
}

bool CSwitchParams::Equals(const CSwitchParams& other) const {
    return RigId == other.RigId && NumberOfSwitches == other.NumberOfSwitches && State == other.State;
}

void CSwitchParams::DescribeColumns(DBColumns& c) {
    c.Key("RigId", RigId);
    c.Int("NumberOfSwitches", NumberOfSwitches);
    // FLOAT columns holding whole-number state codes: the engine hands them
    // back as "3.0".
    for (int i = 0; i < kMaxSwitches; ++i) c.FloatCode(("StateS" + std::to_string(i + 1)).c_str(), State[i]);
    c.StandardReserved(DBOnUpdate::Zero);
}
