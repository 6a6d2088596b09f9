// Files the export writer made, read back by the import reader: run-line and
// job files give the job's parallel run lines, boundary and obstacle files
// its polygons in order, and a comment typed over several lines (one of
// them empty) does not stop the job file's import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/ExportWriter.h"
#include "API/Exchange/ImportReader.h"
#include "API/Geometry/LogHub.h"
#include "tests/Exchange/ExchangeJobKit.h"
#include "tests/Exchange/ExchangeTestKit.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace exchange;
using exchangekit::Add;

namespace {

// Builds one job in a temporary folder, exports it with ExportJob and reads the file back with
// ReadImportFile, so that writer and reader are held against each other instead of against fixed
// text. The fixture's constructor saves the records before a test body starts; RoundTrip then runs
// one export and one import and returns the sink with what was read. The vertex lists serve twice,
// as the source of the job's records and as the values expected back, so a change to them changes
// both sides.
struct Vertex {
    int32_t Poly;
    double X, Y;
};

class ExchangeRoundTrip : public ::testing::Test {
protected:
    ExchangeRoundTrip() : config(dir / "data") {
        SetLogFolder(dir.Path());
        fs::create_directories(dir / "data" / "Jobs");
        exchangekit::Records r;
        auto& h = Add(r, exchangekit::Header("HILL", "NORTH", "SPRAY", exchangekit::LocalSeconds(2026, 3, 5, 8, 0, 0)));
        h.Zone = 55;
        auto& s = Add(r, std::make_unique<CSundryData>(1));
        s.Operator = "JO";
        // Holds both kinds of line break, an empty line and a break at the end. A break that
        // reached the job file unchanged would split its header row in two.
        s.Comments = "FIRST LINE\r\n\r\nTHIRD LINE\n";
        auto par = [&](uint32_t id, double x1, double y1, double x2, double y2) {
            auto& l = Add(r, std::make_unique<CParRunLineData>(id));
            l.LEasting = x1, l.LNorthing = y1, l.REasting = x2, l.RNorthing = y2;
        };
        par(1, 500000.0, 6000000.0, 500000.0, 6001000.0);
        par(2, 500024.5, 6001000.0, 500024.5, 6000000.0);
        par(3, 500100.0, 6000000.0, 500300.0, 6000200.0);
        {
            // An ordinary run line beside the parallel ones. The run-line test expects three
            // records, so this one must not come back.
            auto& l = Add(r, std::make_unique<CRunLineData>(1));
            l.LEasting = 500000.0, l.LNorthing = 6000000.0, l.REasting = 500100.0, l.RNorthing = 6000000.0;
        }
        uint32_t id = 0;
        for (const Vertex& v : boundary) {
            auto& b = Add(r, std::make_unique<CBoundaryData>(++id));
            b.PolyId = v.Poly, b.Easting = v.X, b.Northing = v.Y;
        }
        id = 0;
        for (const Vertex& v : obstacles) {
            auto& o = Add(r, std::make_unique<CObstacleData>(++id));
            o.PolyId = v.Poly, o.Easting = v.X, o.Northing = v.Y;
        }
        job = exchangekit::MakeJobFile(dir / "data" / "Jobs", r);
    }
    // This body runs before the members are destroyed, so the log folder is reset while the
    // temporary folder still exists.
    ~ExchangeRoundTrip() override { SetLogFolder(fs::path()); }

    // Exported as `type`, then read as `kind`.
    exchangekit::VectorSink RoundTrip(uint8_t type, uint8_t kind) {
        SExportOptions options;
        options.Picklists = &config.Picklists;
        const SExportResult written = ExportJob(type, job, dir / "stick", options);
        // EXPECT is used because the fatal ASSERT macros only compile in functions that return
        // void.
        EXPECT_TRUE(written.Ok) << written.Detail;
        exchangekit::VectorSink sink;
        const SImportResult read = ReadImportFile(written.File, kind, &sink);
        EXPECT_TRUE(read.Ok) << read.Line << " " << read.Reason;
        EXPECT_EQ(read.Records, sink.records.size());
        return sink;
    }

    // Polygons numbered 1, 2 ... in the order written, whatever the job's numbers.
    template <class R>
    static void ExpectPolygons(const exchangekit::VectorSink& sink, const std::vector<Vertex>& written) {
        ASSERT_EQ(sink.records.size(), written.size());
        int32_t poly = 0, lastWritten = -1;
        for (size_t i = 0; i < written.size(); ++i) {
            // A change of number starts the next polygon: the boundary's 1,1,1,4,4,4 is expected
            // as 1,1,1,2,2,2 and the obstacles' 3 and 7 as 1 and 2. The start value -1 matches no
            // number in the lists, so the first vertex counts as a change.
            if (written[i].Poly != lastWritten) ++poly, lastWritten = written[i].Poly;
            const R& v = sink.At<R>(i);
            EXPECT_EQ(v.PolyId, poly) << i;
            EXPECT_NEAR(v.Easting, written[i].X, 1e-3) << i;
            EXPECT_NEAR(v.Northing, written[i].Y, 1e-3) << i;
        }
    }

    const std::vector<Vertex> boundary{{1, 500000.0, 6000000.0},   {1, 500100.0, 6000000.0},
                                       {1, 500100.0, 6000200.0},   {4, 500010.25, 6000010.5},
                                       {4, 500020.0, 6000010.0},   {4, 500020.0, 6000020.125}};
    const std::vector<Vertex> obstacles{{3, 500050.0, 6000050.0}, {3, 500051.0, 6000050.0},
                                        {3, 500051.0, 6000051.0}, {7, 500060.0, 6000060.0},
                                        {7, 500061.0, 6000061.0}, {7, 500060.0, 6000062.0}};
    exchangekit::LocalZone zone{"UTC0"};
    // Must stay above config, whose initialiser uses dir: members are built in the order of
    // declaration, not in that of the constructor's list.
    testsupport::TempDir dir;
    CConfigParams config;
    fs::path job;
};

}  // namespace

TEST_F(ExchangeRoundTrip, RunLineAndJobFilesGiveTheParallelRunLines) {
    // Both files are read as eik_RUNLINE. The job file also holds boundary and obstacle data,
    // which must add nothing to the three records.
    for (uint8_t type : {uint8_t(eedt_RUNLINE), uint8_t(eedt_JOB)}) {
        SCOPED_TRACE(int(type));
        const exchangekit::VectorSink sink = RoundTrip(type, eik_RUNLINE);
        ASSERT_EQ(sink.records.size(), 3u);
        const double expected[3][4] = {{500000.0, 6000000.0, 500000.0, 6001000.0},
                                       {500024.5, 6001000.0, 500024.5, 6000000.0},
                                       {500100.0, 6000000.0, 500300.0, 6000200.0}};
        for (size_t i = 0; i < 3; ++i) {
            const auto& l = sink.At<CParRunLineData>(i);
            EXPECT_EQ(l.Id, i + 1);
            EXPECT_NEAR(l.LEasting, expected[i][0], 1e-3);
            EXPECT_NEAR(l.LNorthing, expected[i][1], 1e-3);
            EXPECT_NEAR(l.REasting, expected[i][2], 1e-3);
            EXPECT_NEAR(l.RNorthing, expected[i][3], 1e-3);
        }
    }
}

TEST_F(ExchangeRoundTrip, BoundaryAndObstacleFilesGiveThePolygonsInOrder) {
    ExpectPolygons<CBoundaryData>(RoundTrip(eedt_BOUNDARY, eik_BOUNDARY), boundary);
    ExpectPolygons<CObstacleData>(RoundTrip(eedt_OBSTACLE, eik_OBSTACLE), obstacles);
}
