#pragma once
// Paths for the run-line recorder's tests and benchmark: an antenna track
// of straights and constant-radius turns sampled at one fix per `step`
// metres, and the placing of the machine on each sample.
#include <cmath>
#include <numbers>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Point.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/Kernel/KernelDrive.h"

namespace kerneltest {

struct SPose {
    CPoint Antenna;
    double Heading = 0.0;
};

class PathBuilder {
public:
    // Samples every `step` metres from `start`, heading `heading`.
    PathBuilder(const CPoint& start, double heading, double step) : pos_(start), heading_(heading), step_(step) {
        poses_.push_back({pos_, heading_});
    }

    PathBuilder& Straight(double length) {
        double s = next_;
        for (; s <= length; s += step_) {
            CPoint p = pos_;
            p.MoveByHeading(heading_, s);
            poses_.push_back({p, heading_});
        }
        next_ = s - length;
        pos_.MoveByHeading(heading_, length);
        return *this;
    }

    // Degrees > 0 turn right (clockwise), < 0 left.
    PathBuilder& Turn(double radius, double degrees) {
        const double sign = degrees >= 0.0 ? 1.0 : -1.0;
        const double length = std::fabs(degrees) * std::numbers::pi / 180.0 * radius;
        CPoint centre = pos_;
        centre.MoveByHeading(heading_ + sign * 90.0, radius);
        auto at = [&](double s, CPoint& p, double& h) {
            const double theta = s / radius * 180.0 / std::numbers::pi;
            p = centre;
            p.MoveByHeading(heading_ - sign * 90.0 + sign * theta, radius);
            h = NormalizeHeading(heading_ + sign * theta);
        };
        double s = next_;
        for (; s <= length; s += step_) {
            SPose pose;
            at(s, pose.Antenna, pose.Heading);
            poses_.push_back(pose);
        }
        next_ = s - length;
        double h = 0.0;
        at(length, pos_, h);
        heading_ = h;
        return *this;
    }

    const std::vector<SPose>& Poses() const { return poses_; }

private:
    CPoint pos_;
    double heading_;
    double step_;
    double next_ = 0.0;  // metres into the next piece of the first sample there
    std::vector<SPose> poses_;
};

// A lap round the rectangle (x0, y0)-(x0 + width, y0 + height) on its edges,
// corners turned at `radius`, starting in the middle of the south edge:
// anticlockwise (left turns) or clockwise (right turns); `beyond` metres
// further along the south edge at the end.
inline std::vector<SPose> RectangleLap(double x0, double y0, double width, double height, double radius,
                                       bool clockwise, double step, double beyond) {
    const double turn = clockwise ? 90.0 : -90.0;
    PathBuilder b(CPoint(x0 + width / 2.0, y0), clockwise ? 270.0 : 90.0, step);
    b.Straight(width / 2.0 - radius).Turn(radius, turn);
    b.Straight(height - 2.0 * radius).Turn(radius, turn);
    b.Straight(width - 2.0 * radius).Turn(radius, turn);
    b.Straight(height - 2.0 * radius).Turn(radius, turn);
    b.Straight(width / 2.0 - radius + beyond);
    return b.Poses();
}

// Antenna at the pose, boom centre 2 m behind it (PlaceMachine's layout).
inline void PlaceAntenna(CWorkCollection& work, const CRigParams& rig, const SPose& pose, double speed) {
    CPoint boom = pose.Antenna;
    boom.MoveByHeading(pose.Heading + 180.0, 2.0);
    PlaceMachine(work, rig, boom.x, boom.y, pose.Heading, speed);
}

}  // namespace kerneltest
