// IMPORT DATA over a real configuration: the rows, the file-type list
// without JOB, the start folder of the picker, when IMPORT shows, and what
// IMPORT hands on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Geometry/Alarms.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Exchange/FileSelection.h"
#include "GUI_2/Exchange/ImportPage.h"
#include "GUI_2/Exchange/ImportProgress.h"
#include "tests/Support/Gui/ModalTop.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs `act` on the modal page that the next exec() shows.
template <class Page>
void OnNextModal(std::function<void(Page&)> act) {
    // A timer of zero length fires once an event loop runs, here the one inside the page's exec().
    // It must be set before the call that opens the page, because that call returns only after the
    // page has closed.
    QTimer::singleShot(0, [act] {
        auto* page = dynamic_cast<Page*>(QApplication::activeModalWidget());
        ASSERT_NE(page, nullptr);
        act(*page);
    });
}

// Members are destroyed in reverse order, so page goes before the config, work and job that env
// passes to it as plain pointers, and root, declared first, outlasts them all.
struct ImportPageTest : testing::Test {
    testsupport::TempDir root;
    std::unique_ptr<CConfigParams> config;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    pages::SPageEnv env;
    std::unique_ptr<TImportDataForm> page;

    // One import as the page handed it on: data type, field id and full path.
    struct Call {
        uint8_t type;
        int32_t field;
        std::string path;
    };
    std::vector<Call> imports;

    ImportPageTest() {
        // The constructor checks with EXPECT because a fatal ASSERT returns from its function,
        // which a constructor does not allow.
        config = std::make_unique<CConfigParams>(root.Path());
        EXPECT_TRUE(config->AddFarm("ALPHA FARM"));
        EXPECT_TRUE(config->AddFarm("ZED FARM"));
        // Fields are added under the farm's id, and the id comes from the configuration, so it is
        // looked up by name.
        const int alpha = config->Picklists.GetFarmByName("ALPHA FARM")->Id;
        EXPECT_TRUE(config->AddField(alpha, "NORTH"));
        EXPECT_TRUE(config->AddField(alpha, "CREEK"));
        env.Config = config.get();
        env.Work = &work;
        env.Job = &job;
    }
    ~ImportPageTest() override {
        // Finishes a page that the test left open. The pointer is null when a test has already
        // finished and reset it, or never opened one.
        if (page) page->FinishSetupPage();
    }
    void Open() {
        page = CreateSetupPage<TImportDataForm>(nullptr, env);
        // Replaces the real import with a recorder, so pressing IMPORT opens no progress page and
        // the test can read what was passed. It must be set before ActivateButtonClick.
        page->RunImport = [this](QWidget*, uint8_t type, int32_t field, const std::string& path) {
            imports.push_back({type, field, path});
            return TImportDataForm::SImportRun{};
        };
    }
    // Row n: start the choice, step down `steps` entries, commit.
    void Choose(int n, int steps) {
        // The click makes row n current, the first ENTER opens the choice (EditState 1) and the
        // second commits it (EditState 0). Steps count from the value the row holds and wrap at
        // the end of the list, so the same number can lead to different entries.
        page->MenuItemClick(n);
        page->EnterButtonClick();
        ASSERT_EQ(page->EditState, 1);
        for (int i = 0; i < steps; ++i) page->DownButtonClick();
        page->EnterButtonClick();
        ASSERT_EQ(page->EditState, 0);
    }
    void PickFile(const std::string& fileName) {
        // Queued before the button click, which blocks while the picker is open. If no listed file
        // has the name, nothing is selected and OK returns no file; one test uses this to show
        // that a file was filtered out.
        OnNextModal<TFileSelectionForm>([fileName](TFileSelectionForm& picker) {
            for (int i = 0; i < picker.TreeView1->topLevelItemCount(); ++i)
                if (picker.TreeView1->topLevelItem(i)->text(0).toStdString() == fileName)
                    picker.TreeView1->setCurrentItem(picker.TreeView1->topLevelItem(i));
            picker.CancelButtonClick();
        });
        page->MenuItemButtonClick(5);
    }
    // isHidden reads the button's own state, whereas isVisible would also be false whenever the
    // page around it is not on screen.
    bool ImportShown() const { return !page->ActivateButton->isHidden(); }
    std::vector<std::string> TypeNames() const {
        std::vector<std::string> out;
        // Reads the list shared by the whole program, not a copy in the page, so it also shows
        // what a page leaves behind after closing.
        for (int i = 0; i < FileTypePicklist->Count(); ++i) out.push_back(FileTypePicklist->Names(i));
        return out;
    }
};

}  // namespace

TEST_F(ImportPageTest, OpensOnTheFirstFarmWithoutJobInTheTypesAndPutsItBackAtTheEnd) {
    Open();
    EXPECT_EQ(page->TitlePanel->GetCaption(), "IMPORT DATA");
    EXPECT_EQ(page->ActivateButton->GetCaption(), "IMPORT");
    EXPECT_FALSE(ImportShown());
    EXPECT_TRUE(page->UIMenu1->isHidden());
    EXPECT_EQ(page->CurrentItem, page->MenuItem1);
    EXPECT_EQ(page->MenuItem1->GetValue(), "ALPHA FARM");
    EXPECT_EQ(page->FieldList.Count(), 2);
    EXPECT_TRUE(page->MenuItem2->isEnabled());
    EXPECT_EQ(page->MenuItem5->width(), page->ItemWidthDouble);
    // Rows are numbered from 1 and the array from 0, so row 12 is element 11.
    for (int hidden : {4, 6, 7, 8, 9, 10, 11, 12}) EXPECT_TRUE(page->MenuItems[size_t(hidden - 1)]->isHidden());
    EXPECT_EQ(TypeNames(), (std::vector<std::string>{"RUNLINE", "BOUNDARY", "OBSTACLE", "RATE MAP"}));
    page->FinishSetupPage();
    // Resetting the pointer also keeps the fixture's destructor from finishing the page a second
    // time.
    page.reset();
    // JOB has to return to its place at the end, since other users of the shared list would
    // otherwise miss it.
    EXPECT_EQ(TypeNames(), (std::vector<std::string>{"RUNLINE", "BOUNDARY", "OBSTACLE", "RATE MAP", "JOB"}));
}

TEST_F(ImportPageTest, ImportShowsOnlyWithAllFourAndHandsOnTheChoice) {
    Open();
    // The folder exists but must not be chosen: with no data drive set, the picker starts in the
    // data root itself.
    fs::create_directories(root / "AV_Imports");
    std::ofstream(root / "north.skm") << "LinePoint,1,2\n";
    Choose(2, 1);  // CREEK, NORTH
    EXPECT_EQ(page->MenuItem2->GetValue(), "NORTH");
    EXPECT_FALSE(ImportShown());
    Choose(3, 1);  // BOUNDARY
    EXPECT_EQ(page->MenuItem3->GetValue(), "BOUNDARY");
    EXPECT_FALSE(ImportShown());
    EXPECT_EQ(page->SourceFolder, "") << "no data drive set";
    PickFile("north.skm");
    EXPECT_EQ(page->MenuItem5->GetValue(), "north.skm");
    EXPECT_EQ(page->FileFolder, root.Path().string() + "/") << "no source folder: the data root";
    ASSERT_TRUE(ImportShown());

    page->ActivateButtonClick();
    ASSERT_EQ(imports.size(), 1u);
    // BOUNDARY is the second data type and the types count from 1.
    EXPECT_EQ(imports[0].type, 2);
    // The page passes on the field's id, not its position in the list. The name is looked up under
    // the farm of row 1.
    EXPECT_EQ(imports[0].field, config->Picklists.GetFieldByName(page->FarmIdOfRow1(), "NORTH")->Id);
    EXPECT_EQ(imports[0].path, (root / "north.skm").string());
    EXPECT_EQ(page->MenuItem5->GetValue(), "north.skm") << "the rows keep their values for another import";
}

TEST_F(ImportPageTest, ChangesThatUndoTheChoice) {
    Open();
    std::ofstream(root / "runs.src") << "PRUNLINE,1,2,3,4\n";
    // Before any data type the picker lists run-line files of the data root.
    PickFile("runs.src");
    EXPECT_EQ(page->MenuItem5->GetValue(), "runs.src");
    // FIELD and DATA TYPE are still empty, so a file alone does not bring up IMPORT.
    EXPECT_FALSE(ImportShown());
    Choose(2, 0);
    Choose(3, 0);  // RUNLINE
    PickFile("runs.src");
    ASSERT_TRUE(ImportShown());

    // Another data type keeps the file; IMPORT hides while choosing.
    page->MenuItemClick(3);
    page->EnterButtonClick();
    // While a row is being edited its value is not settled, so IMPORT stays away until the second
    // ENTER.
    EXPECT_FALSE(ImportShown());
    EXPECT_FALSE(page->ViewAllButton->isHidden());
    page->DownButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem3->GetValue(), "BOUNDARY");
    // The name stays although the picker for BOUNDARY would not list a .src file, as shown further
    // down.
    EXPECT_EQ(page->MenuItem5->GetValue(), "runs.src");
    EXPECT_TRUE(ImportShown());

    // A cancelled picker empties FILE NAME.
    OnNextModal<TFileSelectionForm>([](TFileSelectionForm& picker) { picker.ExitButtonClick(); });
    page->MenuItemButtonClick(5);
    EXPECT_EQ(page->MenuItem5->GetValue(), "");
    EXPECT_FALSE(ImportShown());
    PickFile("runs.src");
    // PickFile finds no such name, so OK returns nothing and FILE NAME stays empty.
    EXPECT_FALSE(ImportShown()) << "a .src file is not listed for BOUNDARY";
    // From BOUNDARY three steps pass OBSTACLE and RATE MAP and wrap to RUNLINE, as JOB is not in
    // the list.
    Choose(3, 3);  // RUNLINE again (the list wraps)
    PickFile("runs.src");
    ASSERT_TRUE(ImportShown());

    // Another farm empties FIELD; a farm without fields disables it.
    Choose(1, 2);  // ALPHA FARM, Fm1, ZED FARM
    EXPECT_EQ(page->MenuItem1->GetValue(), "ZED FARM");
    // The old field belongs to the other farm, so it must not stay beside the new one.
    EXPECT_EQ(page->MenuItem2->GetValue(), "");
    EXPECT_FALSE(page->MenuItem2->isEnabled());
    EXPECT_FALSE(ImportShown());
    Choose(1, 1);  // back to ALPHA FARM (the list wraps)
    EXPECT_TRUE(page->MenuItem2->isEnabled());
    // Going back to the first farm does not bring its field back; it has to be chosen again.
    EXPECT_FALSE(ImportShown());
    Choose(2, 0);
    // The data type and file survived both changes of farm, so the field was all that was missing.
    EXPECT_TRUE(ImportShown());
}

TEST_F(ImportPageTest, FarmsInViewAllRunFromTheLast) {
    Open();
    // The page opens on the farm row, so this ENTER starts the choice of a farm and brings up VIEW
    // ALL.
    page->EnterButtonClick();
    ASSERT_FALSE(page->ViewAllButton->isHidden());
    OnNextModal<TListSelectionForm>([](TListSelectionForm& picker) {
        EXPECT_EQ(picker.ListBox->item(0)->text(), "ZED FARM");
        // The list runs backwards, but the farm now in the row is still the one marked.
        EXPECT_EQ(picker.SelectedName(), "ALPHA FARM");
        picker.ListBox->setCurrentRow(0);
        picker.CancelButtonClick();
    });
    page->ViewAllButtonClick();
    EXPECT_EQ(page->MenuItem1->GetValue(), "ZED FARM");
    // VIEW ALL only fills in the value. The row is still being edited, and the fields follow the
    // new farm once ENTER commits it.
    EXPECT_EQ(page->EditState, 1) << "ENTER commits";
    page->EnterButtonClick();
    EXPECT_FALSE(page->MenuItem2->isEnabled());
}

TEST(ImportSourceFolder, ByDataDrive) {
    // Answers whether a mount holds the data root; here only "/" does.
    auto holds = [](const std::string& mount) { return mount == "/"; };
    struct Case {
        std::string drive, folder;
    };
    // The text before " -- " is the mount and the text after it the kind of drive. Each non-empty
    // result ends in exactly one slash, whether or not the mount had one.
    const Case cases[] = {
        {"", ""},
        {"/ -- FIXED DISK", "/srv/agrivue/"},                   // the data root's volume: the data root
        {"/data2 -- FIXED DISK", "/data2/AV_Imports/"},        // another fixed volume
        {"/media/stick -- REMOVABLE", "/media/stick/"},        // a stick: its root
        {"/media/stick/ -- REMOVABLE", "/media/stick/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        EXPECT_EQ(ImportSourceFolder(c.drive, "/srv/agrivue", holds), c.folder);
    }
}

TEST_F(ImportPageTest, NoFarmsNoField) {
    while (config->Picklists.FarmList.Count() > 0) config->Picklists.FarmList.Delete(0);
    // The farms are removed before the page opens, because opening fills its rows from the list.
    Open();
    EXPECT_EQ(page->MenuItem1->GetValue(), "");
    EXPECT_FALSE(page->MenuItem2->isEnabled());
    // Field id 0 stands for no field.
    EXPECT_EQ(page->FindFieldId(), 0);
}


// IMPORT through the real progress page and master store, on a manual
// screen clock.
struct ImportPageRunTest : ImportPageTest {
    platform::ManualClock manual;
    // Declared after manual, which it refers to, so it is also destroyed first.
    TScreenClock clock{manual};
    ImportPageRunTest() { SetScreenClock(&clock); }
    ~ImportPageRunTest() override {
        // The page must go while the clock still exists. The base destructor runs only after this
        // class's members are destroyed, which would be too late.
        if (page) page->FinishSetupPage();
        page.reset();
        SetScreenClock(nullptr);
    }
    // IMPORT, then the progress page's second and its close; a failure's
    // message is answered.
    void Import(bool failureTold) {
        told = false;
        // Set up before IMPORT is pressed, since that call returns only when the progress page has
        // closed.
        testsupport::WhenOnTop<TDoImportDataForm>([this, failureTold](TDoImportDataForm&) {
            QApplication::processEvents();  // the start message
            // The answer to the error page has to be waiting before the clock moves, because the
            // import runs, and fails, inside the first Advance.
            if (failureTold)
                testsupport::WhenOnTop<TAVDialogForm>([this](TAVDialogForm& d) {
                    told = true;
                    d.PositiveButtonClick();
                });
            // One second starts the import; the page then checks every 200 ms whether it may
            // close, and gets two such rounds.
            clock.Advance(std::chrono::milliseconds(1000));
            clock.Advance(std::chrono::milliseconds(200));
            clock.Advance(std::chrono::milliseconds(200));
        });
        page->ActivateButtonClick();
        // A failure that was expected but never told also fails the test.
        EXPECT_EQ(told, failureTold);
    }
    bool told = false;
};

TEST_F(ImportPageRunTest, TheMessageBarSaysWhatBecameOfTheImport) {
    // Open() is not used here, as its recorder would take the place of the real import.
    page = CreateSetupPage<TImportDataForm>(nullptr, env);
    // Binary mode keeps the line breaks exactly as written, which matters because the importer
    // judges the end of the file.
    std::ofstream(root / "north.skm", std::ios::binary)
        << "Line,0\r\nLinePoint,330700,5752300\r\nLinePoint,330720,5752300\r\nLinePoint,330720,5752320\r\n"
           "LinePoint,330700,5752320\r\n";
    // The same rectangle without its last line break, as other programs
    // often write it: refused, and the bar says how to mend it.
    std::ofstream(root / "cut.skm", std::ios::binary)
        << "Line,0\r\nLinePoint,330700,5752300\r\nLinePoint,330720,5752300\r\nLinePoint,330720,5752320\r\n"
           "LinePoint,330700,5752320";
    Choose(2, 1);  // NORTH
    Choose(3, 1);  // BOUNDARY
    PickFile("north.skm");
    ASSERT_TRUE(ImportShown());

    Import(false);
    EXPECT_EQ(page->MessageBar1->GetCaption(), "BOUNDARY IMPORTED AS north.skm");
    EXPECT_EQ(config->MasterBoundaryList.Count(), 1);

    // A failure after a success replaces its text.
    PickFile("cut.skm");
    Import(true);
    // The bar keeps the headline, readable at its size; the error page had
    // the whole text.
    EXPECT_EQ(page->MessageBar1->GetCaption(), "IMPORT FAILED: LINE 5: NO LINE BREAK AT THE END");
    // The one boundary is still north.skm from the first import.
    EXPECT_EQ(config->MasterBoundaryList.Count(), 1) << "the unbroken copy registers nothing";
    EXPECT_FALSE(page->ExitApplication);
}
