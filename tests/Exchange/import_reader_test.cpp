// The import reader on text files: the line and field rules, each kind's
// records, the Australian Map Grid conversion and the lines it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "API/Exchange/ImportReader.h"
#include "API/Exchange/ImportText.h"
#include "tests/Exchange/ExchangeTestKit.h"
#include "tests/Support/TempDir.h"

using namespace exchange;
using exchangekit::VectorSink;
using exchangekit::WriteText;

namespace {

// Keeps the outcome and the stored records together, so a test can look at the sink after a
// refusal as well as after a success.
struct Read {
    SImportResult result;
    VectorSink sink;
};

// Writes the text to in.txt and reads it back through ReadImportFile, so the whole path from file
// bytes to records is under test. The Read is on the heap because the reader is given the address
// of its sink, and that address stays the same when the pointer is returned. The file name is the
// same on each call; what a test needs later must come from the returned object, not from the
// file.
std::unique_ptr<Read> ReadText(const testsupport::TempDir& dir, uint8_t kind, const std::string& text) {
    auto r = std::make_unique<Read>();
    r->result = ReadImportFile(WriteText(dir / "in.txt", text), kind, &r->sink);
    return r;
}

}  // namespace

TEST(ImportFields, SplitterFollowsTheLineRules) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // Blanks and the CR around a field go, but blanks inside quotes stay. A comma inside quotes is
    // text, a doubled quote gives one quote, and an unclosed quote runs to the end of the line. A
    // comma at the end opens one more empty field, so "a," has two fields, while an empty or blank
    // line has none.
    const Case cases[] = {
        {"PRUNLINE,1.5,2", {"PRUNLINE", "1.5", "2"}},
        {"  PRUNLINE , 1.5 ,\t2 \r", {"PRUNLINE", "1.5", "2"}},
        {"Farm Name,x", {"Farm", "Name", "x"}},  // a blank splits a name
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"a, b\",c", {"a, b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"open to the end, still", {"open to the end, still"}},
        {"caf\xc3\xa9,\x7f", {"caf\xc3\xa9", "\x7f"}},  // bytes from 127 up are characters
        {"", {}},
        {" \t\r", {}},
    };
    // One vector serves the whole loop, so SplitFields must also clear what the line before left
    // in it: the empty line follows a line of two fields and must still give none.
    std::vector<std::string> fields;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(SplitFields(c.line, fields));
        EXPECT_EQ(fields, c.fields);
    }
    // The length 13 is given because the text holds a NUL: built from the bare literal, the string
    // would end after "PRUNLINE,1" and split without complaint.
    EXPECT_FALSE(SplitFields(std::string("PRUNLINE,1\0,2", 13), fields));
}

TEST(ImportFields, NumbersMustBeWholeAndFinite) {
    EXPECT_EQ(ParseNumberField("-12.5e2"), -1250.0);
    EXPECT_EQ(ParseNumberField("+3"), 3.0);
    // The C function strtod would take nan, inf and 0x10, and would stop quietly at the tail of
    // 12abc or at the comma of 1,5. 1e400 is well formed but beyond the range of a double, so it
    // must fail rather than become infinity.
    for (const char* bad : {"nan", "NaN", "inf", "-infinity", "1e400", "12abc", "", "1,5", "0x10"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseNumberField(bad).has_value());
    }
    EXPECT_EQ(ParseIntegerField("-3"), -3);
    EXPECT_FALSE(ParseIntegerField("3.0").has_value());
    // 4294967296 is 2 to the power 32. Cut down to 32 bits it would become 0, so it has to be
    // refused, not wrapped.
    EXPECT_FALSE(ParseIntegerField("4294967296").has_value());
}

TEST(ImportLines, WholeLinesOnlyAndTooLongRefused) {
    testsupport::TempDir dir;
    {
        // A byte-order mark is no part of the first line; a last line
        // without its break is not given.
        CLineReader r(WriteText(dir / "a.txt", "\xEF\xBB\xBFone\r\n\r\nthree"));
        std::string line;
        ASSERT_TRUE(r.Next(line));
        // Next takes off only the LF. The CR stays on the line and is dropped later, when
        // SplitFields trims the blanks.
        EXPECT_EQ(line, "one\r");
        ASSERT_TRUE(r.Next(line));
        EXPECT_EQ(line, "\r");
        EXPECT_FALSE(r.Next(line));
        // The unfinished third line is not counted: LineNumber stays at the last line given, and
        // the text left over is had from CutTail.
        EXPECT_EQ(r.LineNumber(), 2u);
        EXPECT_EQ(r.CutTail(), "three");
        EXPECT_FALSE(r.TooLong());
    }
    {
        CLineReader r(WriteText(dir / "c.txt", "one\n\xEF\xBB\xBFtwo\n"));
        std::string line;
        ASSERT_TRUE(r.Next(line));
        ASSERT_TRUE(r.Next(line));
        EXPECT_EQ(line, "\xEF\xBB\xBFtwo") << "only a mark at the start of the file is skipped";
        EXPECT_FALSE(r.Next(line));
        // The file ends with its break, so there is no tail. An empty CutTail is how a whole file
        // is told from a cut one.
        EXPECT_EQ(r.CutTail(), "");
    }
    {
        // Exactly the limit passes; one byte more is refused, never cut.
        const std::string atLimit(kMaxLineBytes, 'x');
        CLineReader r(WriteText(dir / "b.txt", "a\n" + atLimit + "\n" + atLimit + "y\nlast\n"));
        std::string line;
        ASSERT_TRUE(r.Next(line));
        ASSERT_TRUE(r.Next(line));
        EXPECT_EQ(line.size(), kMaxLineBytes);
        EXPECT_FALSE(r.Next(line));
        EXPECT_TRUE(r.TooLong());
        // Unlike a cut last line, a line that is too long is counted, so that the refusal can name
        // it: 3 here, although only two lines were given.
        EXPECT_EQ(r.LineNumber(), 3u);
        EXPECT_FALSE(r.Next(line)) << "nothing is read past a refused line";
    }
}

TEST(ImportRunLines, PrunlineGivesNumberedParallelLinesWhateverTheSpelling) {
    testsupport::TempDir dir;
    // Case, blanks around fields, quotes and the kind of line break must make no difference. The
    // last two spellings stop after the four coordinates, so the two fields after them are not
    // required.
    const char* spellings[] = {
        "PRUNLINE,500000.000,6000000.000,500100.000,6000100.000,45.00,141.42\r\n",
        "prunline,500000.000,6000000.000,500100.000,6000100.000,45.00,141.42\r\n",
        "  PrunLine , 500000.000 , 6000000.000 ,500100.000,  6000100.000\r\n",
        "\"PRUNLINE\",\"500000\",\"6000000\",500100,6000100\n",
    };
    for (const char* line : spellings) {
        SCOPED_TRACE(line);
        auto r = ReadText(dir, eik_RUNLINE,
                          std::string("SPRAYMAP,UTM55,Farm,Op,,0.00,,,,,Field\r\n") + line +
                              "RUNLINE,1,2,3,4,0,0\r\nPRUNLINE,1,2,3,4,0,0\r\n");
        ASSERT_TRUE(r->result.Ok) << r->result.Reason;
        ASSERT_EQ(r->sink.records.size(), 2u);
        const auto& p = r->sink.At<CParRunLineData>(0);
        EXPECT_EQ(p.Id, 1u);
        EXPECT_EQ(p.JobId, 1);
        EXPECT_DOUBLE_EQ(p.LEasting, 500000.0);
        EXPECT_DOUBLE_EQ(p.LNorthing, 6000000.0);
        EXPECT_DOUBLE_EQ(p.REasting, 500100.0);
        EXPECT_DOUBLE_EQ(p.RNorthing, 6000100.0);
        // No field of the line under test holds these two values; the reader sets them itself, the
        // same for the four spellings.
        EXPECT_EQ(p.StatusField, 2);
        EXPECT_EQ(p.LineSet, 1);
        // Had the RUNLINE in between been counted, this Id would be 3.
        EXPECT_EQ(r->sink.At<CParRunLineData>(1).Id, 2u) << "only PRUNLINE lines are numbered";
    }
}

TEST(ImportRunLines, AustralianMapGridHeaderConvertsTheOthersStoreAsRead) {
    // AGD84 / AMG zone 55 to GDA94 / MGA zone 55 with the registered
    // seven-parameter transformation (EPSG "AGD84 to GDA94 (2)") as PROJ 9.1
    // computes it: 650000.000 7100000.000 -> 650114.350 7100182.771.
    testsupport::TempDir dir;
    // e and n are the position expected for both ends of the run line.
    struct Case {
        const char* header;
        double e, n;
    };
    // Case does not matter in the grid code. AMG557 is read as zone 55 and the 7 is left out,
    // since three digits would name no zone. A bare AMG is too short to count as a code, so the
    // coordinates stay as read and the file is not refused.
    const Case cases[] = {
        {"SPRAYMAP,AMG55", 650114.350, 7100182.771},
        {"SPRAYMAP,amg55", 650114.350, 7100182.771},
        {"SPRAYMAP,AMG557", 650114.350, 7100182.771},  // at most two zone digits in a run-line file
        {"SPRAYMAP,UTM55", 650000.0, 7100000.0},
        {"SPRAYMAP,AMG", 650000.0, 7100000.0},  // three characters: no code, no zone
        {"\xEF\xBB\xBFSPRAYMAP,AMG55", 650114.350, 7100182.771},  // a byte-order mark hides nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Both ends are the same point, so one expected pair shows that the left and the right end
        // are converted alike.
        auto r = ReadText(dir, eik_RUNLINE, std::string(c.header) + "\nPRUNLINE,650000,7100000,650000,7100000\n");
        ASSERT_TRUE(r->result.Ok) << r->result.Reason;
        const auto& p = r->sink.At<CParRunLineData>(0);
        // The conversion moves the point by about 114 m east and 183 m north, so a tolerance of
        // 0.1 m cannot let an unconverted value through.
        EXPECT_NEAR(p.LEasting, c.e, 0.1);
        EXPECT_NEAR(p.LNorthing, c.n, 0.1);
        EXPECT_NEAR(p.REasting, c.e, 0.1);
        EXPECT_NEAR(p.RNorthing, c.n, 0.1);
    }
}

TEST(ImportShapes, PolygonLinesNumberTheVerticesWhateverTheirNumbers) {
    testsupport::TempDir dir;
    auto b = ReadText(dir, eik_BOUNDARY,
                      "Map,f.skm,1,2,3,UTM55,0\r\nLayer,0,Agrivue Boundary,True\r\n"
                      "LinePoint,10,20\r\nLine,7\r\nLinePoint,1,2\r\nLinePoint,3,4\r\nline,3\r\nlinepoint,5,6\r\n");
    ASSERT_TRUE(b->result.Ok) << b->result.Reason;
    ASSERT_EQ(b->sink.records.size(), 4u);
    // The point before any Line line belongs to polygon 0. Each Line line then starts the next
    // polygon, and its own number is ignored: "Line,7" starts polygon 1 and "line,3" polygon 2.
    const int polys[] = {0, 1, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        const auto& v = b->sink.At<CBoundaryData>(i);
        // Ids start at 1 and run on through the file; they do not start again with a new polygon.
        EXPECT_EQ(v.Id, i + 1);
        EXPECT_EQ(v.JobId, 1);
        EXPECT_EQ(v.PolyId, polys[i]);
    }
    EXPECT_DOUBLE_EQ(b->sink.At<CBoundaryData>(3).Easting, 5.0);

    auto o = ReadText(dir, eik_OBSTACLE,
                      "Map,f.skm,1,2,3,UTM55,0\nPolygon,0\nPolyPoint,1,2\nPolygon,0\nPolyPoint,3,4\n\n");
    ASSERT_TRUE(o->result.Ok) << o->result.Reason;
    ASSERT_EQ(o->sink.records.size(), 2u) << "a trailing blank line is skipped";
    // Both polygon lines carry the number 0. Taken from the file, the two obstacles would merge
    // into one; counted, they are 1 and 2.
    EXPECT_EQ(o->sink.At<CObstacleData>(1).PolyId, 2);
    EXPECT_EQ(o->sink.At<CObstacleData>(1).TagId, 1);
}

TEST(ImportShapes, MapLineCodeIsFieldSeven) {
    testsupport::TempDir dir;
    // As export writes it: the grid text in field 6 and "0" in field 7.
    auto exported = ReadText(dir, eik_BOUNDARY, "Map,f.skm,1,2,3,AMG55,0\nLinePoint,650000,7100000\n");
    ASSERT_TRUE(exported->result.Ok);
    // Counting the keyword as field 1, AMG55 is in field 6 here and field 7 is "0", so nothing is
    // converted, although the text names the old grid.
    EXPECT_DOUBLE_EQ(exported->sink.At<CBoundaryData>(0).Easting, 650000.0);
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
        // With the code in field 7 the point is converted. AMG055 must give zone 55, so the
        // two-digit limit of run-line files does not hold here: it would read 05. The mark is
        // tried as well, since it stands directly before the Map keyword.
        auto amg = ReadText(dir, eik_BOUNDARY, std::string(mark) + "Map,f.skm,1,2,3,x,AMG055\nLinePoint,650000,7100000\n");
        ASSERT_TRUE(amg->result.Ok) << amg->result.Reason;
        EXPECT_NEAR(amg->sink.At<CBoundaryData>(0).Easting, 650114.350, 0.1);
        EXPECT_NEAR(amg->sink.At<CBoundaryData>(0).Northing, 7100182.771, 0.1);
    }
    // Blanks in the exported file name shift the view size into field 7:
    // not the old grid, so its tail is no zone to refuse.
    auto shifted = ReadText(dir, eik_BOUNDARY,
                            "Map,HILL VIEW_NORTH PADDOCK_SPRAYING_Bnd_20260412.skm,650000.000,7100000.000,"
                            "1200.000,UTM55,0\nLinePoint,650000,7100000\n");
    // The two blanks split the name into three fields, so the fields after it move up by two: the
    // eastings land in field 5, the northings in 6 and 1200.000 in 7.
    ASSERT_TRUE(shifted->result.Ok) << shifted->result.Reason;
    EXPECT_DOUBLE_EQ(shifted->sink.At<CBoundaryData>(0).Easting, 650000.0);
    auto shortMap = ReadText(dir, eik_BOUNDARY, "Map,f.skm,1,2,3,UTM55\nLinePoint,1,2\n");
    EXPECT_FALSE(shortMap->result.Ok);
    EXPECT_EQ(shortMap->result.Line, 1u);
}

TEST(ImportRateMap, PolygonsAreClosedRingsWithTheirLayerAndRate) {
    testsupport::TempDir dir;
    auto r = ReadText(dir, eik_RATE_MAP,
                      "VRTMap,anything\nVRTLayer,3\nVRTPoly,3,120.5\nVRTPoint,0,0\nVRTPoint,10,0\nVRTPoint,10,10\n");
    ASSERT_TRUE(r->result.Ok) << r->result.Reason;
    // Three points give four records, because the reader adds the first vertex again at the end of
    // the ring. Here the end of the file closes it, with no further polygon line.
    ASSERT_EQ(r->sink.records.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const auto& v = r->sink.At<CRateMapData>(i);
        EXPECT_EQ(v.Id, i + 1);
        EXPECT_EQ(v.LayerId, 3);
        EXPECT_EQ(v.PolyId, 1);
        EXPECT_DOUBLE_EQ(v.Rate, 120.5);
    }
    EXPECT_DOUBLE_EQ(r->sink.At<CRateMapData>(3).Easting, 0.0);
    EXPECT_DOUBLE_EQ(r->sink.At<CRateMapData>(3).Northing, 0.0);

    // Points before any layer or polygon line: layer 0, polygon 0, rate 0;
    // the next polygon line closes that ring too.
    auto early = ReadText(dir, eik_RATE_MAP, "VRTPoint,1,1\nVRTPoint,2,1\nVRTPoly,1,50\nVRTPoint,5,5\n");
    ASSERT_TRUE(early->result.Ok);
    // Two points and their closing vertex make polygon 0, then one point and its closing vertex
    // make polygon 1: 3 + 2 = 5. Even a ring of a single point is closed.
    ASSERT_EQ(early->sink.records.size(), 5u);
    EXPECT_EQ(early->sink.At<CRateMapData>(2).PolyId, 0);
    EXPECT_DOUBLE_EQ(early->sink.At<CRateMapData>(2).Easting, 1.0);
    EXPECT_EQ(early->sink.At<CRateMapData>(4).PolyId, 1);
    // There is no VRTLayer line in this file; the layer comes from the first number of the VRTPoly
    // line.
    EXPECT_EQ(early->sink.At<CRateMapData>(4).LayerId, 1);
}

TEST(ImportRateMap, PolygonsTheRateMapWouldRefuseAreSkippedAndNamed) {
    testsupport::TempDir dir;
    auto r = ReadText(dir, eik_RATE_MAP,
                      "VRTPoly,1,10\nVRTPoint,0,0\nVRTPoint,1,0\nVRTPoint,1,1\n"
                      "VRTPoly,9,10\nVRTPoint,0,0\nVRTPoint,1,0\nVRTPoint,1,1\n"   // line 5: layer 9
                      "VRTPoly,2,-1\nVRTPoint,0,0\nVRTPoint,1,0\nVRTPoint,1,1\n"   // line 9: rate -1
                      "VRTPoly,0,4294967295\nVRTPoint,0,0\n"                       // too large for a key
                      "VRTPoly,3,20\nVRTPoint,5,5\nVRTPoint,6,5\nVRTPoint,6,6\n");
    ASSERT_TRUE(r->result.Ok) << r->result.Reason;
    EXPECT_EQ(r->result.SkippedPolygons, 3u);
    EXPECT_EQ(r->result.FirstSkippedLine, 5u);
    // Only the first and the last polygon are stored, each with three points and a closing vertex.
    ASSERT_EQ(r->sink.records.size(), 8u);
    // Skipped polygons still use up a polygon number, so the last one is 5, not 2. Their Ids are
    // not used up: the record after Id 4 has Id 5.
    EXPECT_EQ(r->sink.At<CRateMapData>(4).PolyId, 5);
    EXPECT_EQ(r->sink.At<CRateMapData>(4).Id, 5u) << "skipped polygons take no Ids";
}

TEST(ImportRefusals, EachBadLineStopsTheFileWithItsNumber) {
    testsupport::TempDir dir;
    // The fixed seed gives the same bytes on each run, so a failure on the noise can be repeated.
    std::mt19937 rng(52);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(rng() & 0xff);
    struct Case {
        const char* what;
        uint8_t kind;
        std::string text;
        uint64_t line;  // 0: any line
    };
    const std::string head = "SPRAYMAP,UTM55\n";
    // The cases built on head have their bad line second, the others first. The text with the NUL
    // needs its length, 18, or the string would end before the NUL and hold a good line. The bad
    // zones are refused at the header itself: two of these files have no point or run line after
    // it.
    const Case cases[] = {
        {"100 KB line", eik_RUNLINE, head + "PRUNLINE," + std::string(100 * 1024, '1') + "\n", 2},
        {"5 MB on one line", eik_RUNLINE, std::string(5 << 20, 'x'), 1},
        {"missing field", eik_RUNLINE, head + "PRUNLINE,1,2,3\n", 2},
        {"not numbers", eik_RUNLINE, head + "PRUNLINE,a,b,c,d\n", 2},
        {"nan", eik_RUNLINE, head + "PRUNLINE,nan,2,3,4\n", 2},
        {"inf", eik_BOUNDARY, "LinePoint,1,inf\n", 1},
        {"1e400", eik_OBSTACLE, "PolyPoint,1e400,1\n", 1},
        {"12abc", eik_RATE_MAP, "VRTPoly,1,12abc\n", 1},
        {"layer not whole", eik_RATE_MAP, "VRTLayer,1.5\n", 1},
        {"far coordinate", eik_RATE_MAP, "VRTPoint,1,200000000\n", 1},
        {"NUL byte", eik_RUNLINE, head + std::string("PRUNLINE,1,2,3,4\0\n", 18), 2},
        {"AMG99", eik_RUNLINE, "SPRAYMAP,AMG99\nPRUNLINE,1,2,3,4\n", 1},
        {"AMG zone 0", eik_BOUNDARY, "Map,a,1,2,3,x,AMG0\n", 1},
        {"AMG zone not a number", eik_RUNLINE, "SPRAYMAP,AMGxx\n", 1},
        {"1 MB of random bytes", eik_RUNLINE, noise, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = ReadText(dir, c.kind, c.text);
        EXPECT_FALSE(r->result.Ok);
        EXPECT_FALSE(r->result.Reason.empty());
        if (c.line) EXPECT_EQ(r->result.Line, c.line) << r->result.Reason;
        else EXPECT_GE(r->result.Line, 1u);
    }
}

// Whole files of each kind, every line ended by CR LF.
struct SKindFile {
    const char* what;
    uint8_t kind;
    std::string text;
    // Records expected in the sink, not point lines in the text: the rate map has three points and
    // counts 4 with its closing vertex.
    size_t records;
};

// The cut test takes these texts apart by position. The last line must end in CR LF and its last
// number must be long enough to lose four characters and still be a number. The boundary must stay
// second, since that test also fetches it by index.
std::vector<SKindFile> WholeFilesOfEachKind() {
    return {
        {"run lines", eik_RUNLINE,
         "SPRAYMAP,UTM55,Farm\r\nPRUNLINE,500000.000,6000000.000,500000.000,6000100.000,0.00,100.00\r\n"
         "PRUNLINE,500010.000,6000000.000,500010.000,6000100.000,0.00,100.00\r\n",
         2},
        {"boundary", eik_BOUNDARY,
         "Map,f.skm,330710.000,5752310.000,24.000,UTM55,0\r\nLayer,0,Agrivue Boundary,True\r\nLine,0\r\n"
         "LinePoint,330700.000,5752300.000\r\nLinePoint,330720.000,5752300.000\r\n"
         "LinePoint,330720.000,5752320.000\r\nLinePoint,330700.000,5752320.000\r\n",
         4},
        {"obstacles", eik_OBSTACLE,
         "Map,f.skm,330710.000,5752310.000,24.000,UTM55,0\r\nLayer,0,Agrivue Obstacles,True\r\nPolygon,0\r\n"
         "PolyPoint,330705.000,5752305.000\r\nPolyPoint,330706.000,5752305.000\r\n"
         "PolyPoint,330706.000,5752306.000\r\n",
         3},
        {"rate map", eik_RATE_MAP,
         "VRTPoly,1,80\r\nVRTPoint,500000,6000000\r\nVRTPoint,500300,6000000\r\nVRTPoint,500300,6000300\r\n", 4},
    };
}

TEST(ImportCutFiles, ALastLineWithoutItsBreakRefusesTheFileOfEachKind) {
    // A rectangle cut after its last corner must not come out a triangle:
    // whatever the last line holds, a file without its last break is refused.
    testsupport::TempDir dir;
    for (const SKindFile& f : WholeFilesOfEachKind()) {
        SCOPED_TRACE(f.what);
        // Counted on the whole text, so this is the number of the last line; the cut copies have
        // one LF less but must still be refused with this number.
        const uint64_t lines = static_cast<uint64_t>(std::count(f.text.begin(), f.text.end(), '\n'));
        auto whole = ReadText(dir, f.kind, f.text);
        ASSERT_TRUE(whole->result.Ok) << whole->result.Reason;
        EXPECT_EQ(whole->sink.records.size(), f.records);

        // A last line that reads as a whole record is told as a missing
        // break, with how to mend it; one that does not read, as cut.
        const std::string before = f.text.substr(0, f.text.rfind('\n', f.text.size() - 3) + 1);
        struct Cut {
            const char* how;
            std::string text;
            const char* reason;
        };
        // In the first three the last line still reads as a record, even with its number cut:
        // 6000300 becomes 600. Nothing in the line gives that away, so only the missing break can.
        // The last two leave a keyword stump, or a line that stops at the comma after its first
        // number, which cannot be read as a record.
        const Cut cuts[] = {
            {"last line complete, no CR LF", f.text.substr(0, f.text.size() - 2), kNoFinalBreakText},
            {"CR without its LF", f.text.substr(0, f.text.size() - 1), kNoFinalBreakText},
            {"cut inside the last number", f.text.substr(0, f.text.size() - 6), kNoFinalBreakText},
            {"cut after the last line's keyword", before + "Li", kLastLineCutText},
            {"cut after the last line's first number",
             f.text.substr(0, f.text.find(',', f.text.find(',', before.size()) + 1) + 1), kLastLineCutText},
        };
        for (const Cut& c : cuts) {
            SCOPED_TRACE(c.how);
            auto r = ReadText(dir, f.kind, c.text);
            EXPECT_FALSE(r->result.Ok);
            EXPECT_EQ(r->result.Reason, c.reason);
            EXPECT_EQ(r->result.Line, lines) << "the cut line is named";
        }

        // Nothing after the last break but blanks or a DOS end mark: whole.
        for (const std::string& tail : {std::string("\x1a"), std::string(" \t\r"), std::string("\n\n")}) {
            // The tail comes after the final break, so 0x1a or the blanks form a last line without
            // a break of its own. That must not be taken for a cut record, nor change the number
            // of records.
            auto r = ReadText(dir, f.kind, f.text + tail);
            ASSERT_TRUE(r->result.Ok) << r->result.Reason;
            EXPECT_EQ(r->sink.records.size(), f.records);
        }
        // LF alone ends a line as well as CR LF.
        std::string unix = f.text;
        for (size_t p; (p = unix.find("\r\n")) != std::string::npos;) unix.erase(p, 1);
        EXPECT_TRUE(ReadText(dir, f.kind, unix)->result.Ok);
    }
    // A NUL-padded tail, as a copy cut on a stick leaves it, is no blank.
    auto padded = ReadText(dir, eik_BOUNDARY, WholeFilesOfEachKind()[1].text + std::string(4, '\0'));
    // The lines before the padding are a good boundary with its final break, so the four NUL bytes
    // alone cause the refusal.
    EXPECT_FALSE(padded->result.Ok);
    EXPECT_EQ(padded->result.Reason, kLastLineCutText);
}

TEST(ImportRefusals, AFileWithoutARecordOfItsKindIsRefused) {
    testsupport::TempDir dir;
    struct Case {
        const char* what;
        uint8_t kind;
        std::string text;
        const char* reason;
    };
    // Lines with the keywords of another kind are passed over, not refused, so choosing the wrong
    // kind shows only at the end, when nothing was stored. The last case gets there another way:
    // its one polygon is skipped for layer 9, and that leaves no record.
    const Case cases[] = {
        {"empty", eik_BOUNDARY, "", "NO BOUNDARY IN THIS FILE"},
        {"a byte-order mark only", eik_BOUNDARY, "\xEF\xBB\xBF", "NO BOUNDARY IN THIS FILE"},
        {"only line breaks", eik_RUNLINE, "\r\n\r\n\n", "NO RUNLINES IN THIS FILE"},
        {"a header only", eik_RUNLINE, "SPRAYMAP,UTM55,Farm\r\n", "NO RUNLINES IN THIS FILE"},
        {"a boundary file read as obstacles", eik_OBSTACLE, "Map,f.skm,1,2,3,UTM55,0\nLine,0\nLinePoint,1,2\n",
         "NO OBSTACLES IN THIS FILE"},
        {"a run-line file read as a boundary", eik_BOUNDARY, "SPRAYMAP,UTM55\nPRUNLINE,1,2,3,4,0,0\n",
         "NO BOUNDARY IN THIS FILE"},
        {"a boundary file read as a rate map", eik_RATE_MAP, "Map,f.skm,1,2,3,UTM55,0\nLinePoint,1,2\n",
         "NO RATE MAP IN THIS FILE"},
        {"every polygon refused", eik_RATE_MAP, "VRTPoly,9,10\nVRTPoint,0,0\nVRTPoint,1,0\n",
         "NO RATE MAP IN THIS FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = ReadText(dir, c.kind, c.text);
        EXPECT_FALSE(r->result.Ok);
        EXPECT_EQ(r->result.Line, 0u);
        EXPECT_EQ(r->result.Reason, c.reason);
        EXPECT_TRUE(r->sink.records.empty());
    }
}

TEST(ImportRefusals, NoFileNoKind) {
    testsupport::TempDir dir;
    // The four calls share one sink, so the check at the end shows that none of them stored a
    // record.
    VectorSink sink;
    EXPECT_FALSE(ReadImportFile(dir / "missing.src", eik_RUNLINE, &sink).Ok);
    EXPECT_FALSE(ReadImportFile("", eik_RUNLINE, &sink).Ok);
    EXPECT_FALSE(ReadImportFile(dir.Path(), eik_RUNLINE, &sink).Ok) << "a folder is no file";
    // The text is a good run line, so the refusal can only come from the kind, which is not one
    // this reader takes.
    EXPECT_FALSE(ReadImportFile(WriteText(dir / "a.src", "PRUNLINE,1,2,3,4\n"), eik_JOB, &sink).Ok);
    EXPECT_TRUE(sink.records.empty());
}
