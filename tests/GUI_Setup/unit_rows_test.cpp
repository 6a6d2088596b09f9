// The number rows of the rig setup pages that show a stored metric value in
// display units (section widths, pod pressures, speeds and wheel factor,
// layout and autosteer lengths): in both unit systems a visit that commits
// every row unchanged leaves each stored value bit for bit and adds no
// section record to the job; a typed value shows again as typed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Setup/PodPages.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::SetupFixture;

// Comparing bit patterns catches a change in the last binary digit, which a tolerance would let
// through, and also tells 0.0 from -0.0.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Nothing is altered between the press and Enter, so a stored value that differs afterwards was
// changed by the commit itself.
void CommitUnchanged(TUIBaseForm& page, int row) {
    setuptest::Press(page, row);
    page.EnterButtonClick();
}

// The stored values a page's rows show, read as bits.
std::vector<uint64_t> Snapshot(const std::vector<std::function<double()>>& fields) {
    // Each function reads its field at the time of the call, so one list serves for the snapshot
    // before the visits and the one after. The order of the list is kept, which lets two snapshots
    // be compared as whole vectors.
    std::vector<uint64_t> out;
    for (const auto& f : fields) out.push_back(Bits(f()));
    return out;
}

// Widths that do not survive metres -> feet -> metres (1.6 m among them).
const double kWidths[] = {1.6, 4.801, 0.3, 2.54, 12.7};

TEST(SetupUnitRows, SectionWidthsCommittedUnchangedStayAndAddNoSectionRecord) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        SetupFixture s(setuptest::Rig(ect_SCREEN, 5, 1.0));
        s.Config().Globals->DisplayUnits = us ? 1 : 0;
        CSectionParams& sec = s.f.Rig()->SectionParams;
        for (size_t i = 0; i < 5; ++i) sec.Width[i] = kWidths[i];
        // The job's section record as the rig has it now.
        {
            // The widths were written straight to the rig, past any page. This first visit brings
            // the job's record into line with them; without it, the visit under test could add a
            // record for a difference it did not cause.
            auto page = CreateSetupPage<TInterfaceGenericForm>(nullptr, s.Env(), s.f.Rig());
            page->FinishSetupPage();
        }
        // Read after the preparing visit, so an unchanged Id at the end means that the second
        // visit added no record.
        const uint32_t latest = s.f.Job.GetLatestSectionData()->Id;
        auto page = CreateSetupPage<TInterfaceGenericForm>(nullptr, s.Env(), s.f.Rig());
        setuptest::Press(*page, 2);
        for (int i = 0; i < 5; ++i) page->SetButtonClick();  // every section visited
        page->EnterButtonClick();
        page->FinishSetupPage();
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Bits(sec.Width[i].load()), Bits(kWidths[i])) << i;
        EXPECT_EQ(s.f.Job.GetLatestSectionData()->Id, latest) << "no new section record";
    }
}

// A width stepped with the arrows is stored as the number the row shows,
// converted once (4.8 m is 15.748 ft; 252 steps show "16.000", which is
// 4.8768 m, not 4.8768096), and the job's section record follows.
TEST(SetupUnitRows, ASteppedSectionWidthIsTheShownNumberConvertedOnce) {
    // `steps` is the number of arrow steps, `text` what the row then shows and `stored` the width
    // in metres. One step is 0.001 of the display unit: 15.748 + 252 * 0.001 = 16.000 feet, and
    // 4.800 + 0.001 = 4.801 metres.
    struct Case {
        bool us;
        int steps;
        const char* text;
        double stored;
    };
    // The expected value in feet comes from ConvertUnits and not from a literal 4.8768, because
    // the test compares bits and the page must arrive at the very same double.
    const Case cases[] = {{true, 252, "16.000", ConvertUnits(16.0, eut_FOOT, eut_METRE)}, {false, 1, "4.801", 4.801}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetupFixture s(setuptest::Rig(ect_SCREEN, 3, 4.8));
        s.Config().Globals->DisplayUnits = c.us ? 1 : 0;
        auto page = CreateSetupPage<TInterfaceGenericForm>(nullptr, s.Env(), s.f.Rig());
        setuptest::Press(*page, 2);
        setuptest::StepValue(*page, true, c.steps);
        EXPECT_EQ(page->MenuItem2->ValueText(), c.text);
        page->EnterButtonClick();
        page->FinishSetupPage();
        const double metres = s.f.Rig()->SectionParams.Width[0].load();
        EXPECT_EQ(Bits(metres), Bits(c.stored)) << metres;
        EXPECT_EQ(Bits(s.f.Rig()->SectionParams.Width[1].load()), Bits(4.8)) << "the others as they were";
        // The record must hold the same double as the rig, not a second conversion of the shown
        // text.
        EXPECT_EQ(Bits(s.f.Job.GetLatestSectionData()->GetSectionWidth(0)), Bits(c.stored));
    }
}

TEST(SetupUnitRows, PodRowsCommittedUnchangedKeepTheStoredValues) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
        s.Config().Globals->DisplayUnits = us ? 1 : 0;
        CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
        // Set before the pages are created, since these switches decide what the rows stand for:
        // with PressureSensing on, the second-line limits are pressures, with it off they are
        // speeds.
        r.PressureSensing = 1, r.SecondLine = 1, r.SpeedSensing = 1;
        r.SecondLineOn = 123.4, r.SecondLineOff = 456.7, r.PressureLow = 99.9, r.PressureHigh = 600.0;
        r.PressureOffset = 12.345, r.SlowHold = 250.0, r.Wheel = 812.0;
        const std::vector<std::function<double()>> fields = {
            [&] { return double(r.SecondLineOn); },   [&] { return double(r.SecondLineOff); },
            [&] { return double(r.PressureLow); },    [&] { return double(r.PressureHigh); },
            [&] { return double(r.PressureOffset); }, [&] { return double(r.SlowHold); },
            [&] { return double(r.Wheel); }};
        // Taken from the fields and not from the literals above, so rounding on the first store
        // cannot count as a change.
        const auto before = Snapshot(fields);
        {
            // Each page is finished and destroyed before the next one opens, and the values are
            // compared only after both visits, so a change made by either page shows up.
            auto page = CreateSetupPage<TMistbox1Form>(nullptr, s.Env(), s.f.Rig());
            for (int row : {9, 10, 11, 12}) CommitUnchanged(*page, row);
            page->FinishSetupPage();
        }
        {
            auto page = CreateSetupPage<TMistbox2Form>(nullptr, s.Env(), s.f.Rig());
            for (int row : {4, 5, 10}) CommitUnchanged(*page, row);
            page->FinishSetupPage();
        }
        EXPECT_EQ(Snapshot(fields), before);

        // Speeds too: row 9 and SLOW HOLD without pressure sensing.
        r.PressureSensing = 0, r.SecondLineOn = 12.3, r.SlowHold = 7.7;
        // A fresh snapshot is needed because two fields were just set by hand. SecondLineOn at
        // 12.3 and SlowHold at 7.7 now go through the speed conversion, while the fields not
        // visited must keep their bits as well.
        const auto speeds = Snapshot(fields);
        {
            auto page = CreateSetupPage<TMistbox1Form>(nullptr, s.Env(), s.f.Rig());
            CommitUnchanged(*page, 9);
            page->FinishSetupPage();
            auto two = CreateSetupPage<TMistbox2Form>(nullptr, s.Env(), s.f.Rig());
            CommitUnchanged(*two, 5);
            two->FinishSetupPage();
        }
        EXPECT_EQ(Snapshot(fields), speeds);
    }
}

TEST(SetupUnitRows, LayoutAndAutosteerLengthsCommittedUnchangedStay) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        SetupFixture s(setuptest::Rig(ect_SCREEN));
        s.Config().Globals->DisplayUnits = us ? 1 : 0;
        CLayoutParams& l = s.f.Rig()->LayoutParams;
        // The two negative lengths check that the sign survives the trip through display units,
        // and 1.6 and 4.801 are among the widths listed above as not surviving metres to feet and
        // back.
        l.AntOffset = -0.37, l.Overlap = 0.123, l.AntToBoom = 1.6, l.AntToHitch = 1.6, l.HitchToAxle = 4.801;
        l.AxleToBoom = 2.54, l.TurnRadius = 6.1, l.SteerAxleWidth = 1.83, l.AntToSteerAxle = -1.6;
        l.AntToDriveAxle = 2.1;
        CAutoSteerParams& a = s.f.Rig()->AutoSteerParams;
        a.AntennaHeight = 3.3;
        const std::vector<std::function<double()>> fields = {
            [&] { return double(l.AntOffset); },      [&] { return double(l.Overlap); },
            [&] { return double(l.AntToBoom); },      [&] { return double(l.AntToHitch); },
            [&] { return double(l.HitchToAxle); },    [&] { return double(l.AxleToBoom); },
            [&] { return double(l.TurnRadius); },     [&] { return double(l.SteerAxleWidth); },
            [&] { return double(l.AntToSteerAxle); }, [&] { return double(l.AntToDriveAxle); },
            [&] { return double(a.AntennaHeight); }};
        const auto before = Snapshot(fields);
        {
            auto page = CreateSetupPage<TLayoutForm>(nullptr, s.Env(), s.f.Rig());
            // Row 3 is left out, and rows the page hides for this rig are not pressed. Their
            // fields are still in the snapshot, so a stray write to one of them would be noticed.
            for (int row = 2; row <= 8; ++row)
                if (row != 3 && page->MenuItems[size_t(row - 1)]->isVisible()) CommitUnchanged(*page, row);
            page->FinishSetupPage();
        }
        {
            auto page = CreateSetupPage<TAutoSteer1Form>(nullptr, s.Env(), s.f.Rig());
            // The steering page follows the layout page on the same rig, and a single comparison
            // after both covers the layout lengths and the antenna height together.
            for (int row : {1, 4, 5, 6}) CommitUnchanged(*page, row);
            page->FinishSetupPage();
        }
        EXPECT_EQ(Snapshot(fields), before);
    }
}

TEST(SetupUnitRows, ATypedValueShowsAgainAsTyped) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106, 3, 1.0));
    // With 1 the pages show US units, so the pressure below is typed in psi and the width in feet,
    // while the rig keeps kPa and metres.
    s.Config().Globals->DisplayUnits = 1;
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    r.PressureSensing = 1;
    {
        auto page = CreateSetupPage<TMistbox1Form>(nullptr, s.Env(), s.f.Rig());
        setuptest::Press(*page, 11);
        // The work value is set while the row is being edited, in place of key presses, and Enter
        // then converts it: 42.7 psi is stored as about 294.4 kPa.
        page->PressureLowShown = 42.7;
        page->EnterButtonClick();
        EXPECT_EQ(page->MenuItem11->ValueText(), "42.7");
        setuptest::Press(*page, 2);
        // 5.249 feet is stored as about 1.5999 m; index 0 is the first section.
        page->SectionRows.SectionWidths[0] = 5.249;
        page->EnterButtonClick();
        page->FinishSetupPage();
    }
    // Compared as text at the precision the row shows, one decimal for the pressure and three for
    // the width, because a converted value need not return to the typed double exactly.
    EXPECT_EQ(platform::FormatFixed(ConvertUnits(double(r.PressureLow), eut_KPA, eut_PSI), 1), "42.7");
    const double metres = s.f.Rig()->SectionParams.Width[0].load();
    EXPECT_EQ(platform::FormatFixed(ConvertUnits(metres, eut_METRE, eut_FOOT), 3), "5.249");
    // A new page has only the stored kPa value to start from, so showing 42.7 again proves the
    // round trip and not just that the first page remembered its input.
    auto again = CreateSetupPage<TMistbox1Form>(nullptr, s.Env(), s.f.Rig());
    EXPECT_EQ(again->MenuItem11->ValueText(), "42.7");
    again->FinishSetupPage();
}

}  // namespace
