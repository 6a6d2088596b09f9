/*
 * Applies one queued map-update packet to the job's map data, choosing the handler by the packet's
 * kind and ignoring kinds it does not know. Boundary, coverage and run-line packets also widen the
 * job's extents, and the coverage and run-line handlers file the index in a grid for lookup by
 * position. Those handlers and the parallel-line one only read the packet; the test-line handler
 * may keep it, which is why Apply receives the owning pointer by reference.
 */
#include "GUI_2/RunScreen/MapUpdateApplier.h"

#include <mutex>

#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"

namespace {
constexpr TColor kPureBlue = 0x00FF0000;  // 0x00BBGGRR

uint8_t StatusHas(int32_t status, int32_t bit) { return (status & bit) ? 1 : 0; }

// Insert and update are treated alike for boundaries, run lines and parallel lines: overwrite what
// the index holds, or add it if absent.
bool ReplacesAtIndex(uint8_t op) { return op == euo_INSERT || op == euo_UPDATE; }
}  // namespace

void CMapUpdateApplier::Apply(std::unique_ptr<CUpdatePacket>& packet)
{
    switch (packet->Kind) {
    case euc_BOUNDARY_VERTEX: ApplyBoundary(*packet); break;
    case euc_COVERAGE_LINE: ApplyCoverage(*packet); break;
    case euc_RUN_LINE: ApplyRunLine(*packet); break;
    case euc_PAR_RUN_LINE: ApplyParallelLine(*packet); break;
    case euc_TEST_LINE: ApplyTestLine(packet); break;
    default: break;
    }
}

void CMapUpdateApplier::ApplyBoundary(const CUpdatePacket& p)
{
    std::lock_guard<std::recursive_mutex> g(work_.GetLock());
    // The sign is tested before the cast, since -1 would otherwise become key 4294967295.
    CPolygon* polygon = p.Tag < 0 ? nullptr : work_.Shapes.Boundaries.Find(static_cast<uint32_t>(p.Tag), 0);
    if (!polygon) return;  // names no boundary of this job
    work_.ExtendExtents(p.Point1);
    if (p.Operation == euo_ADD) {
        polygon->AppendVertex(p.Point1);
    } else if (ReplacesAtIndex(p.Operation)) {
        // SetVertex reports whether it could overwrite; when it could not, the vertex is added at
        // that index instead.
        if (!polygon->SetVertex(p.Index, p.Point1)) polygon->AddVertex(p.Index, p.Point1);
    }
}

void CMapUpdateApplier::ApplyCoverage(const CUpdatePacket& p)
{
    // The operation is not looked at: every coverage message adds its line.
    auto line = std::make_unique<CCoverageLine>(p.Point1, p.Point2);
    line->Flag1 = StatusHas(p.Status, kUpdateStatusCovered);
    // Flag1 tests one bit, but this compares the whole status, so gap combined with another bit
    // gives 0.
    line->Flag2 = p.Status == kUpdateStatusGap ? 1 : 0;
    line->Colour = p.Colour;
    line->SectionDataId = static_cast<uint32_t>(p.SectionId);
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
    line->SectionMask = static_cast<uint16_t>(p.SectionMask & 0xFFFFu);
    line->SetAttribute(1, p.Rates[0]);
    // Once inserted, the line belongs to the tree, so the steps below work on this copy.
    const CCoverageLine copy(*line);
    // An index already present keeps its stored line.
    if (work_.CoverageLines.TryInsert(static_cast<uint32_t>(p.Index), 0, line.get())) line.release();
    CPoint mid;
    copy.GetMidPoint(mid);
    work_.CoverageGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), static_cast<uint32_t>(p.Index));
    work_.ExtendExtentsByLine(copy);
}

void CMapUpdateApplier::ApplyRunLine(const CUpdatePacket& p)
{
    CLine line(p.Point1, p.Point2);
    work_.ExtendExtentsByLine(line);
    line.Colour = kPureBlue;
    line.Flag1 = StatusHas(p.Status, kUpdateStatusCovered);
    line.Flag2 = StatusHas(p.Status, kUpdateStatusGap);
    {
        std::lock_guard<std::recursive_mutex> g(work_.GetLock());
        CLine existing;
        if (p.Operation == euo_ADD) {
            work_.RunLines.Add(p.Index, line);
        } else if (ReplacesAtIndex(p.Operation)) {
            // The lookup only tells whether the index exists; holding the lock across it and the
            // write keeps that answer true.
            if (work_.RunLines.Get(p.Index, existing)) work_.RunLines.Set(p.Index, line);
            else work_.RunLines.Add(p.Index, line);
        }
    }
    CPoint mid;
    line.GetMidPoint(mid);
    work_.RunLineGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), static_cast<uint32_t>(p.Index));
}

void CMapUpdateApplier::ApplyParallelLine(const CUpdatePacket& p)
{
    if (p.Operation != euo_ADD && !ReplacesAtIndex(p.Operation)) return;
    auto line = std::make_unique<CLine>(p.Point1, p.Point2);
    line->Colour = kPureBlue;
    line->Flag1 = 0;
    line->Flag2 = p.Status == kUpdateStatusGap ? 1 : 0;
    auto& tree = work_.ParallelRunLines;
    // Held from the lookup to the write, so the stored line cannot be removed by another holder
    // while it is overwritten.
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    const auto key = static_cast<uint32_t>(p.Index);
    if (ReplacesAtIndex(p.Operation)) {
        if (CLine* stored = tree.Find(key, 0)) {
            *stored = *line;
            return;
        }
    }
    if (tree.TryInsert(key, 0, line.get())) line.release();
}

void CMapUpdateApplier::ApplyTestLine(std::unique_ptr<CUpdatePacket>& packet)
{
    const int32_t at = packet->Index;
    // With three entries, positions 0 to 2 can be updated or deleted, while an insert also accepts
    // 3, the end.
    const bool inList = at >= 0 && static_cast<size_t>(at) < testLines_.size();
    switch (packet->Operation) {
    case euo_ADD:
        // The list now owns the packet and the caller's pointer is null, so the drain's reset has
        // nothing to delete.
        testLines_.push_back(std::move(packet));
        return;
    case euo_INSERT:
        if (at < 0 || static_cast<size_t>(at) > testLines_.size()) break;
        testLines_.insert(testLines_.begin() + at, std::move(packet));
        return;
    case euo_UPDATE:
        if (!inList) break;
        // The contents are copied into the packet already in the list; the incoming one stays with
        // the caller.
        testLines_[static_cast<size_t>(at)]->CopyFrom(*packet);
        return;
    case euo_DELETE:
        if (!inList) break;
        testLines_.erase(testLines_.begin() + at);
        return;
    default:
        return;
    }
    // A position outside the list would corrupt it: the packet is dropped.
    WriteToLogFile("GUI_2/RunScreen/MapUpdateApplier: test-line position " + std::to_string(at) +
                   " outside the list of " + std::to_string(testLines_.size()));
}
