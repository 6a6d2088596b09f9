#pragma once
// The boom-section layout a coverage line is split by: how many sections
// are in use and where each one ends across the boom. The job's section
// records (kept by the open job) produce it; coverage lines only read it,
// through a look-up the caller passes in.
#include <cmath>
#include <cstdint>

constexpr int kMaxBoomSections = 15;

struct SSectionLayout {
    int Count = 0;           // sections in use, 0..15
    double TotalWidth = 0.0; // sum of the widths in use
    // Fractions[k] is the right edge of section k + 1 as a fraction (0..1]
    // of the boom width, counted from the left.
    double Fractions[kMaxBoomSections] = {};

    // A layout without width (no sections, or widths summing to zero or
    // less) has nothing to split a line by.
    bool HasSpan() const { return Count > 0 && TotalWidth > 0.0; }
};

// Fills `out` from `count` widths (count is clamped to 0..15). With a zero
// total width the fractions stay 0 and HasSpan() is false.
inline void ComputeSectionLayout(int count, const double* widths, SSectionLayout& out) {
    if (count < 0) count = 0;
    if (count > kMaxBoomSections) count = kMaxBoomSections;
    out = SSectionLayout{};
    out.Count = count;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += widths[i];
        out.Fractions[i] = sum;
    }
    // Zero, negative or non-finite totals would make NaN or infinite
    // fractions: such a layout keeps its count but has no span.
    if (!(sum > 0.0) || !std::isfinite(sum)) {
        for (double& f : out.Fractions) f = 0.0;
        out.TotalWidth = 0.0;
        return;
    }
    out.TotalWidth = sum;
    for (int i = 0; i < count; ++i) out.Fractions[i] /= sum;
}

// Finds the layout of a section record by its Id.
class ISectionLayoutSource {
public:
    virtual ~ISectionLayoutSource() = default;
    // False when there is no section record with that Id.
    virtual bool FindSectionLayout(uint32_t sectionDataId, SSectionLayout& out) const = 0;
};
