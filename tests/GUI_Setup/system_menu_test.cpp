// The system menu: which rows it shows (by the rig's controller, the
// terminal, the data drive and the job store), the unit switch of its
// working copies, the commits and what they reach (the legend, the rig, the
// globals and the database), the data-drive list from a volume source that
// can lose its stick, the pick-row rule, the export sequence through the
// closing helper, NEXT to the diagnostics, and what it saves as it goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Units.h"
#include "API/Platform/Version.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Pages/VolumeSource.h"
#include "GUI_2/Program/DebugForm.h"
#include "GUI_2/Setup/SystemForm.h"
#include "tests/GUI_Setup/SystemPagesFixture.h"

using setuptest::PagesFixture;

namespace {

// Stands in for the machine's mounts, so a test can add or remove a volume while a page is open.
// The list is handed out by value: a copy taken before Pull still holds the pulled volume, and the
// change shows only when MountedVolumes is asked again.
class FakeVolumes : public IVolumeSource {
public:
    std::vector<SVolumeInfo> MountedVolumes() override { return volumes; }
    // Appends without looking for an earlier volume on the same mount, so plugging one mount twice
    // lists it twice.
    void Plug(std::string mount, std::string device, std::string type, bool removable) {
        SVolumeInfo v;
        v.MountPoint = std::move(mount);
        v.Device = std::move(device);
        v.FileSystemType = std::move(type);
        v.Removable = removable;
        volumes.push_back(v);
    }
    // Erases every volume with that mount point; a mount that is not in the list changes nothing.
    void Pull(const std::string& mount) {
        std::erase_if(volumes, [&](const SVolumeInfo& v) { return v.MountPoint == mount; });
    }
    std::vector<SVolumeInfo> volumes;
};

// Starts with one volume of each kind: a fixed disk, a memory file system, a network share and a
// removable stick. Pages opened here hold a pointer to the volumes member, so a test declares the
// fixture before the page and the page is destroyed first.
struct SystemFixture : PagesFixture {
    explicit SystemFixture(bool withRig = true) : PagesFixture(withRig) {
        volumes.Plug("/", "/dev/sda2", "ext4", false);
        volumes.Plug("/run", "tmpfs", "tmpfs", false);
        volumes.Plug("/srv/share", "server:/export", "nfs4", false);
        volumes.Plug("/media/stick", "/dev/sdb1", "vfat", true);
    }
    // The hooks are copied into the environment here, so a test has to fill them in before it
    // calls Open; a hook assigned afterwards does not reach the page already made.
    std::unique_ptr<TUISystemForm> Open() {
        pages::SPageEnv env = Env();
        env.Volumes = &volumes;
        env.Hooks = hooks;
        return CreateSetupPage<TUISystemForm>(nullptr, env);
    }
    // Reads the column from the database and not from the Globals object in memory, which is how
    // the tests tell a saved value from one that is only committed. The name is pasted into the
    // SQL, so it must be a real column.
    std::string Global(const std::string& column) { return Query("SELECT " + column + " FROM ConfigGlobals"); }
    FakeVolumes volumes;
    pages::SPageHooks hooks;
};

// Steps the current pick row to `name` and commits.
void ChooseSystemMenu(TUISystemForm& page, int row, const std::string& name) {
    // The first click makes the row current and the second opens it for editing; the Down steps
    // below need an open row.
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    // Rows count from 1 but MenuItems from 0, hence row - 1. The limit of ten steps makes a name
    // that is not in the list end at the assertion instead of looping for ever.
    for (int i = 0; i < 10 && page.MenuItems[size_t(row - 1)]->GetValue() != name; ++i) page.DownButtonClick();
    // A fatal assertion leaves only this helper: the calling test goes on, with the row still open
    // and nothing committed.
    ASSERT_EQ(page.MenuItems[size_t(row - 1)]->GetValue(), name);
    page.EnterButtonClick();
}

// Sets a number row's working copy through Up/Down from the row's value.
void Commit(TUISystemForm& page, int row, double* work, double value) {
    // The value is put straight into the working copy that the row edits, so no step size or
    // rounding of the buttons comes into it. The pointer must therefore belong to the row given.
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    // Stops before the write if the row did not open, as happens with a hidden row, whose
    // EditState stays 0.
    ASSERT_EQ(page.EditState, 1);
    *work = value;
    page.EnterButtonClick();
    ASSERT_EQ(page.EditState, 0);
}

// Answers the modal dialog that opens next, YES or NO.
void AnswerNextDialog(bool yes) {
    // Must be called before the action that opens the dialog, because that action blocks in the
    // dialog's own event loop. The zero timer fires in that loop and presses the button from
    // inside.
    QTimer::singleShot(0, [yes] {
        auto* dialog = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget());
        // The timer can fire before the dialog is up, or while another window is the modal one;
        // the cast then gives null and the answer is queued again for the next turn of the event
        // loop.
        if (!dialog) return AnswerNextDialog(yes);
        if (yes) dialog->PositiveButtonClick();
        else dialog->NegativeButtonClick();
    });
}

}  // namespace

TEST(SystemMenu, RowsCaptionsAndTitle) {
    SystemFixture f;
    auto page = f.Open();
    EXPECT_EQ(page->TitlePanel->GetCaption(), std::string("SYSTEM MENU - V ") + AV_VERSION_TEXT);
    EXPECT_TRUE(page->UIMenu1->isHidden());
    EXPECT_EQ(page->CurrentItem, page->MenuItem1);
    EXPECT_EQ(page->MessageBar1->GetCaption(), "CONFIGURE GPS PORT AND VIEW LIVE FEED");
    EXPECT_FALSE(page->NextButton->isHidden());
    EXPECT_EQ(page->MenuItem2->GetValue(), "METRIC");
    EXPECT_EQ(page->MenuItem3->GetValue(), "YES");
    EXPECT_EQ(page->MenuItem4->ValueText(), "1.0");
    EXPECT_EQ(page->MenuItem8->ValueText(), "0.020");
    EXPECT_EQ(page->MenuItem8->GetUnits(), "m");
    EXPECT_EQ(page->MenuItem11->GetValue(), "YES");
    // No terminal: no brightness; no drive chosen: no import or export; no
    // open store: no tag names.
    for (CUIMenuItem* hidden : {page->MenuItem5, page->MenuItem9, page->MenuItem10, page->MenuItem12}) {
        // A hidden row has to be disabled too, so both states are checked for each of the four.
        EXPECT_TRUE(hidden->isHidden());
        EXPECT_FALSE(hidden->isEnabled());
    }
    EXPECT_EQ(page->MenuItem5->GetCaption(), "BRIGHTNESS");
    EXPECT_EQ(page->HelpText[4], "");
}

TEST(SystemMenu, MaximumRateOnlyForRateControllingTypes) {
    // Lists controller types on both sides of the rule, so a type that slips into the wrong group
    // fails under its own number through the trace below.
    const std::vector<std::pair<int32_t, bool>> cases{
        {ect_AUTO_SPRAY_BOOM_6106, true}, {ect_7300, true},  {ect_73V1, true},
        {ect_VRC_8000, true},             {ect_VRC_8500, true}, {ect_AUTO_SPRAY_BOOM_6120, true},
        {ect_SCREEN, false},              {ect_ROWLINK_NG_6300, false}, {ect_AUTO_SPRAY_BOOM_6107, false},
        {ect_AUTO_SPRAY_BOOM_6110, false}, {ect_AUTO_SPRAY_BOOM_6107H, false}, {ect_AUTO_SPRAY_BOOM_6109H, false},
        {ect_AUTO_SPRAY_BOOM_XXXX, false}};
    SystemFixture f;
    for (const auto& [type, shown] : cases) {
        SCOPED_TRACE(type);
        // The type is set before the page is opened, and each case gets a new page, so no row
        // state carries over from the case before.
        f.rig->ControlType = type;
        auto page = f.Open();
        EXPECT_EQ(page->ShowMaxRate, shown);
        EXPECT_EQ(page->MenuItem7->isHidden(), !shown);
        if (shown) {
            EXPECT_EQ(page->MenuItem7->ValueText(), "0");
            EXPECT_EQ(page->MenuItem7->GetUnits(), "L/Ha");
        }
        // Pressing the button of a hidden row must not start an edit: EditState becomes 1 for the
        // types that show the row and stays 0 for the others.
        page->MenuItemButtonClick(7);
        EXPECT_EQ(page->EditState, shown ? 1 : 0);
    }
}

TEST(SystemMenu, UsImperialReShowsTheWorkingCopiesAndCommitsStoreMetric) {
    SystemFixture f;
    f.rig->ControlType = ect_VRC_8000;
    f.rig->MinCoverageDistance = 1.0;
    f.config->Globals->ResF1 = 100.0;
    f.config->Globals->NudgeAmount = 0.5;
    auto page = f.Open();
    ChooseSystemMenu(*page, 2, "US IMPERIAL");
    EXPECT_EQ(f.config->Globals->DisplayUnits.load(), 1);
    EXPECT_TRUE(page->UseUSUnits);
    // 1.0 m is 3.28 ft, shown with one decimal as 3.3. Likewise 100 L/ha is about 10.69 gal/ac and
    // shows as 11, and 0.5 m is 1.6404 ft and shows as 1.640.
    EXPECT_EQ(page->MenuItem4->ValueText(), "3.3");
    EXPECT_EQ(page->MenuItem7->GetUnits(), "Gal/Ac");
    EXPECT_EQ(page->MenuItem7->ValueText(), "11");
    EXPECT_EQ(page->MenuItem8->GetUnits(), "ft");
    EXPECT_EQ(page->MenuItem8->ValueText(), "1.640");
    // The metric limits converted, rounded outward.
    EXPECT_EQ(page->MenuItem4->GetDoubleMin(), 1.6);
    // 10 m is 32.808 ft, rounded up to 32.9, while the lower limit of 0.5 m is 1.6404 ft, rounded
    // down to 1.6. Rounding outward keeps a value stored exactly at a metric limit inside the
    // range.
    EXPECT_EQ(page->MenuItem4->GetDoubleMax(), 32.9);
    EXPECT_EQ(page->MenuItem8->GetDoubleMin(), 0.003);
    EXPECT_EQ(page->MenuItem8->GetDoubleMax(), 65.617);
    // Committed unchanged, the stored values stay as they are.
    for (int row : {4, 7, 8}) {
        // Opens and commits each row without a change. Converting the shown 3.3 ft back would give
        // 1.00584 m, so the exact comparisons below prove that the rounded text never reaches the
        // stored value.
        page->MenuItemClick(row);
        page->MenuItemButtonClick(row);
        page->EnterButtonClick();
    }
    EXPECT_EQ(f.rig->MinCoverageDistance.load(), 1.0);
    EXPECT_EQ(f.config->Globals->ResF1, 100.0);
    EXPECT_EQ(f.config->Globals->NudgeAmount, 0.5);

    // Typed in feet, stored in metres: 10 ft becomes 3.048 m. The same holds for the next two
    // rows, where 1 ft becomes 0.3048 m and 10 gal/ac about 93.5 L/ha.
    Commit(*page, 4, &page->CoverageMinWork, 10.0);
    EXPECT_DOUBLE_EQ(f.rig->MinCoverageDistance.load(), ConvertUnits(10.0, eut_FOOT, eut_METRE));
    EXPECT_NEAR(f.rig->MinCoverageDistance.load(), 3.048, 1e-6);
    Commit(*page, 8, &page->NudgeWork, 1.0);
    EXPECT_NEAR(f.config->Globals->NudgeAmount, 0.3048, 1e-6);
    Commit(*page, 7, &page->MaxRateWork, 10.0);
    EXPECT_NEAR(f.config->Globals->ResF1, ConvertUnits(10.0, eut_GAL_PER_ACRE, eut_L_PER_HA), 1e-9);

    // Back to metric: the rows show the stored metres again.
    ChooseSystemMenu(*page, 2, "METRIC");
    // This is the 3.048 m committed above as 10 ft, shown with one decimal.
    EXPECT_EQ(page->MenuItem4->ValueText(), "3.0");
    EXPECT_DOUBLE_EQ(page->MenuItem4->GetDoubleMin(), 0.5);
    EXPECT_DOUBLE_EQ(page->MenuItem4->GetDoubleMax(), 10.0);
    EXPECT_EQ(page->MenuItem8->GetUnits(), "m");
}

TEST(SystemMenu, MaximumRateCommitSetsTheLegend) {
    SystemFixture f;
    f.rig->ControlType = ect_7300;
    auto page = f.Open();
    Commit(*page, 7, &page->MaxRateWork, 200.0);
    EXPECT_TRUE(ProgramCoverageLegend().IsOn());
    // With a maximum of 200 the limit of band 1 is 20, a tenth of it.
    EXPECT_DOUBLE_EQ(ProgramCoverageLegend().GetBandLimit(1), 20.0);
    // Zero is a valid entry that switches the legend off. The legend belongs to the whole program,
    // so this also leaves it off for the tests that run later.
    Commit(*page, 7, &page->MaxRateWork, 0.0);
    EXPECT_DOUBLE_EQ(f.config->Globals->ResF1, 0.0);
    EXPECT_FALSE(ProgramCoverageLegend().IsOn());
}

TEST(SystemMenu, PickRowsCommittedWithoutAChoiceKeepTheStoredValue) {
    SystemFixture f;
    f.config->Globals->DisplayUnits = 5;  // not in the list
    auto page = f.Open();
    EXPECT_EQ(page->MenuItem2->GetValue(), "UnKnown");
    page->MenuItemClick(2);
    page->MenuItemButtonClick(2);
    // The stored 5 matches no entry, so the row opens with index -1. ENTER then has nothing to
    // write: it ends the edit and leaves the 5, rather than replacing it with the first unit in
    // the list.
    EXPECT_EQ(page->PickListIndex, -1);
    page->EnterButtonClick();
    EXPECT_EQ(f.config->Globals->DisplayUnits.load(), 5);
    EXPECT_EQ(page->EditState, 0);

    ChooseSystemMenu(*page, 3, "NO");
    EXPECT_FALSE(f.config->Globals->CreateBoundaries.load());
    ChooseSystemMenu(*page, 11, "NO");
    EXPECT_FALSE(f.config->Globals->ResI1);
}

TEST(SystemMenu, DataDriveFromTheVolumeSourceAndAPulledStick) {
    SystemFixture f;
    auto page = f.Open();
    // Two of the four volumes qualify: the memory file system and the network share are left out.
    EXPECT_EQ(page->DriveList.Count(), 2);
    // Each entry is a text, an equals sign and a number. The row shows and stores only the text,
    // as the checks of MenuItem6 and DataDrive below confirm.
    EXPECT_EQ(page->DriveList.Strings(0), "/ -- FIXED DISK=0");
    EXPECT_EQ(page->DriveList.Strings(1), "/media/stick -- REMOVABLE=1");

    page->MenuItemClick(6);
    page->MenuItemButtonClick(6);
    // The timer rebuilds nothing while the row is open, so the list cannot shift under the index
    // being chosen; the commit starts it again.
    EXPECT_FALSE(page->DriveTimer->GetEnabled()) << "no refresh while choosing";
    EXPECT_EQ(page->MenuItem6->GetValue(), "/ -- FIXED DISK") << "the first drive offered";
    EXPECT_TRUE(page->LeftButton->isHidden());
    EXPECT_TRUE(page->RightButton->isHidden());
    // One step from the offered fixed disk reaches the stick, the second and last entry.
    page->DownButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(f.config->Globals->DataDrive, "/media/stick -- REMOVABLE");
    // The drive is written to the database at ENTER, unlike the nudge amount, which waits until
    // the page is left.
    EXPECT_EQ(f.Global("DataDrive"), "/media/stick -- REMOVABLE") << "saved at the commit";
    EXPECT_FALSE(page->MenuItem9->isHidden());
    EXPECT_FALSE(page->MenuItem10->isHidden());
    EXPECT_TRUE(page->DriveTimer->GetEnabled());

    f.Advance(1000);
    EXPECT_EQ(f.config->Globals->DataDrive, "/media/stick -- REMOVABLE") << "still there";
    f.volumes.Pull("/media/stick");
    // Half a second is enough for the timer to notice the missing mount and clear the choice.
    f.Advance(500);
    EXPECT_EQ(f.config->Globals->DataDrive, "");
    EXPECT_EQ(page->MenuItem6->GetValue(), "");
    // Loads a second globals object from the same database, so the check does not just read back
    // the copy in memory that the page has cleared.
    CConfigGlobals stored;
    ASSERT_TRUE(stored.Load(f.config->Db));
    EXPECT_EQ(stored.DataDrive, "") << "saved at once";
    EXPECT_TRUE(page->MenuItem9->isHidden());
    EXPECT_TRUE(page->MenuItem10->isHidden());
}

TEST(SystemMenu, NoDataVolumeLeavesTheDriveEmptyAndImportExportHidden) {
    SystemFixture f;
    f.volumes.volumes.clear();
    f.volumes.Plug("/run", "tmpfs", "tmpfs", false);
    // The remembered stick is not among the volumes, so it must not be kept as the choice.
    f.config->Globals->DataDrive = "/media/stick -- REMOVABLE";  // from an earlier run
    auto page = f.Open();
    EXPECT_EQ(page->DriveList.Count(), 0);
    EXPECT_EQ(page->MenuItem6->GetValue(), "");
    // Opening, stepping and committing with an empty list must neither index into it nor bring the
    // remembered drive back.
    page->MenuItemClick(6);
    page->MenuItemButtonClick(6);
    page->DownButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(f.config->Globals->DataDrive, "");
    EXPECT_TRUE(page->MenuItem9->isHidden());
    EXPECT_TRUE(page->MenuItem10->isHidden());
}

TEST(SystemMenu, WithoutARigRowsFourAndSevenAreHiddenAndNoRigIsSaved) {
    SystemFixture f(false);
    // Counted beforehand and compared after the page is gone, so a rig row written by the commits,
    // the exit or the destructor would show.
    const std::string rigs = f.Query("SELECT COUNT(*) FROM Rigs");
    auto page = f.Open();
    EXPECT_EQ(page->Rig(), nullptr);
    EXPECT_TRUE(page->MenuItem4->isHidden());
    EXPECT_TRUE(page->MenuItem7->isHidden());
    page->MenuItemButtonClick(4);
    page->MenuItemButtonClick(7);
    EXPECT_EQ(page->EditState, 0);
    ChooseSystemMenu(*page, 2, "US IMPERIAL");
    // The unit switch shows the rows again, which must not bring back a row that needs a rig.
    EXPECT_TRUE(page->MenuItem4->isHidden());
    Commit(*page, 8, &page->NudgeWork, 0.1);
    page->ExitButtonClick();
    EXPECT_FALSE(page->FinishSetupPage().SaveFailed);
    page.reset();
    EXPECT_EQ(f.Query("SELECT COUNT(*) FROM Rigs"), rigs);
    EXPECT_EQ(f.Global("DisplayUnits"), "1");
}

TEST(SystemMenu, LeavingSavesTheGlobalsAndTheRigRow) {
    SystemFixture f;
    auto page = f.Open();
    Commit(*page, 4, &page->CoverageMinWork, 2.5);
    Commit(*page, 8, &page->NudgeWork, 0.125);
    // 0.02 is the value the database still holds; the 0.125 committed above is so far only in
    // memory.
    EXPECT_DOUBLE_EQ(std::stod(f.Global("NudgeAmount")), 0.02) << "nothing written before leaving";
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_DOUBLE_EQ(std::stod(f.Global("NudgeAmount")), 0.125);
    // Only the first three characters are compared, so the number of decimals the database prints
    // does not matter.
    EXPECT_EQ(f.Query("SELECT MinCoverageDistance FROM Rigs WHERE Id = " + std::to_string(f.rig->Id)).substr(0, 3),
              "2.5");
}

TEST(SystemMenu, BrightnessOnlyWithTheTerminalAndACommitAsksForTheFrame) {
    SystemFixture f;
    // Set before the page is opened, since the test expects the row to be there from the start.
    f.work.SetRQ9000Present(true);
    auto page = f.Open();
    ASSERT_FALSE(page->MenuItem5->isHidden());
    EXPECT_EQ(page->MenuItem5->ValueText(), "10");
    page->MenuItemClick(5);
    page->MenuItemButtonClick(5);
    // Five full presses, each with its release, take the working copy from 10 down to 5.
    for (int i = 0; i < 5; ++i) {
        page->DownButtonPressed();
        page->DownButtonReleased(false);
    }
    EXPECT_EQ(f.config->Globals->ScreenBrightness.load(), 10) << "a working copy until the commit";
    EXPECT_FALSE(f.work.GetBrightnessUpdatePending());
    page->EnterButtonClick();
    EXPECT_EQ(f.config->Globals->ScreenBrightness.load(), 5);
    // The page itself sends nothing: it raises this flag, and the running application sends the
    // frame and clears it, as the COM1 test further down shows.
    EXPECT_TRUE(f.work.GetBrightnessUpdatePending());
}

TEST(SystemMenu, ExportAnsweredNoChangesNothing) {
    SystemFixture f;
    f.config->Globals->DataDrive = "/ -- FIXED DISK";
    int exports = 0, selections = 0;
    f.hooks.OpenExport = [&](QWidget*, const pages::SPageEnv&) { return ++exports, TPageFlags{}; };
    f.hooks.OpenJobSelection = [&](QWidget*, const pages::SPageEnv&) { return ++selections, TPageFlags{}; };
    f.work.SetAntennaPoint(CPoint(10, 20));
    {
        // The marked points are shared and guarded by the work's lock. The inner block releases it
        // before the page opens, so the page's own work is not done under a lock held by the test.
        std::lock_guard<std::recursive_mutex> g(f.work.GetLock());
        f.work.MarkedPoints.Insert(1, 0, new CMarkedPoint(1, 2));
    }
    auto page = f.Open();
    ASSERT_FALSE(page->MenuItem10->isHidden());
    AnswerNextDialog(false);
    page->MenuItemButtonClick(10);
    // A sum of zero means that neither page was opened.
    EXPECT_EQ(exports + selections, 0);
    std::lock_guard<std::recursive_mutex> g(f.work.GetLock());
    EXPECT_EQ(f.work.MarkedPoints.GetCount(), 1);
    EXPECT_TRUE(page->DriveTimer->GetEnabled());
}

TEST(SystemMenu, ExportAnsweredYesClearsTheWorkAndEndsInJobSelection) {
    SystemFixture f;
    f.config->Globals->DataDrive = "/ -- FIXED DISK";
    std::vector<std::string> opened;
    f.hooks.OpenExport = [&](QWidget*, const pages::SPageEnv&) {
        opened.push_back("export");
        return TPageFlags{true, false};  // not copied
    };
    f.hooks.OpenJobSelection = [&](QWidget*, const pages::SPageEnv&) {
        opened.push_back("job selection");
        return TPageFlags{};
    };
    {
        std::lock_guard<std::recursive_mutex> g(f.work.GetLock());
        f.work.MarkedPoints.Insert(1, 0, new CMarkedPoint(1, 2));
    }
    auto page = f.Open();
    AnswerNextDialog(true);
    page->MenuItemButtonClick(10);
    // The vector records the order too: job selection comes after the export page, even though
    // that page returned a flag.
    EXPECT_EQ(opened, (std::vector<std::string>{"export", "job selection"}));
    EXPECT_FALSE(page->ReturnToRunScreen) << "the export page's flags are not taken";
    EXPECT_FALSE(page->IsClosed());
    std::lock_guard<std::recursive_mutex> g(f.work.GetLock());
    EXPECT_EQ(f.work.MarkedPoints.GetCount(), 0);
}

// Job selection after the export may load a job of another rig: the menu
// then edits the rig in use (the one the kernel reads), and keeps what it
// committed on the first.
TEST(SystemMenu, AfterTheExportLoadsAJobOfAnotherRigTheRowsFollowTheRigInUse) {
    SystemFixture f;
    f.rig->ControlType = ect_SCREEN;
    ASSERT_TRUE(f.config->AddRig("POD RIG"));
    CRigParams* pod = f.config->GetRigByName("POD RIG");
    pod->ControlType = ect_AUTO_SPRAY_BOOM_6106;
    pod->MinCoverageDistance = 3.0;
    f.config->Globals->DataDrive = "/ -- FIXED DISK";
    f.hooks.OpenExport = [](QWidget*, const pages::SPageEnv&) { return TPageFlags{}; };
    f.hooks.OpenJobSelection = [&](QWidget*, const pages::SPageEnv&) {
        // Changes the rig in use while the menu is open, as loading a job does; the menu has to
        // pick up the new rig when the hook returns.
        f.config->CurrentRig = pod;  // the job loaded runs on it
        return TPageFlags{};
    };
    auto page = f.Open();
    EXPECT_TRUE(page->MenuItem7->isHidden());
    // Committed on the first rig, in memory only. The query after the export finds 1.5 in its row,
    // so the page saves the old rig before it turns to the new one.
    Commit(*page, 4, &page->CoverageMinWork, 1.5);
    AnswerNextDialog(true);
    page->MenuItemButtonClick(10);

    EXPECT_EQ(page->Rig(), pod);
    EXPECT_EQ(page->MenuItem4->ValueText(), "3.0");
    EXPECT_FALSE(page->MenuItem7->isHidden()) << "MAXIMUM RATE for the pod rig";
    EXPECT_EQ(f.Query("SELECT MinCoverageDistance FROM Rigs WHERE Id = " + std::to_string(f.rig->Id)).substr(0, 3),
              "1.5");
    // From here commits go to the pod rig, and the first rig must keep its 1.5.
    Commit(*page, 4, &page->CoverageMinWork, 2.0);
    EXPECT_DOUBLE_EQ(pod->MinCoverageDistance.load(), 2.0);
    EXPECT_DOUBLE_EQ(f.rig->MinCoverageDistance.load(), 1.5);
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(f.Query("SELECT MinCoverageDistance FROM Rigs WHERE Id = " + std::to_string(pod->Id)).substr(0, 3),
              "2.0");
}

TEST(SystemMenu, NextOpensTheDiagnosticsAndAChildsExitRequestClosesTheMenu) {
    SystemFixture f;
    auto page = f.Open();
    std::string title;
    // Queued before NextButtonClick, which blocks while the diagnostics are open. The caption is
    // copied out here because the form is read only while it is up.
    QTimer::singleShot(0, [&] {
        if (auto* debug = dynamic_cast<TDebugForm*>(QApplication::activeModalWidget())) {
            title = debug->TitlePanel->GetCaption();
            // Unlike the flags of the export page, this request is taken over by the menu, which
            // then closes itself as well.
            debug->ExitApplication = true;
            debug->ExitButtonClick();
        }
    });
    page->NextButtonClick();
    EXPECT_EQ(title, "Comms DIAGNOSTICS");
    EXPECT_TRUE(page->ExitApplication);
    EXPECT_TRUE(page->IsClosed());
}

// ---- with the running kernel -----------------------------------------------------------

#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/Support/Gui/MainFormFixture.h"

TEST(SystemMenuKernel, ABrightnessCommitReachesTheTerminalOnCom1) {
    testsupport::MainFormFixture f;
    f.Work.SetRQ9000Present(true);  // the receiver then works on COM2; COM1 is the terminal's
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    const pages::SPageEnv env = setuptest::EnvOf(f, form.App.get());
    auto page = CreateSetupPage<TUISystemForm>(nullptr, env);
    page->MenuItemClick(5);
    page->MenuItemButtonClick(5);
    for (int i = 0; i < 5; ++i) {
        page->DownButtonPressed();
        page->DownButtonReleased(false);
    }
    page->EnterButtonClick();
    // Waits up to ten seconds for nine bytes, because the frame is sent by the running application
    // and not by the commit itself.
    const std::string frame = f.GpsPort->Read(9, std::chrono::seconds(10));
    // The length is given because the frame contains zero bytes; without it the string would end
    // at the first of them.
    EXPECT_EQ(frame, std::string("\x02\x44\x0F\x15\x00\x00\x00\x97\x03", 9));
    // The flag may be cleared a little after the bytes have arrived, so the test waits for it
    // instead of reading it once.
    EXPECT_TRUE(f.WaitFor([&] { return !f.Work.GetBrightnessUpdatePending(); }));
    EXPECT_FALSE(page->MenuItem12->isHidden()) << "a job store runs: TAG NAMES";
    page->ExitButtonClick();
    page->FinishSetupPage();
}

TEST(SystemMenuKernel, NextGivesTheDiagnosticsTheApplicationsLinks) {
    testsupport::MainFormFixture f;
    TMainForm& form = f.Start();
    CInterfaceBase* gps = form.App->GetGpsInterface();
    ASSERT_NE(gps, nullptr);
    pages::SPageEnv env = setuptest::EnvOf(f, form.App.get());
    // Without the store, the link to the receiver has to come from the application object in the
    // environment.
    env.Store = nullptr;
    auto page = CreateSetupPage<TUISystemForm>(nullptr, env);
    size_t observers = 0;
    QTimer::singleShot(0, [&] {
        if (auto* debug = dynamic_cast<TDebugForm*>(QApplication::activeModalWidget())) {
            // Adds one for each entry that belongs to the diagnostics form, so the check for
            // exactly 1 catches a missing subscription as well as a double one.
            for (const auto& e : gps->GetRawObservers()) observers += e.Form == debug;
            debug->ExitButtonClick();
        }
    });
    page->NextButtonClick();
    EXPECT_EQ(observers, 1u);
    EXPECT_FALSE(page->IsClosed());
    // An entry may stay in the list after the form has gone, so the test looks for an empty
    // callback and not for an empty list.
    for (const auto& e : gps->GetRawObservers()) EXPECT_EQ(e.Callback, nullptr) << "unsubscribed again";
}
