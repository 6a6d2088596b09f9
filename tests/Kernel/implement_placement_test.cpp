#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "API/Kernel/ImplementPlacement.h"

namespace {

// The antenna along an S-bend: R30 to the right, then R20 to the left,
// 0.7 m a fix.
std::vector<std::pair<CPoint, double>> SBend() {
    std::vector<std::pair<CPoint, double>> path;
    CPoint at(1000.0, 2000.0);
    double heading = 10.0;
    for (int i = 0; i < 60; ++i) {
        heading += (i < 30 ? 1.0 / 30.0 : -1.0 / 20.0) * 0.7 * 180.0 / std::numbers::pi;
        at = Moved(at, heading, 0.7);
        path.emplace_back(at, heading);
    }
    return path;
}

// The points-only pull rounds otherwise than the full one: a nanometre
// is far below anything a section tests, and far above the rounding.
constexpr double kRounding = 1e-9;

void ExpectSame(const CPoint& a, const CPoint& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, kRounding) << what;
    EXPECT_NEAR(a.y, b.y, kRounding) << what;
}

// The look-ahead pulls only the points the next pull reads between the
// fixes it looks at: the place it reads there is the one a full pull at
// every fix gives, for each kind of implement and from a place that holds
// none of its points yet.
TEST(ImplementPlacement, PullingOnlyThePointsBetweenFullPullsPlacesAsAFullPullEveryFix) {
    struct SCase {
        std::string name;
        SImplementLayout layout;
        bool placed;  // the first place from PlaceImplement, else nothing placed
    };
    const SCase cases[] = {
        {"fixed boom behind", {true, 2.5, 2.0, 8.0, 1.0, 12.0}, true},
        {"fixed boom ahead", {true, -1.5, 2.0, 8.0, 1.0, 12.0}, true},
        {"trailed", {false, 2.0, 1.5, 6.0, 1.5, 24.0}, true},
        {"trailed, nothing placed", {false, 2.0, 1.5, 6.0, 1.5, 24.0}, false},
        {"fixed, nothing placed", {true, 2.0, 2.0, 8.0, 1.0, 6.0}, false},
    };
    const auto path = SBend();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SImplementPlace full, points;
        if (c.placed) full = points = PlaceImplement(c.layout, CPoint(1000.0, 2000.0), 10.0);
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& [antenna, heading] = path[i];
            full = PullImplement(c.layout, full, antenna, heading);
            const bool looked = i % 7 == 6;
            points = looked ? PullImplement(c.layout, points, antenna, heading)
                            : PullImplementPoints(c.layout, points, antenna, heading);
            ExpectSame(points.TrailPoint, full.TrailPoint, "rope");
            if (!c.layout.FixedBoom) {
                ExpectSame(points.Hitch, full.Hitch, "hitch");
                ExpectSame(points.BoomCentre, full.BoomCentre, "boom centre");
            }
            if (!looked) continue;
            ExpectSame(points.BoomCentre, full.BoomCentre, "boom centre");
            ExpectSame(points.Axle, full.Axle, "axle");
            ExpectSame(points.BoomLeft(c.layout.Width), full.BoomLeft(c.layout.Width), "left end");
            ExpectSame(points.BoomRight(c.layout.Width), full.BoomRight(c.layout.Width), "right end");
            EXPECT_NEAR(points.Heading, full.Heading, 1e-9);
            EXPECT_NEAR(points.BoomHeading, full.BoomHeading, 1e-9);
        }
    }
}

}  // namespace
