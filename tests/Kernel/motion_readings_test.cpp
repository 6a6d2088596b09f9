// The motion track's readings one by one, each on a path whose turn is
// known exactly: a circle's steady turn, a step's place, a spiral's
// present turn, and which reading the places of a stretch choose.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "API/Geometry/Point.h"
#include "API/Kernel/MotionReadings.h"

namespace motionreadingstest {

constexpr double kDegrees = 180.0 / std::numbers::pi;

// A leg of a path whose turn (degrees a metre, positive right) changes
// linearly along it: a straight, an arc or a spiral.
struct SLeg {
    double Metres;
    double TurnFrom;
    double TurnTo;
};
SLeg Straight(double metres) { return {metres, 0.0, 0.0}; }
SLeg Arc(double metres, double radius) { return {metres, kDegrees / radius, kDegrees / radius}; }
SLeg Spiral(double metres, double fromRadius, double toRadius) {
    return {metres, fromRadius == 0.0 ? 0.0 : kDegrees / fromRadius, kDegrees / toRadius};
}

// The places of a path driven along legs, one every `spacing` metres back
// from its end (oldest first), read in the frame of their chord; the turn
// at the end; where each leg starts, in the chord's frame.
class CStretch {
public:
    CStretch(const std::vector<SLeg>& legs, double spacing, double noise = 0.0) {
        constexpr double kStep = 0.001;
        std::vector<CPoint> dense{CPoint(500000.0, 5800000.0)};
        std::vector<size_t> legStart;
        double heading = 21.0, turn = 0.0;
        for (const SLeg& leg : legs) {
            legStart.push_back(dense.size() - 1);
            const int n = static_cast<int>(std::lround(leg.Metres / kStep));
            for (int i = 0; i < n; ++i) {
                turn = leg.TurnFrom + (leg.TurnTo - leg.TurnFrom) * (i + 0.5) / n;
                dense.push_back(Moved(dense.back(), heading + turn * kStep / 2.0, kStep));
                heading += turn * kStep;
            }
        }
        EndTurn = turn;
        EndHeading = heading;
        const size_t every = static_cast<size_t>(std::lround(spacing / kStep));
        std::mt19937 random(7);
        std::normal_distribution<double> scatter(0.0, noise > 0.0 ? noise : 1.0);
        for (size_t i = dense.size() - 1;; i -= every) {
            CPoint place = dense[i];
            if (noise > 0.0) place = place + CPoint(scatter(random), scatter(random));
            places_.insert(places_.begin(), place);
            if (i < every) break;
        }
        const double span = static_cast<double>(places_.size() - 1) * spacing;
        EXPECT_TRUE(Places.Frame(places_.size(), [&](size_t k) -> const CPoint& { return places_[k]; }, span, t_, y_));
        // A leg's start along the chord, from the chord's middle as the
        // frame's T is.
        const CPoint chord = places_.back() - places_.front();
        ChordHeading = places_.front().GetHeadingTo(places_.back());
        const CPoint along = chord * (1.0 / chord.Length());
        for (size_t s : legStart) LegAt.push_back((dense[s] - places_.back()).Dot(along) + Places.Present);
        ChordHeading = places_.front().GetHeadingTo(places_.back());
    }

    motion::SPlaces Places;
    double EndTurn = 0.0;  // degrees a metre
    double EndHeading = 0.0, ChordHeading = 0.0;
    std::vector<double> LegAt;

    // What `f` (read as a steady turn, a spiral or a step at `stepAt`) tells
    // of the turn at the present place.
    motion::STurn SteadyAt(const motion::SFit& f) const {
        const motion::STerms at = motion::SpiralTerms(Places.Present);
        return motion::TurnAt(f, at.Slope, at.Bend, motion::RiseOfSteadyTurn(f, Places), 0.0, 1.0);
    }
    motion::STurn SpiralAt(const motion::SFit& f) const {
        const motion::STerms at = motion::SpiralTerms(Places.Present);
        return motion::TurnAt(f, at.Slope, at.Bend, 0.0, 0.0, 1.0);
    }
    motion::STurn StepThenChangeAt(const motion::SFit& f, double stepAt) const {
        const motion::STerms at = motion::StepThenEvenChangeTerms(Places.Present, stepAt);
        return motion::TurnAt(f, at.Slope, at.Bend, 0.0, 0.0, 1.0);
    }

private:
    std::vector<CPoint> places_;
    std::vector<double> t_, y_;
};

// One steady turn read from a circle's places is the circle's turn, at any
// radius and either way: the fit's bend is read as the circle's whose
// places it fits (a circle bends away from its chord), not over the rise at
// the present place, which reads a 25 m circle 7 % gentle over 12 m and a
// 200 m one 0.1 %.
TEST(MotionReadings, ASteadyTurnReadsACirclesTurn) {
    struct Case {
        double Radius;
        double Share;  // of the turn, off at most
    } cases[] = {{25.0, 0.03}, {-60.0, 0.006}, {200.0, 6e-4}, {-1000.0, 3e-5}};
    for (const Case& c : cases) {
        for (double spacing : {0.25, 1.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "R " << c.Radius << ", " << spacing << " m apart");
            const CStretch s({Arc(12.0, c.Radius)}, spacing);
            const motion::SFit fit = motion::SteadyTurn(s.Places);
            ASSERT_TRUE(fit.Ok);
            const double turn = kDegrees / c.Radius;
            EXPECT_NEAR(s.SteadyAt(fit).Curvature, turn, std::fabs(turn) * c.Share);
        }
    }
}

// Fixes far apart (7 m at 1 Hz and 25 km/h) put four places over a
// quarter of a 50 m circle: the steady turn read from them is the circle's
// turn and tangent, not a parabola's (2.4 % gentle and a tenth of a degree
// short, which the look-ahead carried 2 cm off over one interval).
TEST(MotionReadings, ASteadyTurnFromFixesFarApartReadsTheCircle) {
    struct Case {
        double Radius, Spacing;
    } cases[] = {{50.0, 6.94}, {-50.0, 6.94}, {100.0, 6.94}, {-25.0, 3.5}, {200.0, 5.56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.Radius << ", " << c.Spacing << " m apart");
        const CStretch s({Arc(3.0 * c.Spacing + 1.0, c.Radius)}, c.Spacing);
        ASSERT_EQ(s.Places.N, 4u);
        const motion::SReading r = motion::ReadPlaces(s.Places, true, false, 0.0);
        ASSERT_EQ(r.Fit, motion::SReading::Steady);
        EXPECT_NEAR(r.Curvature, s.EndTurn, std::fabs(s.EndTurn) * 0.001);
        const double tangent = s.ChordHeading + std::atan(r.Slope) * kDegrees;
        EXPECT_NEAR(SignedHeadingDifference(s.EndHeading, tangent), 0.0, 0.01);
    }
}

// Over the longer window at 1 Hz (places 7 m apart over 28 m, a quarter
// of a 50 m circle's radius and more) the parabola takes up a share of the
// circle's bend away from its chord: read as the circle whose places leave
// that parabola, the turn and the tangent at the present place are the
// circle's. Taken as the bend over the places' mean rise and the
// parabola's own slope, a 50 m circle read 2.4 % gentle and 0.27 degree
// behind, which a look-ahead carried 14 m along the turn made 6 cm.
TEST(MotionReadings, ASteadyTurnReadsACirclesTurnAndTangentOverALongStretch) {
    for (double radius : {50.0, -50.0, 100.0, -200.0}) {
        for (double spacing : {1.0, 3.5, 7.0}) {
            SCOPED_TRACE(testing::Message() << "R " << radius << ", " << spacing << " m apart");
            const CStretch s({Arc(28.0, radius)}, spacing);
            const motion::SFit fit = motion::SteadyTurn(s.Places);
            ASSERT_TRUE(fit.Ok);
            const double turn = kDegrees / radius;
            EXPECT_NEAR(s.SteadyAt(fit).Curvature, turn, std::fabs(turn) * 0.002);
            const double slope = motion::SlopeOfSteadyTurn(fit, s.Places);
            EXPECT_NEAR(SignedHeadingDifference(s.EndHeading, s.ChordHeading + std::atan(slope) * kDegrees), 0.0, 0.03);
        }
    }
}

// A spiral: its even change read at the present place is the spiral's
// present turn, where one steady turn over the same places reads the turn
// at their middle, 6 m back.
TEST(MotionReadings, AnEvenChangeReadsASpiralsPresentTurn) {
    struct Case {
        const char* Name;
        SLeg Leg;
    } cases[] = {
        {"tightening from 400 m to 80 m", Spiral(12.0, 400.0, 80.0)},
        {"opening from -60 m to -300 m", Spiral(12.0, -60.0, -300.0)},
        {"out of a straight into 100 m", Spiral(12.0, 0.0, 100.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const CStretch s({c.Leg}, 0.25);
        const motion::SFit spiral = motion::EvenChange(s.Places);
        ASSERT_TRUE(spiral.Ok);
        EXPECT_NEAR(s.SpiralAt(spiral).Curvature, s.EndTurn, std::fabs(s.EndTurn) * 0.01);
        const double middle = (c.Leg.TurnFrom + c.Leg.TurnTo) / 2.0;
        EXPECT_NEAR(s.SteadyAt(motion::SteadyTurn(s.Places)).Curvature, middle, std::fabs(middle) * 0.02);
    }
}

// A step (an entry, an exit, an S-curve's flip) is placed where the turn
// changes, whether that lies at a place or between two far apart, and the
// hinge reads the turn past it.
TEST(MotionReadings, AStepIsPlacedWhereTheTurnChanges) {
    struct Case {
        const char* Name;
        std::vector<SLeg> Legs;
        double Spacing;
        bool Between;
        double Tolerance;  // metres, of the step's place
    } cases[] = {
        {"an entry into 60 m, 0.25 m apart", {Straight(6.0), Arc(6.0, 60.0)}, 0.25, false, 0.05},
        {"an entry into 60 m, 1.4 m apart (5 Hz)", {Straight(5.3), Arc(6.7, 60.0)}, 1.4, false, 0.1},
        {"an exit of -100 m, 0.7 m apart", {Arc(8.0, -100.0), Straight(4.0)}, 0.7, false, 0.1},
        {"a flip from 80 m to -80 m, 0.25 m apart", {Arc(7.0, 80.0), Arc(5.0, -80.0)}, 0.25, false, 0.05},
        {"an entry into 100 m between places 3.5 m apart (1 Hz)", {Straight(12.2), Arc(8.8, 100.0)}, 3.5, true, 0.25},
        {"a flip between places 7 m apart (1 Hz)", {Arc(17.5, 150.0), Arc(10.5, -150.0)}, 7.0, true, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const CStretch s(c.Legs, c.Spacing);
        const motion::SStep step = motion::Step(s.Places, c.Between);
        ASSERT_TRUE(step.Fit.Ok);
        EXPECT_NEAR(step.At, s.LegAt[1], c.Tolerance);
        motion::STerms at = motion::SpiralTerms(s.Places.Present);
        at.Slope[3] = 2.0 * (s.Places.Present - step.At);
        at.Bend[3] = 2.0;
        const motion::STurn turn = motion::TurnAt(step.Fit, at.Slope, at.Bend, 0.0, 0.0, 1.0);
        EXPECT_NEAR(turn.Curvature, s.EndTurn, std::max(0.01, std::fabs(s.EndTurn) * 0.03));
    }
}

// A spiral out of a straight: the step and even change past it read the
// present turn from the first metres of the spiral on.
TEST(MotionReadings, AStepThenAnEvenChangeReadsASpiralOutOfAStraight) {
    for (double into : {3.0, 6.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << into << " m into a spiral from a straight to 50 m over 30 m");
        const CStretch s({Straight(24.0 - into), Spiral(into, 0.0, 50.0 * 30.0 / into)}, 1.0);
        const motion::SStep best = motion::BestStepThenEvenChange(s.Places);
        ASSERT_TRUE(best.Fit.Ok);
        EXPECT_NEAR(best.At, s.LegAt[1], 0.5);
        EXPECT_NEAR(s.StepThenChangeAt(best.Fit, best.At).Curvature, s.EndTurn, s.EndTurn * 0.05);
    }
}

// Which reading the places of a stretch choose, and the turn it reads at
// the present place.
TEST(MotionReadings, ThePlacesChooseTheReadingThatFitsThem) {
    using R = motion::SReading;
    // A step may be read with the turn still settling past it (a step and
    // an even change).
    enum EShows { AsSteady, AsSpiral, AsStep };
    struct Case {
        const char* Name;
        std::vector<SLeg> Legs;
        double Spacing;
        double Noise;
        EShows Shows;
        bool Turns;
        double Recent = 0.0;  // read as the longer window, the last metres as the shorter one
        bool Clean = false;
    } cases[] = {
        {"a 100 m circle", {Arc(12.0, 100.0)}, 0.25, 0.0, AsSteady, true},
        {"a straight with 2 cm of noise", {Straight(12.0)}, 0.25, 0.02, AsSteady, false},
        {"a 60 m circle with 2 cm of noise", {Arc(12.0, 60.0)}, 0.25, 0.02, AsSteady, true},
        {"into a 60 m curve, 6 m on", {Straight(6.0), Arc(6.0, 60.0)}, 0.25, 0.0, AsStep, true},
        {"out of a 60 m curve, 4 m on", {Arc(8.0, -60.0), Straight(4.0)}, 0.25, 0.0, AsStep, false},
        {"a flip from 80 m to -80 m, 5 m on", {Arc(7.0, 80.0), Arc(5.0, -80.0)}, 0.25, 0.0, AsStep, true},
        {"a spiral from 400 m to 80 m", {Spiral(12.0, 400.0, 80.0)}, 0.25, 0.0, AsSpiral, true},
        // A stretch bending like a headland turn is no field curve: its
        // turn is not followed (the look-ahead would lay the line over the
        // next pass).
        {"a 15 m turn", {Arc(12.0, 15.0)}, 0.25, 0.0, AsSteady, false},
        // Over 24 m, 12 m into a spiral out of a straight: the places lie
        // within a millimetre of a step and an even change past it.
        {"12 m into a spiral out of a straight, over 24 m", {Straight(12.0), Spiral(12.0, 0.0, 100.0)}, 1.0, 0.0,
         AsStep, true, 12.0, true},
        // A spiral turning 20 degrees over the stretch: the path lies steep
        // against the chord at either end, and its growth is read all the same.
        {"a spiral from 200 m to 50 m over 24 m", {Spiral(24.0, 200.0, 50.0)}, 1.0, 0.0, AsSpiral, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const CStretch s(c.Legs, c.Spacing, c.Noise);
        const R r = motion::ReadPlaces(s.Places, true, false, c.Recent);
        EXPECT_EQ(r.Fit == R::Steady ? AsSteady : r.Fit == R::Spiral ? AsSpiral : AsStep, c.Shows);
        EXPECT_NE(r.Fit, R::None);
        EXPECT_EQ(r.Clean, c.Clean);
        EXPECT_EQ(r.Turns, c.Turns);
        if (c.Turns) {
            EXPECT_NEAR(r.Curvature, s.EndTurn, std::fabs(s.EndTurn) * 0.05);
        }
        // How fast the turn grows at the present place: the last leg's
        // growth (none on a circle, a straight, past a step).
        const SLeg& last = c.Legs.back();
        const double growth = (last.TurnTo - last.TurnFrom) / last.Metres;
        if (c.Turns) {
            EXPECT_NEAR(r.CurvatureRate, growth, std::max(1e-3, std::fabs(growth) * 0.05));
        }
        if (r.Steps()) {
            EXPECT_NEAR(s.Places.Present - r.StepBehind, s.LegAt[1], 0.5);
        }
    }
}

}  // namespace motionreadingstest
