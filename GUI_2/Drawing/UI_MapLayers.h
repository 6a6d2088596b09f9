#pragma once
// The coverage map's layers. Each layer draws one kind of job data from the
// shared work state through the map's 2D view transform:
//
//   TMapSources sources = MapSourcesOf(WorkCollection, ConfigParams);
//   CUI_CoverageLines coverage(0, &mapTransform, sources);
//   CUI_RunLines runLines(0xFF0000, &mapTransform, sources);
//   ...
//   // every map redraw, after SetCentreAndHeading, in key order:
//   coverage.Draw(bitmap.Canvas());
//   runLines.Draw(bitmap.Canvas());
//
// The canvas keeps the pen, brush and font the previous layer left; each
// layer sets what it needs. Layers only read job data; they change nothing
// but the canvas. Draw catches everything, reports it through the log hub
// and returns, leaving what was drawn so far.
//
// Screen thread only. Locks: the coverage layer holds the coverage grid
// map's lock for its whole drawing and takes the coverage tree's own lock
// inside it; the boundary layer holds the work-state lock for its drawing.
// Whatever else of the work state a drawing needs (flags, extent, section
// layouts, rate legend) is copied under the work-state lock before any
// container lock is taken, so no layer takes locks against the order
// "work state, then a container".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/Line.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/Polygon.h"
#include "API/Geometry/SectionLayout.h"

class CColorDefines;
class CConfigGlobals;
class CConfigParams;
class CCoverageLegend;
class CMappingTransformationEngine;
class CRigParams;
class CUpdatePacket;
class CWorkCollection;
class TBitmap;
class TCanvas;

// What the layers read besides their transform. Rig, Colours and Globals
// give what is in force at the moment of drawing: no colour scheme (null)
// draws nothing; no rig leaves colour-by-rate as it was; no globals counts
// as day colours with SHOW MAP on. Legend null: the program's legend.
struct TMapSources {
    CWorkCollection* Work = nullptr;
    std::function<const CRigParams*()> Rig;
    std::function<const CColorDefines*()> Colours;
    std::function<const CConfigGlobals*()> Globals;
    const CCoverageLegend* Legend = nullptr;
};
// The program's: the current rig, colour scheme and global options.
TMapSources MapSourcesOf(CWorkCollection* work, CConfigParams* config);

// The test-line list the run screen owns and fills from its map updates.
using TTestLineList = std::vector<std::unique_ptr<CUpdatePacket>>;

class CUI_ItemsBase {
public:
    CUI_ItemsBase(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);
    virtual ~CUI_ItemsBase();
    CUI_ItemsBase(const CUI_ItemsBase&) = delete;
    CUI_ItemsBase& operator=(const CUI_ItemsBase&) = delete;

    // Draws the layer onto the canvas of the picture being drawn.
    void Draw(TCanvas& canvas);
    void Draw(TBitmap* bitmap);
    virtual void SpareHook1() {}
    virtual void SpareHook2() {}

    // Grid cell of the view's anchor point and the number of cells around
    // it that cover the view; -1 when the whole job extent lies within that
    // radius (then a walk of every line is as cheap).
    int GetVisibleCellRange(int* column, int* row) const;
    // The run-line and parallel-line layers then also draw lines marked
    // covered or gap.
    void SetShowAll(bool showAll) { showAll_ = showAll; }
    bool GetShowAll() const { return showAll_; }
    TColor GetColour() const { return colour_; }

protected:
    // The work-state values of one drawing, copied under the work-state lock.
    struct TWorkFlags {
        bool ParallelMode = false;
        bool BoundaryRecording = false;
        double MinEasting = 0.0, MaxEasting = 0.0, MinNorthing = 0.0, MaxNorthing = 0.0;
    };
    // Night colours and SHOW MAP, from the global options in force.
    struct TOptions {
        bool Night = false;
        bool ShowMap = true;
    };

    virtual void DrawLayer(TCanvas& c) = 0;

    TWorkFlags ReadFlags() const;
    TOptions ReadOptions() const;
    int VisibleCellRange(const TWorkFlags& flags, int* column, int* row) const;
    // Pixel of a field point; false when it has none (NaN).
    bool ToPixel(const CPoint& p, int& x, int& y) const;
    // MoveTo and LineTo of a field segment; nothing when an end has no pixel.
    void DrawFieldSegment(TCanvas& c, const CPoint& a, const CPoint& b) const;
    // MoveTo the first vertex, LineTo each later one in key order (and back
    // to the first when closing), with the pen as it is; vertices without a
    // pixel are left out.
    void DrawVertexPath(TCanvas& c, const CPolygon& polygon, bool close) const;

    CWorkCollection& Work() const { return *sources_.Work; }

    CMappingTransformationEngine* transform_;
    TMapSources sources_;
    TColor colour_;
    bool showAll_ = false;
};

class CUI_CoverageLines : public CUI_ItemsBase {
public:
    CUI_CoverageLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);
    bool GetColourByRate() const { return colourByRate_; }

    // Only every b-th coverage line (by Id) is drawn at view width w.
    static int LineStep(double viewWidth);

protected:
    void DrawLayer(TCanvas& c) override;

private:
    // What one drawing needs besides the lines, read before the grid lock.
    struct TContext {
        int Step = 1;
        bool Night = false;
        TColor LineColour = 0;  // the scheme's CoverageLineColor
        bool RateMapLoaded = false;
        double RateLegend[16] = {};  // layer 1 of the rate map
        const CCoverageLegend* Legend = nullptr;
        std::map<uint32_t, SSectionLayout> Layouts;
    };
    void DrawCoverageLine(TCanvas& c, const TContext& ctx, uint32_t id, const CCoverageLine& line);
    void DrawSegment(TCanvas& c, const CLine& segment) const;
    static TColor RateMapColour(const TContext& ctx, double rate);

    bool havePrevious_ = false;  // a previous line exists in this drawing
    bool colourByRate_ = false;
};

class CUI_RunLines : public CUI_ItemsBase {
public:
    CUI_RunLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);

protected:
    void DrawLayer(TCanvas& c) override;

private:
    void DrawRunLine(TCanvas& c, TColor colour, const CLine& line) const;
};

class CUI_PRunLines : public CUI_ItemsBase {
public:
    CUI_PRunLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);

    // Clips a pixel segment to the screen rectangle by halving, in place:
    // 0 outside, 1 inside, 3 clipped. The ends come within 2 pixels of the
    // edge they were cut at.
    int ClipToView(double& x1, double& y1, double& x2, double& y2) const;
    void SetScreenRect(double left, double right, double top, double bottom);

protected:
    void DrawLayer(TCanvas& c) override;

private:
    int OutCode(double x, double y) const;
    double left_ = 0.0, right_ = 0.0, top_ = 0.0, bottom_ = 0.0;
};

class CUI_BoundaryLines : public CUI_ItemsBase {
public:
    CUI_BoundaryLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);

protected:
    void DrawLayer(TCanvas& c) override;

private:
    void DrawBoundary(TCanvas& c, TColor colour, const CPolygon& polygon, bool close) const;
};

class CUI_Obstacles : public CUI_ItemsBase {
public:
    CUI_Obstacles(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);

protected:
    void DrawLayer(TCanvas& c) override;

private:
    void DrawPointObstacle(TCanvas& c, const CPoint& p) const;
    void DrawOutline(TCanvas& c, const CPolygon& polygon) const;
};

class CUI_TestLines : public CUI_ItemsBase {
public:
    CUI_TestLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);
    // The run screen's list (not owned); null draws nothing.
    void SetTestLines(const TTestLineList* list) { testLines_ = list; }

protected:
    void DrawLayer(TCanvas& c) override;

private:
    const TTestLineList* testLines_ = nullptr;
};

class CUI_MarkedPoints : public CUI_ItemsBase {
public:
    CUI_MarkedPoints(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);

protected:
    void DrawLayer(TCanvas& c) override;

private:
    void DrawMarker(TCanvas& c, const CColorDefines& scheme, bool night, int px, int py,
                    const std::string& label) const;
};

class CUI_ApplicationMap : public CUI_ItemsBase {
public:
    CUI_ApplicationMap(TColor colour, CMappingTransformationEngine* transform, TMapSources sources);

protected:
    void DrawLayer(TCanvas& c) override;
};
