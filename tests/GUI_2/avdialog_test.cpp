// The message dialog: its sizes, the password test, the key map with the
// exit chord, and the configuration's restore message shown through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <utility>

#include "API/Config_Stuff/ConfigParams.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "tests/Support/TempDir.h"

namespace {

// Runs the dialog; `act` runs inside its modal loop. Returns the answer.
int RunWith(TAVDialogForm& dialog, const std::function<void()>& act) {
    // The timer can fire only once exec runs its event loop, so act finds the dialog open.
    // Capturing by reference is sound because exec does not return before the dialog is closed.
    QTimer::singleShot(0, [&] {
        act();
        // If act has already answered, the dialog is hidden, and another done(0) would replace
        // that answer. If it has not, closing with 0 keeps the test from hanging.
        if (dialog.isVisible()) dialog.done(0);  // unanswered
    });
    return dialog.exec();
}

// This calls the form's handler directly, past Qt's event delivery and whatever widget has the
// focus.
void KeyUp(TAVDialogForm& d, WORD key, TShiftState shift = 0) { d.FormKeyUp(key, shift); }

// The lowest row of the label that is not its ground (-1: nothing drawn).
int LastTextRow(QLabel& label) {
    const QImage image = label.grab().toImage();
    // The top left pixel stands for the ground, so the text must leave that corner free.
    const QColor ground = image.pixelColor(0, 0);
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixelColor(x, y) != ground) last = y;
    return last;
}
// The leftmost and rightmost columns of the label that are not its ground,
// in the dialog's coordinates.
std::pair<int, int> TextColumns(TAVDialogForm& dialog) {
    QLabel& label = *dialog.Label2;
    const QImage image = label.grab().toImage();
    const QColor ground = image.pixelColor(0, 0);
    // On a blank label these starting values stay, with left greater than right. Callers therefore
    // check first that something is drawn.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {label.mapTo(&dialog, QPoint(left, 0)).x(), label.mapTo(&dialog, QPoint(right, 0)).x()};
}
}  // namespace

TEST(MessageDialog, SizesOnAn800x600Screen) {
    // The screen size is a global setting that the form reads for its layout, so it has to be set
    // before the dialog is built.
    SetScreenSize(800, 600);
    TAVDialogForm dialog;
    // A negative font height counts the pixels of the letters without the cell's extra space, so
    // -36 becomes a pixel size of 36.
    EXPECT_EQ(dialog.FormFont.Height, -36);
    EXPECT_EQ(QFontInfo(dialog.Label2->font()).pixelSize(), 36);
    EXPECT_EQ(dialog.Label1->height(), 80) << "10% of the width";
    EXPECT_EQ(dialog.Band1->height(), 57);
    EXPECT_EQ(dialog.Band6->height(), 61);
    // The first button is centred, 360 + 80 + 360 = 800. The second ends at 696 + 80 = 776, which
    // leaves 24, or 3% of the width.
    EXPECT_EQ(dialog.PositiveButton->geometry(), QRect(360, 10, 80, 40));
    EXPECT_EQ(dialog.NegativeButton->geometry(), QRect(696, 10, 80, 40));
    EXPECT_EQ(dialog.PositiveButton->GetCaption(), "YES");
    EXPECT_EQ(dialog.NegativeButton->GetCaption(), "NO");
    ClearScreenSize();
}

// The message starts under the spacer: a two-line prompt ends above an
// entry box placed at half the screen height.
TEST(MessageDialog, ATwoLinePromptStaysAboveThePasswordBox) {
    for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(w);
        SetScreenSize(w, h);
        TAVDialogForm dialog;
        dialog.SetMessage("ENTER THE PASSWORD\nFOR DIAGNOSTICS");
        // On 800 x 600 this gives 240 and 300, the numbers the password tests below pass directly;
        // on 1024 x 768 it gives 307 and 384.
        dialog.MakePassword("abc", w * 30 / 100, h * 50 / 100);
        dialog.show();
        const int lastTextRow = LastTextRow(*dialog.Label2);
        // A blank label would give -1 and pass the comparison below without proving anything.
        ASSERT_GE(lastTextRow, 0) << "the message is drawn";
        const QPoint boxTop = dialog.Edit1->mapTo(&dialog, QPoint(0, 0));
        // The label and the entry box each count from their own corner, so both rows are turned
        // into the dialog's coordinates before they are compared.
        EXPECT_LT(dialog.Label2->mapTo(&dialog, QPoint(0, lastTextRow)).y(), boxTop.y());
    }
}

// A message longer than the panel holds in the form's font (a close's report
// of lost records) is drawn whole in a smaller one; a short one keeps it.
TEST(MessageDialog, ALongMessageIsDrawnWholeInASmallerFont) {
    const std::string longText =
        "THE JOB FILE LACKS 183 RECORDS OF THIS JOB AND HOLDS 12 MORE WITHOUT THEIR LAST CHANGE: THEY COULD NOT BE "
        "WRITTEN (A FULL DATA DRIVE, OR ANOTHER PROGRAM USING THE JOB FILE). THE RUN COUNTED 124.23 HA; THE FILE "
        "HOLDS 94.12 HA. THE FILE'S OWN AREA COULD NOT BE SET TO IT; THE JOB TAKES 94.12 HA WHEN IT IS OPENED "
        "AGAIN. OPENED AGAIN, THE JOB SHOWS THE GROUND OF THE LOST RECORDS UNSPRAYED. DETAILS ARE IN THE LOG.";
    for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(w);
        SetScreenSize(w, h);
        TAVDialogForm dialog;
        // The size in a dialog without a message is the reference, so the test holds for whatever
        // font each screen size brings.
        const int full = QFontInfo(dialog.Label2->font()).pixelSize();
        dialog.SetMessage("THE SETTINGS WERE RESTORED FROM THE BACKUP COPY.");
        EXPECT_EQ(QFontInfo(dialog.Label2->font()).pixelSize(), full);
        // The same dialog takes the second message, so the font is fitted anew on each call and
        // not only once.
        dialog.SetMessage(longText);
        dialog.MakeMessage();
        dialog.show();
        EXPECT_LT(QFontInfo(dialog.Label2->font()).pixelSize(), full);
        // Cut text runs to the label's lower edge; whole text ends above it.
        const int lastTextRow = LastTextRow(*dialog.Label2);
        ASSERT_GE(lastTextRow, 0) << "the message is drawn";
        EXPECT_LT(lastTextRow, dialog.Label2->height() - 3);
        // Wrapped lines keep a margin from the screen's edges.
        const auto [left, right] = TextColumns(dialog);
        // The margin is 3% of the width: text must stay within 24 to 776 on the smaller screen and
        // within 30 to 994 on the larger.
        EXPECT_GE(left, w * 3 / 100);
        EXPECT_LE(right, w - w * 3 / 100);
    }
    ClearScreenSize();
}

TEST(MessageDialog, APasswordIsComparedExactlyAndNeverShown) {
    struct Case {
        const char* expected;
        const char* typed;
        int answer;
    };
    // A wrong entry answers no at once and does not keep the dialog open for another try. An empty
    // expected password is matched by an empty entry only.
    const Case cases[] = {
        {"Field7", "Field7", mrYes}, {"Field7", "field7", mrNo}, {"Field7", "", mrNo},
        {"", "", mrYes},             {"", "x", mrNo},
    };
    for (const Case& c : cases) {
        TAVDialogForm dialog;
        dialog.MakePassword(c.expected, 240, 300);
        const int answer = RunWith(dialog, [&] {
            dialog.Edit1->setText(c.typed);
            KeyUp(dialog, VK_RETURN);
        });
        EXPECT_EQ(answer, c.answer) << c.expected << " / " << c.typed;
    }
    TAVDialogForm dialog;
    dialog.MakePassword("abc", 240, 300);
    dialog.Edit1->setText("abc");
    EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Password);
    // Qt takes the masking character from the style, often a round dot, so the echo mode alone
    // does not ensure asterisks.
    EXPECT_EQ(dialog.Edit1->displayText(), "***") << "each character an asterisk";
}

TEST(MessageDialog, KeysAnswerAndTheExitChordSetsTheFlag) {
    TKeyboard keyboard;
    // The keyboard is a local object behind a global pointer, so the pointer has to be cleared
    // before this test ends.
    SetKeyboard(&keyboard);
    // S typed into the password entry is a letter, not an answer.
    {
        TAVDialogForm dialog;
        dialog.MakePassword("S", 240, 300);
        const int answer = RunWith(dialog, [&] {
            dialog.Edit1->setFocus();
            // The press puts the letter into the entry, but answers are given on key-up, so the
            // release must be sent as well. A plain S that reached the form would answer no.
            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(t, Qt::Key_S, Qt::ShiftModifier, "S");
                QApplication::sendEvent(dialog.Edit1, &e);
            }
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.Edit1->text(), "S");
            KeyUp(dialog, VK_RETURN);
        });
        EXPECT_EQ(answer, mrYes);
    }
    SetKeyboard(nullptr);

    struct Case {
        const char* name;
        std::vector<std::pair<WORD, TShiftState>> keys;
        int answer;  // 0: still open
        bool exit;
    };
    // The chord is two keypad W in a row. Keypad C in between starts the count again, so W C W
    // leaves the dialog open, while a plain W neither counts nor resets. A completed chord closes
    // the dialog with no and sets the exit flag.
    const Case cases[] = {
        {"plain S answers no", {{'S', 0}}, mrNo, false},
        {"Esc answers no", {{VK_ESCAPE, 0}}, mrNo, false},
        {"Enter answers yes", {{VK_RETURN, 0}}, mrYes, false},
        {"keypad L answers yes", {{'L', kKeypad}}, mrYes, false},
        {"keypad D only answers no", {{'D', kKeypad}}, mrNo, false},
        {"keypad W W", {{'W', kKeypad}, {'W', kKeypad}}, mrNo, true},
        {"keypad W C W", {{'W', kKeypad}, {'C', kKeypad}, {'W', kKeypad}}, 0, false},
        {"keypad W, plain W, keypad W", {{'W', kKeypad}, {'W', 0}, {'W', kKeypad}}, mrNo, true},
        {"keypad F5 does nothing", {{VK_F5, kKeypad}}, 0, false},
    };
    for (const Case& c : cases) {
        // The count is global and outlives a dialog. After W C W one W is still pending, and
        // without this reset the next case's first W would complete the chord.
        ExitKeyPressCount = 0;
        TAVDialogForm dialog;
        const int answer = RunWith(dialog, [&] {
            for (auto [key, shift] : c.keys)
                if (dialog.isVisible()) KeyUp(dialog, key, shift);
        });
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(dialog.ExitApplication, c.exit) << c.name;
    }
    // Leaves no half-finished chord behind for tests that run later in the same process.
    ExitKeyPressCount = 0;
}

TEST(MessageDialog, TheConfigurationsRestoreMessageAppearsAsAMessage) {
    testsupport::TempDir dir;
    { CConfigParams first(dir.Path()); }  // a database and its backup copy
    {
        // The first configuration has been closed by its own block, so its file can be
        // overwritten. This block in turn closes the stream, which puts the bytes on disk before
        // the configuration is opened again.
        std::ofstream damage(dir / ConfigDbFileName, std::ios::binary | std::ios::trunc);
        damage << "this is not a database at all, just bytes where the settings were";
    }
    TDialogUserNotifier notifier;
    TConfigOpenOptions options;
    // The options hold only a pointer, so the notifier is declared first and outlives the
    // configuration that uses it.
    options.Notifier = &notifier;
    int shown = 0;
    // The function has to name itself to try again, which a plain lambda can't do. It looks every
    // 5 ms until the modal dialog is up, and stops for good after the first one.
    std::function<void()> answer = [&] {
        auto* dialog = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (shown == 0) QTimer::singleShot(5, answer);
            return;
        }
        ++shown;
        EXPECT_EQ(dialog->TitlePanel->GetCaption(), kRestoreMessageTitle);
        EXPECT_EQ(dialog->Label2->text().toStdString(), RestoreMessageText());
        EXPECT_TRUE(dialog->NegativeButton->isHidden());
        EXPECT_EQ(dialog->PositiveButton->GetCaption(), "OK");
        // Without this answer the dialog's modal loop would go on and the constructor below would
        // never return.
        dialog->PositiveButtonClick();
    };
    // This must be scheduled before the configuration is opened, because the constructor blocks
    // while its message is on the screen.
    QTimer::singleShot(0, answer);
    CConfigParams restored(dir.Path(), options);
    EXPECT_EQ(restored.OpenResult(), eConfigOpenResult::Restored);
    EXPECT_EQ(shown, 1);
}
