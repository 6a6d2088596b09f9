// An imported master file taken into a job of its field, as job setup does:
// the boundary's polygons arrive as the text file numbered them, and a rate
// map holds only polygons the job's rate map takes, so none is dropped on
// the way.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/MasterImport.h"
#include "API/JobPersist/MasterFileCopy.h"
#include "tests/Config_Stuff/ConfigTestKit.h"
#include "tests/Exchange/ExchangeTestKit.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/TempDir.h"

using namespace exchange;
using exchangekit::WriteText;

namespace {
// The fixture holds what both steps need: the folder and config that ImportToMaster fills, and the
// kernel parts the copy writes to. The config is built on root's path, so root has to stay
// declared before it.
struct MasterRoundTrip : testing::Test {
    testsupport::KernelFixture f;
    testsupport::TempDir root, source;
    CConfigParams config{root.Path(), configkit::Options(nullptr)};

    // Lends the copy plain pointers into the fixture, so a target is good only while the fixture
    // lives.
    SMasterCopyTarget Target() {
        SMasterCopyTarget t;
        t.Work = &f.Work;
        t.Job = &f.Job;
        t.Store = &f.JobStore;
        return t;
    }
};
}  // namespace

// The text holds two lines of three points each, which come back as two separate polygons.
TEST_F(MasterRoundTrip, AnImportedBoundaryBecomesTheJobsPolygons) {
    const auto r = ImportToMaster(config, root.Path(), eik_BOUNDARY, 2,
                                  WriteText(source / "north.skm",
                                            "Map,north.skm,500050.000,6000050.000,120.000,UTM55,0\r\n"
                                            "Layer,0,Agrivue Boundary,True\r\nLine,0\r\n"
                                            "LinePoint,500000.000,6000000.000\r\nLinePoint,500100.000,6000000.000\r\n"
                                            "LinePoint,500100.000,6000100.000\r\nLine,1\r\n"
                                            "LinePoint,500200.000,6000000.000\r\nLinePoint,500300.000,6000000.000\r\n"
                                            "LinePoint,500300.000,6000100.000\r\n"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    // The lookup uses the same 2 that the import was given and the source's own file name; the
    // entry then names the master file to copy.
    const CMasterBoundary* master = config.GetMasterBoundary(2, "north.skm");
    ASSERT_NE(master, nullptr);
    const SMasterCopyResult copy = CopyMasterBoundary(Target(), master->FileName);
    ASSERT_TRUE(copy.Read);
    // Two lines of three points: 2 x 3 = 6 records in 2 shapes.
    EXPECT_EQ(copy.Records, 6);
    EXPECT_EQ(copy.Shapes, 2);
    EXPECT_EQ(f.Job.Boundaries.Boundaries.GetCount(), 2);
    // Line,0 and Line,1 of the text are found under 1 and 2 in the job.
    ASSERT_NE(f.Job.Boundaries.Boundaries.Find(1, 0), nullptr);
    ASSERT_NE(f.Job.Boundaries.Boundaries.Find(2, 0), nullptr);
    EXPECT_EQ(f.Job.Boundaries.Boundaries.Find(2, 0)->GetCount(), 3);
}

// Two triangles go in, numbered 1 and 4. The import leaves out number 4 and counts it, so the
// master file holds only the first.
TEST_F(MasterRoundTrip, ARateMapFromAPeerLosesNothingMoreInTheJob) {
    const auto r = ImportToMaster(config, root.Path(), eik_RATE_MAP, 2,
                                  WriteText(source / "peer.vrt",
                                            "VRTPoly,1,80\nVRTPoint,500000,6000000\nVRTPoint,500100,6000000\n"
                                            "VRTPoint,500100,6000100\nVRTPoly,4,90\nVRTPoint,500000,6000000\n"
                                            "VRTPoint,500100,6000000\nVRTPoint,500100,6000100\n"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.SkippedPolygons, 1u) << "layer 4 is told at the import";
    const SMasterCopyResult copy = CopyMasterRateMap(Target(), config.GetMasterRateMap(2, "peer.vrt")->FileName);
    ASSERT_TRUE(copy.Read);
    // One shape taken and none refused belong together: a polygon the import had wrongly stored
    // would show up in one of these two counts.
    EXPECT_EQ(copy.Shapes, 1);
    EXPECT_EQ(copy.Refused, 0) << "nothing the import stored is dropped by the job's rate map";
}
