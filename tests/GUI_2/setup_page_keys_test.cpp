// The base setup page's editing: pick-list stepping and the letter jump,
// typing new names with the arrows, the key map and the exit chord, and the
// auto-repeat of held arrows on a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "tests/Support/Gui/Mouse.h"
#include "tests/Support/Gui/SamplePage.h"

using testsupport::TSamplePage;

namespace {


// Compares pointers over the twelve rows and adds one, so the result is 1 to 12. It gives 0 when
// the current item is none of them, which makes a lost selection show up as row 0 in a failed
// check.
int RowNumber(const TUIBaseForm& page) {
    for (int i = 0; i < 12; ++i)
        if (page.MenuItems[size_t(i)] == page.CurrentItem) return i + 1;
    return 0;
}

// One key: 'k' keypad release, 'p' plain release, 'D' plain press and
// release, 'B' a button click by name.
struct Step {
    char kind;
    WORD key;
};
// Only the release is sent, with the keypad marked in the shift state. No press precedes it, so a
// repeat of a held arrow never starts in such a step.
Step Keypad(WORD k) { return {'k', k}; }
Step Plain(WORD k) { return {'p', k}; }
Step Tap(WORD k) { return {'D', k}; }

// Feeds the steps straight to the page's key handlers, without Qt events or focus. The handlers
// take the key by reference and write 0 into it when they consume it, so each step works on a
// local copy and the table stays intact.
void RunKeys(TSamplePage& page, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        WORD key = s.key;
        switch (s.kind) {
            case 'k': page.FormKeyUp(key, kKeypad); break;
            case 'p': page.FormKeyUp(key, 0); break;
            case 'D':
                page.FormKeyDown(key, 0);
                // The press may have zeroed the key, so it is loaded again. Otherwise the release
                // would arrive as key 0 and an arrow in list mode, which acts at its release,
                // would do nothing.
                key = s.key;
                page.FormKeyUp(key, 0);
                break;
        }
    }
}

// One row of the table: the setup brings a new page into a state, the keys run, and the check
// reads the result. The setup may be null, which leaves the page as created, with row 1 current in
// list mode. The check is called in every case and must be set.
struct Case {
    const char* name;
    std::function<void(TSamplePage&)> setup;
    std::vector<Step> keys;
    std::function<void(TSamplePage&)> check;
};

}  // namespace

TEST(SetupPageKeys, SequencesGiveThePageState) {
    // Row 1 is current on a new page, so ENTER opens its pick list at the name set here. The cases
    // show the list as APPLE, BEAN, CORN with indexes 0 to 2. A name outside it, such as MAIZE,
    // has no place to step from, and both arrows then go to index 0. The pointer is captured as it
    // is, so pass string literals.
    auto pick = [](const char* product) {
        return [product](TSamplePage& p) {
            p.Product = product;
            p.MenuItem1->SetValue(product);
            p.EnterButtonClick();  // row 1: change the pick
        };
    };
    // A state of 1 means the change is still open: stepping through names shows them in the row
    // but does not commit.
    auto picked = [](int index, const char* name) {
        return [index, name](TSamplePage& p) {
            EXPECT_EQ(p.EditState, 1);
            EXPECT_EQ(p.PickListIndex, index);
            EXPECT_EQ(p.MenuItem1->GetValue(), name);
        };
    };
    // ENTER opens the pick list and NEW then opens the editor over it. The text goes in before the
    // caret, because setText moves the caret to the end. A failed assertion leaves only this
    // lambda, and the keys still run, which is why the matching check tests the editor again.
    auto typing = [](const char* text, int caret) {
        return [text, caret](TSamplePage& p) {
            p.EnterButtonClick();
            p.NewButtonClick();
            ASSERT_NE(p.EditBox, nullptr);
            p.EditBox->setText(text);
            p.EditBox->setCursorPosition(caret);
        };
    };
    // The caret is checked with the text because the arrows change the character after the caret
    // and leave the caret where it is. Up on "AB" with the caret at 2 appends a letter and gives
    // "ABA", still at 2.
    auto typed = [](const char* text, int caret) {
        return [text, caret](TSamplePage& p) {
            ASSERT_NE(p.EditBox, nullptr);
            EXPECT_EQ(p.EditBox->text().toStdString(), text);
            EXPECT_EQ(p.EditBox->cursorPosition(), caret);
        };
    };
    // Goes through a row click, so the start row must be visible and enabled. On a new page row 1
    // is current already and the click changes nothing.
    auto atRow = [](int from) { return [from](TSamplePage& p) { p.MenuItemClick(from); }; };
    auto isRow = [](int row) { return [row](TSamplePage& p) { EXPECT_EQ(RowNumber(p), row); }; };
    // One flag serves both checks: the exit chord must close the page and ask for the
    // application's exit, and a broken chord must do neither.
    auto closed = [](bool exit) {
        return [exit](TSamplePage& p) {
            EXPECT_EQ(p.IsClosed(), exit);
            EXPECT_EQ(p.ExitApplication, exit);
        };
    };

    // The row cases rest on three columns of four rows, numbered downwards. Right adds 4 and wraps
    // past 12, so 4 goes to 8 and 12 to 4, while Down adds 1. In the editor the characters form a
    // ring that runs from the space through 0 to 9 and A to Z and back to the space. A character
    // outside the ring steps as if it were a space: Down gives Z, and Up on a lower-case letter
    // leaves a space.
    const Case cases[] = {
        {"Down wraps from the last name", pick("CORN"), {Tap(VK_DOWN)}, picked(0, "APPLE")},
        {"Up wraps from the first name", pick("APPLE"), {Tap(VK_UP)}, picked(2, "CORN")},
        {"Down from no name", pick("MAIZE"), {Tap(VK_DOWN)}, picked(0, "APPLE")},
        {"Up from no name", pick("MAIZE"), {Tap(VK_UP)}, picked(0, "APPLE")},
        {"plain B jumps to BEAN", pick("CORN"), {Plain('B')}, picked(1, "BEAN")},
        {"plain D jumps to the last name before D", pick("APPLE"), {Plain('D')}, picked(2, "CORN")},
        {"plain 0 jumps to the first name", pick("CORN"), {Plain('0')}, picked(0, "APPLE")},
        {"plain P is a letter while a list is attached", pick("APPLE"), {Plain('P')},
         [](TSamplePage& p) {
             EXPECT_EQ(p.EditState, 1) << "no NEW pressed";
             // No name starts with P, so the jump takes the last name that sorts before it: from
             // APPLE at 0 to CORN at 2.
             EXPECT_EQ(p.PickListIndex, 2);
         }},
        {"keypad U presses NEW, then ENTER stores the typed name", pick("APPLE"),
         {Keypad('U'), Tap(VK_UP), Keypad('3'), Tap(VK_UP), Keypad('E')},
         [](TSamplePage& p) {
             // Back to 1 and not 0: ENTER ends the typing only, and the change of row 1 goes on
             // with the new name picked.
             EXPECT_EQ(p.EditState, 1);
             EXPECT_TRUE(p.NewEntry);
             EXPECT_EQ(p.Names.Count(), 4);
             // The first Up appends an A and leaves the caret before it. Keypad 3 moves the caret
             // past that letter, so the second Up appends again. Without the move the second Up
             // would change the first A.
             EXPECT_EQ(p.MenuItem1->GetValue(), "AA");
             // The new name goes to the end of the list, index 3 after the three sample names,
             // although AA would sort before APPLE.
             EXPECT_EQ(p.PickListIndex, 3);
         }},
        {"Down turns A into 9", typing("AB", 0), {Tap(VK_DOWN)}, typed("9B", 0)},
        {"Up on Z gives a space", typing("Z", 0), {Tap(VK_UP)}, typed(" ", 0)},
        {"Down on a space gives Z", typing(" ", 0), {Tap(VK_DOWN)}, typed("Z", 0)},
        {"Down on 0 gives a space", typing("X0", 1), {Tap(VK_DOWN)}, typed("X ", 1)},
        {"Up at the end appends A", typing("AB", 2), {Tap(VK_UP)}, typed("ABA", 2)},
        {"Down at the end appends Z", typing("", 0), {Tap(VK_DOWN)}, typed("Z", 0)},
        {"a lower-case letter stepped down is Z", typing("a", 0), {Tap(VK_DOWN)}, typed("Z", 0)},
        {"a lower-case letter stepped up is a space", typing("a", 0), {Tap(VK_UP)}, typed(" ", 0)},
        {"a letter beyond Latin-1 stepped up is a space", typing("\u0160", 0), {Tap(VK_UP)}, typed(" ", 0)},
        {"Left and Right move the caret with the arrows", typing("ABC", 1), {Keypad('2'), Keypad('2'), Keypad('3')},
         typed("ABC", 1)},
        {"keypad F1 clears the text", typing("ABC", 3), {Keypad(VK_F1)}, typed("", 0)},
        {"keypad W W exits", nullptr, {Keypad('W'), Keypad('W')}, closed(true)},
        {"keypad W C W does not", nullptr, {Keypad('W'), Keypad('C'), Keypad('W')}, closed(false)},
        {"keypad W F2 W does", nullptr, {Keypad('W'), Keypad(VK_F2), Keypad('W')}, closed(true)},
        {"keypad W, plain W, keypad W does", nullptr, {Keypad('W'), Plain('W'), Keypad('W')}, closed(true)},
        {"keypad F from row 4 moves right", atRow(4), {Keypad('F')}, isRow(8)},
        {"keypad F from row 12 wraps to row 4", atRow(12), {Keypad('F')}, isRow(4)},
        {"keypad F from row 1 selects row 4", atRow(1), {Keypad('F')}, isRow(4)},
        {"keypad K from row 5 selects row 3", atRow(5), {Keypad('K')}, isRow(3)},
        {"keypad V while a value changes does nothing", [](TSamplePage& p) { p.MenuItem2Click(), p.EnterButtonClick(); },
         {Keypad('V')}, isRow(2)},
        {"Down key moves a row at its release", atRow(2), {Tap(VK_DOWN), Tap(VK_DOWN)}, isRow(4)},
        {"keypad O and A are Down and Up", atRow(6), {Keypad('O'), Keypad('O'), Keypad('A')}, isRow(7)},
        {"Right arrow moves a column", atRow(2), {Plain(VK_RIGHT)}, isRow(6)},
        {"EXP ALL runs the Left action",
         [](TSamplePage& p) {
             // Starting in the second column makes the move visible: Left from row 5 subtracts 4
             // and ends on row 1.
             p.MenuItem5Click();
             p.EditButton->SetCaption("EXP ALL");
             // Showing EDIT takes Left's place in the band, so keypad 2 has no visible Left button
             // to press and the Left action can only come by way of the relabelled one.
             p.ShowEditButton(true);
         },
         {Keypad('2')},
         [](TSamplePage& p) {
             EXPECT_EQ(p.Log, std::vector<std::string>{"left"});
             EXPECT_EQ(RowNumber(p), 1);
         }},
        {"EDIT runs the EDIT action", [](TSamplePage& p) { p.ShowEditButton(true); }, {Keypad('G')},
         [](TSamplePage& p) { EXPECT_EQ(p.Log, std::vector<std::string>{"edit"}); }},
        {"DELETE is not pressed by the Right keys", [](TSamplePage& p) { p.ShowDeleteButton(true); },
         {Plain(VK_RIGHT), Keypad('3'), Plain(VK_F3)}, [](TSamplePage& p) { EXPECT_TRUE(p.Log.empty()); }},
        {"keypad N presses DELETE", [](TSamplePage& p) { p.ShowDeleteButton(true); }, {Keypad('N')},
         [](TSamplePage& p) { EXPECT_EQ(p.Log, std::vector<std::string>{"delete"}); }},
        {"Enter presses CANCEL when ENTER is hidden", [](TSamplePage& p) { p.ShowCancelButton(true); },
         {Plain(VK_RETURN)}, [](TSamplePage& p) { EXPECT_EQ(p.Log, std::vector<std::string>{"cancel"}); }},
        {"plain S leaves a browsing page", nullptr, {Plain('S')}, [](TSamplePage& p) { EXPECT_TRUE(p.IsClosed()); }},
        {"keypad D returns to the run screen", nullptr, {Keypad('D')},
         [](TSamplePage& p) {
             EXPECT_TRUE(p.IsClosed());
             // Leaving for the run screen and leaving the application are separate requests, so
             // the first must be set while the second stays clear.
             EXPECT_TRUE(p.ReturnToRunScreen);
             EXPECT_FALSE(p.ExitApplication);
         }},
        {"Esc commits the pick and leaves", pick("APPLE"), {Tap(VK_DOWN), Plain(VK_ESCAPE)},
         [](TSamplePage& p) {
             EXPECT_TRUE(p.IsClosed());
             // The product itself has changed, not just the text in the row. Down moved the pick
             // from APPLE to BEAN and Esc stored it before closing.
             EXPECT_EQ(p.Product, "BEAN");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of keypad W presses is global and outlives a page. The W C W case ends with a
        // single W counted, and without this reset the first W of the next case would complete the
        // chord.
        ExitKeyPressCount = 0;
        auto page = CreateSetupPage<TSamplePage>();
        if (c.setup) c.setup(*page);
        // A setup that presses ENTER logs a row action of its own. Clearing here, after the setup
        // and before the keys, leaves the check only what the keys caused.
        page->Log.clear();
        RunKeys(*page, c.keys);
        c.check(*page);
    }
    ExitKeyPressCount = 0;
}

TEST(SetupPageKeys, ConsumedKeysAndTheKeysThatGoOn) {
    auto page = CreateSetupPage<TSamplePage>();
    struct K {
        WORD key;
        TShiftState shift;
        bool up;
        bool consumed;
    };
    // One page takes all of these in turn, so a key that moves the row, such as Left, affects the
    // page the later ones meet. The order is press or release as the third value says, and the
    // fourth is whether the page keeps the key.
    const K keys[] = {
        {VK_F8, 0, false, true},      {VK_F9, kKeypad, false, true}, {VK_SCROLL, 0, true, true},
        {VK_F8, kKeypad, true, true}, {'X', 0, true, false},         {VK_LEFT, 0, true, true},
        {'H', kKeypad, true, true},
    };
    for (const K& k : keys) {
        WORD key = k.key;
        k.up ? page->FormKeyUp(key, k.shift) : page->FormKeyDown(key, k.shift);
        // A handler reports a consumed key by writing 0 into it; a key that should go on to the
        // control keeps its code.
        EXPECT_EQ(key == 0, k.consumed) << std::hex << k.key;
    }
    // The letter jump and the first keypad W leave the key to the control.
    page->MenuItem1Click();
    page->EnterButtonClick();
    WORD b = 'B';
    page->FormKeyUp(b, 0);
    EXPECT_EQ(b, 'B');
    // A second ENTER commits the pick, so the W below meets a page that is back in list mode.
    page->EnterButtonClick();
    ExitKeyPressCount = 0;
    WORD w = 'W';
    page->FormKeyUp(w, kKeypad);
    EXPECT_EQ(w, 'W');
    EXPECT_EQ(ExitKeyPressCount, 1);
    // The W above left the chord half done, and the global count would carry into the next test.
    ExitKeyPressCount = 0;
}

TEST(SetupPageKeys, EnterInAVisibleMemoBreaksTheLineAndPressesNothing) {
    TKeyboard keyboard;
    SetKeyboard(&keyboard);
    auto page = CreateSetupPage<TSamplePage>();
    page->CommentsMemo->setGeometry(10, 10, 300, 100);
    page->CommentsMemo->show();
    bool checked = false;
    // The timer fires once exec() runs its event loop. The checks therefore see a page that is
    // shown and modal, where the memo can take the focus.
    QTimer::singleShot(0, [&] {
        page->CommentsMemo->setFocus();
        page->CommentsMemo->setPlainText("AB");
        // setPlainText leaves the cursor at the start. Without the move the line break would come
        // before the text and give "\nAB".
        page->CommentsMemo->moveCursor(QTextCursor::End);
        // Both halves of the keystroke are sent because the page acts on releases too. One line
        // break and an empty log then show that neither half reached ENTER.
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(page->CommentsMemo, &e);
        }
        EXPECT_EQ(page->CommentsMemo->toPlainText().toStdString(), "AB\n");
        EXPECT_TRUE(page->Log.empty()) << "no row action";
        // Hidden, the memo gets nothing and Enter is ENTER.
        page->CommentsMemo->hide();
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, Qt::Key_Return, Qt::NoModifier, "\r");
            // A hidden memo cannot hold the focus, so the event goes to the page itself.
            QApplication::sendEvent(page.get(), &e);
        }
        EXPECT_EQ(page->Log, std::vector<std::string>{"row1:0"});
        // Set last, so the test fails if the lambda never ran or left early.
        checked = true;
        // Ends the modal loop; without it exec() would not return.
        page->done(0);
    });
    page->exec();
    EXPECT_TRUE(checked);
    // The keyboard is a local object registered by address, so it is taken out before it goes out
    // of scope.
    SetKeyboard(nullptr);
}

TEST(SetupPageKeys, TypedTextIsUpperCasedAndEnterInTheEditorCommitsWithAMemoShown) {
    TKeyboard keyboard;
    SetKeyboard(&keyboard);
    auto page = CreateSetupPage<TSamplePage>();
    page->CommentsMemo->show();  // Enter then reaches the editor's own handler
    bool checked = false;
    QTimer::singleShot(0, [&] {
        page->EnterButtonClick();
        page->NewButtonClick();
        ASSERT_NE(page->EditBox, nullptr);
        page->EditBox->setFocus();
        for (const char* ch : {"r", "y", "e"}) {
            // The letter's distance from 'a' gives the key code: 'r' is 17 on, which is Qt::Key_R.
            // The event's text stays lower case, so the capitals checked below must come from the
            // page.
            const int key = Qt::Key_A + (ch[0] - 'a');
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
            QApplication::sendEvent(page->EditBox, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
            QApplication::sendEvent(page->EditBox, &release);
        }
        EXPECT_EQ(page->EditBox->text().toStdString(), "RYE");
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(page->EditBox, &e);
        }
        // Enter ended the typing, state 2, and returned to the open pick, state 1. The editor is
        // gone, and the name stands fourth in the list.
        EXPECT_EQ(page->EditState, 1);
        EXPECT_EQ(page->EditBox, nullptr);
        EXPECT_EQ(page->MenuItem1->GetValue(), "RYE");
        EXPECT_EQ(page->Names.IndexOfName("RYE"), 3);
        checked = true;
        page->done(0);
    });
    page->exec();
    EXPECT_TRUE(checked);
    SetKeyboard(nullptr);
}

// ---- auto-repeat on the manual clock --------------------------------------------------

namespace {
// Runs the page on a clock the test moves by hand, so repeat times are exact and nothing waits.
// The clock must be installed before the page is created and must outlive it. That is why the
// destructor drops the page first and uninstalls the clock afterwards. The manual clock is
// declared first because the screen clock is built on it.
struct RepeatFixture : testing::Test {
    platform::ManualClock manual;
    TScreenClock clock{manual};
    std::unique_ptr<TSamplePage> page;
    RepeatFixture() {
        SetScreenClock(&clock);
        page = CreateSetupPage<TSamplePage>();
    }
    ~RepeatFixture() override {
        page.reset();
        SetScreenClock(nullptr);
    }
    void Advance(int ms) { clock.Advance(std::chrono::milliseconds(ms)); }
    // Opens row 2, whose rate starts at 50, so one step up gives 51 and one down gives 49. A
    // failed assertion returns from this helper only, not from the test.
    void ChangeRate() {
        page->MenuItem2Click();
        page->EnterButtonClick();
        ASSERT_EQ(page->EditState, 1);
    }
};
}  // namespace

TEST_F(RepeatFixture, AHeldValueStepsAtOnceThenFasterEverySecond) {
    ChangeRate();
    WORD up = VK_UP;
    page->FormKeyDown(up, 0);
    EXPECT_EQ(page->Rate, 51) << "one step at the press";
    // The first press may have zeroed the variable, so the code is set again before it is passed
    // by reference.
    up = VK_UP;
    page->FormKeyDown(up, 0);  // the keyboard's repeat presses start nothing new
    EXPECT_EQ(page->Rate, 51);
    Advance(249);
    EXPECT_EQ(page->Rate, 51);
    Advance(1);
    EXPECT_EQ(page->Rate, 52);
    Advance(999);  // 1249 ms: ticks at 250, 500, 750, 1000
    EXPECT_EQ(page->Rate, 55);
    EXPECT_EQ(page->Timer1->GetInterval(), 250u);
    // The interval drops only at a tick that finds more than 1000 ms since the last drop. The tick
    // at 1000 ms finds exactly 1000 and keeps 250; the one at 1250 ms steps the value and shortens
    // the interval to 225.
    Advance(1);  // the fifth tick finds more than a second
    EXPECT_EQ(page->Rate, 56);
    EXPECT_EQ(page->Timer1->GetInterval(), 225u);
    Advance(224);
    EXPECT_EQ(page->Rate, 56);
    Advance(1);
    EXPECT_EQ(page->Rate, 57);

    // 250, 225, ... 50: the last drop comes at 8.95 s.
    Advance(8949 - 1475);
    // Each stage lasts until its first tick past a second. From 1250 ms, five ticks of 225 lead to
    // 2375, six of 200 to 3575, six of 175 to 4625, seven of 150 to 5675, nine of 125 to 6800,
    // eleven of 100 to 7900 and fourteen of 75 to 8950. One millisecond before that the interval
    // is still 75.
    EXPECT_EQ(page->Timer1->GetInterval(), 75u);
    Advance(1);
    EXPECT_EQ(page->Timer1->GetInterval(), 50u);
    const int at9s = page->Rate;
    Advance(3000);
    EXPECT_EQ(page->Timer1->GetInterval(), 50u) << "and kept";
    // At the floor of 50 ms, 3000 ms hold 60 ticks of one step each.
    EXPECT_EQ(page->Rate, at9s + 60);

    up = VK_UP;
    page->FormKeyUp(up, 0);
    const int released = page->Rate;
    Advance(2000);
    EXPECT_EQ(page->Rate, released) << "no click follows a value repeat";
    EXPECT_FALSE(page->ValueRepeatRunning);

    page->FormKeyDown(up = VK_UP, 0);
    Advance(250);
    // One step comes at the press and one at the 250 ms tick.
    EXPECT_EQ(page->Rate, released + 2);
    EXPECT_EQ(page->Timer1->GetInterval(), 250u) << "the next press starts again at 250 ms";
    page->FormKeyUp(up = VK_UP, 0);
}

TEST_F(RepeatFixture, AShortTapOnTheDownButtonStepsTheValueOnce) {
    ChangeRate();
    TRecordingCanvas rec(page->ArrowButtonSize, page->ArrowButtonSize);
    page->DownButton->PaintTo(rec);  // the hit shape of the last paint
    // The centre of the square button lies inside its hit shape, whereas the corner at 0, 0 used
    // further down lies outside it.
    const int c = page->ArrowButtonSize / 2;
    testsupport::Press(page->DownButton, c, c);
    // 100 ms is short of the first tick at 250 ms, so only the press itself steps the value, from
    // 50 to 49.
    Advance(100);
    testsupport::Release(page->DownButton, c, c);
    EXPECT_EQ(page->Rate, 49);
    Advance(1000);
    EXPECT_EQ(page->Rate, 49);

    // A finger that slides off the button before lifting stops the repeat too.
    testsupport::Press(page->DownButton, c, c);
    Advance(600);
    // From 49, the press gives 48 and the ticks at 250 and 500 ms give 47 and 46.
    EXPECT_EQ(page->Rate, 46);
    testsupport::Release(page->DownButton, 0, 0);
    Advance(1000);
    EXPECT_EQ(page->Rate, 46);
    EXPECT_FALSE(page->ValueRepeatRunning);
}

TEST_F(RepeatFixture, ListModeMovesAtTheReleaseAndRepeatsEvery200ms) {
    WORD down = VK_DOWN;
    page->FormKeyDown(down, 0);
    EXPECT_EQ(RowNumber(*page), 1) << "nothing at the press";
    down = VK_DOWN;
    page->FormKeyUp(down, 0);
    EXPECT_EQ(RowNumber(*page), 2);

    page->FormKeyDown(down = VK_DOWN, 0);
    Advance(450);
    // The press moves nothing; the ticks at 200 and 400 ms go from row 2 to 3 and 4. The release
    // then adds a step of its own and ends on row 5.
    EXPECT_EQ(RowNumber(*page), 4);
    page->FormKeyUp(down = VK_DOWN, 0);
    EXPECT_EQ(RowNumber(*page), 5);
    Advance(1000);
    EXPECT_EQ(RowNumber(*page), 5);

    // A pick list steps the same way.
    page->MenuItem1Click();
    page->EnterButtonClick();
    WORD up = VK_UP;
    page->FormKeyDown(up, 0);
    Advance(200);
    page->FormKeyUp(up = VK_UP, 0);
    // The pick starts at BEAN. The tick at 200 ms goes to APPLE, and the release wraps from index
    // 0 to CORN at 2.
    EXPECT_EQ(page->PickListIndex, 2) << "BEAN, APPLE, CORN";
}

TEST_F(RepeatFixture, ARepeatEndsAtTheReleaseEvenWhenTheModeChangedMeanwhile) {
    ChangeRate();
    WORD up = VK_UP;
    page->FormKeyDown(up, 0);
    Advance(300);
    EXPECT_EQ(page->Rate, 52);
    page->EnterButtonClick();  // committed while held
    page->FormKeyUp(up = VK_UP, 0);
    // ENTER put the page back in list mode with row 2 current, so the release counts as a click on
    // Up and moves to row 1.
    EXPECT_EQ(RowNumber(*page), 1) << "the release in list mode clicks Up";
    page->MenuItem2Click();
    // Row 2 is opened again because a repeat left over from the first press would change the rate
    // only while the row is being changed.
    page->EnterButtonClick();
    Advance(2000);
    EXPECT_EQ(page->Rate, 52) << "no repeat left running on the value";
}
