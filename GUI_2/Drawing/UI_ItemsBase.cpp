/*
 * Gives the map layers a common frame: it fetches what a layer reads, stops exceptions at the edge
 * of its drawing, and turns field coordinates into grid cells and pixels. Draw hands the canvas to
 * DrawLayer, where a layer such as CUI_RunLines passes its ReadFlags copy to VisibleCellRange to
 * learn which cells to walk. DrawFieldSegment and DrawVertexPath place their points through
 * ToPixel and leave out what it refuses.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"

namespace {

// A cell number of a field coordinate, truncated toward zero; values out of
// int range (or NaN, from a window gone wrong) are held at the range's ends.
int CellNumber(double metres)
{
    const double cell = std::trunc(metres / static_cast<double>(GetGridCellSize()));
    // Written as a negation so that NaN lands here too and gives 0; casting NaN or an out-of-range
    // double to int would be undefined.
    if (!(cell > -2.0e9)) return cell < 0.0 ? -2000000000 : 0;
    if (cell > 2.0e9) return 2000000000;
    return static_cast<int>(cell);
}

// The largest whole number of cells from a to any of the four corners.
int CellRadius(const CPoint& a, double x0, double y0, double x1, double y1)
{
    // The point of a rectangle farthest from a is always a corner, so four distances are enough.
    const CPoint corners[4] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    int r = 0;
    for (const CPoint& p : corners) r = std::max(r, CellNumber(a.DistanceTo(p)));
    return r;
}

}  // namespace

TMapSources MapSourcesOf(CWorkCollection* work, CConfigParams* config)
{
    TMapSources s;
    s.Work = work;
    // Looked up at each call, so a new rig or scheme shows at the next drawing; config must
    // therefore outlive the sources.
    s.Rig = [config]() -> const CRigParams* { return config ? config->CurrentRig.Get() : nullptr; };
    s.Colours = [config]() -> const CColorDefines* { return config ? config->ColorScheme : nullptr; };
    s.Globals = [config]() -> const CConfigGlobals* { return config ? config->Globals.get() : nullptr; };
    return s;
}

CUI_ItemsBase::CUI_ItemsBase(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : transform_(transform), sources_(std::move(sources)), colour_(colour)
{
}

CUI_ItemsBase::~CUI_ItemsBase() = default;

void CUI_ItemsBase::Draw(TCanvas& canvas)
{
    try {
        // VisibleCellRange and ToPixel dereference the transform unchecked and rely on this test.
        if (!transform_ || !sources_.Work) return;
        DrawLayer(canvas);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CUI_ItemsBase::Draw(TBitmap* bitmap)
{
    if (bitmap) Draw(bitmap->Canvas());
}

CUI_ItemsBase::TWorkFlags CUI_ItemsBase::ReadFlags() const
{
    // The kernel and the update drain change these while the screen draws.
    TWorkFlags f;
    CWorkCollection& w = Work();
    // One lock for all the values, so the four bounds belong to the same moment.
    std::lock_guard<std::recursive_mutex> g(w.GetLock());
    f.ParallelMode = w.ParallelMode != 0;
    f.BoundaryRecording = w.GetBoundaryRecording();
    f.MinEasting = w.MinEasting;
    f.MaxEasting = w.MaxEasting;
    f.MinNorthing = w.MinNorthing;
    f.MaxNorthing = w.MaxNorthing;
    return f;
}

CUI_ItemsBase::TOptions CUI_ItemsBase::ReadOptions() const
{
    TOptions o;
    if (const CConfigGlobals* g = sources_.Globals ? sources_.Globals() : nullptr) {
        o.Night = g->UseNightColors;
        o.ShowMap = g->ShowRateMap;
    }
    return o;
}

int CUI_ItemsBase::GetVisibleCellRange(int* column, int* row) const
{
    int c = 0, r = 0;
    const int range = VisibleCellRange(ReadFlags(), &c, &r);
    if (column) *column = c;
    if (row) *row = r;
    return range;
}

// Returns how many cells to walk on each side of the anchor's cell, or -1 when the whole job lies
// nearer than the view's farthest corner. With a view radius of 12, a job radius of 9 gives -1,
// while 12 or more gives 12.
int CUI_ItemsBase::VisibleCellRange(const TWorkFlags& f, int* column, int* row) const
{
    const CMappingTransformationEngine& t = *transform_;
    const double w = t.MaxX - t.MinX, h = t.MaxY - t.MinY;
    const CPoint a(t.MinX + t.AnchorX * w, t.MinY + t.AnchorY * h);
    // The grids file what lies below 0 (a northern plane's northings just
    // south of the equator) in cell 0 (GridCellOf).
    *column = std::max(0, CellNumber(a.x));
    *row = std::max(0, CellNumber(a.y));
    const int rView = CellRadius(a, t.MinX, t.MinY, t.MaxX, t.MaxY);
    const int rJob = CellRadius(a, f.MinEasting, f.MinNorthing, f.MaxEasting, f.MaxNorthing);
    return rJob < rView ? -1 : rView;
}

bool CUI_ItemsBase::ToPixel(const CPoint& p, int& x, int& y) const { return transform_->WorldToScreen(p.x, p.y, &x, &y); }

void CUI_ItemsBase::DrawFieldSegment(TCanvas& c, const CPoint& a, const CPoint& b) const
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // One refused end drops the whole segment.
    if (!ToPixel(a, x1, y1) || !ToPixel(b, x2, y2)) return;
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

void CUI_ItemsBase::DrawVertexPath(TCanvas& c, const CPolygon& polygon, bool close) const
{
    const CPolygon::VertexMap& v = polygon.Vertices();
    int x = 0, y = 0;
    bool started = false;
    for (const auto& [key, p] : v) {
        // A refused vertex is skipped, and its neighbours are joined directly.
        if (!ToPixel(p, x, y)) continue;
        if (started) {
            c.LineTo(x, y);
        } else {
            c.MoveTo(x, y);
            started = true;
        }
    }
    // Closes to the polygon's first vertex, even if drawing started at a later one. Testing
    // started first keeps an empty map's begin() from being dereferenced.
    if (close && started && ToPixel(v.begin()->second, x, y)) c.LineTo(x, y);
}
