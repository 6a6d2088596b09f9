#include <algorithm>
#include <cstdint>
#include <mutex>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"

namespace {

constexpr uint16_t kAllSections = 0x7FFF;
// Above this view width every line is visited instead of the cells around
// the anchor point.
constexpr double kCellWalkMaxWidth = 800.0;

// Controller types whose coverage is coloured by the applied rate, and those
// whose coverage is not; any other type leaves the choice as it was.
bool ColoursByRate(int32_t type, bool previous)
{
    switch (type) {
    case ect_AUTO_SPRAY_BOOM_6106: case ect_7300: case ect_73V1: case ect_VRC_8000: case ect_VRC_8500:
    case ect_AUTO_SPRAY_BOOM_6120:
        return true;
    case ect_SCREEN: case ect_ROWLINK_NG_6300: case ect_AUTO_SPRAY_BOOM_6107: case ect_AUTO_SPRAY_BOOM_6110:
    case ect_AUTO_SPRAY_BOOM_6107H: case ect_AUTO_SPRAY_BOOM_6109H:
        return false;
    default:
        return previous;
    }
}

// Cell range [from, to] around `centre` cut to the grid's bounds, so a
// degenerate picture (very tall and narrow) cannot make the walk visit
// millions of empty cells.
bool CellSpan(int centre, int r, uint32_t minCell, uint32_t maxCell, int64_t& from, int64_t& to)
{
    from = std::max<int64_t>(int64_t{centre} - r, minCell);
    to = std::min<int64_t>(int64_t{centre} + r, maxCell);
    return from <= to;
}

}  // namespace

CUI_CoverageLines::CUI_CoverageLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

int CUI_CoverageLines::LineStep(double w)
{
    if (w < 200.0) return 1;
    if (w < 400.0) return 2;
    if (w < 800.0) return 3;
    if (w < 1600.0) return 5;
    return 10;
}

TColor CUI_CoverageLines::RateMapColour(const TContext& ctx, double rate)
{
    // CApplicationMap::GetColourForRate over the legend copied at the start.
    for (int step = 0; step < CApplicationMap::kSteps; ++step)
        if (!(ctx.RateLegend[step] < rate)) return CApplicationMap::kColours[step];
    return CApplicationMap::kColours[CApplicationMap::kMaxStep];
}

void CUI_CoverageLines::DrawLayer(TCanvas& c)
try {
    if (const CRigParams* rig = sources_.Rig ? sources_.Rig() : nullptr)
        colourByRate_ = ColoursByRate(rig->ControlType.load(), colourByRate_);
    const CColorDefines* scheme = sources_.Colours ? sources_.Colours() : nullptr;
    havePrevious_ = false;
    if (!scheme) return;

    // Everything besides the lines, read under the work-state lock before
    // the grid's lock is taken.
    TContext ctx;
    ctx.Step = LineStep(transform_->GetViewWidth());
    ctx.Night = ReadOptions().Night;
    ctx.LineColour = scheme->CoverageLineColor;
    ctx.Legend = sources_.Legend ? sources_.Legend : &ProgramCoverageLegend();
    CWorkCollection& w = Work();
    TWorkFlags flags;
    {
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        flags = ReadFlags();
        ctx.RateMapLoaded = w.RateMap.IsLoaded();
        if (ctx.RateMapLoaded)
            for (int step = 0; step < CApplicationMap::kSteps; ++step) ctx.RateLegend[step] = w.RateMap.GetLegendValue(1, step);
        std::lock_guard<std::recursive_mutex> t(w.SectionRecords.GetLock());
        for (auto* n = w.SectionRecords.GetFirst(); n != nullptr; n = w.SectionRecords.GetNext(n))
            if (n->data) ctx.Layouts[n->key1] = n->data->GetLayout();
    }

    // The grid's lock for the whole drawing, then the tree's own per look-up.
    std::lock_guard<std::recursive_mutex> grid(w.CoverageGrid.GetLock());
    if (w.CoverageLines.GetCount() == 0) return;
    int column = 0, row = 0;
    const int r = VisibleCellRange(flags, &column, &row);
    const TColor pen = c.Pen.Color, brush = c.Brush.Color;
    const int width = c.Pen.Width;
    c.Pen.Width = 1;
    c.Pen.Color = ctx.LineColour;
    c.Brush.Color = ctx.LineColour;
    if (r == -1 || transform_->GetViewWidth() > kCellWalkMaxWidth) {
        std::lock_guard<std::recursive_mutex> tree(w.CoverageLines.GetLock());
        for (auto* n = w.CoverageLines.GetFirst(); n != nullptr; n = w.CoverageLines.GetNext(n)) {
            try {
                if (n->data) DrawCoverageLine(c, ctx, n->key1, *n->data);
            } catch (...) {
                // One line that cannot be drawn costs only that line.
            }
        }
    } else {
        int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        CAVLGridMap<uint32_t>& cells = w.CoverageGrid;
        if (CellSpan(column, r, cells.GetMinXCell(), cells.GetMaxXCell(), x0, x1) &&
            CellSpan(row, r, cells.GetMinYCell(), cells.GetMaxYCell(), y0, y1)) {
            CGridWalk<uint32_t> walk;
            for (int64_t x = x0; x <= x1; ++x)
                for (int64_t y = y0; y <= y1; ++y) {
                    try {
                        uint32_t id = 0;
                        for (bool more = cells.FindFirst(static_cast<uint32_t>(x), static_cast<uint32_t>(y), id, walk);
                             more; more = cells.FindNext(id, walk)) {
                            std::lock_guard<std::recursive_mutex> tree(w.CoverageLines.GetLock());
                            if (const CCoverageLine* line = w.CoverageLines.Find(id, 0)) DrawCoverageLine(c, ctx, id, *line);
                        }
                    } catch (...) {
                        // A failure ends this cell; the walk goes on with the next.
                    }
                }
        }
    }
    c.Pen.Color = pen;
    c.Pen.Width = width;
    c.Brush.Color = brush;
} catch (...) {
    AV_REPORT_EXCEPTION();
}

void CUI_CoverageLines::DrawCoverageLine(TCanvas& c, const TContext& ctx, uint32_t id, const CCoverageLine& line)
{
    if (id % static_cast<uint32_t>(ctx.Step) != 0) return;
    bool chosen = false;
    TColor colour = 0;
    const double rate = line.GetAttribute(1);
    if (ctx.RateMapLoaded) {
        colour = RateMapColour(ctx, rate);
        chosen = true;
    } else if (colourByRate_) {
        colour = ctx.Legend->GetColour(rate);
        chosen = true;
    }
    if (chosen) {
        // Black would vanish on the night background.
        c.Pen.Color = (ctx.Night && colour == 0) ? ctx.LineColour : colour;
        c.Brush.Color = colour;
    }
    if (havePrevious_) {
        if (line.SectionMask == kAllSections) {
            DrawSegment(c, line);
        } else {
            const auto layout = ctx.Layouts.find(line.SectionDataId);
            if (layout != ctx.Layouts.end()) {
                SSectionRuns runs;
                line.GetSectionRuns(runs, layout->second);
                for (int i = 0; i < runs.Count; ++i) {
                    CLine piece;
                    if (line.GetSectionSpan(runs.Start[i], runs.End[i], piece, layout->second)) DrawSegment(c, piece);
                }
            }
        }
    }
    havePrevious_ = true;
}

void CUI_CoverageLines::DrawSegment(TCanvas& c, const CLine& segment) const { DrawFieldSegment(c, segment.Start, segment.End); }
