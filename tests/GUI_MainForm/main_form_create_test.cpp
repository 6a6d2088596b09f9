// Creation of the run screen: the command line, the screen's start values,
// the deferred set-up (transforms, kernel, layers, timers) and the status
// hand-over, over a real configuration database, job store and application
// object.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "API/Geometry/LogHub.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

MainFormOptions NoAppMainFormCreate() {
    MainFormOptions o;
    o.RealApp = false;
    return o;
}

std::string ReadFileMainFormCreate(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    bool simulatePod;
    bool replay;
    std::string file;
    bool debug;
};

TEST(MainFormCreate, CommandLineIsComparedExactlyAndTheLastFileWins) {
    const ArgsCase cases[] = {
        {"none", {}, false, false, "", false},
        {"-s", {"-s"}, true, false, "", false},
        {"-D is a file", {"-D"}, false, true, "-D", false},
        {"-S is a file", {"-S"}, false, true, "-S", false},
        {"two files", {"a.nmea", "-s", "b.nmea"}, true, true, "b.nmea", false},
        {"-d", {"-d"}, false, false, "", true},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.name);
        MainFormOptions o = NoAppMainFormCreate();
        o.Args = c.args;
        MainFormFixture f(o);
        TMainForm& form = f.Create();
        EXPECT_EQ(f.Config->SimulatePod.load(), c.simulatePod);
        EXPECT_EQ(f.Config->ReplayGPSFile.load(), c.replay);
        EXPECT_EQ(f.Config->GPSFileName, c.file);
        EXPECT_EQ(form.DebugLogAllowed, c.debug);
        EXPECT_EQ(form.DebugLogFile.empty(), !c.debug);
    }
}

TEST(MainFormCreate, DebugLogTakesTheLastStampAndReceivesErrorLines) {
    MainFormOptions o = NoAppMainFormCreate();
    o.Args = {"-d", "-d"};
    MainFormFixture f(o);
    std::time_t now = 1700000000;  // each reading a second later
    f.Env.WallTime = [&now] { return now++; };
    TMainForm& form = f.Create();
    std::tm local{};
    const std::time_t second = 1700000001;
    localtime_r(&second, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%d%m%y%H%M%S", &local);
    EXPECT_EQ(form.DebugLogFile, f.Dir.Path() / (std::string("AV_Debug_") + stamp + ".LOG"));

    SendErrorFeedback("Here", "what went wrong");
    const std::string text = ReadFileMainFormCreate(form.DebugLogFile);
    EXPECT_NE(text.find("what went wrong"), std::string::npos) << text;

    // After the close nothing more is written.
    const std::filesystem::path log = form.DebugLogFile;
    f.Close();
    SendErrorFeedback("Here", "after the close");
    EXPECT_EQ(ReadFileMainFormCreate(log).find("after the close"), std::string::npos);
}

TEST(MainFormCreate, CreationRaisesTheLinkAlarmsAndSetsUpTheMessageBar) {
    MainFormOptions o = NoAppMainFormCreate();
    o.ScreenWidth = 1024;
    o.ScreenHeight = 768;
    MainFormFixture f(o);
    f.Keyboard.SetScrollLock(true);
    TMainForm& form = f.Create();
    EXPECT_FALSE(f.Keyboard.IsScrollLockOn());  // the master switch starts off
    EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    EXPECT_TRUE(f.Alarms.IsActive(eai_MISTBOX_NO_COMMS));
    EXPECT_EQ(form.width(), 1024);
    EXPECT_EQ(form.height(), 768);
    EXPECT_EQ(form.MessageBar1->height(), 38);  // 5 % of 768
    EXPECT_EQ(form.MessageBar1->GetFont().Height, -26);
    EXPECT_EQ(form.MessageBar1->GetFont().Name, "Arial");
    EXPECT_EQ(form.App, nullptr);
    EXPECT_TRUE(form.RunStopwatch.IsRunning());
    // Nothing of the deferred set-up yet.
    EXPECT_EQ(form.MapTransform, nullptr);
    EXPECT_TRUE(form.Layers.empty());
    EXPECT_FALSE(form.ATimer->GetEnabled());
}

TEST(MainFormCreate, DeferredSetUpMakesTheLayersInKeyOrderAndStartsTheTimers) {
    MainFormFixture f(NoAppMainFormCreate());
    TMainForm& form = f.Create();
    EXPECT_FALSE(form.DeferredSetUpDone);
    ASSERT_TRUE(f.RunDeferredSetUp());
    std::vector<int> keys;
    for (const auto& [key, layer] : form.Layers) {
        keys.push_back(key);
        EXPECT_NE(layer, nullptr);
    }
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 4, 7, 8, 9, 10}));
    EXPECT_NE(dynamic_cast<CUI_CoverageLines*>(form.Layers.at(1).get()), nullptr);
    EXPECT_NE(dynamic_cast<CUI_BoundaryLines*>(form.Layers.at(4).get()), nullptr);
    EXPECT_NE(dynamic_cast<CUI_TestLines*>(form.Layers.at(7).get()), nullptr);
    EXPECT_NE(dynamic_cast<CUI_ApplicationMap*>(form.Layers.at(10).get()), nullptr);
    EXPECT_NE(form.GuidanceView, nullptr);
    EXPECT_DOUBLE_EQ(form.GuidanceTilt, 40.0);
    EXPECT_TRUE(form.ABLineIdle);
    EXPECT_DOUBLE_EQ(PointTolerance.load(), kRunPointTolerance);
    for (TScreenTimer* t : {form.ATimer, form.GTimer, form.LBTimer, form.MainSwitchTimer, form.AlarmTimer})
        EXPECT_TRUE(t->GetEnabled());
    EXPECT_EQ(form.AlarmTimer->GetInterval(), 200u);
    EXPECT_TRUE(f.Alarms.IsAlarmTimerEnabled());
    // Sections 1 .. 5 of the rig are set in the mask.
    EXPECT_EQ(f.Work.GetSectionMask() & 0x1F, 0x1F);

    // A second show does not set up again.
    form.hide();
    form.show();
    f.Drain();
    EXPECT_EQ(form.Layers.size(), 8u);
}

struct WidthCase {
    const char* name;
    bool rig;
    double stored;
    double implement;
    double view;
};

TEST(MainFormCreate, TheMapStartsWithTheRigsWidthAndTheStoredViewWidth) {
    const WidthCase cases[] = {
        {"no rig", false, 300.0, 12.0, 1.0},
        {"stored 50000", true, 50000.0, 24.0, 20000.0},
        {"stored 300", true, 300.0, 24.0, 300.0},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        MainFormOptions o = NoAppMainFormCreate();
        o.WithRig = c.rig;
        o.Sections = 5;
        o.SectionWidth = 4.8;
        MainFormFixture f(o);
        f.Config->Globals->ViewPortWidth = c.stored;
        TMainForm& form = f.Start();
        ASSERT_NE(form.MapTransform, nullptr);
        EXPECT_DOUBLE_EQ(form.ImplementWidth, c.implement);
        // What the set-up gave the map before its first drawing (which may
        // fit the view to the job).
        EXPECT_DOUBLE_EQ(form.StartViewWidth, c.view);
    }
}

TEST(MainFormCreate, StatusTextsOutsideTheShownChannelsAreNotKept) {
    MainFormFixture f(NoAppMainFormCreate());
    f.Start();
    // Channel 67 and -1 (as the hub's unsigned channel) are dropped at once.
    EXPECT_EQ(MainFormStatusCallback(67, "sixty-seven"), 0);
    const auto none = f.HandOver.TakeStatus();
    for (const auto& text : none) EXPECT_FALSE(text.has_value());
    EXPECT_EQ(MainFormStatusCallback(2, "two"), 1);
    const auto kept = f.HandOver.TakeStatus();
    ASSERT_TRUE(kept[2].has_value());
    EXPECT_EQ(*kept[2], "two");
}

}  // namespace

namespace {

TEST(MainFormCreate, APodRigStartsWithTheMasterSwitchOnOnlyForAReplay) {
    for (bool replay : {true, false}) {
        SCOPED_TRACE(replay ? "replay" : "receiver");
        testsupport::MainFormOptions o;
        o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
        o.Args = {"-s"};
        if (replay) o.Args.push_back(testsupport::MainFormFixture::SampleDrive().string());
        testsupport::MainFormFixture f(o);
        const int64_t before = f.ScreenClock.NowMs();
        TMainForm& form = f.Start();
        ASSERT_NE(form.App, nullptr);
        EXPECT_TRUE(form.App->HasPodInterface());
        EXPECT_EQ(f.Keyboard.IsScrollLockOn(), replay);
        EXPECT_EQ(f.ScreenClock.NowMs() - before, replay ? 500 : 0);
        EXPECT_FALSE(form.App->IsApplicationOn());
        EXPECT_TRUE(form.ATimer->GetEnabled());
    }
}

}  // namespace

namespace {

TEST(MainFormCreate, TheFixtureReachesButtonsKeysAndTheScreenClock) {
    MainFormFixture f(NoAppMainFormCreate());
    TMainForm& form = f.Start();
    int clicks = 0;
    form.BButton5->OnClick = [&clicks](QWidget*) { ++clicks; };
    f.ClickButton(form.BButton5);
    EXPECT_EQ(clicks, 1);

    // Scroll Lock through the application's key filter flips the keyboard's state.
    EXPECT_FALSE(f.Keyboard.IsScrollLockOn());
    f.PressKeyThroughKeyboard(VK_SCROLL);
    EXPECT_TRUE(f.Keyboard.IsScrollLockOn());

    const uint64_t before = form.ATimer->TickCount();
    f.Advance(1000);
    EXPECT_GE(form.ATimer->TickCount(), before + 1);
}

}  // namespace

// The program's own start-up docks the guidance panel at its width beside
// the map, with nobody arranging the parts by hand.
TEST(MainFormStartUp, TheGuidancePanelAndTheMapTakeTheirPlacesAtBothSizes) {
    for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(w);
        MainFormOptions o = NoAppMainFormCreate();
        o.ScreenWidth = w;
        o.ScreenHeight = h;
        MainFormFixture f(o);
        TMainForm& form = f.Start();
        const int panel = static_cast<int>(w * 0.22);
        EXPECT_EQ(form.Panel1->width(), panel);
        EXPECT_EQ(form.Panel1->geometry().right() + 1, form.MainPanel->width());
        EXPECT_EQ(form.GuidancePaintBox->width(), panel);
        // The splitter sits between map and panel; the map takes the rest.
        EXPECT_EQ(form.Splitter1->geometry().right() + 1, form.Panel1->x());
        EXPECT_EQ(form.CoveragePaintBox->width(), form.Splitter1->x());
        ASSERT_NE(form.MapTransform, nullptr);
        // The map's transform follows the box it draws into.
        form.MapTransform->SetCentreAndHeading(0.0, 0.0, 0.0);
        int x = 0, y = 0;
        ASSERT_TRUE(form.MapTransform->WorldToScreen(0.0, 0.0, &x, &y));
        EXPECT_NEAR(x, form.CoveragePaintBox->width() / 2, 1);
    }
}

// A box without a picture, or grown past its picture, shows its background
// and no leftover pixels, by day and by night.
TEST(MainFormStartUp, PaintBoxesWithoutAPictureShowTheirBackground) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        MainFormOptions o = NoAppMainFormCreate();
        o.WithRig = false;  // the guidance view draws nothing without a rig
        MainFormFixture f(o);
        // As the main menu switches the scheme.
        f.Config->Globals->UseNightColors = night;
        if (night) ApplyNightColours(*f.Config->ColorScheme);
        TMainForm& form = f.Start();
        const QColor back = night ? Qt::black : Qt::white;
        auto allBackground = [&](QWidget* box) {
            const QImage shot = box->grab().toImage();
            for (int y = 0; y < shot.height(); y += 7)
                for (int x = 0; x < shot.width(); x += 5)
                    if (shot.pixelColor(x, y) != back) return false;
            return !shot.isNull();
        };
        EXPECT_TRUE(form.GuidancePaintBox->Picture().isNull());
        EXPECT_TRUE(allBackground(form.GuidancePaintBox));
        // A picture smaller than its box: the rest is background.
        QImage small(10, 10, QImage::Format_RGB32);
        small.fill(Qt::red);
        form.GuidancePaintBox->SetPicture(small);
        const QImage shot = form.GuidancePaintBox->grab().toImage();
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor(50, 5), back);
        EXPECT_EQ(shot.pixelColor(5, 50), back);
        // The splitter takes the bands' colour, not the toolkit's grey.
        EXPECT_EQ(form.Splitter1->grab().toImage().pixelColor(1, 10), night ? QColor(Qt::black) : QColor(255, 212, 0));
    }
}
