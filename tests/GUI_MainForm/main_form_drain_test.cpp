// The run screen's map-update drain as the kernel's observer feeds it: each
// message is copied on the reporting side, a posted message wakes the
// screen, and the drain writes the work state and the test-line list. Also
// what the close saves when parts of the job are missing.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/UpdateManager.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

MainFormOptions NoApp() {
    MainFormOptions o;
    o.RealApp = false;
    return o;
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

CUpdatePacket Packet(uint8_t kind, uint8_t op, int32_t index, CPoint a, CPoint b = CPoint()) {
    CUpdatePacket p(index, kind);
    p.Operation = op;
    p.Point1 = a;
    p.Point2 = b;
    return p;
}

// As the kernel's observer hands a message over.
void Publish(CUpdatePacket p) { MainFormMapUpdateCallback(&p); }

TEST(MainFormDrain, MessagesReachTheWorkStateThroughThePostedDrain) {
    MainFormFixture f(NoApp());
    TMainForm& form = f.Start();
    f.Work.AddBoundaryPolygon(1, new CPolygon(1));

    CUpdatePacket vertex = Packet(euc_BOUNDARY_VERTEX, euo_ADD, 0, CPoint(400010, 5750010));
    vertex.Tag = 1;
    Publish(vertex);
    CUpdatePacket stray = vertex;  // names no boundary of the job: dropped
    stray.Tag = 77;
    stray.Point1 = CPoint(900000, 9000000);
    Publish(stray);
    // The operation of a coverage message is not looked at.
    Publish(Packet(euc_COVERAGE_LINE, euo_NONE, 5, CPoint(400000, 5750000), CPoint(400024, 5750000)));
    Publish(Packet(euc_RUN_LINE, euo_UPDATE, 9, CPoint(400000, 5750000), CPoint(400000, 5750100)));
    Publish(Packet(euc_TEST_LINE, euo_ADD, 0, CPoint(1, 1), CPoint(2, 2)));
    Publish(Packet(euc_TEST_LINE, euo_UPDATE, 4, CPoint(3, 3), CPoint(4, 4)));  // outside the list
    Publish(Packet(euc_TEST_LINE, euo_DELETE, 4, CPoint(3, 3), CPoint(4, 4)));  // outside the list

    // Nothing is applied on the reporting side.
    EXPECT_EQ(f.Work.CoverageLines.GetCount(), 0);
    f.Drain();

    {
        std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
        CPolygon* polygon = f.Work.Shapes.Boundaries.Find(1, 0);
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->GetCount(), 1);
        EXPECT_LT(f.Work.MaxNorthing, 9000000.0);  // the stray point widened nothing
        EXPECT_NE(f.Work.CoverageLines.Find(5, 0), nullptr);
        CLine line;
        EXPECT_TRUE(f.Work.RunLines.Get(9, line));
    }
    ASSERT_EQ(form.TestLines.size(), 1u);
    EXPECT_EQ(form.TestLines[0]->Point1, CPoint(1, 1));
    // One log line for each refused position.
    const std::string log = ReadFile(f.Dir.Path() / "AVLog.Log");
    EXPECT_EQ(Occurrences(log, "test-line position 4 outside the list of 1"), 2) << log;
    EXPECT_TRUE(f.HandOver.TakeMapUpdates().empty());
}

// No job store: no job is open (closed before, or a load that failed), so
// the record, the last job's, keeps what that job's close gave it.
TEST(MainFormDrain, WithoutAJobStoreTheCloseSkipsThePreviewAndTheRecordButSavesTheGlobals) {
    MainFormFixture f(NoApp());
    TMainForm& form = f.Start();
    f.Job.JobHeader.AreaCovered = 3.25;  // what no open job holds
    {
        auto field = std::make_unique<CPolygon>(1);
        for (const CPoint& p : {CPoint(0, 0), CPoint(150, 0), CPoint(150, 100), CPoint(0, 100)}) field->AppendVertex(p);
        ASSERT_TRUE(f.Job.Boundaries.Boundaries.TryInsert(1, 0, field.get()));
        field.release();
    }
    form.MapTransform->SetViewWidth(500.0);
    ASSERT_TRUE(f.JobStore.Stop());
    CJobsHistory* history = f.Config->CurrentJobsHistory;
    ASSERT_NE(history, nullptr);
    const double covered = history->AreaCovered, boundary = history->BoundaryArea;
    ASSERT_NE(covered, 3.25);

    f.Close();
    std::filesystem::path preview = f.JobFile();
    preview.replace_extension(".BMP");
    EXPECT_FALSE(std::filesystem::exists(preview));
    EXPECT_DOUBLE_EQ(history->AreaCovered, covered);
    EXPECT_DOUBLE_EQ(history->BoundaryArea, boundary);

    // What was saved is what a new configuration object reads.
    const int32_t id = history->Id;
    f.Config.reset();
    CConfigParams reread(f.Dir.Path());
    CJobsHistory* stored = reread.GetJobsHistoryById(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_DOUBLE_EQ(stored->AreaCovered, covered);
    EXPECT_NEAR(reread.Globals->ViewPortWidth, 500.0, 1.0);
}

TEST(MainFormDrain, WithoutAHistoryRecordTheCloseSavesOnlyTheGlobals) {
    MainFormOptions o = NoApp();
    o.JobHistory = false;
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_EQ(f.Config->CurrentJobsHistory, nullptr);
    form.MapTransform->SetViewWidth(800.0);
    f.Close();
    EXPECT_EQ(f.Config->GetRowCount("JobsHistories"), 0);
    EXPECT_NEAR(f.Config->Globals->ViewPortWidth, 800.0, 1.0);
    std::filesystem::path preview = f.JobFile();
    preview.replace_extension(".BMP");
    EXPECT_FALSE(std::filesystem::exists(preview));
}

}  // namespace
