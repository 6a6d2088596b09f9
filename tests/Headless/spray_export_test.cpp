// The spray export of a field worked through the kernel, read back against
// the job's coverage records: a pass driven exactly over an earlier one
// records its strips with every section closed, and the file claims no
// application there.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "API/Exchange/ExportWriter.h"
#include "API/JobPersist/JobCollection.h"
#include "API/Platform/Numbers.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> SprayFields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ',')) fields.push_back(f);
    return fields;
}

// The runs of on-sections among the first `count` bits.
int SectionRunCount(int32_t mask, int count) {
    int runs = 0;
    for (int i = 0; i < count; ++i)
        if ((mask >> i & 1) != 0 && (i == 0 || (mask >> (i - 1) & 1) == 0)) ++runs;
    return runs;
}

}  // namespace

TEST(SprayExport, ARecordWithEverySectionClosedClaimsNoApplication) {
    constexpr int kSections = 5;
    constexpr double kWidth = 4.8;
    testsupport::TempDir root;
    headlesstest::SeedPodRig(root.Path(), "POD RIG", kSections, kWidth, 2.0,
                             [](CRigParams& r) { r.Mistbox6106Params.TargetRate = 30.0; });
    // Passes 1 and 2, then 3 and 4 exactly over them, then a fifth on bare ground.
    testsupport::FieldDrivePlan plan;
    plan.width = 120.0;
    plan.height = 150.0;
    plan.boomWidth = kSections * kWidth;
    plan.shiftedPass = 2;
    plan.shift = 2 * plan.boomWidth;
    const testsupport::GeneratedDrive drive = testsupport::GenerateFieldDrive(plan);
    ASSERT_EQ(drive.passes.size(), 5u);
    ASSERT_DOUBLE_EQ(drive.passes[2].x, drive.passes[0].x);
    const fs::path nmea = root / "drive.nmea";
    std::ofstream(nmea, std::ios::binary) << drive.nmea;

    headless::SRunOptions o;
    o.DataRoot = root.Path();
    o.GpsFile = nmea;
    o.RigName = "POD RIG";
    o.EpochMs = 200;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun run(o);
    run.Open();
    run.Run();
    const headless::SRunSummary summary = run.Finish();
    ASSERT_TRUE(summary.SourceEnded);

    const exchange::SExportResult exported = exchange::ExportJob(exchange::eedt_JOB, summary.JobFile, root / "stick");
    ASSERT_TRUE(exported.Ok) << exported.Detail;
    std::ifstream in(exported.File, std::ios::binary);
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("SPRAYLINE,", 0) == 0) lines.push_back(SprayFields(line));
    }

    // One line per record, or per run of on-sections, in record order.
    const CJobCollection& job = run.Job();
    size_t next = 0;
    int closedWithRate = 0, applying = 0;
    for (auto* n = job.CoverageRecords.GetFirst(); n; n = job.CoverageRecords.GetNext(n)) {
        const CCoverageData& r = *n->data;
        const int32_t mask = r.SectionsStatus & ((1 << kSections) - 1);
        const int count = r.SectionsStatus == 0x7FFF || mask == 0 ? 1 : SectionRunCount(mask, kSections);
        const std::string rate = mask != 0 ? platform::FormatFixed(r.Bin1Rate, 2) : "0.00";
        if (mask == 0 && r.Bin1Rate > 0.0f) ++closedWithRate;
        if (mask != 0 && r.Bin1Rate > 0.0f) ++applying;
        for (int k = 0; k < count; ++k, ++next) {
            ASSERT_LT(next, lines.size()) << "record " << r.Id;
            const std::vector<std::string>& f = lines[next];
            ASSERT_EQ(f.size(), 14u) << "record " << r.Id;
            EXPECT_EQ(f[6], rate) << "record " << r.Id << " sections " << r.SectionsStatus;
            EXPECT_EQ(f[7], rate);
            EXPECT_EQ(f[8], rate);
        }
    }
    EXPECT_EQ(next, lines.size());
    // The passes over earlier ones closed every section while the pod kept its rate.
    EXPECT_GT(closedWithRate, 100) << headless::FormatSummary(summary);
    EXPECT_GT(applying, 500);
}
