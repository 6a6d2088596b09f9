// The variable-rate tiles of the run screen over the shared run-screen
// fixture: the real application object and kernel with the program's VRC
// link on a pseudo-terminal (nobody answers it, so the live values are set
// in the records as the link would), a real configuration database and the
// screen's manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Platform/Clock.h"
#include "API/JobPersist/JobCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/Controls/UIHelper.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/Gui/Mouse.h"
#include "tests/Support/VrcSim.h"

namespace {

// The kernel's clock stands until a test moves it: nobody answers the link
// unless a test plays the controller, and the silence alarm that follows
// must not blank the rates under test.
platform::ManualClock& KernelTime() {
    // One clock serves all screens in the process and is not reset between tests, so time moved by
    // one test stays moved for the next. Tests can rely on how far they advance it, not on its
    // absolute value. Being static, it also outlives the fixtures that are handed its address.
    static platform::ManualClock clock;
    return clock;
}

// Called from the initializer list of VrcScreen, before the fixture exists, so it may use nothing
// of the screen.
testsupport::MainFormOptions VrcOptions(int32_t type) {
    testsupport::MainFormOptions o;
    o.ControlType = type;
    o.KernelClock = &KernelTime();
    return o;
}

// One started run screen with shortcuts to its rig, application and tiles. Tests change the rig's
// records directly, call UpdateVrcTiles and then read the tiles back.
struct VrcScreen {
    explicit VrcScreen(int32_t type) : f(VrcOptions(type)), form(f.Start()) {
        // Target rates and the prime reach the controller link once the kernel made it.
        EXPECT_TRUE(f.WaitFor([this] {
            // The kernel pointer may still be null while the application starts, so it is checked
            // before the link is asked for. The enclosing check is EXPECT because gtest's ASSERT
            // macros return a value expression, which a constructor cannot do.
            CKernel* k = App().GetKernel();
            return k && k->GetControllerLinkShared();
        }));
    }

    CRigParams& Rig() { return *f.Rig(); }
    CAgrivueApp& App() { return *form.App; }
    // Tile numbers count from 1 and the array from 0: Tile(1) is VRCControls[0]. A number below 1
    // would wrap to a huge index. Bins sit on tiles 1 to 4, fan or pump on 5 and 6, load on 8, air
    // on 9 and 10.
    TStraightValueControlWide* Tile(int n) { return form.VRCControls[size_t(n - 1)]; }
    // Presses and releases at the same centre point, then drains the fixture so that a check right
    // after the call sees the result of the touch.
    void Click(QWidget* w) {
        testsupport::Press(w, w->width() / 2, w->height() / 2);
        testsupport::Release(w, w->width() / 2, w->height() / 2);
        f.Drain();
    }
    // A touch lands on what the screen shows: AUTO is drawn first (its hit
    // shape comes with its first paint).
    void PressAuto() {
        (void)form.BButton1->grab();
        testsupport::Press(form.BButton1, form.BButton1->width() / 2, form.BButton1->height() / 2);
    }
    // Ends a hold begun by PressAuto. The two are separate so that a test can move the clock or
    // change records while the button is down.
    void ReleaseAuto() {
        testsupport::Release(form.BButton1, form.BButton1->width() / 2, form.BButton1->height() / 2);
    }
    // AUTO pressed, held for `ms` on the screen's clock, released inside it.
    void HoldAuto(int ms) {
        PressAuto();
        f.Advance(ms);
        ReleaseAuto();
    }

    // Must stay declared before form: members are initialised in declaration order, and form binds
    // to what f.Start() returns.
    testsupport::MainFormFixture f;
    TMainForm& form;
};

// A bin whose drive can run its product.
template <class Bin>
void ReadyBin(Bin& b) {
    // Sets each field that Apply can alter, so calling this again wipes out whatever an earlier
    // table row left in the bin.
    b.DriveEnabled = true;
    b.DriveType = 1;
    b.IsSetup = true;
    b.ProdCal->IsSetup = true;
    b.DriveState = 0;
}

// Calls f with bin n of the rig's variable-rate record, whichever model.
template <class F>
void WithBin(CRigParams& rig, int n, F&& f) {
    // Any type other than ect_VRC_8000 takes the VRC8500 record, so call this for the two
    // variable-rate models alone. The bins of the models are different classes, hence the callers'
    // generic lambdas. The bin is dereferenced unchecked, so n must name an existing bin.
    if (rig.ControlType == ect_VRC_8000) f(*rig.VRC8000Params.GetBin(n));
    else f(*rig.VRC8500Params.GetBin(n));
}

// Ways a bin can depart from the ready state; Apply makes one of them at a time.
enum class Tweak { DriveDisabled, NoDriveType, BinNotSetUp, ProductNotCalibrated, Priming, Stopped, Running };

template <class Bin>
void Apply(Bin& b, Tweak t) {
    // Starting from a ready bin keeps the rows independent: after "drive disabled", the next row
    // has its drive enabled again and lacks just the drive type.
    ReadyBin(b);
    switch (t) {
        case Tweak::DriveDisabled: b.DriveEnabled = false; break;
        case Tweak::NoDriveType: b.DriveType = 0; break;
        case Tweak::BinNotSetUp: b.IsSetup = false; break;
        case Tweak::ProductNotCalibrated: b.ProdCal->IsSetup = false; break;
        case Tweak::Priming: b.DriveState = 2; break;
        // Same value as ReadyBin leaves; the case exists so that a row can name the state.
        case Tweak::Stopped: b.DriveState = 0; break;
        case Tweak::Running: b.DriveState = 1; break;
    }
}

// The rows pin down which condition wins. A missing drive blanks the tile, and application off
// shows READY even with the drive running. Being shown and being selectable differ: an
// uncalibrated product keeps its tile on screen but refuses the touch, while a bin not set up
// accepts it.
TEST(VrcTiles, BinStateLineBlankTileAndWhichBinsCanBeSelected) {
    const struct {
        const char* name;
        Tweak tweak;
        bool applicationOn;
        bool blank;
        const char* units;
        bool selectable;
    } rows[] = {
        {"drive disabled", Tweak::DriveDisabled, true, true, "", false},
        {"no drive type", Tweak::NoDriveType, true, true, "", false},
        {"bin not set up", Tweak::BinNotSetUp, true, false, "NO CAL D ", true},
        {"product not calibrated", Tweak::ProductNotCalibrated, true, false, "NO CAL P", false},
        {"priming", Tweak::Priming, true, false, "PRIME", true},
        {"application off", Tweak::Running, false, false, "READY", true},
        {"on, drive stopped", Tweak::Stopped, true, false, "READY", true},
        {"on, drive running", Tweak::Running, true, false, "RUN", true},
    };
    for (int32_t type : {ect_VRC_8000, ect_VRC_8500}) {
        // One screen serves all rows of a model, so each row has to leave the tile deselected for
        // the next.
        VrcScreen s(type);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (type == ect_VRC_8000 ? " VRC8000" : " VRC8500"));
            WithBin(s.Rig(), 1, [&](auto& b) {
                Apply(b, row.tweak);
                // A nonzero live rate tells a blanked caption from a shown one: "50.0" must appear
                // on the visible tiles and vanish on the blank ones.
                b.ActualRate = 50.0;
            });
            s.App().SetApplicationOn(row.applicationOn, false);
            s.form.UpdateVrcTiles();
            TStraightValueControlWide* tile = s.Tile(1);
            EXPECT_EQ(tile->GetUnits(), row.units);
            EXPECT_EQ(tile->GetShowGauge(), !row.blank);
            EXPECT_EQ(tile->GetShowRateButton(), !row.blank);
            EXPECT_EQ(tile->GetCaption(), row.blank ? "" : "50.0");
            // The bin has no area or weight recorded, so a visible tile prints zeros, whereas a
            // blank one has empty text.
            EXPECT_EQ(tile->GetArea(), row.blank ? "" : "0.00 Ha");
            EXPECT_EQ(tile->GetWeight(), row.blank ? "" : "0.00 T");
            s.Click(tile);
            EXPECT_EQ(tile->GetSelected(), row.selectable);
            s.Click(tile);  // a second touch deselects
            EXPECT_FALSE(tile->GetSelected());
        }
    }
}

// The mark compares target with required rate: target 100 against required 120 gives ert_BELOW,
// the reverse ert_ABOVE, equal rates ert_DEFAULT. The live rate stays at 87.34 throughout and does
// not move the mark.
TEST(VrcTiles, RateMarkCaptionAreaAndWeight) {
    VrcScreen s(ect_VRC_8000);
    CVRC8000BinParams& b = *s.Rig().VRC8000Params.GetBin(2);
    ReadyBin(b);
    b.ActualRate = 87.34;
    b.BinArea = 1234567.0;     // 1.23 ha
    b.BinWeight = 2500000.0;   // 2.5 t
    const struct {
        double target, required;
        eRateType mark;
    } marks[] = {{100.0, 120.0, ert_BELOW}, {120.0, 100.0, ert_ABOVE}, {110.0, 110.0, ert_DEFAULT}};
    for (const auto& m : marks) {
        SCOPED_TRACE(m.target);
        b.RequiredRate = m.required;
        // The rate index counts from 0, so index 1 belongs to bin 2. The last row leaves a target
        // of 110, which the selected tile shows further down.
        s.App().SetTargetRate(m.target, 1);
        s.form.UpdateVrcTiles();
        EXPECT_EQ(s.Tile(2)->GetRateType(), m.mark);
    }
    // Not selected: the live rate; selected: the target.
    EXPECT_EQ(s.Tile(2)->GetCaption(), "87.3");
    s.Click(s.Tile(2));
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(2)->GetCaption(), "110.0");
    EXPECT_EQ(s.Tile(2)->GetArea(), "1.23 Ha");
    EXPECT_EQ(s.Tile(2)->GetWeight(), "2.50 T");
    EXPECT_FALSE(s.Tile(2)->GetShowAll());
    s.form.VrcTilesExpanded = true;
    // The same records are now shown converted: 1.2346 ha × 2.471 gives 3.05 acres, and 2.5 t ×
    // 1.1023 gives 2.76 short tons, still labelled "T".
    s.form.UseUSUnits = true;
    s.form.UpdateVrcTiles();
    EXPECT_TRUE(s.Tile(2)->GetShowAll());
    EXPECT_EQ(s.Tile(2)->GetCaption(), "11.8");  // 110 l/ha in US gallons per acre
    EXPECT_EQ(s.Tile(2)->GetArea(), "3.05 Ac");
    EXPECT_EQ(s.Tile(2)->GetWeight(), "2.76 T");
    // A negative live rate shows 0.
    s.Click(s.Tile(2));
    // The click before this deselected the tile, so the caption is the live rate again and the
    // clamp to zero can be seen.
    b.ActualRate = -4.0;
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(2)->GetCaption(), "0.0");
}

// A controller that falls silent: once the kernel raises its alarm the bin
// tiles show no rate (the last live one is not known to be applied), and
// the live rate comes back when it answers.
TEST(VrcTiles, ASilentControllerShowsNoRateUntilItAnswers) {
    VrcScreen s(ect_VRC_8000);
    // Fatal on purpose, since the simulator's constructor call dereferences the port.
    ASSERT_NE(s.f.ControllerPort, nullptr);
    testsupport::VrcSim sim(s.f.ControllerPort->MasterFd(), testsupport::VrcSim::Model::VRC8000);
    testsupport::vrcsim::Live live;
    // The raw value is in tenths: 1000 here arrives in the bin's record as 100.0.
    live.binRate = {1000, 0, 0, 0};
    sim.SetLive(live);
    // Set before Start so that no answer can replace the 55.0 planted below with the simulator's
    // own 100.0.
    sim.AnswerRun(false);
    sim.Start();
    CVRC8000BinParams& b = *s.Rig().VRC8000Params.GetBin(1);
    ReadyBin(b);
    b.ActualRate = 55.0;  // the controller's last word
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(1)->GetCaption(), "55.0");

    // Moves the kernel's clock, not the screen's. The kernel notices the silence on its own
    // thread, so the test then waits for the alarm before it refreshes the tiles.
    KernelTime().Advance(std::chrono::seconds(6));
    ASSERT_TRUE(s.f.WaitFor([&] { return s.f.Alarms.IsActive(eai_VRC_NO_COMMS); }));
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(1)->GetCaption(), "");
    EXPECT_TRUE(s.Tile(1)->GetShowGauge()) << "the bin's tile stays, without a rate";
    // Silence hides the live rate alone; a selected tile shows the target, which does not depend
    // on the controller.
    s.Click(s.Tile(1));
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(1)->GetCaption(), FormatFloatAutoDecimals(s.App().GetTargetRate(0), 1)) << "selected: the target";
    // Deselects again, otherwise the last caption check would read the target in place of the
    // returned live rate.
    s.Click(s.Tile(1));

    // The controller answers again.
    sim.AnswerRun(true);
    // Waits for both the cleared alarm and the new rate, because the two need not change at the
    // same moment. The screen's dispatch is moved on at each poll.
    ASSERT_TRUE(s.f.WaitFor([&] {
        s.f.AdvanceDispatch(100);
        return !s.f.Alarms.IsActive(eai_VRC_NO_COMMS) && b.ActualRate.load() == 100.0;
    }));
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(1)->GetCaption(), "100.0");
}

// The maximum is in thousands of the level's unit: with BinMax 5.0 a level of 7000 is cut to 5000,
// and -20 is raised to 0. The refresh writes the corrected level back to the record. The gauge
// takes whole thousands, rounded down, so 2500 stands at 2, and a maximum of 2.5 with level 1900
// gives 2 and 1.
TEST(VrcTiles, BinLevelIsBroughtIntoRangeInTheRecordAndTheGauge) {
    VrcScreen s(ect_VRC_8500);
    CVRC8500BinParams& b = *s.Rig().VRC8500Params.GetBin(3);
    ReadyBin(b);
    const struct {
        double max, level, stored;
        int gaugeMax, position;
    } rows[] = {
        {5.0, 7000.0, 5000.0, 5, 5},
        {5.0, -20.0, 0.0, 5, 0},
        {5.0, 2500.0, 2500.0, 5, 2},
        {2.5, 1900.0, 1900.0, 2, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.level);
        b.BinMax = r.max;
        b.BinLevel = r.level;
        s.form.UpdateVrcTiles();
        EXPECT_EQ(b.BinLevel.load(), r.stored);
        EXPECT_EQ(s.Tile(3)->GetMax(), r.gaugeMax);
        EXPECT_EQ(s.Tile(3)->GetPosition(), r.position);
    }
}

TEST(VrcTiles, ProductNameComesFromTheJobsFirstProductOfTheBin) {
    VrcScreen s(ect_VRC_8000);
    ReadyBin(*s.Rig().VRC8000Params.GetBin(1));
    ReadyBin(*s.Rig().VRC8000Params.GetBin(4));
    auto* product = new CBinProdData(7);
    // BinNum counts from 1 like the tiles, so the name belongs on tile 4. Tile 1 is just as ready
    // but has no product and stays unnamed.
    product->BinNum = 4;
    product->ProdNum = 1;
    product->Name = "UREA";
    ASSERT_TRUE(s.f.Job.BinProdRecords.TryInsert(product->Id, 0, product));
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(4)->GetDescription(), "UREA");
    EXPECT_EQ(s.Tile(1)->GetDescription(), "");
}

TEST(VrcTiles, ReadOutTilesByModelAndUnits) {
    // One read-out case: set prepares the rig after the common reset, and the remaining fields
    // name the tile and the texts it must show.
    struct Row {
        const char* name;
        int32_t type;
        bool us;
        std::function<void(CRigParams&)> set;
        int tile;
        const char* description;
        const char* caption;
        const char* units;
    };
    const Row rows[] = {
        {"VRC8000 fan", ect_VRC_8000, false, [](CRigParams& r) { r.VRC8000Params.FanEnabled = true;
                                                                 r.VRC8000Params.FanSpeed = 3150; },
         5, "FAN 1", "3150", "RPM"},
        {"VRC8000 fan off", ect_VRC_8000, false, [](CRigParams&) {}, 5, "", "", ""},
        {"VRC8500 pump 1", ect_VRC_8500, false, [](CRigParams& r) { r.VRC8500Params.PumpEnabled1 = true;
                                                                   // On the VRC8500 the pump's speed comes from the
                                                                   // same field as the fan's; the enable flags decide
                                                                   // whether the tile says FAN or PUMP. With both
                                                                   // enabled, as in the next row, the fan wins.
                                                                   r.VRC8500Params.FanSpeed = 420; },
         5, "PUMP 1", "420", "RPM"},
        {"VRC8500 fan 1 before pump 1", ect_VRC_8500, false,
         [](CRigParams& r) {
             r.VRC8500Params.FanEnabled1 = true;
             r.VRC8500Params.PumpEnabled1 = true;
             r.VRC8500Params.FanSpeed = 2900;
         },
         5, "FAN 1", "2900", "RPM"},
        {"VRC8500 fan 2", ect_VRC_8500, false, [](CRigParams& r) { r.VRC8500Params.FanEnabled2 = true;
                                                                  r.VRC8500Params.FanSpeed2 = 2800; },
         6, "FAN 2", "2800", "RPM"},
        {"VRC8500 pump 2", ect_VRC_8500, false, [](CRigParams& r) { r.VRC8500Params.PumpEnabled2 = true;
                                                                   r.VRC8500Params.FanSpeed2 = 350; },
         6, "PUMP 2", "350", "RPM"},
        {"VRC8000 never tile 6", ect_VRC_8000, false,
         [](CRigParams& r) {
             r.VRC8000Params.FanEnabled = true;
             // With the VRC8500 flags raised on a VRC8000 rig, tile 6 must still stay empty: the
             // rig's type picks the record, not whichever flags happen to be set.
             r.VRC8500Params.FanEnabled2 = true;  // the other model's record
             r.VRC8500Params.PumpEnabled2 = true;
         },
         6, "", "", ""},
        {"VRC8000 never tile 10", ect_VRC_8000, false,
         [](CRigParams& r) {
             r.VRC8000Params.AirEnabled = true;
             r.VRC8500Params.AirEnabled2 = true;
         },
         10, "", "", ""},
        {"VRC8000 air", ect_VRC_8000, false, [](CRigParams& r) { r.VRC8000Params.AirEnabled = true;
                                                                 r.VRC8000Params.AirPressure = 3.456; },
         9, "AIR 1", "3.46", "KPA"},
        {"VRC8500 air 2 in psi", ect_VRC_8500, true, [](CRigParams& r) { r.VRC8500Params.AirEnabled2 = true;
                                                                        // 10 kPa × 0.14504 = 1.45 psi.
                                                                        r.VRC8500Params.AirPressure2 = 10.0; },
         10, "AIR 2", "1.45", "PSI"},
        {"VRC8500 air 1 off", ect_VRC_8500, false, [](CRigParams& r) { r.VRC8500Params.AirEnabled2 = true; },
         9, "", "", ""},
        {"load", ect_VRC_8500, false, [](CRigParams& r) { r.VRC8500Params.LoadArea = 12345678.0; },
         8, "LOAD", "12.35", "Ha"},
        {"load in acres", ect_VRC_8000, true, [](CRigParams& r) { r.VRC8000Params.LoadArea = 1000000.0; },
         8, "LOAD", "2.47", "Ac"},
    };
    VrcScreen vrc8000(ect_VRC_8000), vrc8500(ect_VRC_8500);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VrcScreen& s = row.type == ect_VRC_8000 ? vrc8000 : vrc8500;
        CVRC8000Params& r8000 = s.Rig().VRC8000Params;
        CVRC8500Params& r8500 = s.Rig().VRC8500Params;
        // The screens are shared by the rows, so flags and load areas are cleared in both records.
        // Speeds and pressures are left as they were, so the "VRC8000 fan off" row also shows that
        // a leftover speed of 3150 is not displayed once the flag is off.
        r8000.FanEnabled = r8000.AirEnabled = false;
        r8500.FanEnabled1 = r8500.FanEnabled2 = r8500.PumpEnabled1 = r8500.PumpEnabled2 = false;
        r8500.AirEnabled1 = r8500.AirEnabled2 = false;
        r8000.LoadArea = r8500.LoadArea = 0.0;
        row.set(s.Rig());
        s.form.UseUSUnits = row.us;
        s.form.UpdateVrcTiles();
        TStraightValueControlWide* tile = s.Tile(row.tile);
        EXPECT_EQ(tile->GetDescription(), row.description);
        EXPECT_EQ(tile->GetCaption(), row.caption);
        EXPECT_EQ(tile->GetUnits(), row.units);
        // Read-out tiles carry text alone, without the gauge and rate button of a bin tile.
        EXPECT_FALSE(tile->GetShowGauge());
        EXPECT_FALSE(tile->GetShowRateButton());
        EXPECT_FALSE(tile->GetShowAll());
    }
}

TEST(VrcTiles, NothingIsFilledOnOtherRigs) {
    VrcScreen s(ect_AUTO_SPRAY_BOOM_6106);
    // This flag would put "FAN 1" on tile 5 of a VRC8000 rig, so the empty tile shows that the
    // rig's type is checked first.
    s.Rig().VRC8000Params.FanEnabled = true;
    s.form.UpdateVrcTiles();
    EXPECT_EQ(s.Tile(5)->GetDescription(), "");
    EXPECT_EQ(s.Tile(8)->GetDescription(), "");
}

TEST(VrcTiles, SelectionMovesBetweenBinsAndLoadAndRestartsTheControlsTimer) {
    VrcScreen s(ect_VRC_8000);
    for (int n = 1; n <= 4; ++n) ReadyBin(*s.Rig().VRC8000Params.GetBin(n));
    TMainForm& form = s.form;
    // Switched on by hand so that the selection below can be seen to switch it off.
    form.ManualValveTimer->SetEnabled(true);
    s.Click(s.Tile(1));
    EXPECT_TRUE(s.Tile(1)->GetSelected());
    EXPECT_FALSE(form.ManualValveTimer->GetEnabled());
    EXPECT_TRUE(form.ControlsTimer->GetEnabled());

    // The controls timer starts its 2 s again with each selection.
    s.f.Advance(1500);
    s.Click(s.Tile(3));
    EXPECT_FALSE(s.Tile(1)->GetSelected());
    EXPECT_TRUE(s.Tile(3)->GetSelected());
    // Counted after the click. The first selection's 2 s would have run out 500 ms from here;
    // restarted by the second, the timer is due at 2000 ms, so advancing 1900 ms must add no tick.
    const uint64_t ticks = form.ControlsTimer->TickCount();
    s.f.Advance(1900);
    EXPECT_EQ(form.ControlsTimer->TickCount(), ticks);

    s.Click(s.Tile(8));
    EXPECT_TRUE(s.Tile(8)->GetSelected());
    EXPECT_FALSE(s.Tile(3)->GetSelected());
    s.Click(s.Tile(2));
    EXPECT_FALSE(s.Tile(8)->GetSelected());
    EXPECT_TRUE(s.Tile(2)->GetSelected());
    // The first touch moves the selection from bin 2 to the load tile and the second clears it;
    // bin 2 does not get it back.
    s.Click(s.Tile(8));
    s.Click(s.Tile(8));
    EXPECT_FALSE(s.Tile(8)->GetSelected());
    EXPECT_FALSE(s.Tile(2)->GetSelected());

    // A bin that cannot be selected still takes the selection off the others.
    s.Rig().VRC8000Params.GetBin(4)->DriveEnabled = false;
    s.Click(s.Tile(1));
    s.Click(s.Tile(4));
    EXPECT_FALSE(s.Tile(1)->GetSelected());
    EXPECT_FALSE(s.Tile(4)->GetSelected());
}

// ---- priming ------------------------------------------------------------------

bool PrimeAsked(const CVRC8000Params& r) { return r.PrimeRequest.load() || r.PrimeActive.load(); }

// The hold has to reach the 3 s tick: 2900 ms falls short and 3100 ms passes it.
TEST(VrcPriming, AutoHeldThreeSecondsPrimes) {
    const struct {
        int holdMs;
        bool primes;
    } rows[] = {{200, false}, {2900, false}, {3100, true}, {5000, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.holdMs);
        // A new screen for each row, so a prime requested by one hold cannot be mistaken for the
        // next one's.
        VrcScreen s(ect_VRC_8000);
        s.HoldAuto(row.holdMs);
        EXPECT_FALSE(s.form.PrimeTimer->GetEnabled());
        // Had the release left the timer running, the 2900 ms hold would prime 100 ms into this
        // wait.
        s.f.Advance(10000);  // nothing more after the release
        // Either flag counts, a prime still requested or one already running.
        EXPECT_EQ(PrimeAsked(s.Rig().VRC8000Params), row.primes);
    }
}

TEST(VrcPriming, AutoReleasedOutsideItsShapePrimesNothing) {
    VrcScreen s(ect_VRC_8500);
    s.PressAuto();
    s.f.Advance(1000);
    // Slid off the button: released outside its shape, so no mouse-up.
    testsupport::Release(s.form.BButton1, s.form.BButton1->width() + 50, s.form.BButton1->height() + 50);
    // Makes 6 s since the press, twice the hold needed, so a timer that survived the slide would
    // have primed by now.
    s.f.Advance(5000);
    EXPECT_FALSE(s.Rig().VRC8500Params.PrimeRequest.load());
    EXPECT_FALSE(s.Rig().VRC8500Params.PrimeActive.load());
    EXPECT_FALSE(s.form.PrimeTimer->GetEnabled());
}

TEST(VrcPriming, AutoHeldOnOtherRigsStartsNoTimer) {
    VrcScreen s(ect_7300);
    s.PressAuto();
    EXPECT_FALSE(s.form.PrimeTimer->GetEnabled());
    s.ReleaseAuto();
}

// The screen clears the running flag by polling: a first check after 2000 ms, then one each 500 ms
// while a bin's drive or the controller itself reports priming. Both must have stopped before the
// flag falls and the polling ends.
TEST(VrcPriming, RunningFlagClearsAtTheFirstCheckWithoutAPrimingDrive) {
    for (int32_t type : {ect_VRC_8000, ect_VRC_8500}) {
        SCOPED_TRACE(type);
        VrcScreen s(type);
        // References to the rig's own atomics, so later loads see what the screen writes there.
        std::atomic<bool>& active =
            type == ect_VRC_8000 ? s.Rig().VRC8000Params.PrimeActive : s.Rig().VRC8500Params.PrimeActive;
        std::atomic<uint8_t>& podState =
            type == ect_VRC_8000 ? s.Rig().VRC8000Params.PodState : s.Rig().VRC8500Params.PodState;
        // Stands in for a drive that is priming; the other bins are left alone, so bin 3 by itself
        // has to hold the flag up.
        WithBin(s.Rig(), 3, [](auto& b) { b.DriveState = 2; });
        s.PressAuto();
        s.f.Advance(3000);  // primes at this tick
        active = true;            // as the link does when it starts the prime
        s.f.Advance(200);
        s.ReleaseAuto();
        // Releasing AUTO must not end the watch on the prime, which is still at its first, longer
        // interval.
        EXPECT_TRUE(s.form.PrimeStopTimer->GetEnabled());
        EXPECT_EQ(s.form.PrimeStopTimer->GetInterval(), 2000u);

        s.f.Advance(1800);  // the first check, 2000 ms after the request: bin 3 still primes
        EXPECT_TRUE(active.load());
        EXPECT_EQ(s.form.PrimeStopTimer->GetInterval(), 500u);
        EXPECT_TRUE(s.form.PrimeStopTimer->GetEnabled());

        // No drive primes any more, which leaves the controller's own state as the one reason to
        // keep the flag.
        WithBin(s.Rig(), 3, [](auto& b) { b.DriveState = 1; });
        podState = 2;  // the controller itself still reports priming
        s.f.Advance(500);
        EXPECT_TRUE(active.load());

        podState = 0;
        // One more 500 ms check finds neither source priming, clears the flag and stops its own
        // timer.
        s.f.Advance(500);
        EXPECT_FALSE(active.load());
        EXPECT_FALSE(s.form.PrimeStopTimer->GetEnabled());
    }
}

}  // namespace
