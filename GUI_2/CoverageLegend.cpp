/*
 * Maps an applied rate to one of eleven band colours. Init spreads ten equal steps between 0 and
 * the maximum over the band limits and switches the legend on, and until then the lookups answer
 * 0. The free functions all work on the single legend held here.
 */
#include "GUI_2/CoverageLegend.h"

#include "API/Config_Stuff/RigParams.h"

namespace {
constexpr TColor kBandColours[CCoverageLegend::kBands] = {
    0xFFFFFF, 0x004080, 0x8000C0, 0x000080, 0x0000C0, 0x0000FF,
    0x00C0E0, 0x00FF00, 0x00C000, 0x008000, 0x404000,
};

// Plain data, constant-initialised: off until the run screen sets it up.
CCoverageLegend programLegend;
}  // namespace

void CCoverageLegend::Init(double maximum)
{
    for (int i = 0; i < kBands; ++i) colours_[i] = kBandColours[i];
    // Written as a negated comparison so that a NaN maximum also switches the legend off.
    if (!(maximum > 0.0)) {
        on_ = false;
        return;
    }
    const double step = maximum * 0.1;
    limits_[0] = 0.0;
    // A maximum of 200 gives steps of 20 and the limits 0, 20, 40 up to 200.
    for (int i = 1; i < kBands; ++i) limits_[i] = limits_[i - 1] + step;
    on_ = true;
}

TColor CCoverageLegend::GetColour(double value) const
{
    if (!on_) return 0;
    // The limits ascend, so the first hit is the lowest fitting band: with a maximum of 200, a
    // rate of 50 stops at limit 60, band 3. A NaN rate matches no limit and gets the last colour.
    for (int i = 0; i < kBands; ++i)
        if (limits_[i] >= value) return colours_[i];
    return colours_[kBands - 1];
}

TColor CCoverageLegend::GetBandColour(int band) const
{
    if (!on_ || band < 0 || band >= kBands) return 0;
    return colours_[band];
}

double CCoverageLegend::GetBandLimit(int band) const
{
    if (!on_ || band < 0 || band >= kBands) return 0.0;
    return limits_[band];
}

CCoverageLegend& ProgramCoverageLegend() { return programLegend; }
void InitCoverageLegend(double maximum) { programLegend.Init(maximum); }
bool IsCoverageLegendOn() { return programLegend.IsOn(); }
TColor GetCoverageLegendColour(double value) { return programLegend.GetColour(value); }
TColor GetCoverageLegendBandColour(int band) { return programLegend.GetBandColour(band); }
double GetCoverageLegendBandLimit(int band) { return programLegend.GetBandLimit(band); }

bool ControlTypeHasRateLegend(int32_t controlType) {
    switch (controlType) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_7300:
        case ect_73V1:
        case ect_VRC_8000:
        case ect_VRC_8500:
        case ect_AUTO_SPRAY_BOOM_6120: return true;
        default: return false;
    }
}
