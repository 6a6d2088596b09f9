// The export page: its rows and band, the filters and job list, export and
// deletion on real job files, and the page's edge cases.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>

#include "API/Config_Stuff/ListHelper.h"
#include "tests/GUI_Exchange/ExportPageWorld.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Pages/VolumeSource.h"
#include "tests/Support/Gui/Mouse.h"

#include <QTimer>

namespace fs = std::filesystem;
using exportworld::Shown;
using exportworld::World;

namespace {

// Presses and releases at the widget's middle, so the tap goes through the button's own mouse
// handling instead of calling its click handler directly.
void Tap(QWidget* w) {
    testsupport::Press(w, w->width() / 2, w->height() / 2);
    testsupport::Release(w, w->width() / 2, w->height() / 2);
}

// Rows are numbered from 1 and the vector from 0, so row 8 reads MenuItems[7]. Passing 0 would
// turn into a huge index, so n must be at least 1.
std::string Row(TExportDataForm& p, int n) { return p.MenuItems[size_t(n - 1)]->GetValue(); }

// Starts picking on row n (tap the row, then ENTER).
void StartPicking(TExportDataForm& p, int n) {
    // The tap only makes the row current; ENTER opens its pick list. ENTER is a toggle: pressed
    // again on a picked row it commits the value, which is why a helper that leaves the row open
    // must press it once.
    p.MenuItemClick(n);
    p.EnterButtonClick();
}

// Steps the open pick list until it shows `name`.
void StepTo(TExportDataForm& p, const std::string& name) {
    // The limit of 20 steps ends the loop when the name is not in the list; the assertion after it
    // then reports the value reached. A test with a longer pick list needs a higher limit.
    for (int i = 0; i < 20 && p.CurrentItem->GetValue() != name; ++i) p.DownButtonClick();
    // A failed ASSERT returns from this helper only. The calling test carries on with whatever
    // value the row shows, so later failures in the same test may follow from this one.
    ASSERT_EQ(p.CurrentItem->GetValue(), name);
}

// Picks `name` on a row and commits it.
void Pick(TExportDataForm& p, int n, const std::string& name) {
    // After the commit the page is browsing again, with EXP ALL and DEL ALL in the band. A test
    // that wants EXPORT or DELETE for the picked job has to call StartPicking once more.
    StartPicking(p, n);
    StepTo(p, name);
    p.EnterButtonClick();
}

// Two buttons share position 5. EditButton is asked first and its caption returned; an empty
// string means that neither button is shown.
std::string FifthPosition(TExportDataForm& p) {
    if (Shown(p.EditButton)) return p.EditButton->GetCaption();
    if (Shown(p.ViewAllButton)) return "VIEW ALL";
    return "";
}
// One button serves both deletions, so its caption is what tells whether a tap would delete the
// shown job (DELETE) or the list (DEL ALL).
std::string SixthPosition(TExportDataForm& p) { return Shown(p.DeleteButton) ? p.DeleteButton->GetCaption() : ""; }
// Asks whether the button is shown before reading its caption, because a hidden ActivateButton
// still carries "EXPORT": right after opening, the caption is EXPORT while this returns an empty
// string.
std::string FirstPosition(TExportDataForm& p) {
    if (Shown(p.ActivateButton)) return p.ActivateButton->GetCaption();
    if (Shown(p.ClearButton)) return "CLEAR";
    return "";
}

TEST(ExportPage, OpensWithItsRowsBandAndTheLastJob) {
    World w;
    w.AddJob("FIRST", "HILL", "NORTH", "SPRAY");
    CJobsHistory* last = w.AddJob("SECOND", "HILL", "SOUTH", "SEED");
    // Set before the page opens, because row 1 takes its first job from this id.
    w.config->Globals->LastJobId = last->Id;
    // Makes sure the entry is there to begin with. Otherwise the later check that the open page
    // has taken it out would pass without the page doing anything.
    ASSERT_GE(FileTypePicklist->IndexOf("RATE MAP=4"), 0);

    {
        TExportDataForm& p = w.Open();
        EXPECT_EQ(p.TitlePanel->GetCaption(), "EXPORT DATA");
        EXPECT_TRUE(p.UIMenu1->isHidden());
        EXPECT_EQ(p.CurrentItem, p.MenuItem1);
        EXPECT_EQ(Row(p, 1), "SECOND");
        EXPECT_EQ(Row(p, 8), "JOB");
        // Together with the five rows checked next this covers rows 1 to 12. The row number is
        // added to the message because the loop shares one line.
        for (int n : {2, 3, 4, 9, 10, 11, 12}) EXPECT_TRUE(p.MenuItems[size_t(n - 1)]->isHidden()) << n;
        const char* captions[] = {"JOB NAME", "FARM Filter", "FIELD Filter", "ACTIVITY Filter", "DATA TYPE"};
        int i = 0;
        // The running index pairs captions with rows that are not consecutive: row 1 takes
        // captions[0], row 5 takes captions[1], and row 8 takes captions[4]. Both lists must keep
        // the same order and length.
        for (int n : {1, 5, 6, 7, 8}) EXPECT_EQ(p.MenuItems[size_t(n - 1)]->GetCaption(), captions[i++]);
        EXPECT_EQ(p.MenuItem1->geometry(), QRect(p.ColumnLeft1, p.RowTop1, p.ItemWidthDouble, p.ItemHeight));
        EXPECT_EQ(p.MenuItem8->geometry(), QRect(p.ColumnLeft3, p.RowTop4, p.ItemWidth, p.ItemHeight));
        // No farm chosen: no field to pick.
        EXPECT_FALSE(p.MenuItem6->isEnabled());
        const QRect preview = p.PreviewImagePanel->geometry();
        EXPECT_EQ(preview.topLeft(), QPoint(p.ColumnLeft1 + p.ItemWidthDouble / 10, p.RowTop2));
        // Three quarters of the width need not be a whole number of pixels, so a difference of one
        // pixel is accepted.
        EXPECT_NEAR(preview.width(), p.ItemWidthDouble * 0.75, 1.0);
        // Three and a half rows high. The multiplication comes first: with a height of 75 it gives
        // 525 / 2 = 262, whereas 7 / 2 taken first would be cut to 3 and give 225.
        EXPECT_EQ(preview.height(), p.ItemHeight * 7 / 2);
        EXPECT_TRUE(Shown(p.PreviewImagePanel));
        EXPECT_EQ(FirstPosition(p), "");
        EXPECT_EQ(FifthPosition(p), "EXP ALL");
        EXPECT_EQ(SixthPosition(p), "DEL ALL");
        EXPECT_TRUE(p.LeftButton->isHidden());
        EXPECT_EQ(p.ActivateButton->GetCaption(), "EXPORT");
        // The pick list is shared, and the open page takes RATE MAP out of it; a negative index
        // means the entry is absent.
        EXPECT_LT(FileTypePicklist->IndexOf("RATE MAP=4"), 0);
        EXPECT_EQ(w.Listed(), (std::vector<std::string>{"FIRST", "SECOND"}));
    }
    // Destroying the page is what puts RATE MAP back. The reference p ends with the block above,
    // so nothing can use the page after this.
    w.page.reset();
    // The entry returns at the end of the list, wherever it stood before.
    EXPECT_EQ(FileTypePicklist->IndexOf("RATE MAP=4"), FileTypePicklist->Count() - 1);
}

// The steps run in order on one page, so each expectation depends on the state the earlier steps
// left. A step added in the middle can change what the later ones should see.
TEST(ExportPage, TheBandFollowsWhatIsPicked) {
    World w;
    w.AddJob("ONLY", "HILL", "NORTH", "SPRAY");
    TExportDataForm& p = w.Open();
    // For each step the action runs first, then the three band positions are compared; an empty
    // string stands for a position with no button.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* first;
        const char* fifth;
        const char* sixth;
    };
    // While browsing, EXPORT shows only after row 8 has been committed. It then survives moving to
    // another row, picking row 1 and stepping there, and goes when row 1 is committed. Committing
    // row 1 or row 5 without that leaves position 1 empty.
    const Step steps[] = {
        {"browsing", [] {}, "", "EXP ALL", "DEL ALL"},
        {"row 1 picked, a job shown", [&] { StartPicking(p, 1); }, "EXPORT", "VIEW ALL", "DELETE"},
        {"row 1 committed", [&] { p.EnterButtonClick(); }, "", "EXP ALL", "DEL ALL"},
        {"row 5 picked", [&] { StartPicking(p, 5); }, "CLEAR", "VIEW ALL", ""},
        {"row 5 cleared", [&] { p.ClearButtonClick(); }, "CLEAR", "VIEW ALL", ""},
        {"row 5 committed", [&] { p.EnterButtonClick(); }, "", "EXP ALL", "DEL ALL"},
        {"row 8 picked", [&] { StartPicking(p, 8); }, "", "VIEW ALL", ""},
        {"row 8 committed", [&] { p.EnterButtonClick(); }, "EXPORT", "EXP ALL", "DEL ALL"},
        {"moving on keeps EXPORT", [&] { p.UpButtonClick(); }, "EXPORT", "EXP ALL", "DEL ALL"},
        {"row 1 picked again", [&] { StartPicking(p, 1); }, "EXPORT", "VIEW ALL", "DELETE"},
        {"stepped", [&] { p.DownButtonClick(); }, "EXPORT", "VIEW ALL", "DELETE"},
        {"row 1 committed again", [&] { p.EnterButtonClick(); }, "", "EXP ALL", "DEL ALL"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(FirstPosition(p), s.first);
        EXPECT_EQ(FifthPosition(p), s.fifth);
        EXPECT_EQ(SixthPosition(p), s.sixth);
    }
}

TEST(ExportPage, KeysNeverExportOrDeleteAll) {
    World w;
    w.AddJob("ONLY", "HILL", "NORTH", "SPRAY");
    TExportDataForm& p = w.Open();
    // The keys of positions 5 and 6 while EXP ALL and DEL ALL are shown,
    // and of position 6 while DELETE is (position 5 is VIEW ALL then).
    const std::pair<WORD, TShiftState> fifth[] = {{VK_LEFT, 0}, {'J', 0}, {'2', ssShift | ssAlt | ssCtrl}};
    const std::pair<WORD, TShiftState> sixth[] = {{VK_RIGHT, 0}, {VK_F3, 0}, {'3', ssShift | ssAlt | ssCtrl}};
    // Sent while nothing is being picked, so position 5 holds EXP ALL. The key is copied because
    // the handler is given a variable and the table is const.
    for (auto [key, shift] : fifth) {
        WORD k = key;
        p.FormKeyUp(k, shift);
    }
    // The first pass leaves the page browsing, the second picks row 1, so the same keys meet DEL
    // ALL and then DELETE. The assertion inside proves that the intended button is up before the
    // keys are sent.
    for (bool picking : {false, true}) {
        if (picking) StartPicking(p, 1);
        ASSERT_EQ(SixthPosition(p), picking ? "DELETE" : "DEL ALL");
        for (auto [key, shift] : sixth) {
            WORD k = key;
            p.FormKeyUp(k, shift);
        }
    }
    // Three separate signs that nothing happened: no question was asked, no export progress page
    // was opened, and the job's record is still there.
    EXPECT_TRUE(w.Dialogs.empty());
    EXPECT_EQ(w.ProgressPages, 0);
    EXPECT_NE(w.config->GetJobsHistoryByName("ONLY"), nullptr);
}

// Runs `answer` on the list page once it is shown modally.
void WhenPickerShows(std::function<void(TListSelectionForm&)> answer) {
    // Must be called before the click that opens the list, because that click does not return
    // until the list closes. The zero timer fires inside the list's own event loop, when the list
    // is the active modal widget. The answer is captured by copy, as this function has returned by
    // then.
    QTimer::singleShot(0, [answer] {
        auto* picker = qobject_cast<TListSelectionForm*>(QApplication::activeModalWidget());
        // The cast gives null when no modal page is up or when it is of another type. The
        // assertion then leaves the lambda before the answer can use the pointer.
        ASSERT_NE(picker, nullptr);
        answer(*picker);
    });
}

TEST(ExportPage, ViewAllPicksFromTheWholeList) {
    World w;
    w.AddJob("ALPHA", "HILL", "NORTH", "SPRAY", QColor(0, 0, 200));
    w.AddJob("BRAVO", "HILL", "NORTH", "SPRAY", QColor(0, 200, 0));
    w.AddJob("CHARLIE", "VALE", "WEST", "SEED");
    TExportDataForm& p = w.Open();

    // Row 1: the jobs last to first; the chosen one is shown with its picture.
    StartPicking(p, 1);
    std::string first;
    // The starting line has to be read while the list is open, so it is stored in a variable of
    // the test and checked after ViewAllButtonClick returns.
    WhenPickerShows([&](TListSelectionForm& picker) {
        first = picker.SelectedName();
        picker.UpButtonClick();
        picker.CancelButtonClick();  // OK
    });
    p.ViewAllButtonClick();
    EXPECT_EQ(first, "ALPHA") << "starts at the shown job, the last line";
    EXPECT_EQ(Row(p, 1), "BRAVO") << "the line above it";
    // BRAVO is the middle one of three jobs, so its index is 1 from either end of the list.
    EXPECT_EQ(p.PickListIndex, 1);
    // The preview must change along with the row: this pixel is BRAVO's green, where ALPHA's
    // picture would give blue.
    EXPECT_EQ(p.PreviewImage->Picture().Image().pixelColor(2, 2), QColor(0, 200, 0));
    p.EnterButtonClick();

    // A filter row: the chosen farm narrows the list.
    StartPicking(p, 5);
    WhenPickerShows([](TListSelectionForm& picker) {
        while (picker.SelectedName() != "VALE") picker.DownButtonClick();
        picker.CancelButtonClick();
    });
    p.ViewAllButtonClick();
    EXPECT_EQ(Row(p, 5), "VALE");
    // The list page only sets the value on the row; ENTER is still needed to end the picking.
    // CHARLIE is then the only job left, being the only one of VALE.
    p.EnterButtonClick();
    EXPECT_EQ(w.Listed(), std::vector<std::string>{"CHARLIE"});
}

TEST(ExportPage, FiltersNarrowTheListAndTheFieldFollowsTheFarm) {
    World w;
    w.AddJob("H1", "HILL", "NORTH", "SPRAY");
    w.AddJob("H2", "HILL", "SOUTH", "SEED");
    w.AddJob("V1", "VALE", "NORTH", "SPRAY");
    // Adds a field that no job uses. VALE then has two fields, NORTH from V1 and EAST, which the
    // count further down relies on.
    w.Field("VALE", "EAST");
    TExportDataForm& p = w.Open();
    EXPECT_EQ(w.Listed(), (std::vector<std::string>{"H1", "H2", "V1"}));

    Pick(p, 5, "HILL");
    EXPECT_EQ(w.Listed(), (std::vector<std::string>{"H1", "H2"}));
    EXPECT_TRUE(p.MenuItem6->isEnabled());
    // The filters combine: HILL leaves H1 and H2, and SOUTH leaves H2 of those.
    Pick(p, 6, "SOUTH");
    EXPECT_EQ(w.Listed(), std::vector<std::string>{"H2"});
    Pick(p, 1, "H2");
    // Stepping through farms rebuilds at each step: the field filter and the
    // job are emptied, the list follows the farm (and the activity) only.
    Pick(p, 7, "SPRAY");
    StartPicking(p, 5);
    StepTo(p, "VALE");
    EXPECT_EQ(Row(p, 6), "");
    EXPECT_EQ(Row(p, 1), "");
    // Shows that the old field filter is really gone: V1 lies in NORTH, so a leftover SOUTH would
    // have hidden it. It also matches the activity SPRAY, which stays in force.
    EXPECT_EQ(w.Listed(), std::vector<std::string>{"V1"});
    p.EnterButtonClick();
    // The field choices come from the farm's fields, not from its jobs, so EAST counts beside
    // NORTH.
    EXPECT_EQ(p.Filter.FieldFilterList.Count(), 2);
    // A farm without fields: the field filter cannot be entered.
    w.Farm("EMPTY");
    // The farm was added while the page was open, and picking it works only if the farm choices
    // take in such additions.
    Pick(p, 5, "EMPTY");
    EXPECT_FALSE(p.MenuItem6->isEnabled());
    EXPECT_TRUE(w.Listed().empty());
}

TEST(ExportPage, EdgeCases) {
    // Arrange runs before the page is opened and check after it. Whatever the page reads on
    // opening, such as the last job's id or the job files, has to be set up in arrange.
    struct Case {
        const char* what;
        std::function<void(World&)> arrange;
        std::function<void(World&, TExportDataForm&)> check;
    };
    const Case cases[] = {
        {"no job files: nothing listed, DELETE never shown, DEL ALL deletes nothing",
         [](World& w) {
             CJobsHistory* h = w.AddJob("GONE", "HILL", "NORTH", "SPRAY");
             // Removes the file and leaves the record, so the list must go by the files that exist
             // and not by the records alone.
             fs::remove(w.FileOf("GONE"));
             (void)h;
         },
         [](World& w, TExportDataForm& p) {
             EXPECT_TRUE(w.Listed().empty());
             StartPicking(p, 1);
             EXPECT_EQ(Row(p, 1), "");
             p.DownButtonClick();
             // With no job to show, position 6 stays DEL ALL even while row 1 is being picked and
             // stepped.
             EXPECT_EQ(SixthPosition(p), "DEL ALL");
             // A YES is ready in case a question is asked, so the surviving record proves that the
             // deletion itself had nothing to work on, not that it was refused.
             w.Answers = {mrYes};
             Tap(p.DeleteButton);
             EXPECT_NE(w.config->GetJobsHistoryByName("GONE"), nullptr);
         }},
        {"a record whose farm is gone is not listed, shows as the last job, and DEL ALL spares it",
         [](World& w) {
             w.AddJob("KEPT", "HILL", "NORTH", "SPRAY");
             CJobsHistory* orphan = w.AddJob("ORPHAN", "HILL", "NORTH", "SPRAY");
             // No farm made here has this id, which cuts the record off from its farm while its
             // job file stays in place.
             orphan->FarmId = 999;
             w.config->Globals->LastJobId = orphan->Id;
         },
         [](World& w, TExportDataForm& p) {
             EXPECT_EQ(w.Listed(), std::vector<std::string>{"KEPT"});
             // Row 1 takes the last job by its id, without asking whether it is in the list, so a
             // job can be shown that DEL ALL does not cover.
             EXPECT_EQ(Row(p, 1), "ORPHAN");
             w.Answers = {mrYes};
             Tap(p.DeleteButton);
             EXPECT_EQ(w.Dialogs.back().Text, "YOU ARE ABOUT TO DELETE ALL JOBS");
             EXPECT_EQ(w.config->GetJobsHistoryByName("KEPT"), nullptr);
             ASSERT_NE(w.config->GetJobsHistoryByName("ORPHAN"), nullptr) << "only listed jobs are deleted";
             EXPECT_TRUE(fs::exists(w.FileOf("ORPHAN")));
         }},
        {"EXP ALL over jobs of the same farm, field, activity and day keeps every file",
         [](World& w) {
             // The export name is built from farm, field, activity, type and day, not from the job
             // name, so these three jobs all ask for the same file.
             w.AddJob("A", "HILL", "NORTH", "SPRAY");
             w.AddJob("B", "HILL", "NORTH", "SPRAY");
             w.AddJob("C", "HILL", "NORTH", "SPRAY");
         },
         [](World& w, TExportDataForm& p) {
             Pick(p, 8, "BOUNDARY");
             w.Answers = {mrYes};
             Tap(p.EditButton);
             EXPECT_EQ(w.Dialogs.front().Title, "EXPORT ALL CONFIRMATION");
             EXPECT_EQ(w.Dialogs.front().Text, "YOU ARE ABOUT TO EXPORT ALL JOBS");
             // One progress page is opened per exported job, so three jobs make three.
             EXPECT_EQ(w.ProgressPages, 3);
             EXPECT_EQ(w.Exported(), (std::vector<std::string>{"HILL_NORTH_SPRAY_Bnd_20260401.skm",
                                                               "HILL_NORTH_SPRAY_Bnd_20260401_2.skm",
                                                               "HILL_NORTH_SPRAY_Bnd_20260401_3.skm"}));
             EXPECT_EQ(Row(p, 1), "A") << "last to first";
             EXPECT_EQ(p.MessageBar1->GetCaption(), "3 FILES WRITTEN TO " + w.Exports().string());
             // One job again: its own file is replaced, the others' are kept.
             Pick(p, 1, "B");
             StartPicking(p, 1);
             Tap(p.ActivateButton);
             // B must find its own file again. Treated as a new export it would have been given a
             // fourth name, and the count would be 4.
             EXPECT_EQ(w.Exported().size(), 3u);
             EXPECT_EQ(p.MessageBar1->GetCaption(), "1 FILE WRITTEN TO " + w.Exports().string());
         }},
        {"a listed job without a preview says so in place of the previous picture",
         [](World& w) {
             w.AddJob("RED", "HILL", "NORTH", "SPRAY", QColor(255, 0, 0));
             w.AddJob("BARE", "HILL", "NORTH", "SPRAY");
             // Opens the page on RED, so that there is a picture which must disappear when the row
             // steps to BARE.
             w.config->Globals->LastJobId = w.config->GetJobsHistoryByName("RED")->Id;
         },
         [](World&, TExportDataForm& p) {
             EXPECT_EQ(p.PreviewImage->Picture().Image().pixelColor(3, 3), QColor(255, 0, 0));
             StartPicking(p, 1);
             StepTo(p, "BARE");
             const QImage bare = p.PreviewImage->Picture().Image();
             EXPECT_EQ(bare.pixelColor(3, 3), ToQColor(p.Colors().BaseBGColor));
             bool text = false;
             for (int y = 0; y < bare.height(); ++y)
                 for (int x = 0; x < bare.width(); ++x) {
                     EXPECT_NE(bare.pixelColor(x, y), QColor(255, 0, 0)) << "RED's picture stayed";
                     // No text is compared: a pixel that differs from the background is taken as
                     // proof that a message was drawn.
                     text = text || bare.pixelColor(x, y) != ToQColor(p.Colors().BaseBGColor);
                     // Ends the case at the first red pixel, so that a picture left behind gives
                     // one failure and not one for each of its pixels.
                     if (bare.pixelColor(x, y) == QColor(255, 0, 0)) return;
                 }
             EXPECT_TRUE(text) << "nothing says there is no picture";
             p.EnterButtonClick();
             Pick(p, 7, "SPRAY");  // empties the job: the area takes the page colour
             EXPECT_EQ(p.PreviewImage->Picture().Image().pixelColor(3, 3), ToQColor(p.Colors().BaseBGColor));
         }},
        {"RATE MAP is never offered and JOB comes first",
         [](World&) {},
         [](World&, TExportDataForm& p) {
             StartPicking(p, 8);
             std::vector<std::string> seen;
             // Four steps go once round the list: the values are read before each step, and the
             // fourth step wraps from OBSTACLE back to JOB.
             for (int i = 0; i < 4; ++i) {
                 seen.push_back(Row(p, 8));
                 p.DownButtonClick();
             }
             EXPECT_EQ(seen, (std::vector<std::string>{"JOB", "RUNLINE", "BOUNDARY", "OBSTACLE"}));
             EXPECT_EQ(Row(p, 8), "JOB");
         }},
        {"after the import page reordered the list RUNLINE comes first",
         [](World&) {
             // Deleting and adding again moves JOB to the end of the shared list. Row 8 starts at
             // the list's first entry, which is now RUNLINE.
             FileTypePicklist->Delete(FileTypePicklist->IndexOf("JOB=0"));
             FileTypePicklist->Add("JOB=0");
         },
         [](World&, TExportDataForm& p) { EXPECT_EQ(Row(p, 8), "RUNLINE"); }},
        {"DELETE asks first: NO keeps the job, YES deletes it",
         [](World& w) {
             // The jobs get pictures so that a .BMP preview exists and its removal can be checked.
             w.AddJob("ONE", "HILL", "NORTH", "SPRAY", QColor(0, 0, 255));
             w.AddJob("TWO", "HILL", "NORTH", "SPRAY", QColor(0, 255, 0));
         },
         [](World& w, TExportDataForm& p) {
             StartPicking(p, 1);
             StepTo(p, "TWO");
             // Both paths are taken before the deletion, so the checks after it need no record
             // that has gone by then.
             const fs::path file = w.FileOf("TWO");
             fs::path preview = file;
             preview.replace_extension(".BMP");
             w.Answers = {mrNo};
             Tap(p.DeleteButton);
             ASSERT_EQ(w.Dialogs.size(), 1u);
             EXPECT_EQ(w.Dialogs[0].Title, "DELETE CONFIRMATION");
             EXPECT_EQ(w.Dialogs[0].Text, "YOU ARE ABOUT TO DELETE JOB TWO");
             EXPECT_TRUE(fs::exists(file));
             EXPECT_NE(w.config->GetJobsHistoryByName("TWO"), nullptr);
             w.Answers = {mrYes};
             // The page is still picking TWO after the NO, so the same button is DELETE again and
             // asks anew; this time the answer is YES.
             Tap(p.DeleteButton);
             EXPECT_FALSE(fs::exists(file));
             EXPECT_FALSE(fs::exists(preview));
             EXPECT_EQ(w.config->GetJobsHistoryByName("TWO"), nullptr);
             EXPECT_EQ(w.Listed(), std::vector<std::string>{"ONE"});
             // The row moves on to the job that is left, and the index starts again at 0, the only
             // valid one in a list of one.
             EXPECT_EQ(Row(p, 1), "ONE");
             EXPECT_EQ(p.PickListIndex, 0);
         }},
        {"DEL ALL with row 1's job filtered out deletes exactly the listed jobs",
         [](World& w) {
             w.AddJob("HILLJOB", "HILL", "NORTH", "SPRAY");
             w.AddJob("VALEJOB", "VALE", "WEST", "SPRAY");
             w.config->Globals->LastJobId = w.config->GetJobsHistoryByName("HILLJOB")->Id;
         },
         [](World& w, TExportDataForm& p) {
             Pick(p, 7, "SPRAY");
             // Sets the job on the filter directly, past the rows. Stepping to VALE empties it
             // again, which is why the same call is repeated after the farm is committed.
             p.Filter.SetSelectedJob("HILLJOB");
             StartPicking(p, 5);
             StepTo(p, "VALE");
             p.EnterButtonClick();
             p.Filter.SetSelectedJob("HILLJOB");  // shown, but not in the list
             EXPECT_EQ(w.Listed(), std::vector<std::string>{"VALEJOB"});
             w.Answers = {mrYes};
             Tap(p.DeleteButton);
             // DEL ALL follows the list and not the job on row 1: VALEJOB goes, while the shown
             // HILLJOB keeps its record and its file.
             EXPECT_EQ(w.config->GetJobsHistoryByName("VALEJOB"), nullptr);
             EXPECT_NE(w.config->GetJobsHistoryByName("HILLJOB"), nullptr);
             EXPECT_TRUE(fs::exists(w.FileOf("HILLJOB")));
         }},
    };
    // Each case has its own data root; opening its configuration fills the
    // shared pick lists afresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // Must come before Open, as the cases change what the page finds when it opens.
        c.arrange(w);
        TExportDataForm& p = w.Open();
        // An ASSERT that fails in a check leaves that lambda only, so the remaining cases still
        // run.
        c.check(w, p);
    }
}

TEST(ExportPage, ExportWritesTheChosenTypeAndShowsFailures) {
    World w;
    w.AddJob("NORTH JOB", "HILL", "NORTH", "SPRAY");
    w.AddJob("SOUTH JOB", "HILL", "SOUTH", "SPRAY");
    TExportDataForm& p = w.Open();
    Pick(p, 8, "OBSTACLE");
    Pick(p, 1, "SOUTH JOB");
    // Pick has committed row 1, and that takes EXPORT out of the band; picking the row again
    // brings it back for the tap.
    StartPicking(p, 1);
    Tap(p.ActivateButton);
    EXPECT_EQ(w.Exported(), std::vector<std::string>{"HILL_SOUTH_SPRAY_Obs_20260401.skm"});
    EXPECT_TRUE(w.Dialogs.empty());
    EXPECT_EQ(p.MessageBar1->GetCaption(), "1 FILE WRITTEN TO " + w.Exports().string());

    // The folder cannot be made: one message and one log line per export,
    // and one message for all of EXP ALL.
    fs::remove_all(w.Exports());
    // A plain file under the folder's name makes creating the folder fail whatever rights the test
    // runs with. The unnamed stream closes at the end of the statement.
    std::ofstream(w.Exports()) << "a file where the folder goes";
    Tap(p.ActivateButton);
    ASSERT_EQ(w.Dialogs.size(), 1u);
    EXPECT_EQ(w.Dialogs[0].Title, "ERROR MESSAGE");
    EXPECT_EQ(w.Dialogs[0].Text, "EXPORT FAILED\n\nCANNOT CREATE THE EXPORT FOLDER");
    EXPECT_FALSE(w.Dialogs[0].Question);
    EXPECT_EQ(p.MessageBar1->GetCaption(), "EXPORT FAILED: CANNOT CREATE THE EXPORT FOLDER");
    // Ends the picking, since EXP ALL is in the band only while browsing.
    p.EnterButtonClick();
    w.Dialogs.clear();
    w.Answers = {mrYes};
    Tap(p.EditButton);
    // The first dialog is the confirmation, the second the summary of both failures; a message per
    // job would make three.
    ASSERT_EQ(w.Dialogs.size(), 2u);
    EXPECT_EQ(w.Dialogs[1].Text, "EXPORT FAILED FOR 2 OF 2 JOBS\n\nCANNOT CREATE THE EXPORT FOLDER");
    EXPECT_EQ(p.MessageBar1->GetCaption(), "EXPORT FAILED FOR 2: CANNOT CREATE THE EXPORT FOLDER");
    std::ifstream log(w.dir / "AVLog.Log");
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t lines = 0;
    for (size_t at = text.find("export of \""); at != std::string::npos; at = text.find("export of \"", at + 1))
        ++lines;
    // One line from the single export and two from EXP ALL. Each search starts one character after
    // the last hit, so no line is counted twice.
    EXPECT_EQ(lines, 3u);
}

TEST(ExportPage, AJobWithoutAPositionIsToldAndTheOthersAreCounted) {
    World w;
    w.AddJob("FIXED", "HILL", "NORTH", "SPRAY");
    CJobsHistory* idle = w.AddJob("IDLE", "HILL", "SOUTH", "SPRAY");
    {
        // Never had a fix: the header keeps its reset zone.
        sqlite3* db = nullptr;
        // Changes the job file directly, before the page is opened, and closes the database again
        // so that the page does not meet it in use.
        ASSERT_EQ(sqlite3_open(w.FileOf(idle->Name).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE JobData SET Zone=1, ResI1=0 WHERE Id=1;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    TExportDataForm& p = w.Open();
    Pick(p, 8, "RUNLINE");
    Pick(p, 1, "IDLE");
    StartPicking(p, 1);
    Tap(p.ActivateButton);
    EXPECT_EQ(p.MessageBar1->GetCaption(), "EXPORT FAILED: NO POSITION IN THIS JOB");
    ASSERT_EQ(w.Dialogs.size(), 1u);
    EXPECT_EQ(w.Dialogs[0].Text, "EXPORT FAILED\n\nNO POSITION IN THIS JOB");
    EXPECT_TRUE(w.Exported().empty());
    p.EnterButtonClick();
    w.Answers = {mrYes};
    Tap(p.EditButton);
    // Only FIXED is written. The failure of IDLE neither stops the run nor leaves a file, and the
    // bar counts both results.
    EXPECT_EQ(w.Exported(), std::vector<std::string>{"HILL_NORTH_SPRAY_Run_20260401.src"});
    EXPECT_EQ(p.MessageBar1->GetCaption(), "1 FILE WRITTEN TO " + w.Exports().string() + ", 1 FAILED");
    // The dialogs were not cleared in between: one from the single export, then the confirmation
    // and the summary of EXP ALL, which is why the summary has index 2.
    ASSERT_EQ(w.Dialogs.size(), 3u);
    EXPECT_EQ(w.Dialogs[2].Text, "EXPORT FAILED FOR 1 OF 2 JOBS\n\nNO POSITION IN THIS JOB");
}

TEST(ExportPage, DeletionOnRealFiles) {
    World w;
    w.AddJob("HILL A", "HILL", "NORTH", "SPRAY", QColor(9, 9, 9));
    w.AddJob("HILL B", "HILL", "SOUTH", "SPRAY");
    w.AddJob("STUCK", "HILL", "NORTH", "SPRAY");
    w.AddJob("VALE A", "VALE", "WEST", "SPRAY");
    CJobsHistory* open = w.config->GetJobsHistoryByName("HILL A");
    // Makes one of the jobs to be deleted the current one, so the test can check that the
    // configuration lets go of it and does not keep a pointer to a deleted record.
    w.config->CurrentJobsHistory = open;
    // A preview that cannot be deleted, whoever runs the program (a job
    // file that cannot be deleted is shown in tests/Exchange).
    fs::path stuck = w.FileOf("STUCK");
    stuck.replace_extension(".BMP");
    // Puts a folder with something in it where the preview would be; a plain file removal fails on
    // a folder that is not empty.
    fs::create_directories(stuck / "inside");

    TExportDataForm& p = w.Open();
    Pick(p, 5, "HILL");
    EXPECT_EQ(w.Listed(), (std::vector<std::string>{"HILL A", "HILL B", "STUCK"}));
    w.Answers = {mrYes};
    Tap(p.DeleteButton);
    ASSERT_EQ(w.Dialogs.size(), 2u);
    EXPECT_EQ(w.Dialogs[1].Title, "ERROR MESSAGE");
    EXPECT_EQ(w.Dialogs[1].Text, "DELETE FAILED FOR 1 OF 3 JOBS\n\nTHE JOB PREVIEW COULD NOT BE DELETED");
    // STUCK leaves the list as well. Its job file is gone, and a preview left behind does not keep
    // a job listed.
    EXPECT_TRUE(w.Listed().empty());
    EXPECT_EQ(w.config->GetJobsHistoryByName("STUCK"), nullptr) << "its job file went";
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_EQ(w.config->GetJobsHistoryByName("HILL A"), nullptr);
    EXPECT_EQ(w.config->CurrentJobsHistory, nullptr);
    EXPECT_NE(w.config->GetJobsHistoryByName("VALE A"), nullptr) << "another farm's job stays";
    EXPECT_TRUE(fs::exists(w.FileOf("VALE A")));
    EXPECT_EQ(Row(p, 1), "");
}

}  // namespace

namespace {

// Replaces the system's list of mounted volumes, so a test decides which drives are present and
// ready without any real hardware.
class FakeVolumes : public IVolumeSource {
public:
    std::vector<SVolumeInfo> MountedVolumes() override { return volumes; }
    void Plug(const fs::path& mount, bool removable, bool ready = true) {
        SVolumeInfo v;
        v.MountPoint = mount.string();
        // The device name is the same for each plugged volume, so in these tests the mount point
        // is what tells them apart.
        v.Device = "/dev/sdx";
        v.FileSystemType = "vfat";
        v.Removable = removable;
        v.Ready = ready;
        volumes.push_back(v);
    }
    std::vector<SVolumeInfo> volumes;
};

}  // namespace

// The export folder follows the data drive chosen in the system menu: its
// own volume when that is not the data root's, the data root otherwise; a
// drive that is gone exports nothing and says so.
TEST(ExportPage, TheExportFolderLiesOnTheDataDrive) {
    // The folder column names the expected place, and the empty string means that the export must
    // fail. The two stick flags matter only in the cases that choose the stick.
    struct Case {
        const char* name;
        std::string drive;        // the stored setting (the entry's name part)
        bool stickMounted;
        bool stickReady;
        const char* folder;       // "root", "stick", "disk" or "" (nothing written)
    };
    const std::vector<Case> cases{
        {"no drive chosen", "", true, true, "root"},
        {"the data root's volume", "@disk -- FIXED DISK", true, true, "root"},
        {"a removable stick", "@stick -- REMOVABLE", true, true, "stick"},
        {"the stick pulled", "@stick -- REMOVABLE", false, true, ""},
        {"the stick not ready", "@stick -- REMOVABLE", true, false, ""},
        {"a setting of another form", "E:\\", true, true, "root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const fs::path disk = w.dir.Path();  // the data root lies on it
        const fs::path stick = w.dir / "stick";
        fs::create_directories(stick);
        FakeVolumes volumes;
        volumes.Plug("/", false);
        volumes.Plug(disk, false);
        // When the stick is pulled its directory still exists and only the volume entry is
        // missing. The export therefore has to go by the list of volumes, not by whether the path
        // can be written.
        if (c.stickMounted) volumes.Plug(stick, true, c.stickReady);
        w.env.Volumes = &volumes;
        std::string drive = c.drive;
        // The table cannot know the temporary paths, so its marks are replaced here: "@disk" is 5
        // characters and "@stick" 6, and the text after them stays. "@stick -- REMOVABLE" becomes
        // the stick's path followed by " -- REMOVABLE". An rfind from position 0 only tests the
        // start of the string.
        if (drive.rfind("@disk", 0) == 0) drive.replace(0, 5, disk.string());
        if (drive.rfind("@stick", 0) == 0) drive.replace(0, 6, stick.string());
        w.config->Globals->DataDrive = drive;
        w.AddJob("NORTH JOB", "HILL", "NORTH", "SPRAY");
        TExportDataForm& p = w.Open();
        Pick(p, 8, "BOUNDARY");
        Pick(p, 1, "NORTH JOB");
        StartPicking(p, 1);
        Tap(p.ActivateButton);

        const std::string file = "HILL_NORTH_SPRAY_Bnd_20260401.skm";
        const std::string folder = c.folder;
        // Both places are checked in each case, so a file written to the wrong one fails as well
        // as a missing one.
        EXPECT_EQ(fs::exists(w.root / "AV_Exports" / file), folder == "root");
        EXPECT_EQ(fs::exists(stick / "AV_Exports" / file), folder == "stick");
        if (folder.empty()) {
            ASSERT_EQ(w.Dialogs.size(), 1u);
            EXPECT_EQ(w.Dialogs[0].Text, "EXPORT FAILED\n\nTHE DATA DRIVE IS NOT CONNECTED");
            // A failed export must not even create the folder on the absent drive.
            EXPECT_FALSE(fs::exists(stick / "AV_Exports"));
        } else {
            EXPECT_TRUE(w.Dialogs.empty());
            // The bar names the folder the file went to, not the drive picked.
            const fs::path went = folder == "stick" ? stick / "AV_Exports" : w.root / "AV_Exports";
            EXPECT_EQ(p.MessageBar1->GetCaption(), "1 FILE WRITTEN TO " + went.string());
        }
    }
}
