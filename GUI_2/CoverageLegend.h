#pragma once
// The coverage legend: eleven colour bands over the applied rate, from 0 up
// to a maximum rate, so coverage can be painted by rate when no rate map is
// loaded and the run screen's legend panel can show the bands.
//
// The program has one legend (the free functions below); it is off until
// the run screen initialises it with the maximum rate of the global options.
// Screen thread only.
#include <cstdint>
#include "API/Geometry/Line.h"  // TColor

class CCoverageLegend {
public:
    static constexpr int kBands = 11;

    // Colours always; limits and on only for a maximum above 0, otherwise
    // off with the limits left as they were.
    void Init(double maximum);
    bool IsOn() const { return on_; }
    // 0 (black) while off; the first band whose limit is not below the value,
    // band 10 above the maximum (so 0 and below are white).
    TColor GetColour(double value) const;
    // 0 / 0.0 while off or for a band outside 0..10.
    TColor GetBandColour(int band) const;
    double GetBandLimit(int band) const;

private:
    TColor colours_[kBands] = {};
    double limits_[kBands] = {};
    bool on_ = false;
};

void InitCoverageLegend(double maximum);
bool IsCoverageLegendOn();
TColor GetCoverageLegendColour(double value);
TColor GetCoverageLegendBandColour(int band);
double GetCoverageLegendBandLimit(int band);
// The program's legend, for code that takes a legend to draw with.
CCoverageLegend& ProgramCoverageLegend();
// The controller types that apply a rate: the run screen shows the legend
// for them and the system menu offers the legend's maximum rate.
bool ControlTypeHasRateLegend(int32_t controlType);
