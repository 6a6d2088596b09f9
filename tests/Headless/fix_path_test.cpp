// Fixes the machine cannot have reached, clocks that go back and fixes
// lost for a few epochs, through the headless program: what reaches the job
// file (area, coverage strips, run lines) against the same drive where
// nothing goes wrong, and what the log says.
#include <gtest/gtest.h>

#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/Support/DriveGenerator.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace fixpath {

namespace fs = std::filesystem;

// One epoch of a generated drive: where the machine is (UTM zone 32 north),
// its GGA stamp and quality, its own speed and course.
struct SEpoch {
    double E = 0.0, N = 0.0;
    double Seconds = 0.0;  // of the day
    int Quality = 4;
    double Kmh = 10.0;
    double Heading = 0.0;
    bool Vtg = true;
};

constexpr double kE0 = 350000.0, kN0 = 5750000.0;

// North at `kmh`, `count` epochs at `hz` from `startSeconds`, `eastBy`
// metres east of the field's corner.
std::vector<SEpoch> NorthDrive(double hz, int count, double kmh = 10.0, double startSeconds = 36000.0,
                               double eastBy = 0.0) {
    std::vector<SEpoch> d;
    for (int i = 0; i < count; ++i) {
        SEpoch e;
        e.E = kE0 + eastBy;
        e.N = kN0 + kmh / 3.6 * i / hz;
        e.Seconds = startSeconds + i / hz;
        e.Kmh = kmh;
        d.push_back(e);
    }
    return d;
}

std::string Nmea(const std::vector<SEpoch>& drive) {
    std::string text;
    for (const SEpoch& e : drive) {
        double lat = 0.0, lon = 0.0;
        GeographicLib::UTMUPS::Reverse(32, true, e.E, e.N, lat, lon);
        const double seconds = std::fmod(e.Seconds + 86400.0, 86400.0);
        text += testsupport::NmeaGga(seconds, lat, lon, e.Quality, 14, 0.7);
        if (e.Vtg) text += testsupport::NmeaVtg(e.Heading, e.Kmh, e.Quality);
    }
    return text;
}

// The figures of one run, read from its job file and log.
struct SRun {
    int Status = -1;
    std::string Out, Err, Log;
    double AreaHa = -1.0;
    int64_t Rows = -1, RunLines = -1;
    int64_t Markers = -1;  // start markers: one a run
    double LongestStripM = -1.0;    // between two rows of one run
    double LongestRunLineM = -1.0;

    int Said(const std::string& text) const {
        int n = 0;
        for (size_t at = Log.find(text); at != std::string::npos; at = Log.find(text, at + 1)) ++n;
        return n;
    }
};

double Real(const fs::path& file, const std::string& sql) {
    const std::string text = testsupport::QueryText(file, sql);
    return text.empty() || text == "<none>" ? -1.0 : std::stod(text);
}

class Drives {
public:
    SRun Run(const std::string& nmea) {
        const fs::path file = dir_.Path() / ("drive" + std::to_string(++runs_) + ".nmea");
        std::ofstream(file, std::ios::binary) << nmea;
        return RunFile(file);
    }
    SRun RunFile(const fs::path& file) {
        testsupport::TempDir root;
        const testsupport::ProcessRun p = testsupport::RunCommand(
            AV_HEADLESS_PROGRAM,
            {"--data-root", root.Path().string(), "--new-job", "--pace", "fast", "--application", "on", file.string()},
            scratch_.Path());
        SRun r;
        r.Status = p.status;
        r.Out = p.out;
        r.Err = p.err;
        r.Log = testsupport::ReadFileBytes(root.Path() / "AVLog.Log");
        std::smatch m;
        if (!std::regex_search(r.Out, m, std::regex("job file: (.*)\n"))) return r;
        fs::path job = m[1].str();
        if (job.is_relative()) job = scratch_.Path() / job;
        r.AreaHa = Real(job, "SELECT AreaCovered FROM JobData");
        r.Rows = testsupport::QueryInt(job, "SELECT count(*) FROM CoverageData");
        r.RunLines = testsupport::QueryInt(job, "SELECT count(*) FROM RunLineData");
        r.Markers = testsupport::QueryInt(job, "SELECT count(*) FROM CoverageData WHERE SectionsStatus = 0");
        // A start marker (no sections) begins a run: no strip leads to it.
        r.LongestStripM = Real(job,
                               "SELECT max(sqrt(dx * dx + dy * dy)) FROM (SELECT SectionsStatus AS s, "
                               "(LEasting + REasting) / 2 - lag((LEasting + REasting) / 2) OVER (ORDER BY Id) AS dx, "
                               "(LNorthing + RNorthing) / 2 - lag((LNorthing + RNorthing) / 2) OVER (ORDER BY Id) AS dy "
                               "FROM CoverageData) WHERE s != 0");
        r.LongestRunLineM = Real(job,
                                 "SELECT max(sqrt((LEasting - REasting) * (LEasting - REasting) + "
                                 "(LNorthing - RNorthing) * (LNorthing - RNorthing))) FROM RunLineData");
        return r;
    }

private:
    testsupport::TempDir dir_, scratch_;
    int runs_ = 0;
};

constexpr const char* kLeftOut = "is left out of the coverage, run lines, boundary and guidance";
constexpr const char* kMoved = "the fix after the one left out goes on from it";
constexpr const char* kStripEnded = "Coverage strip ended: ";

// Nothing reaches across what went wrong: rows of one run lie no farther
// apart than the machine goes in a few fixes (a bridged gap of 2 s at 12
// km/h: 6.7 m), no run line is longer than a straight's (the faults laid
// them 20 m to thousands of kilometres long).
void ExpectNoLongStrips(const SRun& r) {
    EXPECT_GT(r.LongestStripM, 0.0) << r.Out;
    EXPECT_LT(r.LongestStripM, 10.0) << r.Out;
    EXPECT_LT(r.LongestRunLineM, 20.0) << r.Out;
}

// ---- a clock that goes back ---------------------------------------------------------

// Two recordings joined in one file, the second 3 km east and made two
// hours earlier or later in the day: each copy records what it records
// alone, nothing joins them. Before, a
// stamp that went back was taken as the next day's (a 2.9 km strip, 4.63
// ha against 0.49); one two hours later drew the strip too.
TEST(FixPath, JoinedRecordingsRecordEachCopyAndNothingBetween) {
    Drives d;
    const std::vector<SEpoch> first = NorthDrive(5.0, 200);
    const SRun plain = d.Run(Nmea(first));
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    ASSERT_GT(plain.AreaHa, 0.1) << plain.Out;
    ExpectNoLongStrips(plain);
    for (double hours : {-2.0, 2.0}) {
        SCOPED_TRACE(hours);
        const SRun r = d.Run(Nmea(first) + Nmea(NorthDrive(5.0, 200, 10.0, 36000.0 + hours * 3600.0, 3000.0)));
        ASSERT_EQ(r.Status, 0) << r.Err;
        // Each copy's own (its first metres' placement aside: 20 m2).
        EXPECT_NEAR(r.AreaHa, 2.0 * plain.AreaHa, 0.002) << r.Out;
        EXPECT_LE(r.RunLines, 2 * plain.RunLines) << r.Out;
        EXPECT_GE(r.RunLines, 2 * plain.RunLines - 2) << r.Out;
        ExpectNoLongStrips(r);
        if (hours < 0) {
            // The stamp that goes back is said, then the move the next fix
            // confirms.
            EXPECT_EQ(r.Said(kLeftOut), 1) << r.Log;
            EXPECT_NE(r.Log.find("before the last good one's 10:00:39.80 other than across midnight"),
                      std::string::npos)
                << r.Log;
            EXPECT_EQ(r.Said(kMoved), 1) << r.Log;
        } else {
            EXPECT_EQ(r.Said(kStripEnded), 1) << r.Log;
        }
    }
}

// The project's short field twice in one file: each copy's area (before,
// 0.8144 ha against 2 x 0.3790, a 55.7 m strip joining the copies).
TEST(FixPath, TheShortFieldTwiceInOneFileRecordsBothCopiesAndNothingBetween) {
    Drives d;
    const fs::path shortField = testsupport::ProjectDataDir() / "short_field.nmea";
    const SRun once = d.RunFile(shortField);
    ASSERT_EQ(once.Status, 0) << once.Err;
    const SRun twice = d.Run(testsupport::ReadFileBytes(shortField) + testsupport::ReadFileBytes(shortField));
    ASSERT_EQ(twice.Status, 0) << twice.Err;
    EXPECT_NEAR(twice.AreaHa, 2.0 * once.AreaHa, 0.002) << twice.Out;
    EXPECT_EQ(twice.Said(kMoved), 1) << twice.Log;
    // The short field turns at 10 km/h: its run lines are its own copy's.
    EXPECT_LE(twice.LongestRunLineM, once.LongestRunLineM + 1e-6) << twice.Out;
}

// ---- single fixes the machine cannot have reached ---------------------------------

// One fix at 0,0, one 1 km aside, one 1 km ahead stamped 1 s early and one
// stamped 60 s late, in one drive: none reaches a coverage row, a run line
// or the area, and each is logged once. Before, the fix at 0,0 made run
// lines thousands of kilometres long and the early and late ones drew
// 1 km strips (1.75 ha against 0.25).
TEST(FixPath, FixesNoMachineReachesLeaveNoRecordAndAreEachLoggedOnce) {
    Drives d;
    const std::vector<SEpoch> plainDrive = NorthDrive(5.0, 300);
    const SRun plain = d.Run(Nmea(plainDrive));
    ASSERT_EQ(plain.Status, 0) << plain.Err;

    std::vector<SEpoch> drive = plainDrive;
    drive[60].E += 1000.0;   // 1 km aside
    drive[120].N += 1000.0;  // 1 km ahead, stamped 1 s early
    drive[120].Seconds -= 1.0;
    drive[180].N += 1000.0;  // 1 km ahead, stamped 60 s late
    drive[180].Seconds += 60.0;
    std::string nmea = Nmea(drive);
    // The fix at 0,0 (a latitude and longitude of zero, well formed).
    std::vector<SEpoch> one = {drive[240]};
    const std::string good = Nmea(one).substr(0, Nmea(one).find("$GPVTG"));
    const std::string zero = testsupport::NmeaGga(drive[240].Seconds, 0.0, 0.0, 4, 14, 0.7);
    nmea.replace(nmea.find(good), good.size(), zero);

    const SRun r = d.Run(nmea);
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectNoLongStrips(r);
    EXPECT_EQ(r.Said(kLeftOut), 4) << r.Log;
    EXPECT_EQ(r.Said(kMoved), 0) << r.Log;
    EXPECT_EQ(r.RunLines, plain.RunLines) << r.Out;
    // At most the strip the fast replay's clock ends after the stamp 60 s
    // late (its clock follows the stamps) is missing.
    EXPECT_LE(r.AreaHa, plain.AreaHa + 1e-4) << r.Out;
    EXPECT_GT(r.AreaHa, plain.AreaHa - 0.005) << r.Out;
}

// ---- one glitch under the old allowance ---------------------------------------------

struct SGlitch {
    int At;
    double Ahead, Aside;
};

struct SGlitchCase {
    const char* Name;
    double Hz;
    int Fixes;
    std::vector<SGlitch> Glitches;
};

void PrintTo(const SGlitchCase& c, std::ostream* os) { *os << c.Name; }

class GlitchTest : public ::testing::TestWithParam<SGlitchCase> {};

// Single fixes 20-60 m ahead and 30 m aside at 5 and 10 Hz and 90 m aside
// at 1 Hz, each followed by fixes back on the track: the drive records the
// plain drive's area, rows and run lines, each glitch is logged once.
// Before, the 45 m glitch alone added 0.134 ha at 5 Hz and the 30 m one
// laid a sliver and two run lines onto the neighbouring pass.
TEST_P(GlitchTest, OneGlitchIsNoPathAndTheNextFixGoesOnFromTheLastGoodOne) {
    const SGlitchCase& c = GetParam();
    Drives d;
    const std::vector<SEpoch> plainDrive = NorthDrive(c.Hz, c.Fixes);
    const SRun plain = d.Run(Nmea(plainDrive));
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    std::vector<SEpoch> drive = plainDrive;
    for (const SGlitch& g : c.Glitches) {
        drive[g.At].N += g.Ahead;
        drive[g.At].E += g.Aside;
    }
    const SRun r = d.Run(Nmea(drive));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The boom's placement over the fix left out moves a few square
    // metres (each glitch drew 580-1790 m2).
    EXPECT_NEAR(r.AreaHa, plain.AreaHa, 5e-4 * static_cast<double>(c.Glitches.size())) << r.Out;
    EXPECT_EQ(r.RunLines, plain.RunLines) << r.Out;
    ExpectNoLongStrips(r);
    EXPECT_EQ(r.Said(kLeftOut), static_cast<int>(c.Glitches.size())) << r.Log;
    EXPECT_EQ(r.Said(kStripEnded), 0) << r.Log;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, GlitchTest,
    ::testing::Values(
        SGlitchCase{"FiveHz20And45And60Ahead30Aside", 5.0, 300, {{50, 20, 0}, {110, 45, 0}, {170, 60, 0}, {230, 0, 30}}},
        SGlitchCase{"TenHz30Aside20Ahead", 10.0, 300, {{100, 0, 30}, {200, 20, 0}}},
        SGlitchCase{"OneHz90Aside", 1.0, 80, {{40, 0, 90}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// What a receiver does to good fixes is a path: RTK fixed and float
// flipping with 0.5 m steps, a change from DGPS to an autonomous fix with a
// 3 m step, and midnight in the middle, cost no strip and log nothing. A
// true 1 km move that the fixes after it confirm is taken: one line for
// the fix left out, one for the move, and the strip starts again there.
TEST(FixPath, ReceiverStepsAndMidnightArePathAndAConfirmedMoveIsTaken) {
    Drives d;
    const double start = 86400.0 - 30.0;
    const std::vector<SEpoch> plainDrive = NorthDrive(5.0, 300, 10.0, start);
    const SRun plain = d.Run(Nmea(plainDrive));
    ASSERT_EQ(plain.Status, 0) << plain.Err;

    std::vector<SEpoch> steps = plainDrive;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i < 150 && (i / 10) % 2 == 1) {
            steps[i].Quality = 5;
            steps[i].E += 0.5;
        } else if (i >= 150) {
            steps[i].Quality = i < 220 ? 2 : 1;
            steps[i].E += i < 220 ? 0.0 : 3.0;
        }
    }
    const SRun r = d.Run(Nmea(steps));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Said(kLeftOut), 0) << r.Log;
    EXPECT_EQ(r.Said(kStripEnded), 0) << r.Log;
    // One run from the first fix to the last.
    EXPECT_EQ(r.Markers, plain.Markers) << r.Out;
    EXPECT_NEAR(r.AreaHa, plain.AreaHa, 0.01 * plain.AreaHa) << r.Out;
    ExpectNoLongStrips(r);

    std::vector<SEpoch> jump = plainDrive;
    for (size_t i = 200; i < jump.size(); ++i) jump[i].E += 1000.0;
    const SRun moved = d.Run(Nmea(jump));
    ASSERT_EQ(moved.Status, 0) << moved.Err;
    EXPECT_EQ(moved.Said(kLeftOut), 1) << moved.Log;
    EXPECT_EQ(moved.Said(kMoved), 1) << moved.Log;
    ExpectNoLongStrips(moved);
    // The strips to the fix left out and the one confirming it are missing.
    EXPECT_LT(moved.AreaHa, plain.AreaHa) << moved.Out;
    EXPECT_GT(moved.AreaHa, plain.AreaHa - 0.005) << moved.Out;
}

// ---- a few lost epochs ----------------------------------------------------------------

class LostEpochsTest : public ::testing::TestWithParam<int> {};

// At 2 Hz two and three VTGs lost in a row (1.5 and 2 s without a fix, past
// the 1.25 s time-out) are bridged as one lost VTG is: the area is the
// plain drive's and the driver is told nothing. Eight lost (4.5 s) end the
// strip, and the driver is told why while the receiver is still out.
// Before, two lost VTGs ended the strip without a word (4.9 m unrecorded at
// 12 km/h).
TEST_P(LostEpochsTest, AFewLostEpochsAreBridgedAndALongerLossEndsTheStripSayingWhy) {
    const int lost = GetParam();
    Drives d;
    const std::vector<SEpoch> plainDrive = NorthDrive(2.0, 120, 12.0);
    const SRun plain = d.Run(Nmea(plainDrive));
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    std::vector<SEpoch> drive = plainDrive;
    for (int i = 0; i < lost; ++i) drive[60 + i].Vtg = false;
    const SRun r = d.Run(Nmea(drive));
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectNoLongStrips(r);
    if (lost <= 3) {
        EXPECT_NEAR(r.AreaHa, plain.AreaHa, 1e-4) << r.Out;
        EXPECT_EQ(r.Said(kStripEnded), 0) << r.Log;
    } else {
        // The 4.5 s across the gap at 12 km/h, one boom wide.
        EXPECT_LT(r.AreaHa, plain.AreaHa - 0.002) << r.Out;
        EXPECT_EQ(r.Said(kStripEnded), 1) << r.Log;
        EXPECT_NE(r.Log.find("Coverage strip ended: no GPS position for"), std::string::npos) << r.Log;
    }
}

INSTANTIATE_TEST_SUITE_P(TwoHz, LostEpochsTest, ::testing::Values(1, 2, 3, 8),
                         [](const auto& info) { return std::to_string(info.param) + "VtgsLost"; });

// Fixes either side of a short gap that disagree with the machine's own
// course (it turned 90 degrees unseen) end the strip, saying why.
TEST(FixPath, AShortGapWhoseEndsDisagreeWithTheCourseEndsTheStrip) {
    Drives d;
    std::vector<SEpoch> turned = NorthDrive(2.0, 120, 12.0);
    for (int i = 60; i < 63; ++i) turned[i].Vtg = false;
    for (size_t i = 63; i < turned.size(); ++i) {
        turned[i].Heading = 90.0;
        turned[i].N = turned[62].N;
        turned[i].E = kE0 + 12.0 / 3.6 * static_cast<double>(i - 62) / 2.0;
    }
    const SRun r = d.Run(Nmea(turned));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Said("disagree with the machine's speed and heading"), 1) << r.Log;
    EXPECT_EQ(r.Markers, 2) << r.Out;
}

}  // namespace fixpath
