/*
 * Cuts a recorded boom line into the pieces its sections applied and measures the ground between
 * two such lines. Set mask bits become runs, and each run becomes a sub-line interpolated between
 * Start and End by the layout's fractions. The strip area takes the later line's runs, cuts both
 * lines at them and sums the quadrilaterals.
 */
#include "API/Geometry/CoverageLine.h"

#include <cfloat>
#include <cmath>

#include "API/Geometry/Polygon.h"

void CCoverageLine::InitSectionFields() {
    SectionDataId = 0;
    SectionMask = 0;
    attribute_ = 0.0f;
    Flag1 = 0;
    Flag2 = 0;
    Colour = 0;
}

bool CCoverageLine::GetSectionSpan(int first, int last, CLine& out, const ISectionLayoutSource& layouts) const {
    SSectionLayout layout;
    if (!layouts.FindSectionLayout(SectionDataId, layout)) return false;
    return GetSectionSpan(first, last, out, layout);
}

bool CCoverageLine::GetSectionSpan(int first, int last, CLine& out, const SSectionLayout& layout) const {
    const int n = layout.Count;
    if (first < 0 || first >= n || last < 0 || last >= n || last < first) return false;
    // Without a boom width the fractions mean nothing.
    if (!layout.HasSpan()) return false;
    // Fractions hold the far end of each section, so a section starts where the one before it
    // ends. With fractions 0.25, 0.5 and 1.0, sections 1 to 2 span 0.25 to 1.0 of the line.
    const double s = first == 0 ? 0.0 : layout.Fractions[first - 1];
    const double e = layout.Fractions[last];
    const double dx = End.x - Start.x;
    const double dy = End.y - Start.y;
    out.Start = CPoint(Start.x + s * dx, Start.y + s * dy);
    out.End = CPoint(Start.x + e * dx, Start.y + e * dy);
    return true;
}

bool CCoverageLine::GetSectionRuns(SSectionRuns& out, const ISectionLayoutSource& layouts) const {
    SSectionLayout layout;
    if (!layouts.FindSectionLayout(SectionDataId, layout)) {
        out = SSectionRuns{};
        return true;
    }
    return GetSectionRuns(out, layout);
}

bool CCoverageLine::GetSectionRuns(SSectionRuns& out, const SSectionLayout& layout) const {
    out = SSectionRuns{};
    int n = layout.Count;
    if (n < 0) n = 0;
    // The mask has 16 bits and the run arrays 16 entries.
    if (n > 16) n = 16;
    int bit = 0;
    while (bit < n && out.Count < 16) {
        if ((SectionMask & (1u << bit)) == 0) {
            ++bit;
            continue;
        }
        // Mask 1011 in binary with four sections gives the runs 0..1 and 3..3.
        const int start = bit;
        while (bit + 1 < n && (SectionMask & (1u << (bit + 1))) != 0) ++bit;
        out.Start[out.Count] = start;
        out.End[out.Count] = bit;
        ++out.Count;
        ++bit;
    }
    return true;
}

double CCoverageLine::GetAttribute(int kind) const { return kind == 1 ? attribute_ : 0.0; }

void CCoverageLine::SetAttribute(int kind, double value) {
    if (kind != 1) return;
    // NaN fails both range comparisons, so it must be caught before the cast.
    if (std::isnan(value)) attribute_ = 0.0f;
    else if (value > FLT_MAX) attribute_ = FLT_MAX;
    else if (value < -FLT_MAX) attribute_ = -FLT_MAX;
    else attribute_ = static_cast<float>(value);
}

namespace {

double QuadrilateralHa(const CLine& a, const CLine& b) {
    CPolygon strip;
    // The corners go round the strip; swapping the last two would make the outline cross itself.
    strip.AppendVertex(a.Start);
    strip.AppendVertex(a.End);
    strip.AppendVertex(b.End);
    strip.AppendVertex(b.Start);
    return strip.GetArea() * 0.0001;
}

}  // namespace

double CoverageStripArea(const CCoverageLine& before, const CCoverageLine& line, const ISectionLayoutSource& layouts) {
    const uint16_t applied = static_cast<uint16_t>(line.SectionMask & kAllCoverageSections);
    // With all 15 bits set no layout is needed, so the strip counts even when none is found.
    if (applied == kAllCoverageSections) return QuadrilateralHa(before, line);
    if (applied == 0) return 0.0;
    double area = 0.0;
    SSectionRuns runs;
    line.GetSectionRuns(runs, layouts);
    for (int k = 0; k < runs.Count; ++k) {
        CLine from, to;
        // Each line is cut by its own layout; a run that either one cannot span adds nothing.
        if (!before.GetSectionSpan(runs.Start[k], runs.End[k], from, layouts)) continue;
        if (!line.GetSectionSpan(runs.Start[k], runs.End[k], to, layouts)) continue;
        area += QuadrilateralHa(from, to);
    }
    return area;
}
