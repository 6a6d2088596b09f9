#pragma once
// One recorded strip edge of the applied swath: a line across the boom from
// one end to the other, with the on/off state of every boom section at that
// moment and the Id of the section layout then in force. The map, the
// section control and the export split it into the pieces really applied.
#include <cstdint>

#include "API/Geometry/Line.h"
#include "API/Geometry/SectionLayout.h"

// Runs of consecutive applying sections, 0-based section indices.
struct SSectionRuns {
    int32_t Start[16] = {};
    int32_t End[16] = {};
    int32_t Count = 0;  // runs in use, 0..16; entries beyond are 0
};

class CCoverageLine : public CLine {
public:
    CCoverageLine() { InitSectionFields(); }
    CCoverageLine(const CPoint& start, const CPoint& end) : CLine(start, end) { InitSectionFields(); }
    CCoverageLine(double x1, double y1, double x2, double y2) : CLine(x1, y1, x2, y2) { InitSectionFields(); }
    // Keeps only the two points of the line.
    explicit CCoverageLine(const CLine& line) : CLine(line.Start, line.End) { InitSectionFields(); }
    CCoverageLine(const CCoverageLine&) = default;
    CCoverageLine& operator=(const CCoverageLine&) = default;

    // Zeroes the section fields, both status flags and the colour.
    void InitSectionFields();

    // Id of the job's section record that describes the sections.
    uint32_t SectionDataId = 0;
    // Bit i set: section i + 1 was applying.
    uint16_t SectionMask = 0;

    // The piece of this line from the start of section `first` to the end of
    // section `last` (0-based). False when the layout is missing or has no
    // width, or when first/last are outside 0..count-1 or last < first.
    bool GetSectionSpan(int first, int last, CLine& out, const ISectionLayoutSource& layouts) const;
    bool GetSectionSpan(int first, int last, CLine& out, const SSectionLayout& layout) const;

    // Runs of consecutive set mask bits over the layout's section count
    // (bits above it are ignored; no runs without a layout). Always true.
    bool GetSectionRuns(SSectionRuns& out, const ISectionLayoutSource& layouts) const;
    bool GetSectionRuns(SSectionRuns& out, const SSectionLayout& layout) const;

    // Kind 1: the attribute (the bin-1 rate); other kinds read 0 and are
    // ignored when set.
    double GetAttribute(int kind) const;
    void SetAttribute(int kind, double value);

private:
    float attribute_ = 0.0f;
};

// Mask of every section a coverage line can hold (15).
inline constexpr uint16_t kAllCoverageSections = 0x7fff;
// How far behind the boom a run's start marker lies (metres): the line
// recorded before a run's first line, the same fix moved back.
inline constexpr double kCoverageStartMarkerBack = 0.1;

// The ground (ha) a coverage line covers: the strip from the line recorded
// before it to it, over the sections it has on (the whole quadrilateral
// when all are). The kernel counts a job's area so and a job file's rows
// are counted again so, so both give the same figure.
double CoverageStripArea(const CCoverageLine& before, const CCoverageLine& line, const ISectionLayoutSource& layouts);
