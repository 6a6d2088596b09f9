// The machine's motion read over the distance travelled, through the whole
// kernel: fixes made of a receiver's coordinate, GGA and VTG at 1 to 20 Hz,
// on straights, arcs, S-curves and spirals. The section look-ahead of
// curved fill-in passes, fixed and trailed booms, is checked against the
// geometry of the paths driven; the travel heading after a curve at 20 Hz,
// and the run lines of a pass started due north.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "API/Geometry/Point.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/MotionTrack.h"
#include "tests/Kernel/FillInDrive.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"

namespace motiontest {

TEST(MotionDrive, CurvedFillInPassesSwitchOnlyWhereTheGroundNeedsIt) {
    const std::vector<double> one = {3.0}, three = {3.0, 3.0, 3.0}, four = {6.0, 6.0, 6.0, 6.0};
    const SFillIn cases[] = {
        {"60 m, 20 km/h, 10 Hz, 3 cm seams", {Straight(20), Arc(70, 60)}, 20, 10, 0.03, 0.03, one},
        {"60 m left, 20 km/h, 5 Hz, 2 cm seams", {Straight(20), Arc(70, -60)}, 20, 5, 0.02, 0.02, one},
        {"35 m, 25 km/h, 10 Hz, 1 cm seams", {Straight(20), Arc(60, 35)}, 25, 10, 0.01, 0.01, one},
        {"25 m left, 10 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(50, -25)}, 10, 10, 0.02, 0.02, one},
        {"150 m, 12 km/h, 1 Hz, 2 cm seams", {Straight(20), Arc(80, 150)}, 12, 1, 0.02, 0.02, one},
        {"100 m left, 25 km/h, 1 Hz, 2 cm seams", {Straight(30), Arc(90, -100)}, 25, 1, 0.02, 0.02, one},
        {"200 m, 25 km/h, 2 Hz, 3 cm seams", {Straight(20), Arc(80, 200)}, 25, 2, 0.03, 0.03, one},
        {"1000 m left, 25 km/h, 20 Hz, 3 cm seams", {Straight(20), Arc(70, -1000)}, 25, 20, 0.03, 0.03, one},
        {"100 m, 5 km/h, 10 Hz, no seams", {Straight(20), Arc(45, 100)}, 5, 10, 0.0, 0.0, one},
        {"4 x 6 m, 150 m left, 20 km/h, 20 Hz, 3 cm seams, code 3",
         {Straight(20), Arc(70, -150)}, 20, 20, 0.03, 0.03, four, 3},
        {"trailed, 100 m, 15 km/h, 10 Hz, 3 cm seams", {Straight(40), Arc(70, 100)}, 15, 10, 0.03, 0.03, one, 1, true},
        {"trailed, 200 m left, 20 km/h, 5 Hz, 2 cm seams",
         {Straight(40), Arc(70, -200)}, 20, 5, 0.02, 0.02, one, 1, true},
        {"trailed, 60 m, 20 km/h, 20 Hz, 3 cm seams", {Straight(40), Arc(60, 60)}, 20, 20, 0.03, 0.03, one, 1, true},
        {"60 m, 20 km/h, 10 Hz, 1 cm seams, 2 cm noise",
         {Straight(20), Arc(70, 60)}, 20, 10, 0.01, 0.01, one, 1, false, 0.02},
        {"150 m left, 15 km/h, 10 Hz, 10 cm overlaps, code 1",
         {Straight(20), Arc(70, -150)}, 15, 10, 0.10, 0.10, three, 1},
        {"trailed, 150 m, 20 km/h, 5 Hz, 20 and 50 cm overlaps, code 3",
         {Straight(40), Arc(70, 150)}, 20, 5, 0.20, 0.50, three, 3, true},
        {"S-curve of 80 m, 15 km/h, 10 Hz, 2 cm seams",
         {Straight(20), Arc(45, 80), Arc(50, -80)}, 15, 10, 0.02, 0.02, one, 1, false, 0.0, {65.0}},
        {"spiral from 400 to 80 m, 20 km/h, 10 Hz, 2 cm seams",
         {Straight(20), {90, kDegrees / 400, kDegrees / 80}}, 20, 10, 0.02, 0.02, one},
    };
    for (const SFillIn& c : cases) {
        SCOPED_TRACE(c.Name);
        const SFillInResult r = DriveFillIn(c);
        EXPECT_GT(r.Checked, 5);
        EXPECT_LT(r.MaxDesignError, 0.08) << "the passes lie where the case means them";
        EXPECT_EQ(r.Wrong - r.NearChange, 0) << "first at " << r.WrongFrom << " m: " << r.Detail;
        EXPECT_LE(r.NearChange, 6) << "where the turn changes";
    }
}

// Trailed booms of every width, on straights and curves, in one drive with
// U-turns between the passes, or each pass from its own start (a jump of
// the fixes): the look-ahead tests the line the boom then records, and a
// section closes only where the pass beside really lies deeper under it
// than the 4 cm seam, also beside the pass driven back while its implement
// still swings in after the turn. Fixed booms as controls.
TEST(MotionDrive, TrailedBoomsOfEveryWidthTestTheLineTheyRecord) {
    const std::vector<double> narrow = {1.2}, one = {3.0}, six = {6.0}, wide = {24.0}, widest = {36.0};
    const std::vector<double> four = {6.0, 6.0, 6.0, 6.0};
    auto withTurns = [](const char* name, std::vector<SLeg> legs, double speed, double hz, double seam,
                      const std::vector<double>& sections, uint8_t control = 1, bool isTrailed = true) {
        SFillIn c{name, std::move(legs), speed, hz, seam, seam, sections, control, isTrailed};
        c.Turns = true;
        return c;
    };
    auto fromItsStart = [](const char* name, std::vector<SLeg> legs, double speed, double hz, double seam,
                           const std::vector<double>& sections) {
        return SFillIn{name, std::move(legs), speed, hz, seam, seam, sections, 1, true};
    };
    // The implement of a rig as set up at first: 2 m drawbar, 9 m to the boom.
    auto longer = [](SFillIn c) {
        c.Drawbar = 2.0;
        c.Body = 9.0;
        return c;
    };
    const SFillIn cases[] = {
        withTurns("3 m, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(120)}, 10, 10, 0.03, one),
        withTurns("1.2 m, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(120)}, 10, 10, 0.03, narrow),
        withTurns("6 m, straight, 15 km/h, 20 Hz, 3 cm seams", {Straight(120)}, 15, 20, 0.03, six),
        withTurns("24 m, straight, 20 km/h, 5 Hz, 2 cm seams", {Straight(120)}, 20, 5, 0.02, wide),
        withTurns("36 m, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(120)}, 10, 10, 0.03, widest),
        withTurns("3 m, 60 m, 10 km/h, 10 Hz, 3 cm seams", {Straight(40), Arc(70, 60)}, 10, 10, 0.03, one),
        withTurns("1.2 m, 100 m left, 12 km/h, 10 Hz, 2 cm seams", {Straight(40), Arc(70, -100)}, 12, 10, 0.02, narrow),
        withTurns("6 m, 150 m left, 20 km/h, 5 Hz, 3 cm seams", {Straight(40), Arc(70, -150)}, 20, 5, 0.03, six),
        withTurns("24 m, 100 m, 15 km/h, 10 Hz, 3 cm seams", {Straight(40), Arc(70, 100)}, 15, 10, 0.03, wide),
        withTurns("36 m, 400 m left, 20 km/h, 20 Hz, 3 cm seams", {Straight(40), Arc(70, -400)}, 20, 20, 0.03, widest),
        withTurns("4 x 6 m, 200 m, 15 km/h, 10 Hz, 20 cm overlaps, code 3", {Straight(40), Arc(70, 200)}, 15, 10, 0.20, four, 3),
        longer(withTurns("3 m, 11 m behind the antenna, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(160)}, 10, 10, 0.03, one)),
        longer(withTurns("6 m, 11 m behind the antenna, straight, 15 km/h, 20 Hz, 3 cm seams", {Straight(160)}, 15, 20, 0.03, six)),
        longer(withTurns("36 m, 11 m behind the antenna, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(160)}, 10, 10, 0.03, widest)),
        longer(withTurns("3 m, 11 m behind the antenna, 150 m, 10 km/h, 10 Hz, 3 cm seams", {Straight(70), Arc(80, 150)}, 10, 10, 0.03, one)),
        // Each pass from its own start: the fixes jump back over the whole
        // pass, and the implement is placed behind the antenna afresh there.
        fromItsStart("3 m, straight, 12 km/h, 10 Hz, 2 cm seams", {Straight(120)}, 12, 10, 0.02, one),
        fromItsStart("6 m, straight, 12 km/h, 20 Hz, 2 cm seams", {Straight(120)}, 12, 20, 0.02, six),
        fromItsStart("24 m, straight, 12 km/h, 5 Hz, 2 cm seams", {Straight(120)}, 12, 5, 0.02, wide),
        longer(fromItsStart("3 m, 11 m behind the antenna, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(160)}, 10, 10,
                            0.03, one)),
        withTurns("fixed 3 m, straight, 10 km/h, 10 Hz, 3 cm seams", {Straight(120)}, 10, 10, 0.03, one, 1, false),
        withTurns("fixed 24 m, 100 m, 15 km/h, 10 Hz, 3 cm seams", {Straight(40), Arc(70, 100)}, 15, 10, 0.03, wide, 1, false),
        // Judged from 10 m: the machine's heading swings in behind the turn
        // over the first metres, and the straight look-ahead must not take
        // the boom's path there for a straight (it closed the boom at 15 m).
        [&] {
            SFillIn c = withTurns("fixed 3 m, straight, 24.7 km/h, 5 Hz, 3 cm seams, heading 157.3, from 10 m",
                                  {Straight(120)}, 24.7, 5, 0.03, one, 1, false);
            c.Heading = 157.3;
            c.JudgeFrom = 10.0;
            return c;
        }(),
    };
    for (const SFillIn& c : cases) {
        SCOPED_TRACE(c.Name);
        const SFillInResult r = DriveFillIn(c);
        EXPECT_GT(r.Checked, 20);
        EXPECT_LT(r.MaxDesignError, 0.01) << "the passes lie where the case means them";
        // Closer than the room a seam leaves below the 4 cm one a section
        // closes over, a centimetre at most (1 m records on a 60 m curve
        // differ from the curve by 2 mm).
        const double room = std::clamp(0.04 - std::max(c.LeftOverlap, c.RightOverlap), 0.01, 0.04);
        // Judged from before the machine's heading has settled after the
        // turn, the look-ahead carries that heading's swing: the records
        // are what is judged there.
        if (c.JudgeFrom < 0.0) {
            EXPECT_LT(r.LookAheadOffLine, room);
        }
        EXPECT_EQ(r.Wrong, 0) << "first at " << r.WrongFrom << " m: " << r.Detail << ": " << r.WrongRecords;
    }
}

// A curve entered 15-24 m back, read from a fixed boom's own track at 2-5
// Hz: the longer window holds the straight before the entry and the boom's
// turn onto the curve, and a cubic bent over them read the curve past them
// up to a tenth tighter than it is at 2 Hz; the step fits them better.
TEST(MotionDrive, ACurveEnteredWithinTheLongerWindowIsNoSpiral) {
    for (double hz : {2.0, 5.0}) {
        for (double radius : {100.0, -150.0}) {
            for (double lead : {0.0, 0.9, 1.7, 2.6}) {
                SCOPED_TRACE(testing::Message() << hz << " Hz, " << radius << " m, " << lead << " m later");
                SKernelRig rig({3.0}, 1, false);
                const double straight = 20.0 + lead;
                const SDense boom = Integrate({Straight(straight), Arc(40, radius)}, kFillInHeading);
                const SDense antenna = AntennaFor(boom, false);
                double worst = 0.0;
                int read = 0;
                for (size_t i : Every(antenna, 25.0 / 3.6 / hz)) {
                    rig.Fix(antenna.Place[i], antenna.Heading[i], 25.0, hz);
                    const double into = antenna.Along[i] - straight;  // the boom's metres into it
                    if (into < 15.0 || into > 24.0) continue;
                    worst = std::max(worst, std::fabs(rig.Position().BoomMotion.Curvature - kDegrees / radius));
                    ++read;
                }
                EXPECT_GT(read, 1);
                EXPECT_LT(worst, std::fabs(kDegrees / radius) * 0.05);
            }
        }
    }
}

// On and off times of whole fix intervals and between them, fixes processed
// a millisecond or three early or late at random: the sections recorded
// over covered blocks across the path are those recorded with fixes on the
// dot (each mask at the fix it was worked out for, none a fix early or
// late), and they close and open where the boom meets and leaves each block.
TEST(MotionDrive, JitterInWhenFixesComeMovesNoMaskToAnotherFix) {
    struct SCase {
        int Hz;
        double On, Off;
    };
    const SCase cases[] = {{1, 1.0, 1.0},   {1, 2.0, 1.0},   {2, 1.0, 0.5},  {2, 0.5, 0.5},   {10, 0.5, 0.5},
                           {10, 1.0, 0.5},  {1, 1.1, 1.1},   {1, 1.05, 2.1}, {2, 0.55, 0.55}, {5, 0.62, 0.62},
                           {10, 1.01, 0.51}, {20, 1.05, 0.51}};
    constexpr double kmh = 20.0;
    constexpr double kBlocks[][2] = {{40, 70}, {100, 130}, {160, 190}, {220, 250}};  // metres north, covered
    struct SRecord {
        double North;
        unsigned Sections;
        bool operator==(const SRecord&) const = default;
    };
    auto drive = [&](const SCase& c, int jitterMs) {
        SKernelRig rig({3.0, 3.0}, 1, false);
        rig.f.Rig().Mistbox6107Params.LookAheadOn = c.On;
        rig.f.Rig().Mistbox6107Params.LookAheadOff = c.Off;
        uint32_t id = 1;
        for (const auto& block : kBlocks) {
            kerneltest::AddJobRecord(rig.f.Job, id++, kX0 - 20, kY0 + block[0] - 0.1, kX0 + 20, kY0 + block[0] - 0.1, 0);
            for (double y = block[0]; y <= block[1]; y += 1.0)
                kerneltest::AddJobRecord(rig.f.Job, id++, kX0 - 20, kY0 + y, kX0 + 20, kY0 + y, 0x7fff);
        }
        const uint32_t own = rig.f.Job.NextCoverageId();
        std::mt19937 random(7);
        const int64_t intervalMs = 1000 / c.Hz;
        int64_t late = 0;  // ms the last fix came off its time
        int n = 0;
        for (double y = 0.0; y < 280.0; y += kmh / 3.6 / c.Hz) {
            const int64_t next = jitterMs == 0 ? 0 : (random() % 2 == 0 ? -jitterMs : jitterMs);
            rig.f.AdvanceMs(intervalMs + next - late);
            late = next;
            rig.f.Work.SetApplicationOn(n++ >= 3);
            rig.h.Fix(kX0, kY0 + y, 0.0, kmh);
        }
        std::vector<SRecord> records;
        for (auto* r = rig.f.Job.CoverageRecords.FindNode(own, 0); r;
             r = rig.f.Job.CoverageRecords.GetNext(r))
            records.push_back({r->data->LNorthing - kY0, static_cast<unsigned>(r->data->SectionsStatus & 3)});
        return records;
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Hz << " Hz, on " << c.On << " s, off " << c.Off << " s");
        const std::vector<SRecord> onTime = drive(c, 0);
        // Closed on each block (the boom 2 m behind the antenna), open between.
        int switches = 0;
        const double travel = kmh / 3.6 / c.Hz;
        for (size_t i = 1; i < onTime.size(); ++i) {
            // The run's start marker records nothing applied.
            if (i == 1 || (onTime[i].Sections == 0) == (onTime[i - 1].Sections == 0)) continue;
            ++switches;
            double nearest = 1e9;
            for (const auto& block : kBlocks)
                for (double edge : block) nearest = std::min(nearest, std::fabs(onTime[i].North - edge));
            EXPECT_LE(nearest, travel + 0.5) << "switch at " << onTime[i].North << " m";
        }
        EXPECT_GE(switches, 7);
        for (int jitterMs : {1, 3}) {
            const std::vector<SRecord> jittered = drive(c, jitterMs);
            ASSERT_EQ(jittered.size(), onTime.size()) << jitterMs << " ms";
            for (size_t i = 0; i < onTime.size(); ++i)
                EXPECT_EQ(jittered[i].Sections, onTime[i].Sections)
                    << jitterMs << " ms: the record at " << onTime[i].North << " m";
        }
    }
}

// Round a U-turn onto the pass just driven and back along it (application
// off in the turn): the pass ahead is covered ground from the run's first
// records on. The machine's own newest trail, left out of the section test
// near the boom, is the trail behind it, not the pass it turned back onto
// (which kept the sections on over it for 6-14 m).
TEST(MotionDrive, TurnedRoundOntoThePassJustDrivenTheSectionsCloseOverIt) {
    struct SCase {
        std::vector<double> Sections;
        bool Trailed;
        double Hz, Kmh, Heading, Radius;  // the pass straight (0) or curving
    };
    const SCase cases[] = {
        {{3.0}, false, 5, 20, 33.4, 0},        {{3.0}, false, 2, 12, 33.4, 0},
        {{3.0}, true, 5, 12, 157.3, 0},        {{3.0}, false, 5, 24.7, 157.3, 0},
        {std::vector<double>(15, 1.0), false, 10, 15, 100, 0}, {{3.0}, true, 5, 24.7, 157.3, 150},
        {{3.0}, false, 5, 20, 33.4, -150},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Sections.size() << " sections, " << (c.Trailed ? "trailed, " : "")
                                        << c.Hz << " Hz, " << c.Kmh << " km/h, heading " << c.Heading << ", R"
                                        << c.Radius);
        SKernelRig rig(c.Sections, 1, c.Trailed);
        const SDense boom = c.Radius == 0.0 ? Integrate({Straight(80)}, c.Heading)
                                            : Integrate({Straight(20), Arc(60, c.Radius)}, c.Heading);
        const SDense out = AntennaFor(boom, c.Trailed), back = AntennaFor(Reversed(boom), c.Trailed);
        SDrive drive;
        Append(drive, out, 0);
        Append(drive, UTurnRight(drive, back.Place.front()), -1);
        Append(drive, back, 1);
        int pass = -1, n = 0;
        uint32_t backFrom = 0;
        const double backStart = drive.Antenna.Along.back() - back.Along.back();
        for (size_t i : Every(drive.Antenna, c.Kmh / 3.6 / c.Hz)) {
            if (drive.Pass[i] != pass) {
                pass = drive.Pass[i];
                n = 0;
                if (pass == 1) backFrom = rig.f.Job.NextCoverageId();
            }
            if (pass == 1 && drive.Antenna.Along[i] - backStart > 60.0) break;
            rig.f.Work.SetApplicationOn(pass >= 0 && n++ >= 3);
            rig.Fix(drive.Antenna.Place[i], drive.Antenna.Heading[i], c.Kmh, c.Hz);
        }
        // Metres from the pass's end to the last record back over it with a
        // section on.
        double lastOn = 0.0;
        int records = 0;
        for (auto* r = rig.f.Job.CoverageRecords.FindNode(backFrom, 0); r; r = rig.f.Job.CoverageRecords.GetNext(r)) {
            if (r->key1 == backFrom) continue;  // the run's start marker
            ++records;
            const CPoint mid((r->data->LEasting + r->data->REasting) / 2, (r->data->LNorthing + r->data->RNorthing) / 2);
            if (r->data->SectionsStatus & 0x7fff) lastOn = std::max(lastOn, mid.DistanceTo(boom.Place.back()));
        }
        EXPECT_GT(records, 20);
        EXPECT_LE(lastOn, 2.0);
    }
}

// Where the turn changes, and where fixes lie far apart or carry noise:
// a curve's exit onto a straight, an S-curve's flip and a spiral are
// followed within a few metres (records are judged from the off time's
// look-ahead plus `After` metres past each change), a gentle curve is a
// curve at 1-2 Hz, and noise neither closes sections over seams nor leaves
// them open over overlaps. One drive a case, so they run side by side.
struct SChangeCase {
    const char* Id;
    SFillIn Drive;
    int Seeds = 1;  // drives with different noise
    int Wrong = 0;  // wrong records a drive may still have
};

// The off time's look-ahead at `kmh` and `beyond` metres more.
inline double PastChange(double kmh, double beyond) { return kmh / 3.6 * 0.6 + beyond; }

const std::vector<double> kOne = {3.0}, kSix = {6.0}, kThree = {3.0, 3.0, 3.0}, kFifteen(15, 1.0), kSixOnes(6, 1.0);
const std::vector<double> kThreeOnes = {1.0, 1.0, 1.0}, kTwelveThrees(12, 3.0);

// The drive with no fixes over `metres` of the fill-in from `from` on,
// judged from the first fix after the gap plus the on time's look-ahead:
// the records until then carry the masks sent before the gap (the valves
// hold what they were last told), worked out for ground the boom never
// reached, and the run's start marker after it applies nothing.
inline SFillIn WithGap(SFillIn c, double from, double metres) {
    c.GapFrom = from;
    c.GapMetres = metres;
    c.Changes = {from + metres};
    c.After = c.Speed / 3.6 * (1.2 + 1.0 / c.Hz);
    return c;
}

// The three passes as one drive with U-turns between them, the fill-in a
// straight of `metres` judged from its start, at the look-ahead times
// `on` and `off`: records worked out within the longer look-ahead and 10
// m (or five fixes) of the turn's end are allowed, as no look-ahead sees
// where the boom swings in behind it.
inline SFillIn AfterUTurn(SFillIn c, double on, double off) {
    c.Turns = true;
    c.OnTime = on;
    c.OffTime = off;
    c.Changes = {0.0};
    c.After = c.Speed / 3.6 * std::max(on, off) + std::max(10.0, 5.0 * c.Speed / 3.6 / c.Hz);
    return c;
}

// The drive at the look-ahead times `on` and `off` (seconds).
inline SFillIn LookingAhead(SFillIn c, double on, double off) {
    c.OnTime = on;
    c.OffTime = off;
    return c;
}

// The drive with its passes starting on `heading` (degrees).
inline SFillIn Headed(SFillIn c, double heading) {
    c.Heading = heading;
    return c;
}

// A drive judged to within `scatters` times its boom line's scatter of a
// section's limit.
SFillIn Margined(SFillIn c, double scatters = 3.0) {
    c.ScatterMargin = scatters;
    return c;
}

// Metres past a change from which a record can be judged at all. Its mask
// was decided a look-ahead time before it was recorded (the newest step at
// least that old: whole fix intervals), and ground past the change decided
// before the change shows is the driver's future steering. The antenna's
// places show the new turn once four lie past the change (a steady turn's
// three terms and one to show they lie on one turn), the fourth at most
// four intervals past it. The antenna turns its corner as the boom passes
// the change (the boom's path is the one laid out; the antenna leads it
// along its heading), so its lead adds nothing. A section closes over a
// seam only where both lines show overlap: the off time's decision is
// enough there; over an overlap both must close, the on time's too.
inline double FromTheChange(double kmh, double hz, double seconds) {
    return kmh / 3.6 / hz * (std::ceil(seconds * hz - 1e-9) + 4.0);
}

// Judged from the change: every record before it, and from
// FromTheChange after it.
inline SFillIn JudgedFromTheChange(SFillIn c, double seconds) {
    c.After = FromTheChange(c.Speed, c.Hz, seconds);
    c.ChangeBefore = 0.0;
    return c;
}

// The S-curve of 50 m at 25 km/h and 2 cm seams (`left`: left first),
// judged from the flip.
inline SFillIn FlipR50FromTheChange(const char* name, bool left, const std::vector<double>& sections, double hz) {
    const double r = left ? -50.0 : 50.0;
    return JudgedFromTheChange(
        {name, {Straight(20), Arc(50, r), Arc(60, -r)}, 25, hz, 0.02, 0.02, sections, 1, false, 0.0, {70.0}}, 0.6);
}

const SChangeCase kChangeCases[] = {
    // Exits onto a straight.
    {"ExitR100_15x1m_10Hz_12kmh",
     {"exit of a 100 m curve, 15 x 1 m, 12 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(60, 100), Straight(40)},
      12, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {80.0}, PastChange(12, 2.0)}},
    {"ExitR60Left_3m_5Hz_20kmh",
     {"exit of a 60 m curve left, 3 m, 20 km/h, 5 Hz, 2 cm seams", {Straight(20), Arc(50, -60), Straight(40)},
      20, 5, 0.02, 0.02, kOne, 1, false, 0.0, {70.0}, PastChange(20, 3.0)}},
    {"ExitR100_3m_2Hz_25kmh",
     {"exit of a 100 m curve, 3 m, 25 km/h, 2 Hz, 1 cm seams", {Straight(20), Arc(60, 100), Straight(50)},
      25, 2, 0.01, 0.01, kOne, 1, false, 0.0, {80.0}, PastChange(25, 8.0)}},
    // At 2 Hz, judged throughout: the fix an off mask is recorded with lies
    // 1.3 m past its look-ahead time, and the line walked there along the
    // arc, a fix before the exit shows, closed an end section over the seam
    // (3 wrong records; 2 from the exit's own fixes on).
    {"ExitR100Throughout_15x1m_2Hz_12kmh",
     {"exit of a 100 m curve, 15 x 1 m, 12 km/h, 2 Hz, 2 cm seams, judged throughout",
      {Straight(20), Arc(60, 100), Straight(50)}, 12, 2, 0.02, 0.02, kFifteen, 1, false, 0.0},
     1, 2},
    {"FlipR50Throughout_3m_2Hz_12kmh",
     {"S-curve of 50 m, 3 m, 12 km/h, 2 Hz, 2 cm seams, judged throughout",
      {Straight(20), Arc(50, 50), Arc(60, -50)}, 12, 2, 0.02, 0.02, kOne, 1, false, 0.0},
     1, 2},
    {"ExitR100FromTheChange_15x1m_10Hz_12kmh",
     JudgedFromTheChange({"exit of a 100 m curve, 15 x 1 m, 12 km/h, 10 Hz, 2 cm seams, judged from the change",
                          {Straight(20), Arc(60, 100), Straight(40)}, 12, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {80.0}},
                         0.6)},
    // S-curves: the turn flips.
    // At 2 Hz the flip shows over four fixes.
    {"FlipR50_15x1m_2Hz_25kmh",
     {"S-curve of 50 m, 15 x 1 m, 25 km/h, 2 Hz, 2 cm seams", {Straight(20), Arc(50, 50), Arc(60, -50)},
      25, 2, 0.02, 0.02, kFifteen, 1, false, 0.0, {70.0}, PastChange(25, 4 * 25 / 3.6 / 2)}},
    {"FlipR80_3m_10Hz_10kmh",
     {"S-curve of 80 m, 3 m, 10 km/h, 10 Hz, 1 cm seams", {Straight(20), Arc(45, 80), Arc(50, -80)},
      10, 10, 0.01, 0.01, kOne, 1, false, 0.0, {65.0}, PastChange(10, 2.0)}},
    // R50 flips at 25 km/h, 5-10 Hz, either way round, judged from 5 m (10
    // Hz) and 7 m (5 Hz) past the off time's look-ahead after the flip: the
    // fixed boom on its tow rope turns over some 3 m after the antenna's
    // flip, and the settling turn stands out of the receiver's scatter only
    // over the places after it (five at 5 Hz).
    {"FlipR50_3m_10Hz_25kmh",
     {"S-curve of 50 m, 3 m, 25 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(50, 50), Arc(60, -50)},
      25, 10, 0.02, 0.02, kOne, 1, false, 0.0, {70.0}, PastChange(25, 5.0)}},
    {"FlipR50Left_3m_10Hz_25kmh",
     {"S-curve of 50 m left, 3 m, 25 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(50, -50), Arc(60, 50)},
      25, 10, 0.02, 0.02, kOne, 1, false, 0.0, {70.0}, PastChange(25, 5.0)}},
    {"FlipR50_15x1m_10Hz_25kmh",
     {"S-curve of 50 m, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(50, 50), Arc(60, -50)},
      25, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {70.0}, PastChange(25, 5.0)}},
    {"FlipR50Left_15x1m_10Hz_25kmh",
     {"S-curve of 50 m left, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(50, -50), Arc(60, 50)},
      25, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {70.0}, PastChange(25, 5.0)}},
    // ... and judged from the change: the antenna's path ahead is read from
    // its places since the flip.
    {"FlipR50FromTheChange_3m_10Hz_25kmh",
     FlipR50FromTheChange("S-curve of 50 m, 3 m, 25 km/h, 10 Hz, 2 cm seams, judged from the change", false, kOne, 10)},
    {"FlipR50LeftFromTheChange_3m_10Hz_25kmh",
     FlipR50FromTheChange("S-curve of 50 m left, 3 m, 25 km/h, 10 Hz, 2 cm seams, judged from the change", true, kOne, 10)},
    {"FlipR50FromTheChange_15x1m_10Hz_25kmh",
     FlipR50FromTheChange("S-curve of 50 m, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams, judged from the change", false, kFifteen, 10)},
    {"FlipR50LeftFromTheChange_15x1m_10Hz_25kmh",
     FlipR50FromTheChange("S-curve of 50 m left, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams, judged from the change", true, kFifteen, 10)},
    {"FlipR80FromTheChange_3m_10Hz_10kmh",
     JudgedFromTheChange({"S-curve of 80 m, 3 m, 10 km/h, 10 Hz, 1 cm seams, judged from the change",
                          {Straight(20), Arc(45, 80), Arc(50, -80)}, 10, 10, 0.01, 0.01, kOne, 1, false, 0.0, {65.0}},
                         0.6)},
    {"FlipR50FromTheChange_3m_5Hz_25kmh",
     FlipR50FromTheChange("S-curve of 50 m, 3 m, 25 km/h, 5 Hz, 2 cm seams, judged from the change", false, kOne, 5)},
    {"FlipR50LeftFromTheChange_15x1m_5Hz_25kmh",
     FlipR50FromTheChange("S-curve of 50 m left, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams, judged from the change", true, kFifteen, 5)},
    {"FlipR50_3m_5Hz_25kmh",
     {"S-curve of 50 m, 3 m, 25 km/h, 5 Hz, 2 cm seams", {Straight(20), Arc(50, 50), Arc(60, -50)},
      25, 5, 0.02, 0.02, kOne, 1, false, 0.0, {70.0}, PastChange(25, 7.0)}},
    {"FlipR50Left_3m_5Hz_25kmh",
     {"S-curve of 50 m left, 3 m, 25 km/h, 5 Hz, 2 cm seams", {Straight(20), Arc(50, -50), Arc(60, 50)},
      25, 5, 0.02, 0.02, kOne, 1, false, 0.0, {70.0}, PastChange(25, 7.0)}},
    {"FlipR50_15x1m_5Hz_25kmh",
     {"S-curve of 50 m, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams", {Straight(20), Arc(50, 50), Arc(60, -50)},
      25, 5, 0.02, 0.02, kFifteen, 1, false, 0.0, {70.0}, PastChange(25, 7.0)}},
    {"FlipR50Left_15x1m_5Hz_25kmh",
     {"S-curve of 50 m left, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams", {Straight(20), Arc(50, -50), Arc(60, 50)},
      25, 5, 0.02, 0.02, kFifteen, 1, false, 0.0, {70.0}, PastChange(25, 7.0)}},
    // The spiral out of a straight, either way round, at 5-20 Hz, judged
    // from 8 m (5-10 Hz) and 5 m (20 Hz) past the off time's look-ahead
    // into it: the places of the longer window lie on the straight and the
    // spiral's first metres, and a turn that steps and grows evenly past
    // the step reads them.
    {"SpiralR400toR50_15x1m_5Hz_25kmh",
     {"spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams", {Straight(20), {90, kDegrees / 400, kDegrees / 50}},
      25, 5, 0.02, 0.02, kFifteen, 1, false, 0.0, {}, 8.0, PastChange(25, 8.0)}},
    {"SpiralR400toR50Left_15x1m_5Hz_25kmh",
     {"spiral from 400 to 50 m left, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams",
      {Straight(20), {90, -kDegrees / 400, -kDegrees / 50}}, 25, 5, 0.02, 0.02, kFifteen, 1, false, 0.0, {}, 8.0,
      PastChange(25, 8.0)}},
    {"SpiralR400toR50_15x1m_10Hz_25kmh",
     {"spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams",
      {Straight(20), {90, kDegrees / 400, kDegrees / 50}}, 25, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {}, 8.0,
      PastChange(25, 8.0)}},
    // After a long straight: the longer window holds only the straight
    // before the spiral's start.
    {"SpiralR400toR50AfterStraight_15x1m_5Hz_25kmh",
     {"spiral from 400 to 50 m after a 50 m straight, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams",
      {Straight(50), {90, kDegrees / 400, kDegrees / 50}}, 25, 5, 0.02, 0.02, kFifteen, 1, false, 0.0, {}, 8.0,
      PastChange(25, 8.0)}},
    {"SpiralR400toR50AfterStraight_15x1m_10Hz_25kmh",
     {"spiral from 400 to 50 m after a 50 m straight, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams",
      {Straight(50), {90, kDegrees / 400, kDegrees / 50}}, 25, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {}, 8.0,
      PastChange(25, 8.0)}},
    {"SpiralR400toR50AfterStraightLeft_3m_20Hz_25kmh",
     {"spiral from 400 to 50 m left after a 50 m straight, 3 m, 25 km/h, 20 Hz, 2 cm seams",
      {Straight(50), {90, -kDegrees / 400, -kDegrees / 50}}, 25, 20, 0.02, 0.02, kOne, 1, false, 0.0, {}, 8.0,
      PastChange(25, 5.0)}},
    // A trailed implement into the spiral out of a straight, with seams,
    // and with overlaps the inner end section closes over where the spiral
    // tightens (the antenna leads the implement into a tighter turn there),
    // judged by the table's own rule for trailed rows, from 20 m in: the
    // implement swings onto a turn over some 20 m, and before the antenna's
    // track holds enough of the spiral to read its growth, its reading is a
    // steady turn some 6 m behind. The longer implement (2 m drawbar, 9 m
    // to the boom) likewise.
    {"TrailedSpiralR400toR50_15x1m_5Hz_25kmh",
     {"trailed, spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams",
      {Straight(40), {90, kDegrees / 400, kDegrees / 50}}, 25, 5, 0.02, 0.02, kFifteen, 1, true}},
    {"TrailedSpiralR400toR50Overlaps_15x1m_5Hz_25kmh",
     {"trailed, spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 5 Hz, 10 cm overlaps",
      {Straight(40), {90, kDegrees / 400, kDegrees / 50}}, 25, 5, 0.10, 0.10, kFifteen, 1, true}},
    {"TrailedSpiralR400toR50LeftOverlaps_15x1m_5Hz_25kmh",
     {"trailed, spiral from 400 to 50 m left, 15 x 1 m, 25 km/h, 5 Hz, 10 cm overlaps",
      {Straight(40), {90, -kDegrees / 400, -kDegrees / 50}}, 25, 5, 0.10, 0.10, kFifteen, 1, true}},
    // At 2 Hz (fixes 3.5 m apart) the antenna's first reading of the spiral
    // is a steady turn no tighter than the boom's, which already reads it
    // growing: walked on along it the line lay outside the turn.
    {"TrailedSpiralR400toR50_15x1m_2Hz_25kmh",
     {"trailed, spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 2 Hz, 2 cm seams",
      {Straight(40), {90, kDegrees / 400, kDegrees / 50}}, 25, 2, 0.02, 0.02, kFifteen, 1, true}},
    {"TrailedSpiralR400toR50Left_15x1m_2Hz_25kmh",
     {"trailed, spiral from 400 to 50 m left, 15 x 1 m, 25 km/h, 2 Hz, 2 cm seams",
      {Straight(40), {90, -kDegrees / 400, -kDegrees / 50}}, 25, 2, 0.02, 0.02, kFifteen, 1, true}},
    {"TrailedLongerSpiralR400toR50_15x1m_5Hz_25kmh",
     {"trailed 11 m behind the antenna, spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams",
      {Straight(40), {90, kDegrees / 400, kDegrees / 50}}, 25, 5, 0.02, 0.02, kFifteen, 1, true, 0.0, {}, 8.0, -1.0,
      0.0, false, 2.0, 9.0}},
    {"TrailedLongerSpiralR400toR50Overlaps_15x1m_5Hz_25kmh",
     {"trailed 11 m behind the antenna, spiral from 400 to 50 m, 15 x 1 m, 25 km/h, 5 Hz, 10 cm overlaps",
      {Straight(40), {90, kDegrees / 400, kDegrees / 50}}, 25, 5, 0.10, 0.10, kFifteen, 1, true, 0.0, {}, 8.0, -1.0,
      0.0, false, 2.0, 9.0}},
    {"SpiralR50toR400Left_3m_10Hz_15kmh",
     {"spiral from 50 to 400 m left, 3 m, 15 km/h, 10 Hz, 2 cm seams",
      {Straight(20), Arc(20, -50), {80, -kDegrees / 50, -kDegrees / 400}}, 15, 10, 0.02, 0.02, kOne}},
    // Spirals at 25 km/h and 5-20 Hz, in and out: over 12 m a spiral's
    // growth stays within the receiver's scatter, and the steady turn read
    // there lags it by 6 m; the 24 m show it.
    {"SpiralR400toR50_3m_20Hz_25kmh",
     {"spiral from 400 to 50 m, 3 m, 25 km/h, 20 Hz, 2 cm seams",
      {Straight(20), {90, kDegrees / 400, kDegrees / 50}}, 25, 20, 0.02, 0.02, kOne, 1, false, 0.0, {}, 8.0,
      PastChange(25, 5.0)}},
    {"SpiralR400toR50Left_15x1m_10Hz_25kmh",
     {"spiral from 400 to 50 m left, 15 x 1 m, 25 km/h, 10 Hz, 2 cm seams",
      {Straight(20), {90, -kDegrees / 400, -kDegrees / 50}}, 25, 10, 0.02, 0.02, kFifteen, 1, false, 0.0, {}, 8.0,
      PastChange(25, 8.0)}},
    {"SpiralR50toR400_3m_10Hz_25kmh",
     {"spiral from 50 to 400 m, 3 m, 25 km/h, 10 Hz, 2 cm seams", {Straight(20), Arc(20, 50), {80, kDegrees / 50, kDegrees / 400}},
      25, 10, 0.02, 0.02, kOne, 1, false, 0.0, {40.0}, PastChange(25, 5.0)}},
    {"SpiralR50toR400Left_15x1m_5Hz_25kmh",
     {"spiral from 50 to 400 m left, 15 x 1 m, 25 km/h, 5 Hz, 2 cm seams",
      {Straight(20), Arc(20, -50), {80, -kDegrees / 50, -kDegrees / 400}}, 25, 5, 0.02, 0.02, kFifteen, 1, false, 0.0,
      {40.0}, PastChange(25, 7.0)}},
    {"SpiralR50toR400_3m_20Hz_25kmh",
     {"spiral from 50 to 400 m, 3 m, 25 km/h, 20 Hz, 2 cm seams", {Straight(20), Arc(20, 50), {80, kDegrees / 50, kDegrees / 400}},
      25, 20, 0.02, 0.02, kOne, 1, false, 0.0, {40.0}, PastChange(25, 10.0)}},
    // Gentle curves at 1-2 Hz.
    {"R1000_3m_1Hz_25kmh",
     {"1000 m curve, 3 m, 25 km/h, 1 Hz, 2 cm seams", {Straight(30), Arc(160, 1000)}, 25, 1, 0.02, 0.02, kOne}},
    {"R1000Left_3m_2Hz_30kmh",
     {"1000 m curve left, 3 m, 30 km/h, 2 Hz, 2 cm seams", {Straight(30), Arc(170, -1000)}, 30, 2, 0.02, 0.02, kOne}},
    {"R2000_3m_2Hz_35kmh",
     {"2000 m curve, 3 m, 35 km/h, 2 Hz, 2 cm seams", {Straight(30), Arc(200, 2000)}, 35, 2, 0.02, 0.02, kOne}},
    {"R2000Left_3m_1Hz_25kmh",
     {"2000 m curve left, 3 m, 25 km/h, 1 Hz, 1 cm seams", {Straight(30), Arc(200, -2000)}, 25, 1, 0.01, 0.01, kOne}},
    // Into R1000 at 5 Hz and 25 km/h, look-ahead 3 s on and 2 s off: 15 m
    // into the curve the antenna's fit reached back over the straight and
    // read a turn short of the curve's (a trailed 36 m boom's read none),
    // within kSettledTurn of the boom's, and the line walked along it lay
    // 2-7 cm outside the curve: an end section closed over the 2 cm seam,
    // or opened over the 10 cm overlap on the inside. Those left lie
    // where the 3 s line was worked out before the boom read the curve's
    // turn, 22 cm outside it.
    {"R1000_3m_5Hz_25kmh_3s",
     LookingAhead({"1000 m curve, 3 m, 25 km/h, 5 Hz, 2 cm seams, look-ahead 3 s on, 2 s off",
                   {Straight(20), Arc(90, 1000)}, 25, 5, 0.02, 0.02, kOne},
                  3.0, 2.0),
     1, 1},
    {"R1000LeftOverlaps_15x1m_5Hz_25kmh_3s",
     LookingAhead({"1000 m curve left, 15 x 1 m, 25 km/h, 5 Hz, 10 cm overlaps, look-ahead 3 s on, 2 s off",
                   {Straight(20), Arc(90, -1000)}, 25, 5, 0.10, 0.10, kFifteen},
                  3.0, 2.0),
     1, 4},
    {"TrailedR1000_36m_5Hz_25kmh_3s",
     [] {
         SFillIn c = LookingAhead({"trailed, 1000 m curve, 36 m, 25 km/h, 5 Hz, 2 cm seams, look-ahead 3 s on, 2 s off",
                                   {Straight(70), Arc(90, 1000)}, 25, 5, 0.02, 0.02, {36.0}, 1, true},
                                  3.0, 2.0);
         c.Drawbar = 2.0;
         c.Body = 9.0;
         return c;
     }(),
     1, 1},
    // A tight curve at 1 Hz: its turn and tangent are read over the longer
    // window's few places and walked 14 m along; the passes either side
    // laid at 10 Hz.
    {"R50_15x1m_1Hz_25kmh",
     {"50 m curve, 15 x 1 m, 25 km/h, 1 Hz, 1 cm seams", {Straight(30), Arc(90, 50)}, 25, 1, 0.01, 0.01, kFifteen, 1,
      false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"R50Left_15x1m_1Hz_25kmh",
     {"50 m curve left, 15 x 1 m, 25 km/h, 1 Hz, 1 cm seams", {Straight(30), Arc(90, -50)}, 25, 1, 0.01, 0.01,
      kFifteen, 1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    // Overlaps at 1 Hz, on a curve and into one; the passes either side
    // laid at 10 Hz, so that their edges follow the curve.
    {"R60Overlaps_3x3m_1Hz_25kmh",
     {"60 m curve, 3 x 3 m, 25 km/h, 1 Hz, 9 and 10 cm overlaps", {Straight(30), Arc(90, 60)}, 25, 1, 0.09, 0.10,
      kThree, 1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"R60Overlaps_3m_1Hz_25kmh",
     {"60 m curve left, 3 m, 25 km/h, 1 Hz, 10 cm overlaps", {Straight(30), Arc(90, -60)}, 25, 1, 0.10, 0.10, kOne,
      1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"R60OverlapsNoise_6m_1Hz_25kmh",
     {"60 m curve, 6 m, 25 km/h, 1 Hz, 10 cm overlaps, 2 cm noise", {Straight(30), Arc(90, 60)}, 25, 1, 0.10, 0.10,
      kSix, 1, false, 0.02, {}, 8.0, -1.0, 10.0},
     4},
    {"EntryR50Overlap_3x3m_1Hz_25kmh",
     {"into a 50 m curve, 3 x 3 m, 25 km/h, 1 Hz, 11 cm overlaps", {Straight(30), Arc(80, 50)}, 25, 1, 0.11, 0.11,
      kThree, 1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    // At 1 Hz and 25 km/h (fixes 6.9 m apart), the passes either side laid
    // at 10 Hz, the boom settled behind the antenna before the curve. The
    // boom, pulled along 7 m chords, swings onto its new arc over the first
    // fixes in it, and the turn is read from the third: entries are judged
    // by the table's own rule, flips from four fixes past them (a flip
    // swings the boom across twice as far). 3 cm overlaps on the 200 m
    // curves: with 2 cm seams the boom cutting 3 cm inside would lie within
    // a centimetre of the 4 cm a section closes over, less than its swing
    // leaves the look-ahead to tell. Noise as a control.
    {"EntryR100_3m_1Hz_25kmh",
     {"into a 100 m curve, 3 m, 25 km/h, 1 Hz, 2 cm seams", {Straight(50), Arc(90, 100)}, 25, 1, 0.02, 0.02, kOne,
      1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"EntryR100Left_3m_1Hz_25kmh",
     {"into a 100 m curve left, 3 m, 25 km/h, 1 Hz, 2 cm seams", {Straight(55.5), Arc(90, -100)}, 25, 1, 0.02, 0.02,
      kOne, 1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"EntryR200_3m_1Hz_25kmh",
     {"into a 200 m curve, 3 m, 25 km/h, 1 Hz, 3 cm overlaps", {Straight(56), Arc(90, 200)}, 25, 1, 0.03, 0.03,
      kOne, 1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"EntryR200Left_3m_1Hz_25kmh",
     {"into a 200 m curve left, 3 m, 25 km/h, 1 Hz, 3 cm overlaps", {Straight(50), Arc(90, -200)}, 25, 1, 0.03, 0.03,
      kOne, 1, false, 0.0, {}, 8.0, -1.0, 10.0}},
    {"FlipR100_3m_1Hz_25kmh",
     {"S-curve of 100 m, 3 m, 25 km/h, 1 Hz, 2 cm seams", {Straight(50), Arc(60, 100), Arc(70, -100)}, 25, 1, 0.02,
      0.02, kOne, 1, false, 0.0, {110.0}, PastChange(25, 4 * 25 / 3.6), -1.0, 10.0}},
    {"FlipR200_3m_1Hz_25kmh",
     {"S-curve of 200 m, 3 m, 25 km/h, 1 Hz, 3 cm overlaps", {Straight(55.5), Arc(60, 200), Arc(70, -200)}, 25, 1,
      0.03, 0.03, kOne, 1, false, 0.0, {115.5}, PastChange(25, 4 * 25 / 3.6), -1.0, 10.0}},
    {"FlipR100Noise_3m_1Hz_25kmh",
     {"S-curve of 100 m, 3 m, 25 km/h, 1 Hz, 6 cm overlaps, 2 cm noise", {Straight(50), Arc(60, 100), Arc(70, -100)},
      25, 1, 0.06, 0.06, kOne, 1, false, 0.02, {110.0}, PastChange(25, 4 * 25 / 3.6), -1.0, 10.0},
     4},
    // Noise at 10-20 Hz; the straights judged once the boom has swung in
    // behind the antenna after the jump to the pass's start.
    {"R60Noise_3m_10Hz_20kmh",
     {"60 m curve, 3 m, 20 km/h, 10 Hz, 2 cm seams, 2 cm noise", {Straight(20), Arc(120, 60)}, 20, 10, 0.02, 0.02, kOne,
      1, false, 0.02},
     4},
    {"StraightNoiseOverlaps_3x3m_20Hz_15kmh",
     {"straight, 3 x 3 m, 15 km/h, 20 Hz, 10 cm overlaps, 2 cm noise", {Straight(80)}, 15, 20, 0.10, 0.10, kThree, 1,
      false, 0.02, {}, 8.0, 30.0},
     4},
    {"StraightNoiseOverlaps_6m_20Hz_8kmh",
     {"straight, 6 m, 8 km/h, 20 Hz, 10 cm overlaps, 2 cm noise", {Straight(60)}, 8, 20, 0.10, 0.10, kSix, 1, false,
      0.02, {}, 8.0, 30.0},
     4},
    // Noise at 5-20 Hz on a straight, overlaps 1 cm past the 4 cm a
    // section closes over. The boom on its tow rope moves a few millimetres
    // for the antenna's 2 cm (its records scatter by 2-3 mm), so records
    // are judged to within three times that scatter of the limit: the
    // look-ahead must test the line they lie on, not one the rope's noisy
    // heading swings 3 cm aside. At 5 Hz the records scatter by 3-3.5 mm:
    // 2 cm past the limit there. A single 3 m section (both overlaps under
    // one section) as a control.
    {"StraightNoiseOverlaps_3x1m_20Hz_10kmh",
     Margined({"straight, 3 x 1 m, 10 km/h, 20 Hz, 5 cm overlaps, 2 cm noise", {Straight(80)}, 10, 20, 0.05, 0.05,
               {1.0, 1.0, 1.0}, 1, false, 0.02, {}, 8.0, 30.0}),
     4},
    {"StraightNoiseOverlaps_3m_10Hz_10kmh",
     Margined({"straight, 3 m, 10 km/h, 10 Hz, 5 cm overlaps, 2 cm noise", {Straight(80)}, 10, 10, 0.05, 0.05, kOne, 1,
               false, 0.02, {}, 8.0, 30.0}),
     4},
    {"StraightNoiseOverlaps_3m_5Hz_10kmh",
     Margined({"straight, 3 m, 10 km/h, 5 Hz, 6 cm overlaps, 2 cm noise", {Straight(80)}, 10, 5, 0.06, 0.06, kOne, 1,
               false, 0.02, {}, 8.0, 30.0}),
     4},
    {"StraightNoiseOverlaps_3x3m_10Hz_10kmh",
     Margined({"straight, 3 x 3 m, 10 km/h, 10 Hz, 5 cm overlaps, 2 cm noise", {Straight(80)}, 10, 10, 0.05, 0.05,
               kThree, 1, false, 0.02, {}, 8.0, 30.0}),
     4},
    {"StraightNoiseOverlaps_3x3m_5Hz_10kmh",
     Margined({"straight, 3 x 3 m, 10 km/h, 5 Hz, 6 cm overlaps, 2 cm noise", {Straight(80)}, 10, 5, 0.06, 0.06,
               kThree, 1, false, 0.02, {}, 8.0, 30.0}),
     4},
    // At 1-2 Hz with the passes either side laid at the same rate: the
    // boom, pulled along its tow rope once a fix, records its line 1-3.5 cm
    // inside the arc its motion extrapolates, and the passes' edges are
    // chords as long. The look-ahead steps the boom along the antenna's path
    // to the fix its mask is recorded at, and tests that line.
    {"EntryR200AllAt1Hz_3m_25kmh",
     {"into a 200 m curve, 3 m, 25 km/h, 1 Hz, 2 cm seams, all passes at 1 Hz", {Straight(50), Arc(90, 200)}, 25, 1,
      0.02, 0.02, kOne}},
    {"R60AllAt1Hz_3m_25kmh",
     {"60 m curve, 3 m, 25 km/h, 1 Hz, 2 cm seams, all passes at 1 Hz", {Straight(30), Arc(90, 60)}, 25, 1, 0.02, 0.02,
      kOne}},
    {"R100AllAt1Hz_3m_25kmh",
     {"100 m curve, 3 m, 25 km/h, 1 Hz, 2 cm seams, all passes at 1 Hz", {Straight(30), Arc(100, 100)}, 25, 1, 0.02,
      0.02, kOne}},
    {"R100AllAt2Hz_3m_25kmh",
     {"100 m curve, 3 m, 25 km/h, 2 Hz, 2 cm seams, all passes at 2 Hz", {Straight(20), Arc(100, 100)}, 25, 2, 0.02,
      0.02, kOne}},
    // ... and as controls, rows that held before.
    {"R100LeftAllAt2Hz_15x1m_25kmh",
     {"100 m curve left, 15 x 1 m, 25 km/h, 2 Hz, 2 cm seams, all passes at 2 Hz", {Straight(20), Arc(100, -100)}, 25,
      2, 0.02, 0.02, kFifteen}},
    {"R1000AllAt1Hz_3m_25kmh",
     {"1000 m curve, 3 m, 25 km/h, 1 Hz, 2 cm seams, all passes at 1 Hz", {Straight(30), Arc(160, 1000)}, 25, 1, 0.02,
      0.02, kOne}},
    {"R60Noise_3x1m_10Hz_20kmh",
     {"60 m curve, 3 x 1 m, 20 km/h, 10 Hz, 2 cm seams, 2 cm noise", {Straight(20), Arc(120, 60)}, 20, 10, 0.02, 0.02,
      {1.0, 1.0, 1.0}, 1, false, 0.02},
     4},
    // 2 cm noise at 2 Hz over 12-15 cm overlaps: the turn and tangent read
    // from the antenna's noisy places, carried to the fix the mask is
    // recorded with (5.6 and 8.3 m out), left the line 5-7 cm off and
    // opened sections over the overlaps. Judged from 25 m into the curve,
    // once the turn stands out of the scatter.
    {"R60NoiseOverlaps_3x1m_2Hz_20kmh",
     {"60 m curve, 3 x 1 m, 20 km/h, 2 Hz, 15 cm overlaps, 2 cm noise", {Straight(20), Arc(120, 60)}, 20, 2, 0.15,
      0.15, {1.0, 1.0, 1.0}, 1, false, 0.02, {}, 8.0, 25.0},
     4},
    {"R60LeftNoiseOverlaps_3x1m_2Hz_20kmh",
     {"60 m curve left, 3 x 1 m, 20 km/h, 2 Hz, 12 cm overlaps, 2 cm noise", {Straight(20), Arc(120, -60)}, 20, 2,
      0.12, 0.12, {1.0, 1.0, 1.0}, 1, false, 0.02, {}, 8.0, 25.0},
     4},
    {"R50LeftNoiseOverlaps_3x1m_2Hz_20kmh",
     {"50 m curve left, 3 x 1 m, 20 km/h, 2 Hz, 12 cm overlaps, 2 cm noise", {Straight(20), Arc(120, -50)}, 20, 2,
      0.12, 0.12, {1.0, 1.0, 1.0}, 1, false, 0.02, {}, 8.0, 25.0},
     4},
    // 2 cm noise at 1 Hz on R50-R60 over 1 cm seams: the boom's own turn,
    // read over places 7 m apart, carried the line further off than the
    // antenna's path walked to the recording fix (over six seeds 3-5 and
    // 2-6 wrong records carried, 0-3 walked).
    {"R60Noise_3x1m_1Hz_25kmh",
     {"60 m curve, 3 x 1 m, 25 km/h, 1 Hz, 1 cm seams, 2 cm noise", {Straight(20), Arc(90, 60)}, 25, 1, 0.01, 0.01,
      kThreeOnes, 1, false, 0.02},
     4, 3},
    {"R50LeftNoise_3x1m_1Hz_25kmh",
     {"50 m curve left, 3 x 1 m, 25 km/h, 1 Hz, 1 cm seams, 2 cm noise", {Straight(20), Arc(90, -50)}, 25, 1, 0.01,
      0.01, kThreeOnes, 1, false, 0.02},
     4, 2},
    // Each pass from its own start, a jump in the fixes away from the
    // last: at 3 s the line worked out 2 m into the curve, where the
    // antenna's noisy reading lapsed to no turn, lay along the straight
    // before it (2.9 m off) where nothing swings in behind the jump.
    {"R50NoiseAfterJump_3x1m_10Hz_20kmh_3s",
     [] {
         SFillIn c{"50 m curve, 3 x 1 m, 20 km/h, 10 Hz, 1 cm seams, 2 cm noise, look-ahead 3 s on, 2 s off",
                   {Straight(20), Arc(90, 50)}, 20, 10, 0.01, 0.01, kThreeOnes, 1, false, 0.02};
         c.OnTime = 3.0;
         c.OffTime = 2.0;
         return c;
     }(),
     2, 4},
    {"R50LeftNoiseAfterJump_3x1m_10Hz_20kmh_3s",
     [] {
         SFillIn c{"50 m curve left, 3 x 1 m, 20 km/h, 10 Hz, 1 cm seams, 2 cm noise, look-ahead 3 s on, 2 s off",
                   {Straight(20), Arc(90, -50)}, 20, 10, 0.01, 0.01, kThreeOnes, 1, false, 0.02};
         c.OnTime = 3.0;
         c.OffTime = 2.0;
         return c;
     }(),
     1, 1},
    // 7.5 s of fixes missing on a 100 m curve, 20 m into it: the antenna's
    // track carries on over the gap, whose far end lies on the turn it read
    // before, and the boom, placed afresh behind the antenna, is stepped
    // along the antenna's path as it swings in. Gaps on a straight as
    // controls. (A trailed implement placed afresh on a curve lies a
    // quarter metre off the line it then swings onto: the records are no
    // fill-in between the passes there.)
    {"GapR100_6x1m_10Hz_12kmh",
     WithGap({"100 m curve, 6 x 1 m, 12 km/h, 10 Hz, 3 cm seams, 25 m of fixes missing", {Straight(20), Arc(100, 100)},
              12, 10, 0.03, 0.03, kSixOnes},
             40, 25)},
    {"GapR100_6x1m_20Hz_12kmh",
     WithGap({"100 m curve, 6 x 1 m, 12 km/h, 20 Hz, 3 cm seams, 25 m of fixes missing", {Straight(20), Arc(100, 100)},
              12, 20, 0.03, 0.03, kSixOnes},
             40, 25)},
    {"GapR100_3m_5Hz_12kmh",
     WithGap({"100 m curve, 3 m, 12 km/h, 5 Hz, 3 cm seams, 25 m of fixes missing", {Straight(20), Arc(100, 100)}, 12,
              5, 0.03, 0.03, kOne},
             40, 25)},
    {"GapR100Left_6x1m_2Hz_12kmh",
     WithGap({"100 m curve left, 6 x 1 m, 12 km/h, 2 Hz, 3 cm seams, 25 m of fixes missing",
              {Straight(20), Arc(100, -100)}, 12, 2, 0.03, 0.03, kSixOnes},
             40, 25)},
    {"GapR100_6x1m_1Hz_12kmh",
     WithGap({"100 m curve, 6 x 1 m, 12 km/h, 1 Hz, 3 cm seams, 25 m of fixes missing", {Straight(20), Arc(140, 100)},
              12, 1, 0.03, 0.03, kSixOnes},
             40, 25)},
    {"GapR60Noise_3x3m_5Hz_12kmh",
     WithGap({"60 m curve, 3 x 3 m, 12 km/h, 5 Hz, 10 cm overlaps, 2 cm noise, 25 m of fixes missing",
              {Straight(20), Arc(100, 60)}, 12, 5, 0.10, 0.10, kThree, 1, false, 0.02},
             40, 25),
     4},
    {"GapStraight_6x1m_10Hz_12kmh",
     WithGap({"straight, 6 x 1 m, 12 km/h, 10 Hz, 3 cm seams, 25 m of fixes missing", {Straight(120)}, 12, 10, 0.03,
              0.03, kSixOnes},
             40, 25)},
    {"TrailedGapStraight_6x1m_10Hz_12kmh",
     WithGap({"trailed, straight, 6 x 1 m, 12 km/h, 10 Hz, 3 cm seams, 25 m of fixes missing", {Straight(160)}, 12, 10,
              0.03, 0.03, kSixOnes, 1, true},
             80, 25)},
    // Clothoids at 1-2 Hz, fixed booms up to 36 m, at the headings testers
    // drove them: a turn that tightens by a few thousandths of a degree a
    // metre, which no reading tells from a steady turn over so few places,
    // walked on up to an interval past the look-ahead time misplaced the
    // line by centimetres at the boom's ends (an end section closed over a
    // seam, or stayed open over an overlap: 5, 4 and 10 wrong records).
    // The 36 m boom at 1 Hz closes its outer end section over the seam
    // once, 83 m along, as a boom carried along its own turn always did.
    {"ClothoidR400toR200_12x3m_1Hz_25kmh",
     Headed({"clothoid from 400 to 200 m over 83 m, then 25 m of arc, 12 x 3 m, 25 km/h, 1 Hz, 2 cm seams",
             {Straight(20), {83, kDegrees / 400, kDegrees / 200}, Arc(25, 200)}, 25, 1, 0.02, 0.02, kTwelveThrees},
            105.4),
     1, 1},
    {"EntryClothoidR200_12x3m_2Hz_20kmh",
     Headed({"straight into a 200 m curve over 89 m, then 25 m of arc, 12 x 3 m, 20.1 km/h, 2 Hz, 2 cm seams",
             {Straight(20), {89, 0.0, kDegrees / 200}, Arc(25, 200)}, 20.1, 2, 0.02, 0.02, kTwelveThrees},
            116.1)},
    {"ClothoidR400toR200Overlaps_15x1m_1Hz_21kmh",
     Headed({"clothoid from 400 to 200 m over 83 m, then 25 m of arc, 15 x 1 m, 20.6 km/h, 1 Hz, 8 cm overlaps",
             {Straight(20), {83, kDegrees / 400, kDegrees / 200}, Arc(25, 200)}, 20.6, 1, 0.08, 0.08, kFifteen},
            163.4)},
    // At 2 Hz the antenna's window reads no growth 10 m into the spiral,
    // and a wider turn than the boom behind it: walked on that turn to the
    // recording fix, the line closed the outer end section over the seam
    // at 36 m; at its look-ahead time it reaches no further than the fixes
    // show.
    {"ClothoidR400toR150_12x3m_2Hz_20kmh",
     Headed({"clothoid from 400 to 150 m over 60 m, then 30 m of arc, 12 x 3 m, 20 km/h, 2 Hz, 3 cm seams",
             {Straight(20), {60, kDegrees / 400, kDegrees / 150}, Arc(30, 150)}, 20, 2, 0.03, 0.03, kTwelveThrees},
            263.3)},
    // At 2 Hz a fixed boom walks on over a clothoid: carried along its own
    // turn, read over the metres behind, the line lagged the tightening
    // turn (a 3 m boom closed over 3 cm seams through the spiral, 13
    // wrong records; a 15 m one stayed open over 8 cm overlaps, 11). The
    // 3 m boom's one left lies where its seam has grown to 3.5 cm, within
    // the line's scatter of the 4 cm limit.
    {"ClothoidR400toR150_3m_2Hz_20kmh",
     Headed({"clothoid from 400 to 150 m over 60 m, then 30 m of arc, 3 m, 20 km/h, 2 Hz, 3 cm seams",
             {Straight(20), {60, kDegrees / 400, kDegrees / 150}, Arc(30, 150)}, 20, 2, 0.03, 0.03, kOne},
            263.3),
     1, 1},
    {"ClothoidR400toR150Overlaps_15x1m_2Hz_25kmh",
     Headed({"clothoid from 400 to 150 m over 60 m, then 30 m of arc, 15 x 1 m, 25 km/h, 2 Hz, 8 cm overlaps",
             {Straight(20), {60, kDegrees / 400, kDegrees / 150}, Arc(30, 150)}, 25, 2, 0.08, 0.08, kFifteen},
            263.3)},
    {"EntryClothoidR200_15x1m_2Hz_25kmh",
     Headed({"straight into a 200 m curve over 89 m, then 25 m of arc, 15 x 1 m, 25 km/h, 2 Hz, 2 cm seams",
             {Straight(20), {89, 0.0, kDegrees / 200}, Arc(25, 200)}, 25, 2, 0.02, 0.02, kFifteen},
            116.1)},
    // A fixed boom at 2 Hz into a gentle curve, the three passes one drive
    // with U-turns between them, judged from the curve's start: before the
    // boom reads the turn, its straight look-ahead along the chord of its
    // own path, bent under it, closed the 3 m section over seams of 1.5-1.7
    // cm 8-14 m into the arc (three records). The one left lies 12 m past
    // the exit.
    {"EntryR600LeftTurns_3m_2Hz_21kmh",
     [] {
         SFillIn c = Headed({"into a 600 m curve left for 80 m, then 40 m straight, 3 m, 21.4 km/h, 2 Hz, 1.7 cm seams, "
                             "one drive",
                             {Straight(20), Arc(80, -600), Straight(40)}, 21.4, 2, 0.017, 0.017, kOne},
                            36.7);
         c.Turns = true;
         c.JudgeFrom = 0.0;
         return c;
     }(),
     1, 1},
    // The same with a 36 m boom at 24 km/h: the heading's swing in behind
    // the U-turn, counted as scatter, let that chord stand (6 records, 3
    // with the chord's lag read in full; the one left lies past the exit).
    {"EntryR800LeftTurns_36m_2Hz_24kmh",
     [] {
         SFillIn c = Headed({"into an 800 m curve left for 80 m, then 40 m straight, 36 m, 24 km/h, 2 Hz, 1.7 cm seams, "
                             "one drive",
                             {Straight(20), Arc(80, -800), Straight(40)}, 24, 2, 0.017, 0.017, {36.0}},
                            36.7);
         c.Turns = true;
         c.JudgeFrom = 0.0;
         return c;
     }(),
     1, 1},
    // Straights after a headland U-turn at long look-ahead times: the boom
    // swinging in behind the turn reads a turn of R200-R600 that is no
    // path, and the line carried 3 s along it lay 0.27 m off the straight
    // the antenna had reached (end sections opened over 7 cm overlaps 20-28
    // m after the turn); walked along the antenna's straight it lies where
    // the boom will be.
    {"StraightAfterUTurn_3m_5Hz_21kmh_3s",
     AfterUTurn({"straight after a U-turn, 3 m, 21.2 km/h, 5 Hz, 7.3 cm overlaps, look-ahead 3 s on, 2 s off",
                 {Straight(150)}, 21.2, 5, 0.073, 0.073, kOne},
                3.0, 2.0)},
    {"StraightAfterUTurn_15x1m_10Hz_21kmh_3s",
     AfterUTurn({"straight after a U-turn, 15 x 1 m, 21.2 km/h, 10 Hz, 7 cm overlaps, look-ahead 3 s on, 2 s off",
                 {Straight(150)}, 21.2, 10, 0.07, 0.07, kFifteen},
                3.0, 2.0)},
    // Past the settling the boom's track still reads its swing in over its
    // window as a turn of R700-R1000 while the antenna past the turn reads
    // none, and the line carried 2-3 s along that turn lay 4-6 cm off: an
    // end section opened over the 7 cm overlap 21-23 m after the turn. The
    // boom lies on the antenna's straight by then and is pulled along it.
    {"StraightAfterUTurn_3x1m_5Hz_11kmh_2s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 11.3 km/h, 5 Hz, 7 cm overlaps, look-ahead 2 s on, 1.5 s off",
                 {Straight(150)}, 11.3, 5, 0.07, 0.07, kThreeOnes},
                2.0, 1.5)},
    {"StraightAfterUTurn_3x1m_5Hz_11kmh_3s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 11.3 km/h, 5 Hz, 7 cm overlaps, look-ahead 3 s on, 2 s off",
                 {Straight(150)}, 11.3, 5, 0.07, 0.07, kThreeOnes},
                3.0, 2.0)},
    {"TrailedStraightAfterUTurn_15x1m_10Hz_21kmh_2s",
     [] {
         SFillIn c = AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 21.2 km/h, 10 Hz, 7 cm overlaps, "
                                 "look-ahead 2 s on, 1.5 s off",
                                 {Straight(170)}, 21.2, 10, 0.07, 0.07, kFifteen, 1, true},
                                2.0, 1.5);
         return c;
     }()},
    // A trailed implement (4 m body) swinging in behind the U-turn for some
    // seven body lengths: its own heading and the turn its track reads
    // over the swing are no path, and the line worked out 12-27 m past the
    // turn, carried 2-3 s along either, lay 3-35 cm off the straight (end
    // sections opened over 7 cm overlaps, closed over 2 cm seams, 22-38 m
    // past it); walked along the antenna's straight it lies where the boom
    // will be.
    {"TrailedStraightAfterUTurn_15x1m_5Hz_21kmh_3s",
     AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 21.2 km/h, 5 Hz, 7 cm overlaps, look-ahead 3 s on, 2 s off",
                 {Straight(170)}, 21.2, 5, 0.07, 0.07, kFifteen, 1, true},
                3.0, 2.0)},
    {"TrailedStraightAfterUTurn_15x1m_5Hz_21kmh_1s",
     AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 21.2 km/h, 5 Hz, 2 cm seams, look-ahead 1 s on, 1 s off",
                 {Straight(170)}, 21.2, 5, 0.02, 0.02, kFifteen, 1, true},
                1.0, 1.0)},
    {"TrailedStraightAfterUTurn_15x1m_2Hz_11kmh_3s",
     AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 11.3 km/h, 2 Hz, 7 cm overlaps, look-ahead 3 s on, 2 s off",
                 {Straight(170)}, 11.3, 2, 0.07, 0.07, kFifteen, 1, true},
                3.0, 2.0)},
    {"TrailedStraightAfterUTurn_15x1m_1Hz_11kmh_3s",
     AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 11.3 km/h, 1 Hz, 7 cm overlaps, look-ahead 3 s on, 2 s off",
                 {Straight(170)}, 11.3, 1, 0.07, 0.07, kFifteen, 1, true},
                3.0, 2.0)},
    // 20 m past the turn the antenna's fits over the window still take in
    // the turn's end and read its bend as the receiver's scatter: the walk
    // along the straight gave way to the boom's own axis, still swung
    // across it, and the line 3 s ahead lay 3.7 cm off (an end section open
    // over the 7 cm overlap 32.6 m past the turn). The antenna's places
    // since the turn lie on their chord as a clean receiver's do: the walk
    // goes along it.
    {"TrailedStraightAfterUTurn_15x1m_10Hz_21kmh_3s",
     AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 21.2 km/h, 10 Hz, 7 cm overlaps, "
                 "look-ahead 3 s on, 2 s off",
                 {Straight(170)}, 21.2, 10, 0.07, 0.07, kFifteen, 1, true},
                3.0, 2.0)},
    // At 1 Hz and 0.3 s the mask is recorded at the next fix, 5.9 m on,
    // where the implement has swung in from 4.6 to 1.9 cm off the line;
    // the line laid at the look-ahead time, 3.4 cm off, left the end
    // section open over 5.1 cm of the pass beside at 27.1 m. Judged, as at
    // 1-2 Hz elsewhere, from four fixes past the turn and the look-ahead.
    {"TrailedStraightAfterUTurn_15x1m_1Hz_21kmh_03s",
     [] {
         SFillIn c = AfterUTurn({"trailed, straight after a U-turn, 15 x 1 m, 21.2 km/h, 1 Hz, 7 cm overlaps, "
                                 "look-ahead 0.3 s on, 0.3 s off",
                                 {Straight(170)}, 21.2, 1, 0.07, 0.07, kFifteen, 1, true},
                                0.3, 0.3);
         c.After = 21.2 / 3.6 * 0.3 + std::max(10.0, 4.0 * 21.2 / 3.6);
         return c;
     }()},
    // With 2 cm noise at 2 Hz a fixed boom's straight heading (its own
    // path's chord, or the rope's where the chord may lag a bend) misses
    // by the 3 cm between a 7 cm overlap and the limit now and then, 4-7
    // m ahead: held at what it gives.
    {"NoisyStraightAfterUTurn_3x1m_2Hz_21kmh",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 21.2 km/h, 2 Hz, 7 cm overlaps, 2 cm noise",
                 {Straight(150)}, 21.2, 2, 0.07, 0.07, kThreeOnes, 1, false, 0.02},
                1.2, 0.6),
     2, 7},
    // The same at 2 Hz and 3 s 30-70 m after the turn, where the heading's
    // own scatter still builds up from the turn: the rope's heading, taken
    // for the chord where the noise at the chord's middle read as a bend
    // lagging by more than that scatter, closed sections over 1 cm seams
    // (10 records with the second seed). The heading's scatter is at least
    // what the receiver's lasting scatter gives it: held at what that
    // gives.
    {"NoisyStraightAfterUTurn_3m_2Hz_21kmh_3s",
     AfterUTurn({"straight after a U-turn, 3 m, 21.2 km/h, 2 Hz, 1 cm seams, 2 cm noise, look-ahead 3 s on, 2 s off",
                 {Straight(150)}, 21.2, 2, 0.01, 0.01, kOne, 1, false, 0.02},
                3.0, 2.0),
     2, 8},
    // 1 m sections allowed 10 cm (code 3) beside 12.8 cm: at 10 Hz the two
    // left lie 20-23 m after the turn, worked out 11-14 m after it (4
    // before).
    {"NoisyStraightAfterUTurn_3x1m_10Hz_11kmh_3s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 11.3 km/h, 10 Hz, 12.8 cm overlaps, code 3, 2 cm noise, "
                 "look-ahead 3 s on, 2 s off",
                 {Straight(150)}, 11.3, 10, 0.128, 0.128, kThreeOnes, 3, false, 0.02},
                3.0, 2.0),
     2, 2},
    // At 1-2 Hz, places 3-6 m apart, the heading's scatter read as a mean
    // from zero was half its size 30-40 m past the turn, and the look-ahead
    // there was left to the rope's heading: an end section opened over the
    // 12.8 cm overlap 28-48 m past it (5 records at either rate).
    {"NoisyStraightAfterUTurn_3x1m_1Hz_11kmh_2s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 11.3 km/h, 1 Hz, 12.8 cm overlaps, code 3, 2 cm noise, "
                 "look-ahead 2 s on, 1.5 s off",
                 {Straight(150)}, 11.3, 1, 0.128, 0.128, kThreeOnes, 3, false, 0.02},
                2.0, 1.5),
     2, 4},
    // At 1 Hz each window fit leaves one to three places free, and the
    // receiver's scatter read as the third lowest of nine is a third to a
    // half of what a place carries: 9 mm of noise at the chord's middle
    // place read as a bend, the rope's heading was taken, 2.6 cm off, and
    // end sections opened over the 12.8 cm overlap (10 records with the
    // third seed).
    {"NoisyStraightAfterUTurn_3x1m_1Hz_11kmh_3s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 11.3 km/h, 1 Hz, 12.8 cm overlaps, code 3, 2 cm noise, "
                 "look-ahead 3 s on, 2 s off",
                 {Straight(150)}, 11.3, 1, 0.128, 0.128, kThreeOnes, 3, false, 0.02},
                3.0, 2.0),
     4, 8},
    {"NoisyStraightAfterUTurn_3x1m_2Hz_21kmh_1s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 21.2 km/h, 2 Hz, 12.8 cm overlaps, code 3, 2 cm noise, "
                 "look-ahead 1 s on, 1 s off",
                 {Straight(150)}, 21.2, 2, 0.128, 0.128, kThreeOnes, 3, false, 0.02},
                1.0, 1.0),
     2, 4},
    // 8-9 mm of noise at the chord's middle place, read as a bend lagging
    // by 0.3 degrees, left the look-ahead to the rope's heading: end
    // sections opened over the 7 cm overlap from 37 m past the turn on (19
    // records with the second seed).
    {"NoisyStraightAfterUTurn_3x1m_2Hz_21kmh_2s",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 21.2 km/h, 2 Hz, 7 cm overlaps, 2 cm noise, "
                 "look-ahead 2 s on, 1.5 s off",
                 {Straight(150)}, 21.2, 2, 0.07, 0.07, kThreeOnes, 1, false, 0.02},
                2.0, 1.5),
     2, 11},
    // At 1 Hz the middle pass, driven back, is recorded from its fourth fix
    // past the turn, 13 m short of the fill-in's end: its records there
    // (the two left before) lay over ground it never covered.
    {"StraightAfterUTurn_3x1m_1Hz_12kmh",
     AfterUTurn({"straight after a U-turn, 3 x 1 m, 12 km/h, 1 Hz, 12.2 cm overlaps, code 3",
                 {Straight(150)}, 12, 1, 0.122, 0.122, kThreeOnes, 3},
                1.2, 0.6)},
    {"TrailedFlipR50_3x2m_10Hz_20kmh",
     {"trailed, S-curve of 50 m, 3 x 2 m, 20 km/h, 10 Hz, 10 cm overlaps", {Straight(40), Arc(50, 50), Arc(60, -50)},
      20, 10, 0.10, 0.10, {2.0, 2.0, 2.0}, 1, true, 0.0, {90.0}}},
};

void PrintTo(const SChangeCase& c, std::ostream* os) { *os << c.Drive.Name; }

class MotionDriveChanges : public ::testing::TestWithParam<SChangeCase> {};

TEST_P(MotionDriveChanges, FillInSectionsFollowTheTurnAsItChanges) {
    const SChangeCase& k = GetParam();
    SCOPED_TRACE(k.Drive.Name);
    const SFillIn& drive = k.Drive;
    for (int seed = 1; seed <= k.Seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "noise seed " << seed);
        const SFillInResult r = DriveFillIn(drive, static_cast<uint32_t>(seed));
        EXPECT_GT(r.Checked, 5);
        // Judged to within the scatter of the boom's line, which stays a
        // rope-pulled boom's few millimetres.
        if (drive.ScatterMargin > 0.0) {
            EXPECT_LT(r.LineScatter, 0.005);
        }
        // At 1-2 Hz the tow rope is pulled along chords several metres
        // long; noise at the antenna swings the boom on it.
        const double rope = k.Drive.Hz <= 2.0 ? 0.08 : 0.0;
        EXPECT_LT(r.MaxDesignError, 0.08 + rope + 4.0 * k.Drive.Noise) << "the passes lie where the case means them";
        EXPECT_LE(r.Wrong - r.NearChange, k.Wrong) << "first at " << r.WrongFrom << " m: " << r.Detail << "; at " << r.WrongAt;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, MotionDriveChanges, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.Id); });

// ---- the travel heading --------------------------------------------------------------

// A 90 degree curve at 20 Hz, 10 to 18 km/h: the travel and machine
// headings follow the path through it and after, with the boom behind the
// antenna or ahead of it, and the forward point stays where the heading
// puts it.
TEST(MotionDrive, AtTwentyHertzTheHeadingFollowsTheCurve) {
    for (double speed : {10.5, 12.0, 17.0}) {
        for (double antToBoom : {2.0, -1.5}) {
            SCOPED_TRACE(testing::Message() << speed << " km/h, boom " << antToBoom << " m behind");
            SKernelRig rig({6.0}, 1, false, antToBoom);
            const SDense path = Integrate({Straight(20), Arc(47.1, 30), Straight(25)}, 0.0);
            double worst = 0.0, worstMachine = 0.0;
            for (size_t i : Every(path, speed / 3.6 / 20.0)) {
                rig.Fix(path.Place[i], path.Heading[i], speed, 20.0);
                if (path.Along[i] < 3.0) continue;
                const CMachinePosition m = rig.Position();
                worst = std::max(worst, std::fabs(SignedHeadingDifference(path.Heading[i], m.GpsHeading)));
                if (path.Along[i] > 20.0 + 47.1 + 8.0)
                    worstMachine = std::max(worstMachine, std::fabs(SignedHeadingDifference(90.0, m.MachineHeading)));
            }
            EXPECT_LT(worst, 4.0);
            EXPECT_LT(worstMachine, 2.0);
            const CMachinePosition m = rig.Position();
            const double forward = antToBoom >= 0 ? 4.0 - antToBoom : -4.0 - antToBoom;
            EXPECT_LT(m.ForwardPoint.DistanceTo(Moved(m.Antenna, 90.0, forward)), 0.2);
            // The boom centre lies behind (or ahead of) the antenna on the line of travel.
            EXPECT_LT(std::fabs(m.BoomCentre.y - m.Antenna.y), 0.2);
        }
    }
}

// A pass started due north at 20 Hz records run lines from its start, and
// on the next pass, one spacing to the left, guidance follows that chain:
// the cross-track error stays small and the guidance point near the antenna.
TEST(MotionDrive, APassStartedDueNorthAtTwentyHertzRecordsItsRunLines) {
    for (double radius : {30.0, 200.0}) {
        SCOPED_TRACE(testing::Message() << "curve of " << radius << " m");
        constexpr double kSpacing = 11.5, kSpeed = 12.0;
        SKernelRig rig({kSpacing}, 1, false);
        auto& layout = rig.f.Rig().LayoutParams;
        layout.Overlap = 0.0;
        layout.Direction = 0;
        layout.TurnRadius = 12.0;
        rig.f.Work.SetApplicationOn(true);
        const SDense first = Integrate({Straight(40), Arc(40, radius), Straight(30)}, 0.0);
        const SDense antenna = Leading(first, 2.0);
        for (size_t i : Every(antenna, kSpeed / 3.6 / 20.0)) rig.Fix(antenna.Place[i], antenna.Heading[i], kSpeed, 20.0);
        EXPECT_GT(rig.f.Job.RunLineRecords.GetCount(), 8);

        // The next pass, back along the first one spacing to its left.
        const SDense next = Offset(Integrate({Straight(40), Arc(40, radius), Straight(30)}, 0.0), -kSpacing);
        SDense back;
        for (size_t i = next.Place.size(); i-- > 0;) {
            back.Place.push_back(next.Place[i]);
            back.Heading.push_back(NormalizeHeading(next.Heading[i] + 180.0));
            back.Along.push_back(next.Along.back() - next.Along[i]);
        }
        const SDense backAntenna = Leading(back, 2.0);
        rig.f.Work.SetApplicationOn(false);
        int guided = 0;
        double worstError = 0.0, worstPoint = 0.0, behind = 0.0;
        for (size_t i : Every(backAntenna, kSpeed / 3.6 / 20.0)) {
            rig.Fix(backAntenna.Place[i], backAntenna.Heading[i], kSpeed, 20.0);
            if (backAntenna.Along[i] < 15.0 || backAntenna.Along[i] > backAntenna.Along.back() - 10.0) continue;
            const CMachinePosition m = rig.Position();
            const CPoint point = rig.f.Work.GetGuidancePoint();
            std::lock_guard<std::recursive_mutex> g(rig.f.Work.GetLock());
            if (!rig.f.Work.Guiding) continue;
            ++guided;
            worstError = std::max(worstError, std::fabs(rig.f.Work.CrossTrackError));
            worstPoint = std::max(worstPoint, point.DistanceTo(m.Antenna));
            const CPoint ahead = point - m.Antenna;
            const double h = backAntenna.Heading[i] / kDegrees;
            behind = std::max(behind, -(ahead.x * std::sin(h) + ahead.y * std::cos(h)));
        }
        EXPECT_GT(guided, 400);
        EXPECT_LT(worstError, 0.3);
        // Never behind the antenna, and no further ahead than the longest
        // look-ahead (4 s at 12 km/h and 2 m).
        EXPECT_LT(behind, 0.5);
        EXPECT_LT(worstPoint, kSpeed / 3.6 * 4.0 + 2.5);
    }
}

// ---- the motion of one point ---------------------------------------------------------------

// The track of a point driven along legs at a fix spacing: the turn it
// reads and its tangent against the path's own, at the end of the drive.
TEST(MotionTrack, TheTurnAndTangentAreThePresentPlacesAtAnyFixSpacing) {
    struct Case {
        const char* Name;
        std::vector<SLeg> Legs;
        double Step;      // metres between fixes
        double Expected;  // radius at the end (0 straight), negative left
    } cases[] = {
        {"a 40 m curve to the right, 0.28 m a fix", {Straight(10), Arc(30, 40)}, 0.28, 40},
        {"a 200 m curve to the left, 1.4 m a fix", {Straight(10), Arc(40, -200)}, 1.39, -200},
        {"a 150 m curve, 3.3 m a fix (1 Hz, 12 km/h)", {Straight(10), Arc(40, 150)}, 3.33, 150},
        {"a 100 m curve, 6.9 m a fix (1 Hz, 25 km/h)", {Straight(10), Arc(60, 100)}, 6.94, 100},
        {"a 1000 m curve, 0.35 m a fix", {Straight(10), Arc(30, 1000)}, 0.35, 1000},
        {"into a 60 m curve, 6 m on", {Straight(30), Arc(6, 60)}, 0.28, 60},
        {"out of a 60 m curve, 5 m on", {Straight(10), Arc(30, -60), Straight(5)}, 0.28, 0},
        {"an S-curve, 5 m after the flip", {Straight(10), Arc(30, 80), Arc(5, -80)}, 0.28, -80},
        {"a spiral tightening from 400 m to 80 m", {Straight(10), {60, kDegrees / 400, kDegrees / 80}}, 0.56, 80},
        {"in a tight headland turn", {Straight(10), Arc(12, 8)}, 0.28, 0},
        {"5 m out of a headland turn", {Straight(10), Arc(25, -8), Straight(5)}, 0.28, 0},
        {"a long straight", {Straight(60)}, 0.7, 0},
        {"3 m out of a 100 m curve, 0.33 m a fix", {Straight(10), Arc(30, 100), Straight(3)}, 0.33, 0},
        {"a 1000 m curve, 6.9 m a fix (1 Hz, 25 km/h)", {Straight(10), Arc(60, 1000)}, 6.94, 1000},
        {"a 2000 m curve left, 4.9 m a fix (2 Hz, 35 km/h)", {Straight(10), Arc(80, -2000)}, 4.86, -2000},
        {"a spiral tightening from 400 m to 50 m, 1.4 m a fix", {Straight(10), {90, kDegrees / 400, kDegrees / 50}}, 1.39, 50},
        // 10 m into it the turn is that of a 225 m radius.
        {"10 m into a spiral from 400 m to 50 m after a 50 m straight, 0.7 m a fix",
         {Straight(50), {10, kDegrees / 400, kDegrees / 400 + (kDegrees / 50 - kDegrees / 400) / 9}}, 0.69, 225},
        {"10 m into a spiral from 400 m to 50 m left after a 50 m straight, 1.4 m a fix",
         {Straight(50), {10, -kDegrees / 400, -kDegrees / 400 - (kDegrees / 50 - kDegrees / 400) / 9}}, 1.39, -225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const SDense path = Integrate(c.Legs, 30.0);
        CMotionTrack track;
        size_t last = 0;
        for (size_t i : Every(path, c.Step)) {
            track.Feed(path.Place[i]);
            track.Feed(path.Place[i]);  // an idle pass: no travel, no place
            last = i;
        }
        const SPathMotion& m = track.Motion();
        ASSERT_TRUE(m.Known);
        const double expected = c.Expected == 0 ? 0.0 : kDegrees / c.Expected;
        EXPECT_NEAR(m.Curvature, expected, std::max(0.02, std::fabs(expected) * 0.15));
        // In a headland turn the tangent is not what the look-ahead takes.
        if (std::string(c.Name).find("headland") == std::string::npos) {
            EXPECT_NEAR(SignedHeadingDifference(path.Heading[last], m.Tangent), 0.0, 0.3);
        }
        EXPECT_NEAR(m.Travelled, path.Along[last], 0.05);
    }
}

// The antenna's places since an exit or a flip (a corner in its path
// where the boom's turn steps) read the new turn from the fourth fix past
// it on, where the window's fit still bends over the corner; on one
// steady turn, and in a receiver's 2 cm of scatter, no change is read.
TEST(MotionTrack, ThePlacesSinceAChangeReadTheNewTurn) {
    struct Case {
        const char* Name;
        std::vector<SLeg> Legs;  // of the boom
        double Change;           // metres along the boom's path
        double Step;             // metres between fixes
        double Expected;         // the antenna's radius past the change (0 straight), negative left
    } cases[] = {
        {"an S-curve of 50 m, 0.69 m a fix", {Straight(20), Arc(50, 50), Arc(60, -50)}, 70, 0.69, -std::hypot(50.0, 2.0)},
        {"an S-curve of 50 m left, 1.39 m a fix", {Straight(20), Arc(50, -50), Arc(60, 50)}, 70, 1.39, std::hypot(50.0, 2.0)},
        {"the exit of a 100 m curve, 0.33 m a fix", {Straight(20), Arc(60, 100), Straight(40)}, 80, 0.33, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const SDense boom = Integrate(c.Legs, kFillInHeading);
        const SDense antenna = AntennaFor(boom, false);
        CMotionTrack track(false);
        int read = 0, beforeChange = 0;
        for (size_t i : Every(antenna, c.Step)) {
            track.Feed(antenna.Place[i]);
            const double past = boom.Along[i] - c.Change;  // the boom's metres past the change
            const SPathMotion m = track.ReadSinceChange();
            if (past > -8.0 && past < 0.0 && m.Known) ++beforeChange;
            if (past < 4.0 * c.Step || past > 7.0) continue;
            ASSERT_TRUE(m.Known) << past << " m past";
            ++read;
            const double expected = c.Expected == 0 ? 0.0 : kDegrees / c.Expected;
            EXPECT_NEAR(m.Curvature, expected, 0.005) << past << " m past";
            EXPECT_NEAR(SignedHeadingDifference(antenna.Heading[i], m.Tangent), 0.0, 0.1) << past << " m past";
        }
        EXPECT_GT(read, 0);
        EXPECT_EQ(beforeChange, 0) << "on one steady turn";
    }
    for (double hz : {10.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "2 cm noise, " << hz << " Hz");
        std::mt19937 random(static_cast<uint32_t>(hz));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const SDense path = Integrate({Straight(20), Arc(100, 60), Arc(100, -60)}, kFillInHeading);
        CMotionTrack track(false);
        int read = 0;
        for (size_t i : Every(path, 20.0 / 3.6 / hz)) {
            const double r = 0.02 * std::sqrt(unit(random)), a = 2.0 * std::numbers::pi * unit(random);
            track.Feed(path.Place[i] + CPoint(r * std::cos(a), r * std::sin(a)));
            if (track.ReadSinceChange().Known) ++read;
        }
        EXPECT_EQ(read, 0);
    }
}

// 25 m without fixes on a 100 m curve: a gap whose far end lies on the
// turn read before it keeps the places before it, and the turn is read at
// once; the travel heading and the metres travelled start again there. A
// far end off that turn (a new run, or one driven back) starts the track
// again, and reads no turn before a full window.
TEST(MotionTrack, AGapOnTheTurnReadKeepsItsPlacesAndAJumpStartsAgain) {
    struct Case {
        const char* Name;
        std::vector<SLeg> Legs;
        double Radius;    // of the turn read after the gap (0 straight)
        CPoint Shift;     // metres the places after the gap are moved
        bool Backwards;   // the places after the gap 20 m back, driven the other way
        bool Bridged;
    } cases[] = {
        {"on a 100 m curve", {Straight(10), Arc(90, 100)}, 100, CPoint(0, 0), false, true},
        {"on a 60 m curve left", {Straight(10), Arc(90, -60)}, -60, CPoint(0, 0), false, true},
        {"on a straight", {Straight(100)}, 0, CPoint(0, 0), false, true},
        {"landing 3 m beside the curve", {Straight(10), Arc(90, 100)}, 0, CPoint(3, 0), false, false},
        {"landing 20 m back on the curve, driven back", {Straight(10), Arc(90, 100)}, 0, CPoint(0, 0), true, false},
    };
    for (const Case& c : cases) {
        for (bool fits : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.Name << (fits ? "" : ", fitted when asked"));
            const SDense path = Integrate(c.Legs, 30.0);
            CMotionTrack track(fits);
            std::vector<size_t> after;
            for (size_t i : Every(path, 0.35)) {
                if (path.Along[i] < 50.0) track.Feed(path.Place[i]);
                if (c.Backwards ? path.Along[i] < 30.0 : path.Along[i] >= 75.0) after.push_back(i);
            }
            if (c.Backwards) std::reverse(after.begin(), after.end());
            for (size_t k = 0; k < 2; ++k) track.Feed(path.Place[after[k]] + c.Shift);
            if (!fits) track.Fit();
            const SPathMotion& m = track.Motion();
            EXPECT_EQ(track.Bridged(), c.Bridged);
            ASSERT_TRUE(m.Known);
            const double expected = c.Radius == 0 ? 0.0 : kDegrees / c.Radius;
            EXPECT_NEAR(m.Curvature, expected, std::fabs(expected) * 0.05);
            if (c.Bridged) {
                EXPECT_NEAR(SignedHeadingDifference(path.Heading[after[1]], m.Tangent), 0.0, 0.3);
            }
            // Two places after the gap, 35 cm apart.
            EXPECT_NEAR(m.Travelled, 0.35, 0.01);
            double heading = 0.0;
            EXPECT_FALSE(track.HeadingOver(path.Place[after[1]] + c.Shift, 0.5, heading));
            EXPECT_TRUE(track.HeadingOver(path.Place[after[1]] + c.Shift, 0.25, heading));
        }
    }
}

// A receiver's 2 cm of noise on a straight never reads as a turn at any
// fix rate and speed.
TEST(MotionTrack, NoiseOnAStraightIsNoTurn) {
    for (double hz : {1.0, 5.0, 20.0}) {
        for (double speed : {5.0, 15.0, 25.0}) {
            SCOPED_TRACE(testing::Message() << speed << " km/h, " << hz << " Hz");
            std::mt19937 random(static_cast<uint32_t>(hz * 100 + speed));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            CMotionTrack track;
            int turned = 0;
            for (double s = 0; s < 300.0; s += speed / 3.6 / hz) {
                const double r = 0.02 * std::sqrt(unit(random)), a = 2.0 * std::numbers::pi * unit(random);
                track.Feed(Moved(CPoint(kX0, kY0), 37.0, s) + CPoint(r * std::cos(a), r * std::sin(a)));
                if (track.Motion().Curvature != 0.0) ++turned;
            }
            EXPECT_EQ(turned, 0);
        }
    }
}

// A receiver's 2 cm of noise on a gentle curve at 2 and 5 Hz is shown by
// the motion read: at 2 Hz fits of five places read it at the floor by
// chance at one fix in ten, the track at fewer than one in fifteen. The
// exit of a clean curve, whose fits rise above the floor while they bend
// over it, reads clean again once its window has passed the exit.
TEST(MotionTrack, AReceiversScatterStaysShownAndACleanExitReadsCleanAgain) {
    constexpr double kFloor = motion::kNoiseFloor * motion::kNoiseFloor;
    for (double hz : {2.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "2 cm noise, " << hz << " Hz");
        int clean = 0, read = 0;
        for (double radius : {200.0, -400.0, 1000.0}) {
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                std::mt19937 random(seed * 1000 + static_cast<uint32_t>(hz * 7 + std::fabs(radius)));
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                const SDense path = Integrate({Straight(10), Arc(300, radius)}, kFillInHeading);
                CMotionTrack track;
                for (size_t i : Every(path, 20.0 / 3.6 / hz)) {
                    const double r = 0.02 * std::sqrt(unit(random)), a = 2.0 * std::numbers::pi * unit(random);
                    track.Feed(path.Place[i] + CPoint(r * std::cos(a), r * std::sin(a)));
                    if (path.Along[i] < 60.0) continue;
                    ++read;
                    if (track.Motion().Scatter <= kFloor) ++clean;
                }
            }
        }
        EXPECT_LT(clean * 15, read) << clean << " of " << read << " fixes read clean";
    }
    for (double hz : {1.0, 2.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "the exit of a 100 m curve, " << hz << " Hz");
        const SDense path = Integrate({Straight(20), Arc(60, 100), Straight(80)}, kFillInHeading);
        CMotionTrack track;
        int raised = 0;
        double lastRaised = 0.0;
        for (size_t i : Every(path, 25.0 / 3.6 / hz)) {
            track.Feed(path.Place[i]);
            if (track.Motion().Scatter > kFloor) {
                ++raised;
                lastRaised = path.Along[i];
            }
        }
        EXPECT_GT(raised, 0) << "the fits bend over the exit";
        // The longer window's 24 m past the exit, and a fix or two.
        EXPECT_LT(lastRaised, 80.0 + 24.0 + 2.0 * 25.0 / 3.6 / hz);
    }
}

// The receiver's scatter is a place's own: 2 cm of noise (1 cm either way
// across the path) reads about 1e-4 m^2 at any rate (at 2 Hz, five places
// a window, the third lowest reading lies lower), not the fit's
// uncertainty (at 20 Hz, places 25 cm apart share their error over 2 m,
// eight times the variance). A clean straight reads the floor, and so
// do one past a headland U-turn (a window over the turn reads none) and a
// clean curve's exit.
TEST(MotionTrack, TheReceiversScatterIsAPlacesOwnAndNoHeadlandTurnsBend) {
    constexpr double kFloor = motion::kNoiseFloor * motion::kNoiseFloor;
    for (double hz : {2.0, 5.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "2 cm noise, " << hz << " Hz");
        std::vector<double> shown;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed * 100 + static_cast<uint32_t>(hz));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            CMotionTrack track(false);
            for (double s = 0; s < 150.0; s += 15.0 / 3.6 / hz) {
                const double r = 0.02 * std::sqrt(unit(random)), a = 2.0 * std::numbers::pi * unit(random);
                track.Feed(Moved(CPoint(kX0, kY0), 37.0, s) + CPoint(r * std::cos(a), r * std::sin(a)));
                const double scatter = track.ReceiverScatter();
                if (s >= 40.0) shown.push_back(scatter);
            }
        }
        std::sort(shown.begin(), shown.end());
        const double median = shown[shown.size() / 2];
        EXPECT_GT(median, 0.4e-4);
        EXPECT_LT(median, 1.5e-4);
    }
    for (double hz : {1.0, 5.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "a clean U-turn, " << hz << " Hz");
        const SDense path = Integrate({Straight(40), Arc(8.0 * std::numbers::pi, 8.0), Straight(60)}, kFillInHeading);
        CMotionTrack track(false);
        int read = 0;
        for (size_t i : Every(path, 15.0 / 3.6 / hz)) {
            track.Feed(path.Place[i]);
            const double scatter = track.ReceiverScatter();
            if (path.Along[i] < 20.0) continue;
            ++read;
            EXPECT_EQ(scatter, kFloor) << path.Along[i] << " m along";
        }
        EXPECT_GT(read, 20);
    }
    // Nor does a clean curve's exit: the fit read over it steps with it.
    for (double hz : {10.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "the exit of a clean 100 m curve, " << hz << " Hz");
        const SDense path = Integrate({Straight(20), Arc(60, 100), Straight(80)}, kFillInHeading);
        CMotionTrack track(false);
        for (size_t i : Every(path, 25.0 / 3.6 / hz)) {
            track.Feed(path.Place[i]);
            const double scatter = track.ReceiverScatter();
            if (path.Along[i] < 20.0) continue;
            EXPECT_EQ(scatter, kFloor) << path.Along[i] << " m along";
        }
    }
}

// At 1-2 Hz a window holds six places or fewer, its fits leave three free
// or fewer, and the third lowest of nine readings lies at a third to a half
// of the receiver's scatter; a place's own scatter, each reading taken over
// the share of it that reading reads, lies at it. A clean receiver's stays
// at the floor, past a headland U-turn too.
TEST(MotionTrack, APlacesOwnScatterIsReadOverFewPlacesAWindow) {
    constexpr double kFloor = motion::kNoiseFloor * motion::kNoiseFloor;
    for (const auto& [hz, kmh] : {std::pair{1.0, 11.3}, std::pair{2.0, 20.0}}) {
        SCOPED_TRACE(testing::Message() << "2 cm noise, " << hz << " Hz, " << kmh << " km/h");
        std::vector<double> place, receiver;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed * 100 + static_cast<uint32_t>(hz));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            CMotionTrack track(false);
            for (double s = 0; s < 200.0; s += kmh / 3.6 / hz) {
                const double r = 0.02 * std::sqrt(unit(random)), a = 2.0 * std::numbers::pi * unit(random);
                track.Feed(Moved(CPoint(kX0, kY0), 37.0, s) + CPoint(r * std::cos(a), r * std::sin(a)));
                const double read = track.ReceiverScatter();
                if (s < 40.0) continue;
                receiver.push_back(read);
                place.push_back(track.PlaceScatter());
            }
        }
        std::sort(place.begin(), place.end());
        std::sort(receiver.begin(), receiver.end());
        EXPECT_GT(place[place.size() / 2], 0.7e-4);
        EXPECT_LT(place[place.size() / 2], 1.4e-4);
        EXPECT_LT(receiver[receiver.size() / 2], place[place.size() / 2]);
    }
    for (double hz : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "a clean U-turn, " << hz << " Hz");
        const SDense path = Integrate({Straight(40), Arc(8.0 * std::numbers::pi, 8.0), Straight(60)}, kFillInHeading);
        CMotionTrack track(false);
        for (size_t i : Every(path, 15.0 / 3.6 / hz)) {
            track.Feed(path.Place[i]);
            track.ReceiverScatter();
            if (path.Along[i] >= 20.0) {
                EXPECT_EQ(track.PlaceScatter(), kFloor) << path.Along[i] << " m along";
            }
        }
    }
}

}  // namespace motiontest
