#include "API/Geometry/CoverageLine.h"

#include <cfloat>
#include <cmath>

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
    if (n > 16) n = 16;
    int bit = 0;
    while (bit < n && out.Count < 16) {
        if ((SectionMask & (1u << bit)) == 0) {
            ++bit;
            continue;
        }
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
    if (std::isnan(value)) attribute_ = 0.0f;
    else if (value > FLT_MAX) attribute_ = FLT_MAX;
    else if (value < -FLT_MAX) attribute_ = -FLT_MAX;
    else attribute_ = static_cast<float>(value);
}
