// The map layers: what each draws from a small work state of its own,
// through recorded canvas calls; and the coverage cell walk against the full
// walk over a 100 ha field.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/UpdateManager.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"
#include "GUI_2/Platform/Screen.h"
#include "tests/Support/FieldWork.h"
#include "tests/Support/TempDir.h"

namespace {

constexpr int kMapW = 400, kMapH = 300;
// Metres, with magnitudes typical of projected coordinates. Grid cells are 10 m wide, so these
// origins fall on cell edges: column 50000 and row 580000.
constexpr double kMapX0 = 500000.0, kMapY0 = 5800000.0;

using TSegment = std::array<int, 4>;

// Gives each test an empty work state, a view and a recording canvas. A test adds lines or points,
// sets the view, draws a layer, then compares the recorded calls with positions worked out through
// the same transformation.
class MapLayers : public testing::Test {
protected:
    MapLayers() : rig(1), transform(kMapW, kMapH, 24.0, false)
    {
        // The work state gets a pointer to the alarm registry, which is declared before it and so
        // is destroyed after it.
        work = std::make_unique<CWorkCollection>(&alarms);
        // Each scheme colour is different from the ones the tests pass to the layers, so a check
        // on the pen shows which of the two was used.
        scheme.CoverageLineColor = 0x123456;
        scheme.RunlineColor = 0xAA0000;
        scheme.BoundaryColor = 0x00AA00;
        legend.Init(320.0);
        // The rig, scheme and options are handed over as functions that return the fixture's own
        // objects, so a test can change them between two draws of one layer.
        sources = {work.get(), [this] { return &rig; }, [this] { return &scheme; }, [this] { return &globals; }, &legend};
        SetScreenSize(800, 600);
        SetLogFolder(temp.Path());
    }
    ~MapLayers() override { ClearScreenSize(); }

    // North up, (cx, cy) at the anchor point, the window `width` m wide.
    void View(double cx, double cy, double width)
    {
        // The centre is set on both sides of the width change, so the view ends up on this centre
        // at the new scale.
        transform.SetCentreAndHeading(cx, cy, 0.0);
        transform.SetViewWidth(width);
        transform.SetCentreAndHeading(cx, cy, 0.0);
    }

    // Clears the calls first, so the result holds one draw only. The canvas pen and brush are
    // kept, which lets a test set a pen beforehand and check that it comes back. The result refers
    // to the canvas's own list and changes with the next draw.
    const std::vector<TCanvasCall>& DrawLayer(CUI_ItemsBase& layer)
    {
        canvas.Clear();
        layer.Draw(canvas);
        return canvas.Calls();
    }

    // Uses the transformation the layer uses, so both round to the same pixels. The direction
    // counts: a segment from b to a would not compare equal.
    TSegment Expected(const CPoint& a, const CPoint& b) const
    {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        EXPECT_TRUE(transform.WorldToScreen(a.x, a.y, &x1, &y1));
        EXPECT_TRUE(transform.WorldToScreen(b.x, b.y, &x2, &y2));
        return {x1, y1, x2, y2};
    }
    // The drawn segments (LineTo calls) and the expected ones, as sorted lists.
    std::vector<TSegment> Drawn() const
    {
        std::vector<TSegment> out;
        for (const TCanvasCall& c : canvas.CallsOf("LineTo")) out.push_back({c.Args[0], c.Args[1], c.Args[2], c.Args[3]});
        // Sorted, so the order of drawing does not matter. Duplicates stay in, so a line drawn
        // twice still fails the comparison.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<TSegment> CoverageSegments(const std::set<uint32_t>& ids) const
    {
        std::vector<TSegment> out;
        // The pointer returned by Find belongs to the tree, so the lock is held for as long as the
        // lines are read.
        std::lock_guard<std::recursive_mutex> g(work->CoverageLines.GetLock());
        for (uint32_t id : ids) {
            const CCoverageLine* line = work->CoverageLines.Find(id, 0);
            EXPECT_NE(line, nullptr) << id;
            if (line) out.push_back(Expected(line->Start, line->End));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Coverage line `id` across a 24 m boom at northing kMapY0 + dy.
    void Coverage(uint32_t id, double dy, double dx = 0.0, uint16_t mask = 0x7FFF, double rate = 0.0)
    {
        CCoverageLine line(kMapX0 + dx, kMapY0 + dy, kMapX0 + dx + 24.0, kMapY0 + dy);
        // The default mask 0x7FFF has its fifteen lowest bits set, one for each section, all
        // switched on.
        line.SectionMask = mask;
        // Refers to the record that Sections() files under key 1.
        line.SectionDataId = 1;
        line.SetAttribute(1, rate);
        testsupport::AddCoverageLine(*work, id, line);
    }
    void Sections(int count, double width)
    {
        std::lock_guard<std::recursive_mutex> g(work->GetLock());
        auto* s = new CSectionData(1);
        std::vector<double> widths(static_cast<size_t>(count), width);
        s->SetSections(count, widths.data());
        // A record already filed under key 1 is removed and deleted first, so calling this again
        // replaces it. Deleting null does nothing when there was none.
        delete work->SectionRecords.Remove(1, 0);
        work->SectionRecords.Insert(1, 0, s);
    }

    testsupport::TempDir temp;
    CAlarmRegistry alarms;
    std::unique_ptr<CWorkCollection> work;
    CRigParams rig;
    CColorDefines scheme{1};
    CConfigGlobals globals;
    CCoverageLegend legend;
    TMapSources sources;
    CMappingTransformationEngine transform;
    TRecordingCanvas canvas;
};

TEST_F(MapLayers, CellRangeIsMinusOneForAJobInsideTheViewAndEveryLineIsVisitedBeyond800Metres)
{
    for (uint32_t id = 1; id <= 20; ++id) Coverage(id, 2.0 * id);
    View(kMapX0 + 12.0, kMapY0 + 20.0, 300.0);
    CUI_CoverageLines layer(0, &transform, sources);
    int column = 0, row = 0;
    // With lines only 2 to 40 m north of the origin, the whole job fits in the view. The range is
    // then -1, meaning no limit on the cells. The anchor's cell is still filled in: 500012 / 10
    // gives column 50001 and 5800020 / 10 gives row 580002.
    EXPECT_EQ(layer.GetVisibleCellRange(&column, &row), -1);
    EXPECT_EQ(column, 50001);
    EXPECT_EQ(row, 580002);

    // A line 2 km north takes the job beyond the view: the cells within
    // 20 of the anchor (the farthest window corner is 201.8 m away) are walked.
    Coverage(100, 2000.0);
    // 201.8 m in cells of 10 m gives a radius of 20 cells.
    EXPECT_EQ(layer.GetVisibleCellRange(&column, &row), 20);
    DrawLayer(layer);
    std::set<uint32_t> even;
    // A view of 300 m draws each second line, picked by Id.
    for (uint32_t id = 4; id <= 20; id += 2) even.insert(id);  // 2 is reached first and only kept
    EXPECT_EQ(Drawn(), CoverageSegments(even));

    // Beyond 800 m every line is visited, the far one included.
    View(kMapX0 + 12.0, kMapY0 + 20.0, 1000.0);
    DrawLayer(layer);
    EXPECT_EQ(Drawn(), CoverageSegments({10, 15, 20, 100}));
}

TEST_F(MapLayers, CoverageDrawsEveryBthLineByIdAndNeverTheFirstReached)
{
    for (uint32_t id = 1; id <= 40; ++id) Coverage(id, 3.0 * id);
    CUI_CoverageLines layer(0, &transform, sources);
    // Pairs a view width with the step between drawn Ids: the wider the view, the fewer lines are
    // drawn.
    const struct {
        double width;
        int step;
    } rows[] = {{150.0, 1}, {300.0, 2}, {600.0, 3}, {1000.0, 5}, {2000.0, 10}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        View(kMapX0 + 12.0, kMapY0 + 60.0, r.width);
        EXPECT_EQ(CUI_CoverageLines::LineStep(transform.GetViewWidth()), r.step);
        DrawLayer(layer);
        std::set<uint32_t> ids;
        // The first multiple of the step is reached first and only kept, so the drawn ones start
        // at twice the step. With a step of 10 and forty lines, that leaves 20, 30 and 40.
        for (uint32_t id = static_cast<uint32_t>(2 * r.step); id <= 40; id += static_cast<uint32_t>(r.step)) ids.insert(id);
        EXPECT_EQ(Drawn(), CoverageSegments(ids));
    }

    // With two lines only the second is drawn.
    work->ClearLineTree(work->CoverageLines);
    // A line is held in the tree and also filed in the grid by its cell, so both are emptied
    // before new lines go in.
    work->CoverageGrid.Clear();
    Coverage(7, 0.0);
    Coverage(8, 5.0);
    View(kMapX0 + 12.0, kMapY0, 100.0);
    DrawLayer(layer);
    EXPECT_EQ(Drawn(), CoverageSegments({8}));
}

TEST_F(MapLayers, AllFifteenSectionsDrawOneSegmentAndSectionRunsDrawTheirPieces)
{
    Sections(15, 1.0);  // 24 m lines split in fifteen equal sections of 1.6 m
    Coverage(1, 0.0);
    Coverage(2, 5.0, 0.0, 0x7FFF);
    // 0x0047 is 100 0111 in binary: bits 0 to 2 and bit 6, which are sections 1 to 3 and section
    // 7.
    Coverage(3, 10.0, 0.0, 0x0047);  // sections 1-3 and 7
    View(kMapX0 + 12.0, kMapY0 + 5.0, 100.0);
    CUI_CoverageLines layer(0, &transform, sources);
    DrawLayer(layer);
    const double s = 24.0 / 15.0;
    const double y2 = kMapY0 + 5.0, y3 = kMapY0 + 10.0;
    std::vector<TSegment> expected = {Expected({kMapX0, y2}, {kMapX0 + 24.0, y2}),
                                      Expected({kMapX0, y3}, {kMapX0 + 3 * s, y3}),
                                      Expected({kMapX0 + 6 * s, y3}, {kMapX0 + 7 * s, y3})};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Drawn(), expected);
    // The saved pen and brush are put back.
    EXPECT_EQ(canvas.Pen, TPen{});
    EXPECT_EQ(canvas.Brush.Color, clWhite);
}

TEST_F(MapLayers, CoverageColourFollowsRateMapControllerTypeAndNight)
{
    Coverage(1, 0.0, 0.0, 0x7FFF, 400.0);
    Coverage(2, 5.0, 0.0, 0x7FFF, 400.0);
    View(kMapX0 + 12.0, kMapY0, 100.0);
    CUI_CoverageLines layer(0, &transform, sources);
    struct Row {
        const char* what;
        int32_t type;
        double legendMaximum;
        bool night;
        TColor pen, brush;
    };
    // Rows run in order on one layer: type 10 keeps the previous choice.
    const Row rows[] = {
        {"6106: by rate", ect_AUTO_SPRAY_BOOM_6106, 320.0, false, 0x404000, 0x404000},
        {"screen: scheme colour", ect_SCREEN, 320.0, false, 0x123456, 0x123456},
        {"type 10 after screen: still not by rate", ect_AUTO_SPRAY_BOOM_XXXX, 320.0, false, 0x123456, 0x123456},
        {"VRC 8000", ect_VRC_8000, 320.0, false, 0x404000, 0x404000},
        {"type 10 after VRC: still by rate", ect_AUTO_SPRAY_BOOM_XXXX, 320.0, false, 0x404000, 0x404000},
        {"legend off by day: black", ect_7300, 0.0, false, 0x000000, 0x000000},
        {"legend off at night: the line colour", ect_7300, 0.0, true, 0x123456, 0x000000},
    };
    // The same layer draws every row, so the choice it made for one controller is still there for
    // the next. Moving a type 10 row changes what it should expect.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rig.ControlType = r.type;
        legend.Init(r.legendMaximum);
        globals.UseNightColors = r.night;
        DrawLayer(layer);
        const auto lines = canvas.CallsOf("LineTo");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Pen.Color, r.pen);
        EXPECT_EQ(lines[0].Brush.Color, r.brush);
    }

    // A loaded rate map colours by its own legend, whatever the controller.
    auto* zone = new CPolygon(1);
    zone->Value = 500.0;
    for (const CPoint& p : {CPoint(0, 0), CPoint(1, 0), CPoint(1, 1)}) zone->AppendVertex(p);
    ASSERT_TRUE(work->RateMap.AddPolygon(0, zone));
    // Built after the zone has been added, since the colours come from a legend made from the
    // loaded zones.
    work->RateMap.BuildLegend();
    // This controller gave the plain scheme colour above, so a colour by rate can now come only
    // from the rate map. Night mode and the switched-off legend are still set from the last row.
    rig.ControlType = ect_SCREEN;
    DrawLayer(layer);
    const auto lines = canvas.CallsOf("LineTo");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Pen.Color, work->RateMap.GetColourForRate(1, 400.0));
}

TEST_F(MapLayers, RunLinesHideCoveredAndGapLinesUnlessShowAllAndNoneInParallelMode)
{
    for (int32_t n = 0; n < 5; ++n) {
        CLine line(kMapX0 + 10.0 * n, kMapY0, kMapX0 + 10.0 * n, kMapY0 + 30.0);
        line.Flag1 = n == 0 || n == 3 ? 1 : 0;  // covered: the lowest-numbered among them
        line.Flag2 = n == 2 || n == 3 ? 1 : 0;  // gap
        testsupport::AddRunLine(*work, n, line);
    }
    const auto segments = [this](std::initializer_list<int> numbers) {
        std::vector<TSegment> out;
        for (int n : numbers) out.push_back(Expected({kMapX0 + 10.0 * n, kMapY0}, {kMapX0 + 10.0 * n, kMapY0 + 30.0}));
        std::sort(out.begin(), out.end());
        return out;
    };
    View(kMapX0 + 20.0, kMapY0 + 15.0, 100.0);
    CUI_RunLines layer(0xFF0000, &transform, sources);
    // An odd width set beforehand shows that the layer puts the caller's pen back after drawing
    // with its own, which is 1 wide.
    canvas.Pen.Width = 4;
    DrawLayer(layer);
    EXPECT_EQ(Drawn(), segments({1, 4}));
    for (const TCanvasCall& c : canvas.CallsOf("LineTo")) EXPECT_EQ(c.Pen, (TPen{0xAA0000, 1, psSolid}));
    EXPECT_EQ(canvas.Pen.Color, clBlack);
    EXPECT_EQ(canvas.Pen.Width, 4);

    layer.SetShowAll(true);
    DrawLayer(layer);
    EXPECT_EQ(Drawn(), segments({0, 1, 2, 3, 4}));

    work->SetParallelMode(true);
    // Parallel mode wins over SetShowAll, which is still on here.
    EXPECT_TRUE(DrawLayer(layer).empty());

    // The cell walk of a 300 m view leaves out a line 2 km away; a 1000 m
    // view visits every line.
    work->SetParallelMode(false);
    testsupport::AddRunLine(*work, 9, CLine(kMapX0, kMapY0 + 2000.0, kMapX0, kMapY0 + 2030.0));
    View(kMapX0 + 20.0, kMapY0 + 15.0, 300.0);
    DrawLayer(layer);
    EXPECT_EQ(Drawn().size(), 5u);
    View(kMapX0 + 20.0, kMapY0 + 15.0, 1000.0);
    DrawLayer(layer);
    EXPECT_EQ(Drawn().size(), 6u);
}

TEST_F(MapLayers, ParallelLinesAreClippedToTheScreenInParallelModeOnly)
{
    const auto add = [this](uint32_t id, CLine line) {
        // Inserts a copy made on the heap, under the tree's lock.
        std::lock_guard<std::recursive_mutex> g(work->ParallelRunLines.GetLock());
        work->ParallelRunLines.Insert(id, 0, new CLine(line));
    };
    // 100 m view on (kMapX0, kMapY0): 4 pixels per metre, the window from kMapX0 - 50.
    add(1, CLine(kMapX0 - 80.0, kMapY0 - 10.0, kMapX0 - 80.0, kMapY0 + 10.0));  // wholly left of the screen
    // On screen this runs from (-80 + 50) x 4 = -120 to (20 + 50) x 4 = 280 pixels, so only its
    // left end has to be cut.
    add(2, CLine(kMapX0 - 80.0, kMapY0, kMapX0 + 20.0, kMapY0));                // crosses the left edge
    CLine gap(kMapX0 + 10.0, kMapY0 - 10.0, kMapX0 + 10.0, kMapY0 + 10.0);
    gap.Flag2 = 1;
    add(3, gap);
    View(kMapX0, kMapY0, 100.0);
    CUI_PRunLines layer(0xFF0000, &transform, sources);
    EXPECT_TRUE(DrawLayer(layer).empty());  // not in parallel mode

    work->SetParallelMode(true);
    DrawLayer(layer);
    auto lines = canvas.CallsOf("LineTo");
    ASSERT_EQ(lines.size(), 1u);
    const TSegment full = Expected({kMapX0 - 80.0, kMapY0}, {kMapX0 + 20.0, kMapY0});
    // The cut end is found by repeated halving and may stop up to 2 pixels inside the edge. The
    // other end was on the screen already and must not move at all.
    EXPECT_GE(lines[0].Args[0], 0);
    EXPECT_LE(lines[0].Args[0], 2);
    EXPECT_EQ(lines[0].Args[1], full[1]);
    EXPECT_EQ(lines[0].Args[2], full[2]);
    EXPECT_EQ(lines[0].Args[3], full[3]);
    EXPECT_EQ(lines[0].Pen.Color, 0xAA0000u);

    layer.SetShowAll(true);
    DrawLayer(layer);
    // The gap line now joins the crossing one. The line wholly left of the screen is still left
    // out, as showing all does not turn off the clipping.
    EXPECT_EQ(canvas.CallsOf("LineTo").size(), 2u);
    for (bool hidden : {true, false}) {
        // Edge-on cases of the halving clip, each end within 2 pixels.
        double x1 = -500.0, y1 = 150.0, x2 = 900.0, y2 = 150.0;
        layer.SetScreenRect(0, kMapW, 0, kMapH);
        // One pixel above the top edge the line misses the screen and the result is 0. At height
        // 150 it passes right through, both ends are cut, from -500 to about 0 and from 900 to
        // about 400, and the result is 3.
        if (hidden) y1 = y2 = -1.0;
        const int r = layer.ClipToView(x1, y1, x2, y2);
        if (hidden) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(r, 3);
            EXPECT_NEAR(x1, 0.0, 2.0);
            EXPECT_NEAR(x2, kMapW, 2.0);
        }
    }
}

TEST_F(MapLayers, TheBoundaryBeingRecordedStaysOpen)
{
    for (uint32_t key : {1u, 2u}) {
        work->AddBoundaryPolygon(key, new CPolygon(static_cast<int32_t>(key)));
        // Squares of 20 m placed 30 m apart, so their edges do not coincide.
        const double x = kMapX0 + 30.0 * key;
        for (const CPoint& p : {CPoint(x, kMapY0), CPoint(x + 20.0, kMapY0), CPoint(x + 20.0, kMapY0 + 20.0), CPoint(x, kMapY0 + 20.0)})
            testsupport::AppendBoundaryVertex(*work, key, p);
    }
    work->AddBoundaryPolygon(3, new CPolygon(3));  // no vertices yet: nothing
    // A single vertex gives no segment, so the count of 8 comes from the two squares alone, four
    // sides each.
    testsupport::AppendBoundaryVertex(*work, 3, CPoint(kMapX0, kMapY0 + 50.0));
    View(kMapX0 + 40.0, kMapY0 + 10.0, 200.0);
    CUI_BoundaryLines layer(0x008000, &transform, sources);
    canvas.Pen.Width = 3;
    DrawLayer(layer);
    EXPECT_EQ(canvas.CallsOf("LineTo").size(), 8u);  // both squares closed
    for (const TCanvasCall& c : canvas.CallsOf("LineTo")) EXPECT_EQ(c.Pen, (TPen{0x00AA00, 2, psSolid}));
    EXPECT_EQ(canvas.Pen.Width, 3);

    // Recording: the newest polygon (the third) stays open, the others close.
    testsupport::AppendBoundaryVertex(*work, 3, CPoint(kMapX0 + 10.0, kMapY0 + 50.0));
    testsupport::AppendBoundaryVertex(*work, 3, CPoint(kMapX0 + 10.0, kMapY0 + 60.0));
    // The third polygon now has three vertices. Left open it adds two segments, so 4 + 4 + 2 = 10;
    // closing it would make 11. Polygons are drawn in key order, so the last segment ends at the
    // newest vertex.
    work->SetBoundaryRecording(true);
    DrawLayer(layer);
    const auto lines = canvas.CallsOf("LineTo");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ((TSegment{lines[9].Args[0], lines[9].Args[1], lines[9].Args[2], lines[9].Args[3]}),
              Expected({kMapX0 + 10.0, kMapY0 + 50.0}, {kMapX0 + 10.0, kMapY0 + 60.0}));
}

TEST_F(MapLayers, MarkedPointsAreLabelledByTagOrNumberInTheSchemeColours)
{
    const char* tags[] = {"Gate", "", ""};
    for (uint32_t id = 1; id <= 3; ++id) {
        auto* p = new CMarkedPoint(kMapX0 + 10.0 * id, kMapY0);
        p->Tag = tags[id - 1];
        // The keys are 10, 20 and 30, yet the labels read MP-2 and MP-3: the number is the point's
        // place in the list, not its key. The tagged point takes up number 1 even though its tag
        // is shown instead.
        work->MarkedPoints.Insert(id * 10, 0, p);
    }
    scheme.ControlTopColor = 0x111111;
    scheme.ButtonMinorColor = 0x222222;
    View(kMapX0 + 20.0, kMapY0, 100.0);
    CUI_MarkedPoints layer(0x0000FF, &transform, sources);
    for (bool night : {false, true}) {
        SCOPED_TRACE(night);
        globals.UseNightColors = night;
        DrawLayer(layer);
        const auto texts = canvas.CallsOf("DrawText");
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].Text, "Gate");
        EXPECT_EQ(texts[1].Text, "MP-2");
        EXPECT_EQ(texts[2].Text, "MP-3");
        EXPECT_EQ(texts[2].Font.Color, night ? clWhite : clBlack);
        EXPECT_EQ(texts[2].Font.Height, -14);  // b = 6 on a 600-pixel screen: -(24 x 60 / 100)
        EXPECT_TRUE(texts[2].Font.Bold());
        EXPECT_EQ(texts[2].Brush.Style, bsClear);
    }
    // Three nested squares per point: 12 pixels, then inset 2 and 5.
    const auto squares = canvas.CallsOf("RoundRect");
    // The canvas is cleared on each draw, so these are the squares of the night picture only:
    // three for each of three points. Numbers 6 to 8 belong to the third point.
    ASSERT_EQ(squares.size(), 9u);
    int px = 0, py = 0;
    ASSERT_TRUE(transform.WorldToScreen(kMapX0 + 30.0, kMapY0, &px, &py));
    EXPECT_EQ(squares[6].Args, (std::vector<int>{px - 6, py - 6, px + 6, py + 6, 10, 10}));
    EXPECT_EQ(squares[6].Brush.Color, 0x111111u);
    EXPECT_EQ(squares[7].Args, (std::vector<int>{px - 4, py - 4, px + 4, py + 4, 8, 8}));
    EXPECT_EQ(squares[7].Pen.Color, 0x222222u);
    EXPECT_EQ(squares[8].Args, (std::vector<int>{px - 1, py - 1, px + 1, py + 1, 5, 5}));
    // The innermost square is filled with the scheme's RunlineColor, set in the fixture.
    EXPECT_EQ(squares[8].Brush.Color, 0xAA0000u);
    // The next picture's background fill must still work.
    EXPECT_EQ(canvas.Brush.Style, bsSolid);
}

TEST_F(MapLayers, RateMapOnlyWithShowMapAndObstaclesAndTestLinesInTheirColours)
{
    auto* zone = new CPolygon(1);
    zone->Value = 120.0;
    for (const CPoint& p : {CPoint(kMapX0, kMapY0), CPoint(kMapX0 + 20, kMapY0), CPoint(kMapX0 + 20, kMapY0 + 20), CPoint(kMapX0, kMapY0 + 20)})
        zone->AppendVertex(p);
    ASSERT_TRUE(work->RateMap.AddPolygon(0, zone));
    work->RateMap.BuildLegend();
    View(kMapX0 + 10.0, kMapY0 + 10.0, 100.0);
    CUI_ApplicationMap rateMap(0x0000FF, &transform, sources);
    globals.ShowRateMap = false;
    EXPECT_TRUE(DrawLayer(rateMap).empty());
    globals.ShowRateMap = true;
    DrawLayer(rateMap);
    const auto edges = canvas.CallsOf("LineTo");
    // Four vertices with no closing side give three edges.
    ASSERT_EQ(edges.size(), 3u);  // not closed
    EXPECT_EQ(edges[0].Pen, (TPen{work->RateMap.GetColourForRate(1, 120.0), 2, psSolid}));
    EXPECT_EQ(canvas.Pen.Width, 1);

    // Point obstacles: 10 pixels at 100 m, 1 pixel from 1000 m on. Outlines
    // under 4 vertices are not drawn; others open.
    work->AddObstaclePoint(1, new CPoint(kMapX0, kMapY0));
    auto* three = new CPolygon(1);
    auto* four = new CPolygon(2);
    for (int i = 0; i < 4; ++i) {
        if (i < 3) three->AppendVertex(CPoint(kMapX0 + i, kMapY0 + 5));
        // Here the fourth vertex is added, which the other outline lacks. Four vertices drawn open
        // give the three segments counted at every width below.
        four->AppendVertex(CPoint(kMapX0 + i, kMapY0 + 10));
    }
    work->AddObstaclePolygon(1, three);
    work->AddObstaclePolygon(2, four);
    CUI_Obstacles obstacles(0x0000FF, &transform, sources);
    // The radius in pixels is 1000 divided by the view width in these rows: 10 at 100 m, 2 at 500
    // m and 1 at 1000 m.
    for (const auto& [width, radius] : {std::pair{100.0, 10}, std::pair{500.0, 2}, std::pair{1000.0, 1}}) {
        View(kMapX0, kMapY0, width);
        DrawLayer(obstacles);
        int px = 0, py = 0;
        ASSERT_TRUE(transform.WorldToScreen(kMapX0, kMapY0, &px, &py));
        const auto dots = canvas.CallsOf("Ellipse");
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_EQ(dots[0].Args, (std::vector<int>{px - radius, py - radius, px + radius, py + radius})) << width;
        // Obstacles take the colour given to the layer, unlike the run lines and boundaries, which
        // take theirs from the scheme.
        EXPECT_EQ(dots[0].Brush, (TBrush{0x0000FF, bsSolid}));
        EXPECT_EQ(canvas.CallsOf("LineTo").size(), 3u);
    }

    TTestLineList testLines;
    CUI_TestLines tests(0x0000FF, &transform, sources);
    EXPECT_TRUE(DrawLayer(tests).empty());  // no list yet
    // The layer refers to this list and does not copy it: the packets are added afterwards and
    // still show up in the next draw. Each packet brings its own colour.
    tests.SetTestLines(&testLines);
    for (TColor colour : {0x00FF00u, 0xFF00FFu}) {
        auto p = std::make_unique<CUpdatePacket>(0, euc_TEST_LINE);
        p->Point1 = CPoint(kMapX0, kMapY0);
        p->Point2 = CPoint(kMapX0 + 10, kMapY0 + 10);
        p->Colour = colour;
        testLines.push_back(std::move(p));
    }
    DrawLayer(tests);
    const auto lines = canvas.CallsOf("LineTo");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Pen, (TPen{0x00FF00, 3, psSolid}));
    EXPECT_EQ(lines[1].Pen, (TPen{0xFF00FF, 3, psSolid}));
    EXPECT_EQ(canvas.Pen.Width, 1);
}

TEST_F(MapLayers, AFailingDrawingIsReportedAndDrawsNothingMore)
{
    Coverage(1, 0.0);
    Coverage(2, 5.0);
    // Replaced before the layer is made, so the layer is built with the failing function. Two
    // coverage lines are present and would normally give one segment, so an empty result comes
    // from the failure.
    sources.Rig = []() -> const CRigParams* { throw std::runtime_error("rig unreadable"); };
    View(kMapX0 + 12.0, kMapY0, 100.0);
    CUI_CoverageLines layer(0, &transform, sources);
    EXPECT_TRUE(DrawLayer(layer).empty());
    // The exception does not leave Draw. It ends up in the error text, with the name of the place
    // that failed and the message of the exception.
    EXPECT_NE(LastErrorText().find("GUI_2/Drawing/UI_CoverageLines"), std::string::npos) << LastErrorText();
    EXPECT_NE(LastErrorText().find("rig unreadable"), std::string::npos);
}

// The 100 ha field: at 300 m the cell walk draws exactly the even-numbered
// lines filed in the cells within the walk's radius (the first one reached
// only kept), and nothing else.
TEST_F(MapLayers, CellWalkDrawsEveryLineWithinItsRadiusAndNoOther)
{
    testsupport::FillFieldWork(*work);
    const double cx = kMapX0 + 400.0, cy = kMapY0 + 600.0;
    View(cx, cy, 300.0);
    CUI_CoverageLines layer(0, &transform, sources);
    int column = 0, row = 0;
    const int r = layer.GetVisibleCellRange(&column, &row);
    // A result of -1 would mean that the job fits the view and no walk takes place, and the
    // comparison below would then test nothing.
    ASSERT_GT(r, 0);
    DrawLayer(layer);

    // The even lines of the cells within the radius, in walk order (cell
    // column, cell row, Id); the first is the one only kept.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> inRadius;
    {
        std::lock_guard<std::recursive_mutex> g(work->CoverageLines.GetLock());
        for (auto* n = work->CoverageLines.GetFirst(); n; n = work->CoverageLines.GetNext(n)) {
            CPoint mid;
            // A line is filed by the cell of its midpoint, so one that reaches into the radius
            // with an end only is not expected.
            n->data->GetMidPoint(mid);
            const int64_t x = GridCellOf(mid.x), y = GridCellOf(mid.y);
            // The radius is counted separately in columns and rows, so the walk covers a square
            // block of 2r + 1 cells a side. Even Ids are taken because the step at 300 m is 2.
            if (n->key1 % 2 == 0 && std::abs(x - column) <= r && std::abs(y - row) <= r)
                inRadius.emplace_back(static_cast<uint32_t>(x), static_cast<uint32_t>(y), n->key1);
        }
    }
    std::sort(inRadius.begin(), inRadius.end());
    // Guards against an almost empty comparison, should the field or the view be changed.
    ASSERT_GT(inRadius.size(), 1000u);
    std::set<uint32_t> expected;
    // Starts at 1 to leave out the first line in walk order, the one that is kept without being
    // drawn.
    for (size_t i = 1; i < inRadius.size(); ++i) expected.insert(std::get<2>(inRadius[i]));
    EXPECT_EQ(Drawn(), CoverageSegments(expected));
}

}  // namespace
