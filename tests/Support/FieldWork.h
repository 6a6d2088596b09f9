#pragma once
// Fills a work state with a worked field the way the run screen's update
// drain does (coverage tree and grid, run lines and their grid, boundary
// vertices under the work-state lock, extents), without a job file. Header
// only, so the map benchmark and the screen tour can use it too.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/WorkCollection.h"

namespace testsupport {

// One coverage line, as the drain applies a coverage message.
inline void AddCoverageLine(CWorkCollection& w, uint32_t id, const CCoverageLine& line)
{
    auto* copy = new CCoverageLine(line);
    if (!w.CoverageLines.TryInsert(id, 0, copy)) delete copy;
    CPoint mid;
    line.GetMidPoint(mid);
    w.CoverageGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), id);
    w.ExtendExtentsByLine(line);
}

// One run line, as the drain applies a run-line message.
inline void AddRunLine(CWorkCollection& w, int32_t number, const CLine& line)
{
    w.ExtendExtentsByLine(line);
    {
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        w.RunLines.Add(number, line);
    }
    CPoint mid;
    line.GetMidPoint(mid);
    w.RunLineGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), static_cast<uint32_t>(number));
}

// One boundary vertex appended to polygon `polygonId`, as the drain applies
// a boundary message (under the work-state lock).
inline bool AppendBoundaryVertex(CWorkCollection& w, uint32_t polygonId, const CPoint& p)
{
    std::lock_guard<std::recursive_mutex> g(w.GetLock());
    CPolygon* polygon = w.Shapes.Boundaries.Find(polygonId, 0);
    if (!polygon) return false;
    w.ExtendExtents(p);
    return polygon->AppendVertex(p);
}

// The machine heading north with its antenna at (x, y): tractor ahead to
// the hitch 2 m behind, a trailed boom `boom` wide 8 m behind the antenna.
inline void PlaceMachine(CWorkCollection& w, double x, double y, double boom = 24.0)
{
    std::lock_guard<std::recursive_mutex> g(w.GetLock());
    CMachinePosition& p = w.MachinePosition;
    p.Antenna = CPoint(x, y);
    p.MachineHeading = 0.0;
    p.GpsHeading = 0.0;
    p.ForwardPoint = CPoint(x, y + 2.0);
    p.Hitch = CPoint(x, y - 2.0);
    p.ImplementAxle = CPoint(x, y - 7.0);
    p.BoomCentre = CPoint(x, y - 8.0);
    p.BoomLeft = CPoint(x - boom / 2, y - 8.0);
    p.BoomRight = CPoint(x + boom / 2, y - 8.0);
}

struct FieldWorkShape {
    double X0 = 500000.0, Y0 = 5800000.0;  // south-west corner
    double Side = 1000.0;                  // the field is Side x Side metres
    double Boom = 24.0;                    // pass spacing; three 8 m sections
    int32_t CoverageRows = 50000;
    int32_t RunLines = 4200;               // 10 m segments along the passes
    int32_t BoundaryVertices = 1000;
    double WorkedShare = 1.0;              // of the passes that carry the coverage rows
};

// Passes run north at Boom spacing; coverage rows spread evenly over them
// (all three sections on, rate 80 rising by 10 per pass); run-line segments
// of 10 m follow the passes' centres; one boundary polygon (Id 1) runs round
// the field. Section record Id 1 holds the layout.
inline void FillFieldWork(CWorkCollection& w, const FieldWorkShape& s = {})
{
    {
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        auto* sections = new CSectionData(1);
        const double widths[3] = {s.Boom / 3, s.Boom / 3, s.Boom / 3};
        sections->SetSections(3, widths);
        if (!w.SectionRecords.TryInsert(1, 0, sections)) delete sections;
    }
    const int32_t passes = std::max(1, static_cast<int32_t>(s.Side / s.Boom * s.WorkedShare));
    const int32_t rowsPerPass = (s.CoverageRows + passes - 1) / passes;
    for (int32_t i = 0; i < s.CoverageRows; ++i) {
        const int32_t pass = i / rowsPerPass;
        const double y = s.Y0 + (i % rowsPerPass + 0.5) * s.Side / rowsPerPass;
        const double x = s.X0 + pass * s.Boom;
        CCoverageLine line(x, y, x + s.Boom, y);
        line.SectionDataId = 1;
        line.SectionMask = 7;
        line.SetAttribute(1, 80.0 + 10.0 * pass);
        AddCoverageLine(w, static_cast<uint32_t>(i + 1), line);
    }
    const int32_t segmentsPerPass = static_cast<int32_t>(s.Side / 10.0);
    for (int32_t i = 0; i < s.RunLines; ++i) {
        const double x = s.X0 + (i / segmentsPerPass) * s.Boom + s.Boom / 2;
        const double y = s.Y0 + (i % segmentsPerPass) * 10.0;
        AddRunLine(w, i + 1, CLine(x, y, x, y + 10.0));
    }
    w.AddBoundaryPolygon(1, new CPolygon(1));
    for (int32_t i = 0; i < s.BoundaryVertices; ++i) {
        const double t = 4.0 * s.Side * i / s.BoundaryVertices;  // along the perimeter
        double x = 0.0, y = 0.0;
        if (t < s.Side) { x = t; }
        else if (t < 2 * s.Side) { x = s.Side; y = t - s.Side; }
        else if (t < 3 * s.Side) { x = 3 * s.Side - t; y = s.Side; }
        else { y = 4 * s.Side - t; }
        AppendBoundaryVertex(w, 1, CPoint(s.X0 + x, s.Y0 + y));
    }
}

}  // namespace testsupport
