#pragma once
// The perspective guidance picture of the run screen: a "road" one implement
// wide laid along the run lines around the line being followed (or along the
// active parallel line), the centre lines of those run lines, the machine
// marker, a short heading pointer and the path of the next twelve seconds at
// the present steering.
//
//   CUI_Guidance view(0, &transform3D, GuidanceSourcesOf(WorkCollection, ConfigParams));
//   // every guidance redraw, after filling the bitmap with GuideBGColor:
//   transform3D.Resize(w, h);
//   transform3D.SetImplementWidth(rigWidth);
//   transform3D.SetView(antenna.x, antenna.y, gpsHeading, 40.0);
//   view.Draw(&bitmap);
//
// It changes nothing but the canvas and the transform's anchor y fraction
// (which takes effect at the transform's next SetView). Screen thread only;
// the work-state values it draws from are copied once per drawing under the
// work-state lock. No exception handling of its own: the run screen's redraw
// catches.
#include <cstdint>
#include <functional>
#include <vector>

#include "API/Geometry/Line.h"
#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"

class CColorDefines;
class CConfigParams;
class CMappingTransformationEngine3D;
class CRigParams;
class CVector3D;
class CWorkCollection;
class TBitmap;
class TCanvas;

// What the guidance view reads besides its transform. Rig and Colours give
// the rig and colour scheme in force at the moment of drawing (null: none,
// and nothing is drawn).
struct TGuidanceSources {
    CWorkCollection* Work = nullptr;
    std::function<const CRigParams*()> Rig;
    std::function<const CColorDefines*()> Colours;
};
// The program's: the current rig and colour scheme of the configuration.
TGuidanceSources GuidanceSourcesOf(CWorkCollection* work, CConfigParams* config);

class CUI_Guidance {
public:
    // The colour is kept for the layers' common constructor shape; the
    // drawing uses scheme colours only.
    CUI_Guidance(TColor colour, CMappingTransformationEngine3D* transform, TGuidanceSources sources);
    virtual ~CUI_Guidance();
    CUI_Guidance(const CUI_Guidance&) = delete;
    CUI_Guidance& operator=(const CUI_Guidance&) = delete;

    virtual void Draw(TBitmap* bitmap);
    virtual void SpareHook1() {}
    virtual void SpareHook2() {}

    // Draw onto any canvas (the bitmap's, or a recording one in tests).
    void DrawOn(TCanvas& canvas);

    double GetImplementWidth() const { return implementWidth_; }
    // Curvature of the circle that leaves a in compass direction headingDeg
    // and passes through b (pure pursuit): positive for a right turn, 0 when
    // both have exactly the same northing.
    static double ArcCurvature(const CPoint& a, const CPoint& b, double headingDeg);

private:
    // The work-state values of one drawing, copied under the work-state lock.
    struct TState {
        bool Guiding = false;
        bool ParallelMode = false;
        int32_t ActiveId = -1;
        bool WithLineDirection = true;
        CPoint GuidancePoint;
        CMachinePosition Position;
    };
    struct TColours {
        TColor Road = 0;
        TColor CentreLine = 0;
    };

    TState ReadState() const;
    void UpdateImplementWidth(const CRigParams& rig);
    void UpdateAnchor(const TState& s);
    void DrawRunLineView(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle);
    void DrawWalk(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle, bool alongLine);
    void DrawStrip(TCanvas& c, const CLine& line, const TColours& colours);
    void CollectCentreLine(const CLine& line, double& sum);
    void DrawCentreLines(TCanvas& c, const TColours& colours);
    void DrawParallelView(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle);
    void DrawMachine(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle);
    void DrawVehicle(TCanvas& c, const TState& s);
    void DrawHeadingPointer(TCanvas& c, const TState& s, const TColours& colours);
    void DrawPredictedPath(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle);
    double GetPathCurvature(const TState& s, double antToDriveAxle) const;

    CLine Crossbar(const CPoint& at, double headingDeg) const;
    // Projects the quad's four edges (no screen clipping) and collects the
    // ends of the visible ones; false when none is visible.
    bool CollectQuad(const CPoint (&q)[4], bool keepClosingPoint, std::vector<CVector3D>& out) const;
    void FillPolygon(TCanvas& c, const std::vector<CVector3D>& points, TColor colour);

    CMappingTransformationEngine3D* transform_;
    TGuidanceSources sources_;
    CLine previousCrossbar_;            // unset (all -1) when the strip is broken
    std::vector<CPoint> centreLinePoints_;  // pixel ends of one drawing's centre-line pieces
    double implementWidth_ = 0.0;
};
