// The export writer against texts built field by field from the format
// tables, on job files made through the job store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/ExportWriter.h"
#include "API/Geometry/LogHub.h"
#include "tests/Exchange/ExchangeJobKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/Locale.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace exchange;
using exchangekit::Add;
using exchangekit::LocalSeconds;
using testsupport::ReadFileBytes;

namespace {

// Exports job files made through the job store and compares the written files with expected text,
// names and errors. Most of the tests use the ExportWriterTest fixture, which gives them a data
// folder and a separate "stick" folder; SampleJob makes a job with many kinds of records, and
// SampleHeaderFields and SampleJobText hold the text it must give. Tests of single rules save
// small jobs of their own. Those about failures also check what is left on disk, and use InChild
// where a process-wide limit or user id must change. A last table checks how ExportBaseFolder
// picks the target folder from a list of mounts.
std::string Line(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
    return out + "\r\n";
}

// Every file below a folder, relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    // The directory iterator throws when the folder does not exist, so a caller can only ask about
    // a folder that has been made.
    std::vector<std::string> out;
    // The list of which job wrote which file is no export.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != CExportOwners::kListName)
            out.push_back(fs::relative(e.path(), folder).string());
    // Directory order is unspecified; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

class ExportWriterTest : public ::testing::Test {
protected:
    ExportWriterTest() : config(dir / "data") {
        SetLogFolder(dir.Path());
        // The default initialisers of jobs and base have already run when this body starts, so the
        // path is ready to use.
        fs::create_directories(jobs);
    }
    ~ExportWriterTest() override { SetLogFolder(fs::path()); }

    // The fixture job: two sundry and weather versions, bin-product
    // records with a replaced product 1, one section layout of five 2 m
    // sections, coverage over the day, run lines of both kinds, two
    // boundary rings, a marked point and two obstacles.
    fs::path SampleJob(const std::string& fileName = {}) {
        exchangekit::Records r;
        auto& h = Add(r, exchangekit::Header("Smith Farm", "North 40", "Spraying", LocalSeconds(2026, 3, 5, 8, 0, 0)));
        h.Zone = 55;
        h.RigName = "Boom 1";
        h.AreaCovered = 12.5;
        h.LastModeParallel = 1;

        auto sundry = [&](uint32_t id, const char* op, const char* comments, const char* soil) {
            auto& s = Add(r, std::make_unique<CSundryData>(id));
            s.Operator = op;
            s.Comments = comments;
            s.SoilConditions = soil;
        };
        // Each field of the first version differs from the second, and the expected header holds
        // JO and DRY. A writer that took the first record instead of the last would be caught.
        sundry(1, "OLD", "", "WET");
        sundry(2, "JO", "LINE ONE\r\nLINE, TWO", "DRY");
        auto weather = [&](uint32_t id, double speed, const char* dir, double temp, double hum) {
            auto& w = Add(r, std::make_unique<CWeatherData>(id));
            w.WindSpeed = speed;
            w.WindDirection = dir;
            w.Temperature = temp;
            w.Humidity = hum;
        };
        weather(1, 3.0, "S", 10.0, 10.0);
        // The header's wind, temperature and humidity come from this later version: "NW 12.5kph",
        // 21.5 and 40.0.
        weather(2, 12.5, "NW", 21.5, 40.0);
        auto product = [&](uint32_t id, int bin, int prod, const char* name, double rate, int units) {
            auto& p = Add(r, std::make_unique<CBinProdData>(id));
            p.BinNum = bin;
            p.ProdNum = prod;
            p.Name = name;
            p.DefaultRate = rate;
            p.Units = units;
        };
        // The header describes bin 1 only. Product 3 belongs to bin 2, so the rate and unit of the
        // third product stay empty while UREA still takes the place of the fourth. Record 5 has
        // the bin and product number of record 1 and wins as the later one, giving GLYPHOSATE 450
        // at 2.3.
        product(1, 1, 1, "GLYPHOSATE", 1.5, 2);
        product(2, 1, 2, "WETTER", 0.1, 99);  // a unit the list does not have
        product(3, 2, 3, "OTHER BIN", 7.0, 1);
        product(4, 1, 4, "UREA", 100.0, 1);
        product(5, 1, 1, "GLYPHOSATE 450", 2.3, 2);  // replaces product 1
        {
            auto& s = Add(r, std::make_unique<CSectionData>(1));
            const double widths[5] = {2, 2, 2, 2, 2};
            s.SetSections(5, widths);
        }
        auto coverage = [&](uint32_t id, int32_t status, int32_t sectionsId, int64_t seconds) {
            auto& c = Add(r, std::make_unique<CCoverageData>(id));
            // The swath goes 10 m east and 5 m north, so each of the five equal sections covers a
            // step of 2 m east and 1 m north. That makes the split points easy to check by hand.
            c.LEasting = 500000.0;
            c.LNorthing = 6000000.0;
            c.REasting = 500010.0;
            c.RNorthing = 6000005.0;
            c.Seconds = static_cast<int32_t>(seconds);
            c.Bin1Rate = 80.5f;
            c.AntennaHeight = 2.25f;
            c.HDOP = 1;
            c.GPSQuality = 4;
            c.SectionsStatus = status;
            c.SectionsId = sectionsId;
        };
        coverage(1, 32767, 1, LocalSeconds(2026, 3, 5, 0, 7, 3));
        coverage(2, 0, 1, LocalSeconds(2026, 3, 5, 12, 0, 0));
        // Bit 0 is the first section. Bits 0, 1 and 3 are set, so sections 1 and 2 join into one
        // segment from 0 to 4 m east and section 4 gives another from 6 to 8 m: one record, two
        // lines.
        coverage(3, 0b01011, 1, LocalSeconds(2026, 3, 5, 23, 59, 59));
        coverage(4, 1, 9, LocalSeconds(2026, 11, 20, 9, 5, 0));  // no section record 9
        // Run lines (StatusField 0 and not) and parallel run lines.
        auto line = [&](auto record, double x1, double y1, double x2, double y2, int32_t status) {
            // The record is a generic parameter because CRunLineData and CParRunLineData are
            // separate types that share these field names. It is moved, as a unique_ptr cannot be
            // copied.
            auto& l = Add(r, std::move(record));
            l.LEasting = x1, l.LNorthing = y1, l.REasting = x2, l.RNorthing = y2;
            l.StatusField = status;
        };
        line(std::make_unique<CRunLineData>(1), 500000, 6000000, 500000, 6000100, 0);
        line(std::make_unique<CRunLineData>(2), 500000, 6000000, 500100, 6000000, 1);
        line(std::make_unique<CRunLineData>(3), 500100, 6000100, 500000, 6000000, 0);
        line(std::make_unique<CParRunLineData>(1), 500000, 6000000, 500000, 6001000, 0);
        line(std::make_unique<CParRunLineData>(2), 500024, 6001000, 500024, 6000000, 0);
        // Boundary and obstacle vertices.
        auto vertex = [&](auto record, int32_t poly, double x, double y) {
            auto& v = Add(r, std::move(record));
            v.PolyId = poly, v.Easting = x, v.Northing = y;
        };
        vertex(std::make_unique<CBoundaryData>(1), 1, 500000, 6000000);
        vertex(std::make_unique<CBoundaryData>(2), 1, 500100, 6000000);
        vertex(std::make_unique<CBoundaryData>(3), 1, 500100, 6000200);
        vertex(std::make_unique<CBoundaryData>(4), 2, 500010, 6000010);
        vertex(std::make_unique<CBoundaryData>(5), 2, 500020, 6000010);
        vertex(std::make_unique<CBoundaryData>(6), 2, 500020, 6000020);
        vertex(std::make_unique<CObstacleData>(1), 3, 500050, 6000050);
        vertex(std::make_unique<CObstacleData>(2), 3, 500051, 6000050);
        vertex(std::make_unique<CObstacleData>(3), 3, 500051, 6000051);
        vertex(std::make_unique<CObstacleData>(4), 7, 500060, 6000060);
        vertex(std::make_unique<CObstacleData>(5), 7, 500061, 6000061);
        {
            auto& p = Add(r, std::make_unique<CMPointData>(1));
            // The line break must become a space, or the point's row would be cut in two.
            p.TagName = "GATE\nPOST";
            p.Easting = 500001.5;
            p.Northing = 6000002.25;
            p.Seconds = static_cast<int32_t>(LocalSeconds(2026, 3, 5, 10, 0, 0));
        }
        return exchangekit::MakeJobFile(jobs, r, fileName);
    }

    SExportResult Export(uint8_t type, const fs::path& job, SExportOptions options = {}) {
        // The options are a copy, so filling in the picklists leaves the caller's object alone.
        // The Batch pointer is copied with them, so exports given the same batch still share it.
        if (!options.Picklists) options.Picklists = &config.Picklists;
        return ExportJob(type, job, base, options);
    }

    static std::vector<std::string> SampleHeaderFields(const std::string& wind) {
        // Only the wind is a parameter, because it is the one header field that the unit setting
        // changes in these tests. "P" stands where LastModeParallel is 1; a job that leaves it
        // unset gives "R".
        return {"SPRAYMAP", "UTM55", "Smith Farm", "JO", "LINE ONE  LINE, TWO", "12.50",
                "GLYPHOSATE 450", "WETTER", "", "", "North 40", "GLYPHOSATE 450", "DRY", wind, "P",
                "2.3", "L/Ha", "0.1", "", "", "", "UREA", "100.0", "Kg/Ha", "Spraying", "Boom 1", "21.5", "40.0"};
    }

    static std::string SampleJobText() {
        const std::string whole = "SPRAYLINE,500000.000,6000000.000,500010.000,6000005.000";
        auto tail = [](const std::string& when, const char* rate = "80.50") {
            // One rate fills three columns and the antenna height of 2.25 fills two. They are
            // followed by HDOP with two decimals and the GPS quality as a plain number.
            return "," + when + "," + rate + "," + rate + "," + rate + ",2.25,2.25,1.00,4,0\r\n";
        };
        std::string t = Line(SampleHeaderFields("NW 12.5kph"));
        // Times are in twelve-hour form without leading zeros, and the hour is taken modulo 12:
        // seven minutes past midnight is 0:7:3 AM, noon is 0:0:0 PM and 23:59:59 is 11:59:59 PM.
        t += whole + tail("5/3/2026 0:7:3 AM");
        t += whole + tail("5/3/2026 0:0:0 PM", "0.00");  // every section closed: nothing applied
        // Sections 1-2 and section 4 of five 2 m sections.
        t += "SPRAYLINE,500000.000,6000000.000,500004.000,6000002.000" + tail("5/3/2026 11:59:59 PM");
        t += "SPRAYLINE,500006.000,6000003.000,500008.000,6000004.000" + tail("5/3/2026 11:59:59 PM");
        // Status 1 names only the first section, but without its section record the widths are
        // unknown, so the whole swath is written with its full rate. The date has the day first.
        t += whole + tail("20/11/2026 9:5:0 AM");
        t += "RUNLINE,500000.000,6000000.000,500000.000,6000100.000,0.00,100.00\r\n";
        // The last two fields are bearing and length. From (100, 100) back to (0, 0) the line runs
        // south-west, 225 degrees, and is the root of 100² + 100², or 141.42 m, long.
        t += "RUNLINE,500100.000,6000100.000,500000.000,6000000.000,225.00,141.42\r\n";
        t += "PRUNLINE,500000.000,6000000.000,500000.000,6001000.000,0.00,1000.00\r\n";
        t += "PRUNLINE,500024.000,6001000.000,500024.000,6000000.000,180.00,1000.00\r\n";
        // The points of both rings follow each other with no mark between them; only the boundary
        // export separates the rings.
        for (const char* p : {"500000.000,6000000.000", "500100.000,6000000.000", "500100.000,6000200.000",
                              "500010.000,6000010.000", "500020.000,6000010.000", "500020.000,6000020.000"})
            t += std::string("BOUNDARYPOINT,") + p + "\r\n";
        // The record's time is 10:00, but only the date is written, and the space after it is part
        // of the format.
        t += "POINT,0,GATE POST,500001.500,6000002.250,5/3/2026 \r\n";
        t += "LRUNLINE,500000.000,6000000.000,500100.000,6000000.000,90.00,100.00\r\n";
        return t;
    }

    // The POSIX sign is reversed: AEST-10 is ten hours ahead of UTC. The coverage at 00:07:03 on 5
    // March is therefore still 4 March in UTC, so a writer that forgot the local zone would give
    // the wrong date. The string names no summer time, so the November record has the same offset.
    exchangekit::LocalZone zone{"AEST-10"};
    // Declared before config, jobs, base and exports, which are all initialised from it. Moving it
    // below them would use it before it is built.
    testsupport::TempDir dir;
    CConfigParams config;
    fs::path jobs = dir / "data" / "Jobs";
    fs::path base = dir / "stick";
    fs::path exports = base / "AV_Exports";
};

TEST_F(ExportWriterTest, AllFourTypesByteForByte) {
    const fs::path job = SampleJob();
    const std::string stem = "Smith Farm_North 40_Spraying";

    SExportResult r = Export(eedt_JOB, job);
    ASSERT_TRUE(r.Ok) << r.Detail;
    EXPECT_EQ(r.File, exports / (stem + "_Job_20260305.src"));
    // Guards the expected text itself: a field lost from the list would otherwise look like an
    // error of the writer.
    ASSERT_EQ(SampleHeaderFields("").size(), 28u);
    EXPECT_EQ(ReadFileBytes(r.File), SampleJobText());

    r = Export(eedt_RUNLINE, job);
    ASSERT_TRUE(r.Ok) << r.Detail;
    EXPECT_EQ(r.File, exports / (stem + "_Run_20260305.src"));
    // A run-line file has the same header row as a job file, but of the data rows only the
    // parallel run lines.
    EXPECT_EQ(ReadFileBytes(r.File), Line(SampleHeaderFields("NW 12.5kph")) +
                                         "PRUNLINE,500000.000,6000000.000,500000.000,6001000.000,0.00,1000.00\r\n"
                                         "PRUNLINE,500024.000,6001000.000,500024.000,6000000.000,180.00,1000.00\r\n");

    // The map line describes the boundary: centre of its extents, size the
    // larger of 1.2 x width and 1.5 x height; one "Line" per ring, PolyId - 1.
    r = Export(eedt_BOUNDARY, job);
    ASSERT_TRUE(r.Ok) << r.Detail;
    const std::string bnd = stem + "_Bnd_20260305.skm";
    EXPECT_EQ(r.File, exports / bnd);
    // The extents are 100 m wide and 200 m high, which puts the centre at 500050, 6000100. The
    // size is the larger of 1.2 x 100 = 120 and 1.5 x 200 = 300.
    EXPECT_EQ(ReadFileBytes(r.File), "Map," + bnd + ",500050.000,6000100.000,300.000,UTM55,0\r\n"
                                     "Layer,0,Agrivue Boundary,True\r\n"
                                     "Line,0\r\n"
                                     "LinePoint,500000.000,6000000.000\r\n"
                                     "LinePoint,500100.000,6000000.000\r\n"
                                     "LinePoint,500100.000,6000200.000\r\n"
                                     "Line,1\r\n"
                                     "LinePoint,500010.000,6000010.000\r\n"
                                     "LinePoint,500020.000,6000010.000\r\n"
                                     "LinePoint,500020.000,6000020.000\r\n");

    r = Export(eedt_OBSTACLE, job);
    ASSERT_TRUE(r.Ok) << r.Detail;
    const std::string obs = stem + "_Obs_20260305.skm";
    // The map line still describes the boundary's extents, not those of the obstacles, so its
    // numbers match the boundary file. Each obstacle starts with "Polygon,0" whatever its PolyId,
    // here 3 and 7.
    EXPECT_EQ(ReadFileBytes(r.File), "Map," + obs + ",500050.000,6000100.000,300.000,UTM55,0\r\n"
                                     "Layer,0,Agrivue Obstacles,True\r\n"
                                     "Polygon,0\r\n"
                                     "PolyPoint,500050.000,6000050.000\r\n"
                                     "PolyPoint,500051.000,6000050.000\r\n"
                                     "PolyPoint,500051.000,6000051.000\r\n"
                                     "Polygon,0\r\n"
                                     "PolyPoint,500060.000,6000060.000\r\n"
                                     "PolyPoint,500061.000,6000061.000\r\n");
    EXPECT_EQ(FilesBelow(base).size(), 4u) << "four files, no temporary one";
}

TEST_F(ExportWriterTest, SameBytesUnderADecimalCommaLocale) {
    // The job is made before the locale changes, so only the export runs with a decimal comma.
    const fs::path job = SampleJob();
    testsupport::DecimalCommaLocale comma;
    // If the locale could not be set, the export would run with a decimal point and the comparison
    // would prove nothing.
    ASSERT_TRUE(comma.Active());
    const SExportResult r = Export(eedt_JOB, job);
    ASSERT_TRUE(r.Ok) << r.Detail;
    EXPECT_EQ(ReadFileBytes(r.File), SampleJobText());
}

TEST_F(ExportWriterTest, UsUnitsWriteTheWindInMph) {
    SExportOptions us;
    us.UseUSUnits = true;
    const SExportResult r = Export(eedt_RUNLINE, SampleJob(), us);
    ASSERT_TRUE(r.Ok) << r.Detail;
    // 12.5 km/h x 0.6213712, shortest general form.
    EXPECT_EQ(ReadFileBytes(r.File), Line(SampleHeaderFields("NW 7.76714mph")) +
                                         "PRUNLINE,500000.000,6000000.000,500000.000,6001000.000,0.00,1000.00\r\n"
                                         "PRUNLINE,500024.000,6001000.000,500024.000,6000000.000,180.00,1000.00\r\n");
}

TEST_F(ExportWriterTest, AbsentRecordsGiveEmptyFields) {
    // Header only: no sundry, weather, products or sections.
    exchangekit::Records r;
    auto& h = Add(r, exchangekit::Header("F", "G", "A", LocalSeconds(2025, 12, 31, 23, 30, 0)));
    h.Zone = 56;
    {
        // A coverage record whose section record is missing: the whole swath.
        auto& c = Add(r, std::make_unique<CCoverageData>(1));
        c.LEasting = 1, c.LNorthing = 2, c.REasting = 3, c.RNorthing = 4;
        c.SectionsStatus = 0b101;
        c.SectionsId = 1;
        c.Seconds = static_cast<int32_t>(LocalSeconds(2025, 12, 31, 23, 30, 0));
    }
    const SExportResult res = Export(eedt_JOB, exchangekit::MakeJobFile(jobs, r));
    ASSERT_TRUE(res.Ok) << res.Detail;
    EXPECT_EQ(res.File.filename(), "F_G_A_Job_20251231.src");
    // Missing text gives empty fields, but missing numbers are written as zero: 0.00 for the area,
    // 0.0 for temperature and humidity. The coverage rates are 0.00 although sections are on,
    // because the record sets no rate.
    EXPECT_EQ(ReadFileBytes(res.File),
              Line({"SPRAYMAP", "UTM56", "F", "", "", "0.00", "", "", "", "", "G", "", "", "", "R", "", "", "", "",
                    "", "", "", "", "", "A", "", "0.0", "0.0"}) +
                  "SPRAYLINE,1.000,2.000,3.000,4.000,31/12/2025 11:30:0 PM,0.00,0.00,0.00,0.00,0.00,0.00,0,0\r\n");
}

// A record claims application only where one of its sections was on; a rig
// without sections records none on while it applies and keeps its rate.
TEST_F(ExportWriterTest, ARecordWithNoSectionOnClaimsNoApplication) {
    // Each case must give exactly one SPRAYLINE, since rows and cases are matched by position. The
    // sections switched on are therefore always neighbours: 0b0110 is sections 2 and 3 of four,
    // from 2.5 to 7.5 m. A status such as 0b0101 would give two rows and shift those after it.
    const struct {
        int32_t status;
        int32_t sectionsId;  // 1: four 2.5 m sections, 2: no sections, 9: no such record
        const char* lines;   // the segments and rates written
    } cases[] = {
        {0, 1, "0,0,10,0 0.00"},
        {0x7FF0, 1, "0,0,10,0 0.00"},  // only bits beyond the four sections
        {0b0110, 1, "2.5,0,7.5,0 12.50"},
        {0x7FFF, 1, "0,0,10,0 12.50"},
        {0, 2, "0,0,10,0 12.50"},
        {0, 9, "0,0,10,0 0.00"},
        {0b1, 9, "0,0,10,0 12.50"},  // the split unknown: the whole swath
    };
    exchangekit::Records r;
    Add(r, exchangekit::Header("F", "G", "A", LocalSeconds(2026, 6, 1, 9, 0, 0)));
    {
        auto& four = Add(r, std::make_unique<CSectionData>(1));
        const double widths[4] = {2.5, 2.5, 2.5, 2.5};
        four.SetSections(4, widths);
        // A section record that exists but holds no sections, unlike id 9, which no record has.
        // With status 0 the first keeps its rate of 12.50 and the second is written with 0.00.
        Add(r, std::make_unique<CSectionData>(2)).SetSections(0, widths);
    }
    uint32_t id = 0;
    for (const auto& c : cases) {
        auto& cov = Add(r, std::make_unique<CCoverageData>(++id));
        cov.LEasting = 500000, cov.LNorthing = 6000000, cov.REasting = 500010, cov.RNorthing = 6000000;
        cov.Bin1Rate = 12.5f;
        cov.SectionsStatus = c.status;
        cov.SectionsId = c.sectionsId;
    }
    const SExportResult res = Export(eedt_JOB, exchangekit::MakeJobFile(jobs, r));
    ASSERT_TRUE(res.Ok) << res.Detail;
    std::vector<std::string> written;
    std::istringstream in(ReadFileBytes(res.File));
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It skips the header row.
        if (line.rfind("SPRAYLINE,", 0) != 0) continue;
        double x1, y1, x2, y2, rate;
        char when[64];
        // The time contains spaces, so it is read up to the next comma rather than with %s. The
        // width of 63 leaves room for the terminator in when[64], and the result 6 means that
        // every value was found.
        ASSERT_EQ(std::sscanf(line.c_str(), "SPRAYLINE,%lf,%lf,%lf,%lf,%63[^,],%lf", &x1, &y1, &x2, &y2, when, &rate), 6);
        char text[128];
        // Taking off the origin and printing with %g gives the short form of the table, such as
        // "2.5,0,7.5,0 12.50".
        std::snprintf(text, sizeof text, "%g,%g,%g,%g %.2f", x1 - 500000, y1 - 6000000, x2 - 500000, y2 - 6000000, rate);
        written.push_back(text);
    }
    ASSERT_EQ(written.size(), std::size(cases));
    for (size_t k = 0; k < written.size(); ++k)
        EXPECT_EQ(written[k], cases[k].lines) << "sections " << cases[k].status << " of record " << cases[k].sectionsId;
}

TEST_F(ExportWriterTest, AJobWithoutAFixExportsNothingAndOneNeverStartedTakesTheDayItWasMade) {
    // No zone known: no header row, or a header still at its reset zone.
    exchangekit::Records none;
    auto& o = Add(none, std::make_unique<CObstacleData>(1));
    o.PolyId = 1, o.Easting = 10, o.Northing = 20;
    exchangekit::Records reset;
    auto& resetHeader = Add(reset, exchangekit::Header("F", "G", "A", 0));
    // Zone 1 together with ResI1 0 is the pair that means no position. Either value alone is not
    // enough: the jobs zone1 and older below each change one of them, and both are exported.
    resetHeader.Zone = 1;
    resetHeader.ResI1 = 0;
    Add(reset, std::make_unique<CObstacleData>(1));
    for (const fs::path& job : {exchangekit::MakeJobFile(jobs, none), exchangekit::MakeJobFile(jobs, reset)}) {
        for (uint8_t type : {eedt_JOB, eedt_OBSTACLE}) {
            const SExportResult res = Export(type, job);
            EXPECT_FALSE(res.Ok);
            EXPECT_EQ(res.Error, "NO POSITION IN THIS JOB");
        }
    }
    // Both jobs were refused for both types, and none of the four attempts may leave a file
    // behind.
    EXPECT_TRUE(FilesBelow(base).empty());

    // Zone 1 taken from a fix is a zone; a zone other than the reset one
    // (a job written before the zone-set flag) too.
    exchangekit::Records zone1;
    auto& z = Add(zone1, exchangekit::Header("F", "G", "A", LocalSeconds(2026, 1, 2, 12, 0, 0)));
    z.Zone = 1;
    exchangekit::Records older;
    // Another field name, H instead of G, keeps this export from sharing a file name with the one
    // of zone1.
    Add(older, exchangekit::Header("F", "H", "A", LocalSeconds(2026, 1, 2, 12, 0, 0))).ResI1 = 0;
    ASSERT_TRUE(Export(eedt_JOB, exchangekit::MakeJobFile(jobs, zone1)).Ok);
    ASSERT_TRUE(Export(eedt_JOB, exchangekit::MakeJobFile(jobs, older)).Ok);
    // The comma and the F after the zone are compared too, so that UTM10 or UTM15 could not pass
    // for UTM1.
    EXPECT_EQ(ReadFileBytes(exports / "F_G_A_Job_20260102.src").substr(0, 15), "SPRAYMAP,UTM1,F");
    EXPECT_EQ(ReadFileBytes(exports / "F_H_A_Job_20260102.src").substr(0, 16), "SPRAYMAP,UTM55,F");

    // Never applied (StartTime 0): the date the job's file was made.
    exchangekit::Records idle;
    Add(idle, exchangekit::Header("F", "G", "A", 0));
    // The file is really made when the test runs, so the expected 20260415 can only come from the
    // first eight digits of its name.
    const SExportResult res = Export(eedt_RUNLINE, exchangekit::MakeJobFile(jobs, idle, "20260415061500.QVJ"));
    ASSERT_TRUE(res.Ok) << res.Detail;
    EXPECT_EQ(res.File.filename(), "F_G_A_Run_20260415.src");
}

TEST_F(ExportWriterTest, NamesStayInsideTheExportFolder) {
    exchangekit::Records r;
    // A control character in a name becomes "_" like the separators.
    Add(r, exchangekit::Header("A/B", "..", "..\\..\x01", LocalSeconds(2026, 1, 2, 12, 0, 0)));
    const SExportResult res = Export(eedt_BOUNDARY, exchangekit::MakeJobFile(jobs, r));
    ASSERT_TRUE(res.Ok) << res.Detail;
    // Slash, backslash and control character each become "_", and one more "_" joins the parts,
    // which explains the two before Bnd. The dots may stay: with no separator left the whole text
    // is a single file name and cannot lead to a parent folder.
    EXPECT_EQ(res.File, exports / "A_B_.._.._..__Bnd_20260102.skm");
    EXPECT_EQ(FilesBelow(base), std::vector<std::string>{"AV_Exports/A_B_.._.._..__Bnd_20260102.skm"});
}

TEST_F(ExportWriterTest, TwoJobsOfOneFieldAndDayKeepBothFilesAndAReExportReplacesItsOwn) {
    const fs::path first = SampleJob("first.QVJ");
    exchangekit::Records r;
    // Farm, field, activity and day equal those of the sample job and only the hour differs, so
    // both jobs ask for the same file name.
    auto& h = Add(r, exchangekit::Header("Smith Farm", "North 40", "Spraying", LocalSeconds(2026, 3, 5, 17, 0, 0)));
    h.RigName = "A,B";  // a rig named before names were cleaned
    auto& v = Add(r, std::make_unique<CBoundaryData>(1));
    // Far from the first job's boundary, so the coordinates show whose data a file holds.
    v.PolyId = 1, v.Easting = 400000, v.Northing = 5000000;
    const fs::path second = exchangekit::MakeJobFile(jobs, r, "second.QVJ");
    const std::string a = "Smith Farm_North 40_Spraying_Bnd_20260305.skm";
    const std::string b = "Smith Farm_North 40_Spraying_Bnd_20260305_2.skm";
    const std::string c = "Smith Farm_North 40_Spraying_Bnd_20260305_3.skm";

    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "EXP ALL" : "one by one");
        // This also deletes the owners list, so the second round starts without knowing any name
        // from the first.
        fs::remove_all(exports);
        // Declared outside the options, which only hold its address, and shared by both exports of
        // the round.
        CExportBatch names;
        SExportOptions options;
        if (batch) options.Batch = &names;
        ASSERT_TRUE(Export(eedt_BOUNDARY, first, options).Ok);
        const std::string firstFile = ReadFileBytes(exports / a);
        ASSERT_TRUE(Export(eedt_BOUNDARY, second, options).Ok);
        EXPECT_EQ(FilesBelow(exports), (std::vector<std::string>{a, b}));
        EXPECT_EQ(ReadFileBytes(exports / a), firstFile) << "another job's file is kept";
        // Each map line names its own file.
        EXPECT_EQ(ReadFileBytes(exports / b).substr(0, 4 + b.size() + 1), "Map," + b + ",");
        EXPECT_NE(ReadFileBytes(exports / b).find("LinePoint,400000.000,5000000.000"), std::string::npos);
    }

    // A re-export replaces its own file, whichever name it took.
    fs::resize_file(exports / a, 10);
    fs::resize_file(exports / b, 10);
    // The second job goes first on purpose. If names were given out in the order of export, it
    // would now take the plain name from the first job.
    ASSERT_TRUE(Export(eedt_BOUNDARY, second).Ok);
    ASSERT_TRUE(Export(eedt_BOUNDARY, first).Ok);
    EXPECT_EQ(FilesBelow(exports), (std::vector<std::string>{a, b}));
    EXPECT_GT(fs::file_size(exports / a), 10u);
    EXPECT_GT(fs::file_size(exports / b), 10u);

    // A file of that name the owners list does not know (an older program's,
    // or the list lost) is kept too.
    fs::remove(exports / CExportOwners::kListName);
    const std::string keptA = ReadFileBytes(exports / a);
    // Without the list neither existing file is known to belong to this job, not even the one it
    // wrote itself, so the export moves on to the next free number, _3.
    ASSERT_TRUE(Export(eedt_BOUNDARY, first).Ok);
    EXPECT_EQ(FilesBelow(exports), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(ReadFileBytes(exports / a), keptA);

    // The rig name's comma would add a field to the header line.
    const SExportResult run = Export(eedt_RUNLINE, second);
    ASSERT_TRUE(run.Ok) << run.Detail;
    const std::string header = ReadFileBytes(run.File).substr(0, ReadFileBytes(run.File).find("\r\n"));
    // 28 fields need 27 commas. This job has no comment text that could add one, so a further
    // comma could only come from the rig name.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 27);
    EXPECT_NE(header.find(",Spraying,A B,"), std::string::npos) << header;
}

TEST_F(ExportWriterTest, FailuresAreReportedAndWriteNothing) {
    struct Case {
        const char* what;
        uint8_t type;
        bool jobExists;
        bool baseIsFile;
        const char* error;
    };
    const Case cases[] = {
        {"job file gone", eedt_JOB, false, false, "JOB FILE NOT FOUND"},
        {"folder cannot be made", eedt_JOB, true, true, "CANNOT CREATE THE EXPORT FOLDER"},
        {"rate map is never written", 4, true, false, "UNKNOWN DATA TYPE"},
    };
    const fs::path job = SampleJob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that nothing left by one can decide the result of the
        // next.
        testsupport::TempDir other;
        fs::path where = other / "stick";
        // The temporary stream is closed at the end of the statement, so the file is there before
        // the export tries to make a folder of the same name.
        if (c.baseIsFile) std::ofstream(where) << "a file where the folder goes";
        const SExportResult r = ExportJob(c.type, c.jobExists ? job : jobs / "gone.QVJ", where, {});
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, c.error);
        EXPECT_FALSE(r.Detail.empty());
        // An export folder that was created but stayed empty is accepted; only a file in it counts
        // as something written.
        EXPECT_FALSE(fs::exists(where / "AV_Exports") && !fs::is_empty(where / "AV_Exports"));
    }
    const SExportResult none = ExportJob(eedt_JOB, job, fs::path(), {});
    EXPECT_FALSE(none.Ok);
    EXPECT_EQ(none.Error, "NO DATA DRIVE SET");
}

// A job file with a damaged page in the middle of its boundary exports
// nothing: part of the boundary written as if it were all of it would be
// taken for the field's edge.
TEST_F(ExportWriterTest, ADamagedJobFileExportsNothing) {
    exchangekit::Records r;
    for (uint32_t id = 1; id <= 4000; ++id) {
        auto& v = exchangekit::Add(r, std::make_unique<CBoundaryData>(id));
        v.PolyId = 1, v.Easting = 500000.0 + id, v.Northing = 6000000.0 + id;
    }
    const fs::path job = exchangekit::MakeJobFile(jobs, r, "damaged.QVJ");
    {
        // The middle third of the file: the boundary's rows fill most of it.
        const auto size = static_cast<std::streamoff>(fs::file_size(job));
        // Opening for both reading and writing keeps the rest of the file, where output alone
        // would empty it. The block ends before the export, so the stream is closed and its bytes
        // are written by then.
        std::fstream io(job, std::ios::in | std::ios::out | std::ios::binary);
        // The integer divisions round the start down to a multiple of 4096: for a file of 300000
        // bytes, 100000 becomes 24 x 4096 = 98304.
        io.seekp(size / 3 / 4096 * 4096);
        const std::string junk(static_cast<size_t>(size / 3), '\xFF');
        io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const SExportResult res = Export(eedt_BOUNDARY, job);
    EXPECT_FALSE(res.Ok);
    EXPECT_FALSE(res.Error.empty());
    EXPECT_TRUE(!fs::exists(base / "AV_Exports") || fs::is_empty(base / "AV_Exports"));
}

// Runs `body` in a child process; its exit code.
template <class Body>
int InChild(Body body) {
    // Buffered output is flushed first, or the child would inherit a copy of it. The child leaves
    // through _exit, which runs no destructors, so it cannot remove the temporary folder the
    // parent still uses. A child ended by a signal gives 200, a value the bodies here do not
    // return.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(ExportWriterTest, AFailedWriteKeepsTheEarlierFileWhole) {
    // A job big enough that its file passes the size limit below.
    exchangekit::Records r;
    Add(r, exchangekit::Header("F", "G", "A", LocalSeconds(2026, 6, 1, 9, 0, 0)));
    for (uint32_t i = 1; i <= 400; ++i) {
        auto& c = Add(r, std::make_unique<CCoverageData>(i));
        c.LEasting = 500000 + i, c.LNorthing = 6000000, c.REasting = 500024 + i, c.RNorthing = 6000000;
        c.SectionsStatus = 32767;
    }
    const fs::path job = exchangekit::MakeJobFile(jobs, r);
    ASSERT_TRUE(Export(eedt_JOB, job).Ok);
    const fs::path file = exports / "F_G_A_Job_20260601.src";
    const std::string earlier = ReadFileBytes(file);
    // Shows that the file is far above the limit of 4096 bytes, so the second export must be
    // stopped partway.
    ASSERT_GT(earlier.size(), 20000u);

    // A write cut short: the file-size limit of a full stick.
    const fs::path reason = dir / "reason.txt";
    const int code = InChild([&] {
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // that the export can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t old = limit.rlim_cur;
        // Only the soft limit is lowered, so the child may raise it again afterwards without
        // special rights.
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        const SExportResult res = ExportJob(eedt_JOB, job, base, {});
        limit.rlim_cur = old;
        setrlimit(RLIMIT_FSIZE, &limit);
        // The temporary stream is flushed and closed within this statement; _exit would lose
        // anything still buffered. The file carries the error text to the parent, which gets only
        // a number from the child.
        std::ofstream(reason) << res.Error;
        return res.Ok ? 1 : 0;
    });
    // 0 means that the export failed as it should, 1 that it succeeded and 100 that the limit
    // could not be set.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(reason), "CANNOT WRITE THE EXPORT FILE (FILE TOO LARGE)");
    EXPECT_EQ(ReadFileBytes(file), earlier);
    EXPECT_EQ(FilesBelow(exports), std::vector<std::string>{file.filename().string()}) << "no temporary file";

    // A folder the program may not write (root writes anyway, so the child
    // runs as an ordinary user).
    for (const fs::path& p : {dir.Path(), dir / "data", jobs}) fs::permissions(p, fs::perms(0777));
    fs::permissions(job, fs::perms(0666));
    fs::permissions(dir.Path(), fs::perms(0755));
    fs::permissions(base, fs::perms(0755));
    // Read and search rights remain, but no file can be created, renamed or deleted in the folder.
    fs::permissions(exports, fs::perms(0555));
    const int ro = InChild([&] {
        // The group is changed first, because a process that has given up root may no longer
        // change it. The switch itself needs root: started by an ordinary user, the child returns
        // 100 and the test fails.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 100;
        const SExportResult res = ExportJob(eedt_JOB, job, base, {});
        return res.Ok ? 1 : res.Error == "CANNOT WRITE THE EXPORT FILE (PERMISSION DENIED)" ? 0 : 2;
    });
    // Write permission is restored before the checks, so the folder can be emptied again even if
    // one of them fails.
    fs::permissions(exports, fs::perms(0755));
    EXPECT_EQ(ro, 0);
    EXPECT_EQ(ReadFileBytes(file), earlier);
    EXPECT_EQ(FilesBelow(exports), std::vector<std::string>{file.filename().string()});
}

// A clock that moves 120 ms every time it is read.
class TickingClock : public platform::Clock {
public:
    // Reading the clock is const in the interface, so the stored time has to be mutable to move on
    // here.
    platform::TimePoint Now() const override {
        now_ += std::chrono::milliseconds(120);
        return now_;
    }

private:
    mutable platform::TimePoint now_{};
};

TEST_F(ExportWriterTest, ProgressIsPacedAndCountsTheTablesOfTheType) {
    const fs::path job = SampleJob();
    // JOB counts the header, boundary, coverage, run-line, parallel run-line
    // and marked-point rows: 1 + 6 + 4 + 3 + 2 + 1.
    platform::ManualClock still;
    TickingClock ticking;
    struct Run {
        const platform::Clock* clock;
        bool expectCalls;
    };
    for (const Run& run : {Run{&still, false}, Run{&ticking, true}}) {
        std::vector<std::pair<uint32_t, uint32_t>> calls;
        SExportOptions o;
        o.Clock = run.clock;
        o.OnProgress = [&](uint32_t done, uint32_t total) { calls.emplace_back(done, total); };
        // The writer is used directly because ExportJob returns only the result, while this test
        // also needs the counts.
        CExportWriter writer(eedt_JOB, job, base, o);
        ASSERT_TRUE(writer.Run().Ok);
        EXPECT_EQ(writer.GetTotal(), 17u);
        // One call per line operation, the one that finds no record included.
        // coverage 4+1, run lines 2+1, parallel 2+1, boundary 6+1, points 1+1, L run lines 1+1.
        EXPECT_EQ(writer.GetDone(), 5u + 3 + 3 + 7 + 2 + 2);
        // A clock that stands still never reaches the next interval, so that run must make no
        // calls at all.
        EXPECT_EQ(!calls.empty(), run.expectCalls);
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].second, 17u);
            // Every other read of the clock passes 200 ms: never two calls in a row for one line.
            if (i) {
                EXPECT_GT(calls[i].first, calls[i - 1].first);
            }
        }
    }
}

}  // namespace

namespace {

TEST(ExportBaseFolder, DataRootOrTheDrivesMountPoint) {
    const std::vector<std::string> mounts = {"/", "/media/stick", "/srv", "/srv/data"};
    struct Case {
        const char* what;
        const char* root;
        const char* drive;
        std::vector<std::string> mounts;
        const char* folder;
        const char* error;
    };
    // The drive counts as the data root's own only if it is the deepest mount above the root:
    // /srv/data/av lies below both /srv and /srv/data, so /srv is another drive. Names are
    // compared by whole parts, which keeps /media/stick2 apart from /media/stick. With no mounts
    // known the data root is used, but a drive missing from a known list gives an error and no
    // folder.
    const Case cases[] = {
        {"no drive set", "/opt/av", "", mounts, "/opt/av", ""},
        {"volumes not known", "/opt/av", "/media/stick", {}, "/opt/av", ""},
        {"the data root's own volume", "/opt/av", "/", mounts, "/opt/av", ""},
        {"the deepest volume holds the root", "/srv/data/av", "/srv/data", mounts, "/srv/data/av", ""},
        {"a shallower volume is another drive", "/srv/data/av", "/srv", mounts, "/srv", ""},
        {"a stick", "/opt/av", "/media/stick/", mounts, "/media/stick", ""},
        {"a name that only starts alike", "/media/stick2/av", "/media/stick", mounts, "/media/stick", ""},
        {"a pulled stick", "/opt/av", "/media/gone", mounts, "", "THE DATA DRIVE IS NOT CONNECTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SExportBase b = ExportBaseFolder(c.root, c.drive, c.mounts);
        // Paths are compared part by part and a trailing slash counts as a part, so for
        // "/media/stick/" the result must have dropped it.
        EXPECT_EQ(b.Folder, fs::path(c.folder));
        EXPECT_EQ(b.Error, c.error);
    }
}

}  // namespace
