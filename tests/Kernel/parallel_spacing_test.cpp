// A parallel set follows the rig it guides: after the overlap or the
// sections change, guidance finds the line and cross-track error a set made
// at the new spacing from the same A and B gives, the job file and the map
// get that set, and where no line of it is near, nothing guides.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/PRunLineManager.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace {

std::mutex spacingFeedbackLock;
std::vector<std::string> spacingChannel3;
std::vector<std::string> spacingNotices;

int RecordSpacingFeedback(uint32_t channel, const std::string& text)
{
    std::lock_guard<std::mutex> g(spacingFeedbackLock);
    if (channel == 3) spacingChannel3.push_back(text);
    if (channel == kDriverNoticeChannel) spacingNotices.push_back(text);
    return 0;
}

std::vector<std::string> TakeNotices()
{
    std::lock_guard<std::mutex> g(spacingFeedbackLock);
    std::vector<std::string> taken;
    taken.swap(spacingNotices);
    return taken;
}

// The log's lines that end in `text`.
int LogLinesWith(const std::filesystem::path& folder, const std::string& text)
{
    std::ifstream in(folder / "AVLog.Log");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++n;
    return n;
}

// An A-B 100 m long heading 30 degrees: no axis makes the sums easy.
constexpr double kSlant = 30.0;
const CPoint kSlantA(600000.0, 6000000.0);

CPoint AlongAB(double along, double right)
{
    CPoint p = kSlantA;
    p.MoveByHeading(kSlant, along);
    p.MoveByHeading(kSlant + 90.0, right);
    return p;
}
const CPoint kSlantB = AlongAB(100.0, 0.0);

// Three 4 m sections with 0.5 m overlap: 11.5 m apart.
void ThreeByFour(CRigParams& rig)
{
    rig.SectionParams.NumberOfSections = 3;
    for (int i = 0; i < 3; ++i) rig.SectionParams.Width[i] = 4.0;
    rig.LayoutParams.Overlap = 0.5;
    rig.LayoutParams.Direction = 0;
    rig.LayoutParams.FixedBoom = true;
    rig.LayoutParams.AntToBoom = 2.0;
}

struct SRigChange {
    const char* name;
    std::function<void(CRigParams&)> change;
    double spacing;  // after the change
};

std::vector<SRigChange> RigChanges()
{
    return {
        {"overlap 1 cm more", [](CRigParams& r) { r.LayoutParams.Overlap = 0.51; }, 11.49},
        {"overlap 10 cm less", [](CRigParams& r) { r.LayoutParams.Overlap = 0.40; }, 11.6},
        {"a fourth section",
         [](CRigParams& r) {
             r.SectionParams.NumberOfSections = 4;
             r.SectionParams.Width[3] = 4.0;
         },
         15.5},
    };
}

// What a set made at `spacing` from A and B gives `right` metres right of
// the A-B line (numbers grow to the right): the nearest line and the signed
// distance from it.
struct SExpected {
    int line;
    double crossTrack;
};
SExpected FromFreshSet(double spacing, double right)
{
    const int steps = static_cast<int>(std::floor(right / spacing + 0.5));
    return {kParallelBaseNumber + steps, right - steps * spacing};
}

struct SGuidance {
    bool guiding;
    int active;
    double crossTrack;
};

SGuidance ReadGuidance(CWorkCollection& w)
{
    std::lock_guard<std::recursive_mutex> g(w.GetLock());
    return {w.Guiding != 0, w.ActiveRunLineId, w.CrossTrackError};
}

// The set and guidance managers over a real job file, as the kernel pairs them.
class SpacingFollows : public ::testing::Test {
protected:
    SpacingFollows() : f(testsupport::KernelFixture::Options{true, true}) {}

    void SetUp() override
    {
        ThreeByFour(f.Rig());
        f.Work.FixHistory.Insert(1, 0, new CCoordinate());
        EnableFeedback();
        SetFeedbackCallback(&RecordSpacingFeedback);
        SetLogFolder(f.Dir.Path());
        std::lock_guard<std::mutex> g(spacingFeedbackLock);
        spacingChannel3.clear();
        spacingNotices.clear();
    }
    void TearDown() override
    {
        SetFeedbackCallback(nullptr);
        DisableFeedback();
        SetLogFolder({});
    }

    void Place(double along, double right)
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        CMachinePosition& mp = f.Work.MachinePosition;
        mp.Antenna = AlongAB(along, right);
        mp.BoomCentre = mp.Antenna;
        mp.MachineHeading = kSlant;
        mp.GpsHeading = kSlant;
        mp.GroundSpeed = 10.0;
    }

    SGuidance GuideAt(double right, double along = 50.0)
    {
        Place(along, right);
        guidance.Update();
        lines.ProcessFix();
        return ReadGuidance(f.Work);
    }

    CParRunLineData Line(int id)
    {
        const CParRunLineData* r = f.Job.ParRunLineRecords.Find(static_cast<uint32_t>(id), 0);
        EXPECT_NE(r, nullptr) << id;
        return r ? *r : CParRunLineData();
    }

    testsupport::KernelFixture f;
    CPRunLineManager lines{f.Context()};
    CGuidanceManager guidance{f.Context(), &lines};
};

TEST_F(SpacingFollows, AChangedRigGuidesAsASetMadeAtItsSpacing)
{
    for (const SRigChange& c : RigChanges()) {
        SCOPED_TRACE(c.name);
        ThreeByFour(f.Rig());
        f.Rig().SectionParams.NumberOfSections = 3;
        ASSERT_TRUE(lines.CreateParallelLines(kSlantA, kSlantB));
        f.Work.SetParallelMode(true);
        ASSERT_EQ(GuideAt(1.0).active, 500);
        const CParRunLineData ab = Line(500);

        c.change(f.Rig());
        f.Updates.Clear();
        for (double right : {1.0, 3.0, 7.0, -7.0}) {
            SCOPED_TRACE(right);
            const SExpected want = FromFreshSet(c.spacing, right);
            const SGuidance got = GuideAt(right);
            EXPECT_TRUE(got.guiding);
            EXPECT_EQ(got.active, want.line);
            EXPECT_NEAR(got.crossTrack, want.crossTrack, 1e-6);
        }

        // The A-B line stays; the set around it is the one made afresh.
        EXPECT_EQ(Line(500).LEasting, ab.LEasting);
        EXPECT_EQ(Line(500).RNorthing, ab.RNorthing);
        std::vector<CLine> fresh;
        ASSERT_EQ(MakeParallelLineSet(kSlantA, kSlantB, f.Rig().PRunlineAddOn.load(), c.spacing, 0, fresh),
                  eParallelSetRefusal::None);
        ASSERT_EQ(f.Job.ParRunLineRecords.GetCount(), kParallelLineCount);
        for (int k : {1, 499, 501, 1000}) {
            EXPECT_NEAR(Line(k).LEasting, fresh[size_t(k - 1)].Start.x, 1e-6) << k;
            EXPECT_NEAR(Line(k).RNorthing, fresh[size_t(k - 1)].End.y, 1e-6) << k;
        }

        // The map was given the new set once, and shows the machine's window.
        int inserts = 0;
        for (const CUpdatePacket& p : f.Updates.Posted(euc_PAR_RUN_LINE)) {
            if (p.Operation != euo_INSERT) continue;
            ++inserts;
            if (p.Index == 501) {
                EXPECT_NEAR(p.Point1.x, fresh[500].Start.x, 1e-6);
            }
        }
        EXPECT_EQ(inserts, kParallelLineCount);
        const int near = FromFreshSet(c.spacing, -7.0).line;
        for (int k = near - 4; k <= near + 4; ++k) EXPECT_EQ(Line(k).StatusField, 0) << k;
        EXPECT_EQ(Line(near + 5).StatusField, 2);

        // The job file holds the new set, once.
        f.FlushStore();
        EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData"), kParallelLineCount);
        const int shifted = f.QueryInt("SELECT COUNT(*) FROM ParRunLineData WHERE Id = 501 AND ABS(LEasting - (" +
                                       std::to_string(fresh[500].Start.x) + ")) < 0.001");
        EXPECT_EQ(shifted, 1);
    }
}

TEST_F(SpacingFollows, WhereNoLineOfTheSetIsNearNothingGuides)
{
    ASSERT_TRUE(lines.CreateParallelLines(kSlantA, kSlantB));
    f.Work.SetParallelMode(true);
    const double s = 11.5;
    struct Case {
        const char* name;
        double right;
    } cases[] = {
        {"a spacing beyond line 1000", 501.0 * s},
        {"a spacing beyond line 1", -500.0 * s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GuideAt(0.0).guiding);
        const SGuidance got = GuideAt(c.right);
        EXPECT_FALSE(got.guiding);
        EXPECT_EQ(got.active, -1);
    }
    // Within the set's outermost lines it guides.
    EXPECT_EQ(GuideAt(499.0 * s + 1.0).active, 999);
    EXPECT_EQ(GuideAt(-499.0 * s - 1.0).active, 1);

    // Spacing wider than the search line reaches: the nearest line 120 m
    // off does not cross it, and no error of 0 is made up.
    f.Rig().SectionParams.NumberOfSections = 1;
    f.Rig().SectionParams.Width[0] = 300.5;
    ASSERT_TRUE(GuideAt(50.0).guiding);
    const SGuidance far = GuideAt(120.0);
    EXPECT_FALSE(far.guiding);
    EXPECT_EQ(far.active, -1);
}

TEST_F(SpacingFollows, ASpacingNoSetCanBeMadeAtStopsGuidanceAndIsSaidEachTimeItStopsIt)
{
    ASSERT_TRUE(lines.CreateParallelLines(kSlantA, kSlantB));
    f.Work.SetParallelMode(true);
    f.FlushStore();
    const CParRunLineData before = Line(501);
    const std::vector<std::string> said{CPRunLineManager::kNarrowSpacingText};
    // Narrowed, put back, narrowed again: each stop is told once, on the
    // status line, the message bar and in the log.
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE(episode);
        f.Rig().LayoutParams.Overlap = 12.0;  // 0 m apart
        f.Updates.Clear();
        for (double right : {1.0, 3.0, 7.0}) {
            const SGuidance got = GuideAt(right);
            EXPECT_FALSE(got.guiding);
            EXPECT_EQ(got.active, -1);
        }
        EXPECT_EQ(Line(501).LEasting, before.LEasting) << "the set stays as it was";
        // Not made again; only the shown window is let go.
        for (const CUpdatePacket& p : f.Updates.Posted(euc_PAR_RUN_LINE)) {
            EXPECT_EQ(p.Operation, euo_UPDATE);
            EXPECT_EQ(p.Status, kUpdateStatusGap);
        }
        {
            std::lock_guard<std::mutex> g(spacingFeedbackLock);
            EXPECT_EQ(spacingChannel3, said);
            spacingChannel3.clear();
        }
        EXPECT_EQ(TakeNotices(), said);
        EXPECT_EQ(LogLinesWith(f.Dir.Path(), CPRunLineManager::kNarrowSpacingText), episode);

        // The overlap put back: the set fits again and guides, unchanged,
        // with nothing said.
        f.Rig().LayoutParams.Overlap = 0.5;
        EXPECT_EQ(GuideAt(12.0).active, 501);
        EXPECT_EQ(Line(501).LEasting, before.LEasting);
        EXPECT_TRUE(TakeNotices().empty());
    }
}

// The driver is told once per remake, in the units the screens show.
TEST_F(SpacingFollows, ARemadeSetIsToldOnceWithItsSpacingInTheDriversUnits)
{
    struct Case {
        const char* name;
        int units;  // the global DisplayUnits
        double overlap;
        uint8_t direction;
        const char* text;
    } cases[] = {
        {"overlap 1 m, metric", 0, 1.0, 0, "PARALLEL LINES REMADE: 11.00 M APART, NEXT RUNLINE LEFT"},
        {"overlap 1 m, US", 1, 1.0, 0, "PARALLEL LINES REMADE: 36.09 FT APART, NEXT RUNLINE LEFT"},
        {"other side, metric", 0, 0.5, 1, "PARALLEL LINES REMADE: 11.50 M APART, NEXT RUNLINE RIGHT"},
        {"other side, US", 1, 0.5, 1, "PARALLEL LINES REMADE: 37.73 FT APART, NEXT RUNLINE RIGHT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeByFour(f.Rig());
        ASSERT_TRUE(lines.CreateParallelLines(kSlantA, kSlantB));
        f.Work.SetParallelMode(true);
        ASSERT_TRUE(GuideAt(1.0).guiding);
        EXPECT_TRUE(TakeNotices().empty()) << "a new A-B pair is the driver's own doing";

        f.Globals.DisplayUnits = c.units;
        f.Rig().LayoutParams.Overlap = c.overlap;
        f.Rig().LayoutParams.Direction = c.direction;
        for (double right : {1.0, 3.0, 7.0, -7.0}) EXPECT_TRUE(GuideAt(right).guiding) << right;
        EXPECT_EQ(TakeNotices(), std::vector<std::string>{c.text});
        EXPECT_EQ(LogLinesWith(f.Dir.Path(), c.text), 1);
        {
            std::lock_guard<std::mutex> g(spacingFeedbackLock);
            EXPECT_EQ(spacingChannel3, std::vector<std::string>{c.text});
            spacingChannel3.clear();
        }
        std::filesystem::remove(f.Dir.Path() / "AVLog.Log");
    }
}

// The side changed on another thread at any moment of a pass: whatever the
// rig said to guidance and to the set manager within the pass, the pass
// guides on the set as it then lies, counted with its own spacing and side.
TEST_F(SpacingFollows, ASideChangedWithinAPassNeverLeavesThePassWithoutGuidance)
{
    // 12 m right of the A-B line: line 501 for side 0, 499 for side 1.
    for (int flipAt = 1; flipAt <= 8; ++flipAt) {
        SCOPED_TRACE("flipped at the rig's read " + std::to_string(flipAt));
        ThreeByFour(f.Rig());
        int reads = 0;
        bool counting = false;
        CKernelContext c = f.Context();
        c.CurrentRig = [&]() -> CRigParams* {
            if (counting && ++reads == flipAt) f.Rig().LayoutParams.Direction = 1;
            return &f.Rig();
        };
        CPRunLineManager set(c);
        CGuidanceManager guide(c, &set);
        ASSERT_TRUE(set.CreateParallelLines(kSlantA, kSlantB));
        f.Work.SetParallelMode(true);
        Place(50.0, 12.0);
        guide.Update();
        set.ProcessFix();
        ASSERT_EQ(ReadGuidance(f.Work).active, 501);

        // Line 501 left of the A-B line: the set was made for side 1.
        auto setFlipped = [&] {
            const CParRunLineData next = Line(501);
            return SignedDistanceToLine(CPoint(next.LEasting, next.LNorthing), kSlantA, kSlantB) > 0.0;
        };
        counting = true;
        Place(50.0, 12.0);
        guide.Update();
        const bool guidedFlipped = setFlipped();
        set.ProcessFix();
        counting = false;
        // Guidance agrees with the set it guided on; by the pass's end the
        // set lies on the side the rig says.
        const SGuidance got = ReadGuidance(f.Work);
        EXPECT_TRUE(got.guiding);
        EXPECT_EQ(got.active, guidedFlipped ? 499 : 501);
        EXPECT_NEAR(std::fabs(got.crossTrack), 0.5, 1e-6);
        EXPECT_EQ(setFlipped(), f.Rig().LayoutParams.Direction.load() == 1);
    }
}

// Guidance on its own (no set to remake) never counts lines at another
// spacing than the set's.
TEST_F(SpacingFollows, GuidanceAloneDoesNotGuideOnASetOfAnotherSpacing)
{
    ASSERT_TRUE(lines.CreateParallelLines(kSlantA, kSlantB));
    f.Work.SetParallelMode(true);
    CGuidanceManager alone(f.Context());
    f.Rig().LayoutParams.Overlap = 0.51;
    Place(50.0, 1.0);
    alone.Update();
    const SGuidance got = ReadGuidance(f.Work);
    EXPECT_FALSE(got.guiding);
    EXPECT_EQ(got.active, -1);
}

// The running kernel: the set is remade in the pass that first reads the
// changed rig, before guidance, so no pass guides on the old set.
TEST(KernelSpacing, ThePassAfterARigChangeGuidesOnTheRemadeSet)
{
    for (const SRigChange& c : RigChanges()) {
        SCOPED_TRACE(c.name);
        testsupport::KernelFixture f;
        ThreeByFour(f.Rig());
        kerneltest::KernelHarness h(f);
        h.Build();
        CKernel& k = *h.kernel;
        for (int i = 0; i < 3; ++i) {
            const CPoint p = AlongAB(10.0 * i, 1.0);
            h.Fix(p.x, p.y, kSlant, 10.0);
        }
        k.BuildParallelLines(kSlantA, kSlantB);
        ASSERT_TRUE(f.Work.ParallelMode);

        c.change(f.Rig());
        for (double right : {1.0, 3.0, 7.0}) {
            SCOPED_TRACE(right);
            const CPoint p = AlongAB(50.0, right);
            h.Fix(p.x, p.y, kSlant, 10.0);
            const CPoint antenna = f.Work.GetMachinePosition().Antenna;
            const double at = -SignedDistanceToLine(antenna, kSlantA, kSlantB);  // right of A->B
            const SExpected want = FromFreshSet(c.spacing, at);
            const SGuidance got = ReadGuidance(f.Work);
            EXPECT_TRUE(got.guiding);
            EXPECT_EQ(got.active, want.line);
            EXPECT_NEAR(got.crossTrack, want.crossTrack, 1e-6);
        }
    }
}

}  // namespace
