#pragma once
// Where the machine is: antenna, implement and boom points with headings and
// speed. One record lives inside the shared work state; the kernel's
// machine-position step fills it (the fields without a setter there are its
// own working values, read and written under the work-state lock).
#include <cstdint>

#include "API/Geometry/Point.h"

// A heading not yet known.
inline constexpr double UNSET_HEADING = 99999.99;
// Metres between a point's places at two fixes beyond which it jumped (the
// receiver's jump, or a new run after a gap in the fixes), not travelled.
inline constexpr double kJumpMetres = 15.0;

// How one point of the machine moves, read over the metres it travelled
// (the machine-position step makes it once a fix; see CMotionTrack).
struct SPathMotion {
    bool Known = false;              // a tangent was found
    double Tangent = UNSET_HEADING;  // direction of travel at the present place, degrees
    // The present turn, degrees of heading a metre, positive turning right;
    // 0 on straight ground, and wherever the turn is not a field curve's.
    double Curvature = 0.0;
    // How fast the turn grows along the path, degrees a metre a metre (a
    // spiral's; 0 where the reading is of a steady turn or a step).
    double CurvatureRate = 0.0;
    // Metres along the path since the track started, or carried on over a
    // gap in the fixes.
    double Travelled = 0.0;
    // Of the places about the fit read (a variance, m^2): above the floor
    // motion::kNoiseFloor where the receiver scatters them. A fit that left
    // no place free shows none: the scatter last shown stands; and it is
    // at least the third lowest of the last nine fits' (CMotionTrack).
    double Scatter = 0.0;
};

class CMachinePosition {
public:
    CMachinePosition() = default;
    CMachinePosition(const CMachinePosition&) = default;
    CMachinePosition& operator=(const CMachinePosition&) = default;

    // Back to the reset values: as constructed, except that the machine
    // heading becomes 0 (the previous headings stay unset).
    void Reset();

    int32_t WorkCount1 = 1;
    int32_t WorkCount2 = 1;
    CPoint CurrentAntenna;               // antenna of the latest fix as the manager used it
    CPoint PreviousAntenna;              // antenna of the fix before
    double PreviousGpsHeading = UNSET_HEADING;
    double PreviousMachineHeading = UNSET_HEADING;
    double WorkValue = 0.0;
    double WheelAngle = 0.0;             // steered-wheel angle, degrees
    double TargetWheelAngle = 0.0;       // degrees
    // False while the wheel sensor's scale gives no usable angle (then
    // WheelAngle keeps its last value and steering must not act on it).
    bool WheelAngleValid = true;
    double WorkValues[7] = {};
    double GpsHeading = 0.0;             // degrees, of the latest fix
    double MachineHeading = UNSET_HEADING;  // degrees; unset until the first fix
    double GroundSpeed = 0.0;            // km/h
    CPoint ForwardPoint;                 // ahead of the antenna, for guidance
    CPoint Antenna;
    CPoint Hitch;
    CPoint ImplementAxle;
    CPoint WorkPoint1;
    CPoint WorkPoint2;
    CPoint BoomCentre;
    CPoint BoomLeft;
    CPoint BoomRight;
    CPoint TrailPoint;                   // tow-rope point behind the antenna
    // The boom centre's motion at this fix, for the section look-ahead.
    SPathMotion BoomMotion;
    // The antenna's motion at its place of this fix, and the seconds
    // between the receiver's fixes (0 while not yet known): the section
    // look-ahead steps the implement along the antenna's path ahead at that
    // rate.
    SPathMotion AntennaMotion;
    // ... and read over its places since a change of the turn, where its
    // newest places show one (Known false elsewhere).
    SPathMotion AntennaSinceChange;
    // The scatter the receiver's places carry about the antenna's path (a
    // variance per place, m^2, at least motion::kNoiseFloor squared; 0
    // while unread): CMotionTrack::ReceiverScatter.
    double AntennaScatter = 0.0;
    // ... and the scatter a place itself carries (CMotionTrack::PlaceScatter).
    double AntennaPlaceScatter = 0.0;
    double FixInterval = 0.0;
    // True while the implement, placed afresh after a gap in the fixes the
    // antenna's track carried on over, swings in onto the antenna's path:
    // the look-ahead follows that path, not the boom's turn read over its
    // swing.
    bool SwingingIn = false;
    // True while a trailed implement swings in behind a headland turn: the
    // antenna's motion is read then even where neither it nor the boom
    // reads a turn; and the metres the boom centre lies off the antenna's
    // path there (the chord from where the antenna passed it).
    bool AfterHeadlandTurn = false;
    double HeadlandSwing = 0.0;
    double Factor = 1.0;
    int32_t WorkInt = 0;
    int64_t WorkLong = 0;
};
