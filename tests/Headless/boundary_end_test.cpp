// A run that ends while its boundary is still being recorded: the boundary
// is finished at the close as a reopened job holds it, so the area shown at
// the end, the job list's and a reopened job's are the same polygon's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The job file's boundary vertices in Id order, as one polygon (hectares).
double FileBoundaryHectares(const fs::path& jobFile) {
    CPolygon boundary;
    const int64_t vertices = testsupport::QueryInt(jobFile, "SELECT COUNT(*) FROM BoundaryData");
    for (int64_t k = 0; k < vertices; ++k) {
        const std::string row = " FROM BoundaryData ORDER BY Id LIMIT 1 OFFSET " + std::to_string(k);
        const auto e = platform::ParseDouble(testsupport::QueryText(jobFile, "SELECT Easting" + row));
        const auto n = platform::ParseDouble(testsupport::QueryText(jobFile, "SELECT Northing" + row));
        if (!e || !n) return std::nan("");
        boundary.AppendVertex(CPoint(*e, *n));
    }
    return boundary.GetArea() * 0.0001;
}

// The short field (west along the south edge, north up the first pass, ...)
// with the master switch on from the first fix: the boundary follows the
// left boom end round the outside and has not come back to its start zone
// when the file ends.
TEST(BoundaryAtTheEnd, ARunEndedMidBoundaryHasItsAreaAtTheCloseInTheJobListAndReopened) {
    testsupport::TempDir dir;
    headlesstest::SeedPodRig(dir.Path(), "POD RIG", 5, 4.8, 2.0, [](CRigParams& r) { r.LayoutParams.Direction = 1; });
    headless::SRunOptions o;
    o.DataRoot = dir.Path();
    o.GpsFile = testsupport::ProjectDataDir() / "short_field.nmea";
    o.RigName = "POD RIG";
    o.ApplicationOn = true;
    headless::CHeadlessRun run(o);
    run.Open();
    run.Run();
    const bool recordingAtTheEnd = run.Work().GetBoundaryRecording();
    const headless::SRunSummary s = run.Finish();
    ASSERT_TRUE(s.StoreFailure.empty()) << s.StoreFailure;
    ASSERT_TRUE(s.JobListFailure.empty()) << s.JobListFailure;
    ASSERT_TRUE(recordingAtTheEnd) << "the drive should end with the boundary still being recorded";
    ASSERT_EQ(s.Boundaries, 1);
    ASSERT_GT(s.BoundaryVertices, 3);

    const double hectares = FileBoundaryHectares(s.JobFile);
    ASSERT_GT(hectares, 0.01);
    // Finished at the close: no longer recorded, its area published (what
    // the panels show).
    EXPECT_FALSE(run.Work().GetBoundaryRecording());
    EXPECT_FALSE(run.Job().BoundaryRecording.load());
    EXPECT_NEAR(run.Job().GetBoundaryArea(), hectares, 1e-6);

    EXPECT_NEAR(testsupport::JobListBoundaryArea(dir.Path(), s.JobFile), hectares, 1e-6);
    EXPECT_NEAR(testsupport::ReopenedBoundaryArea(s.JobFile), hectares, 1e-6);
}

}  // namespace
