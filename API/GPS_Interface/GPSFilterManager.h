#pragma once
// Decides, once per fix on the kernel thread, whether a fix is good enough
// to drive sections, guidance, recording and steering. On the way it sets the
// work state's fix-quality flags, keeps the last six accepted fixes in the
// work state's fix history, smooths the heading, records the recent heading
// changes and tells turning left / straight / turning right.
//
//   CGPSFilterManager filter(&work, gpsParams.HDOP_Alarm);
//   CCoordinate fix; link.GetCoordinate(fix);
//   if (filter.AcceptFix(&fix)) { ... sections, guidance ... }
//
// The caller always keeps its own fix: the history stores a copy, so nothing
// the caller frees can still be referenced by the work state.
#include <cstdint>

#include "API/Geometry/AvlTree.h"
#include "API/Geometry/Coordinate.h"
#include "API/Geometry/Point.h"

class CWorkCollection;

class CGPSFilterManager {
public:
    static constexpr int kFixHistorySize = 6;
    // Turn-state points are compared this many degrees apart at least.
    static constexpr double kTurnThresholdDegrees = 5.0;

    // Spacing (in points) between the turn-test points and the point
    // history limit of the speed band of groundSpeedKmh.
    static int TurnSpacingForSpeed(double groundSpeedKmh);
    static int PointLimitForSpeed(double groundSpeedKmh);

    // work: the shared work state (nothing is accepted while it is null).
    // hdopLimit: the rig's HDOP alarm limit when the kernel was built.
    CGPSFilterManager(CWorkCollection* work, double hdopLimit);
    ~CGPSFilterManager();
    CGPSFilterManager(const CGPSFilterManager&) = delete;
    CGPSFilterManager& operator=(const CGPSFilterManager&) = delete;

    // True when the fix is accepted. Null fix or no work state: false and
    // nothing else happens. Never throws.
    bool AcceptFix(const CCoordinate* fix);
    bool AcceptFix(const CCoordinate& fix) { return AcceptFix(&fix); }

    double GetHdopLimit() const { return m_HdopLimit; }
    int32_t GetFixNumber() const { return m_FixNumber; }
    int32_t GetPointCount() const { return m_Points.GetCount(); }

private:
    // Sets the HDOP and satellite flags; true when there are enough satellites.
    bool CheckHdopAndSatellites(const CCoordinate& fix);
    // Stores a copy under key; false when the key is taken (nothing stored).
    bool InsertCopy(uint32_t key, const CCoordinate& fix);
    void TrimFixHistory();
    void UpdateSmoothedHeading();
    void UpdateTurnState(CCoordinate& fix);
    void UpdateHeadingChanges();

    CWorkCollection* m_Work;
    double m_HdopLimit;
    CAvlTree<CPoint*> m_Points;  // owned, keyed by (point number, 0)
    int32_t m_FixNumber = 0;
    int32_t m_PointNumber = 0;
};
