// The list picker: filling and highlighting, the arrows and paging, closing
// with the exit chord, and deleting products from a real configuration
// database (with the checks, the reversed order and a failing delete).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "tests/Support/TempDir.h"

namespace {

// Builds entries of the form name=number, numbered from 1, so {"A", "B"} becomes "A=1" and "B=2".
// The picker shows and returns the part before the equals sign.
CStringList Names(std::initializer_list<const char*> names) {
    CStringList l;
    int id = 1;
    for (const char* n : names) l.Add(std::string(n) + "=" + std::to_string(id++));
    return l;
}
}  // namespace

TEST(ListPicker, FillsAndHighlightsByTheStartIndex) {
    CStringList five = Names({"A", "B", "C", "D", "E"});
    TListSelectionForm reversed(nullptr, "PRODUCTS", &five, 2, true, false);
    EXPECT_EQ(reversed.ListBox->count(), 5);
    EXPECT_EQ(reversed.ListBox->item(0)->text(), "E");
    EXPECT_EQ(reversed.SelectedLine(), 2) << "count - start - 1";
    EXPECT_EQ(reversed.SelectedName(), "C");
    EXPECT_EQ(reversed.ListIndexOfLine(0), 4);
    EXPECT_TRUE(reversed.CAVButton1->isHidden()) << "no DELETE unless allowed";
    EXPECT_EQ(reversed.MessageBar1->GetCaption(), "SELECT AN ITEM FROM THE LIST. TO EXIT PRESS OK OR CANCEL");

    // Index 7 lies beyond the last entry, 4. The picker then has no highlight at all, which
    // callers see as line -1 and an empty name; a null list gives the same empty name.
    TListSelectionForm outside(nullptr, "PRODUCTS", &five, 7, false, false);
    EXPECT_EQ(outside.SelectedLine(), -1);
    EXPECT_EQ(outside.SelectedName(), "");
    TListSelectionForm empty(nullptr, "PRODUCTS", nullptr, -1, false, false);
    EXPECT_EQ(empty.ListBox->count(), 0);
    EXPECT_EQ(empty.SelectedName(), "");

    // One entry: highlighted, and drawn in the selected colour.
    CStringList one = Names({"ONLY"});
    // Start index 5 is out of range here too, yet a list of one entry is highlighted regardless of
    // the index it was given.
    TListSelectionForm single(nullptr, "PRODUCTS", &one, 5, false, false);
    EXPECT_EQ(single.SelectedLine(), 0);
    TRecordingCanvas rec(400, single.ItemHeight);
    single.ListBoxDrawItem(rec, 0, Rect(0, 0, 400, single.ItemHeight), false);
    const auto fills = rec.CallsOf("FillRect");
    ASSERT_FALSE(fills.empty());
    // The fills are recorded in drawing order, so the last one is the innermost area, the one left
    // visible behind the text.
    EXPECT_EQ(fills.back().Brush.Color, CColorDefines().BaseControlSelectedColor);
    // In a row 400 pixels wide, the 5 pixels taken on each side leave 5 to 395; the text then
    // starts at 5 + 10 = 15.
    EXPECT_EQ(fills.back().Args, (std::vector<int>{5, 5, 395, single.ItemHeight - 5})) << "inside three bevels";
    const auto texts = rec.CallsOf("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "ONLY");
    EXPECT_EQ(texts[0].Args[0], 15) << "10 pixels in from the bevels";

    single.show();
    // Pending events are handled before the grab, so that the shown picker has been laid out and
    // painted.
    QApplication::processEvents();
    const QImage shot = single.ListBox->viewport()->grab().toImage();
    EXPECT_EQ(FromQColor(shot.pixelColor(20, single.ItemHeight / 2)), CColorDefines().BaseControlSelectedColor)
        << "also without the focus";
}

TEST(ListPicker, ArrowsStopAtTheEndsAndPagingMovesAPage) {
    SetScreenSize(800, 600);
    CStringList many;
    for (int i = 0; i < 30; ++i) many.Add("PRODUCT " + std::to_string(i) + "=" + std::to_string(i));
    TListSelectionForm picker(nullptr, "PRODUCTS", &many, 29, false, false);
    EXPECT_EQ(picker.ItemHeight, 45) << "10% of 75% of 600";
    picker.DownButtonClick();
    EXPECT_EQ(picker.SelectedLine(), 29);
    picker.ListBox->setCurrentRow(0);
    picker.UpButtonClick();
    EXPECT_EQ(picker.SelectedLine(), 0);

    TKeyboard keyboard;
    // The global keyboard points at a local object, so it is set back to null before the test ends
    // and the object goes away.
    SetKeyboard(&keyboard);
    // exec() blocks, so the presses are queued beforehand and run inside its event loop, while the
    // picker is open. The lambda has to close the picker itself or exec() would not return.
    QTimer::singleShot(0, [&] {
        picker.DownButtonClick();
        EXPECT_EQ(picker.SelectedLine(), 1);
        picker.PageDownButtonClick();
        // Events posted by the page button are delivered before the highlight is read, as the move
        // may not be finished when the click returns.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        const int visible = picker.ListBox->viewport()->height() / picker.ItemHeight;
        EXPECT_GT(visible, 3);
        EXPECT_GE(picker.SelectedLine(), visible - 1);
        EXPECT_LE(picker.SelectedLine(), visible + 1);
        // CANCEL keeps the moved highlight for the opener.
        picker.ExitButtonClick();
    });
    picker.exec();
    EXPECT_GT(picker.SelectedLine(), 1);
    // The list is not reversed and entry i is named PRODUCT i, so the line number alone gives the
    // expected name.
    EXPECT_EQ(picker.SelectedName(), "PRODUCT " + std::to_string(picker.SelectedLine()));
    SetKeyboard(nullptr);
    ClearScreenSize();
}

TEST(ListPicker, TheExitChordClosesItWithTheFlag) {
    CStringList three = Names({"A", "B", "C"});
    struct Case {
        std::vector<std::pair<WORD, TShiftState>> keys;
        bool closed;
        bool exit;
        bool toRunScreen;
    };
    // Two keypad W in a row close the picker with the exit flag, F6 closes it with the run screen
    // flag, and a plain S closes it with neither.
    const Case cases[] = {
        {{{'W', kKeypad}, {'W', kKeypad}}, true, true, false},
        {{{'W', kKeypad}, {'C', kKeypad}, {'W', kKeypad}}, false, false, false},
        {{{'W', kKeypad}, {VK_F2, 0}, {'W', kKeypad}}, false, false, false},  // any key resets the count
        {{{VK_F6, 0}}, true, false, true},
        {{{'S', 0}}, true, false, false},
    };
    for (const Case& c : cases) {
        // The count is global and outlives a picker. W, C, W leaves one W counted, and without
        // this reset the first W of the next case would complete the chord.
        ExitKeyPressCount = 0;
        TListSelectionForm picker(nullptr, "PRODUCTS", &three, 0, false, false);
        bool closed = false;
        QTimer::singleShot(0, [&] {
            for (auto [key, shift] : c.keys) picker.FormKeyUp(key, shift);
            // Visibility is read inside the loop, because once exec() has returned the picker is
            // hidden in every case. Cases that should stay open are then ended with done(0).
            closed = !picker.isVisible();
            if (!closed) picker.done(0);
        });
        picker.exec();
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(picker.ExitApplication, c.exit);
        EXPECT_EQ(picker.ReturnToRunScreen, c.toRunScreen);
    }
    ExitKeyPressCount = 0;
}

namespace {

// A configuration database in a temporary folder holding the products
// ALPHA, BRAVO and CHARLIE only; the screens' sleep runs on a manual clock.
struct DeleteFixture : testing::Test {
    testsupport::TempDir dir;
    platform::ManualClock manual;
    // Built on the manual clock, so it has to be declared after it: members are constructed in the
    // order of declaration.
    TScreenClock clock{manual};
    std::unique_ptr<CConfigParams> config;
    std::vector<std::string> dialogs;  // titles of the dialogs shown
    DeleteFixture() {
        SetScreenClock(&clock);
        config = std::make_unique<CConfigParams>(dir.Path());
        auto& products = config->Picklists.ProductList;
        // A new configuration may bring products of its own, so the list is emptied first. Each
        // one is deleted from the database and then taken out of the list. A failed delete is
        // reported, but the entry is still extracted, so the loop ends.
        while (products.Count() > 0) {
            EXPECT_TRUE(products.Objects(0)->Delete(config->Db));
            products.Extract(0);
        }
        for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"}) EXPECT_TRUE(config->AddProduct(name));
    }
    ~DeleteFixture() override {
        // The configuration is closed while its folder still exists, as members are destroyed only
        // after this body. The global clock is unset next, before the clock it points at goes.
        config.reset();
        SetScreenClock(nullptr);
    }
    std::vector<std::string> ProductNames() const {
        std::vector<std::string> out;
        for (int i = 0; i < config->Picklists.ProductList.Count(); ++i)
            out.push_back(config->Picklists.ProductList.Names(i));
        return out;
    }
    // Counts the rows in the database itself, so that a test can tell a product gone from the list
    // from one really deleted.
    int Rows() { return config->GetRowCount("Products"); }
    // Deletes from the line of a picker over the product list; every dialog
    // is answered yes (or OK).
    std::unique_ptr<TListSelectionForm> DeleteAt(int line, bool reversed) {
        auto picker = std::make_unique<TListSelectionForm>(nullptr, "PRODUCTS", &config->Picklists.ProductList, 0,
                                                           reversed, true, config.get());
        picker->ListBox->setCurrentRow(line);
        QTimer poll;
        poll.setInterval(5);
        // DeleteButtonClick does not return while a dialog is open, so the dialog is answered from
        // a timer that keeps firing in the dialog's own event loop. The title is stored before the
        // click that closes the dialog.
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto* d = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget())) {
                dialogs.push_back(d->TitlePanel->GetCaption());
                d->PositiveButtonClick();
            }
        });
        poll.start();
        picker->DeleteButtonClick();
        poll.stop();
        return picker;
    }
};

}  // namespace

TEST_F(DeleteFixture, DeletingTheLastOfThreeHighlightsTheSecond) {
    auto picker = DeleteAt(2, false);
    EXPECT_EQ(dialogs, std::vector<std::string>{"DELETE CONFIRMATION"});
    EXPECT_EQ(ProductNames(), (std::vector<std::string>{"ALPHA", "BRAVO"}));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(picker->SelectedLine(), 1);
    EXPECT_EQ(picker->SelectedName(), "BRAVO");
}

// The deleted line leaves the list box: the highlight stands on the entry
// that took its place, which the opener finds in its list.
TEST_F(DeleteFixture, DeletingTheFirstHighlightsTheNextAndTheOpenerFindsIt) {
    auto picker = DeleteAt(0, false);
    EXPECT_EQ(ProductNames(), (std::vector<std::string>{"BRAVO", "CHARLIE"}));
    EXPECT_EQ(picker->ListBox->count(), 2);
    EXPECT_EQ(picker->SelectedLine(), 0);
    EXPECT_EQ(picker->SelectedName(), "BRAVO");
    EXPECT_EQ(config->Picklists.ProductList.IndexOfName(picker->SelectedName()), 0);
}

TEST_F(DeleteFixture, AReversedPickerDeletesTheProductItShows) {
    auto picker = DeleteAt(0, true);
    EXPECT_EQ(ProductNames(), (std::vector<std::string>{"ALPHA", "BRAVO"})) << "CHARLIE was shown first";
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(picker->ListBox->count(), 2);
    EXPECT_EQ(picker->SelectedName(), "BRAVO");
    EXPECT_EQ(picker->ListIndexOfLine(picker->SelectedLine()), 1);
}

TEST_F(DeleteFixture, AProductInUseOrTheOnlyOneIsRefused) {
    // The raised reference count marks BRAVO as in use. The delete then ends in the failure dialog
    // without asking for confirmation, and the list keeps its three products.
    config->Picklists.ProductList.Objects(1)->RefCount = 2;
    DeleteAt(1, false);
    EXPECT_EQ(dialogs, std::vector<std::string>{"DELETE FAILURE"});
    EXPECT_EQ(ProductNames().size(), 3u);

    auto& products = config->Picklists.ProductList;
    // The higher index goes first: removing 0 first would shift the others down and leave no index
    // 2. BRAVO remains as the only product.
    for (int i : {2, 0}) {
        ASSERT_TRUE(products.Objects(i)->Delete(config->Db));
        products.Extract(i);
    }
    dialogs.clear();
    DeleteAt(0, false);
    EXPECT_EQ(dialogs, std::vector<std::string>{"DELETE FAILURE"});
    EXPECT_EQ(ProductNames(), std::vector<std::string>{"BRAVO"});
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DeleteFixture, AFailedDeleteKeepsTheProductInTheListAndTheDatabase) {
    testsupport::TempDir logs;
    const auto saved = GetLogFolder();
    SetLogFolder(logs.Path());
    // The trigger makes the database itself refuse the delete, so the failure comes after the
    // picker's own checks have passed. The list entry may go only once the row has gone.
    ASSERT_TRUE(config->Db->ExecBatch(
        "CREATE TRIGGER keep BEFORE DELETE ON Products BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    auto picker = DeleteAt(1, false);
    // The log folder is put back before the temporary one is removed at the end of the test.
    SetLogFolder(saved);
    EXPECT_EQ(ProductNames().size(), 3u);
    EXPECT_EQ(Rows(), 3);
    EXPECT_NE(config->Picklists.ProductList.Objects(1), nullptr);
    EXPECT_EQ(picker->SelectedName(), "BRAVO");
    EXPECT_TRUE(std::filesystem::exists(logs / "AVLog.Log"));
}
