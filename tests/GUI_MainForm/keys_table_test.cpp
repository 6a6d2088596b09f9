// The run screen's key tables: for every row, the command a key runs, whether
// the key is consumed and whether the keypad's exit count is reset first.
#include <gtest/gtest.h>

#include "GUI_2/MainForm/MainForm.h"

namespace {

using K = TMainForm::EKeyCommand;
// No modifier at all: neither Shift, Ctrl, Alt nor the keypad flag. The same key code can mean
// different things with and without that flag, so a row has to name one or the other.
constexpr TShiftState kPlain = 0;

// One expected table entry, filled by position, so the order of the fields is part of every row
// below. The last two have defaults and may be left off, but a row that needs exitCount must spell
// out resetCount first, as the W rows do. Moving or inserting a field shifts the meaning of the
// existing rows.
struct Row {
    // Appears in the failure message. The comparisons are shared by all rows, so this label is
    // what tells which row failed.
    const char* row;
    // Letters and digits are written as upper-case character constants, which equal their Windows
    // virtual-key codes. A lower-case letter would name another key: 'p' has the code of F1.
    WORD key;
    TShiftState shift;
    K command;
    // Independent of the command: plain F12 on press runs nothing yet is consumed, while keypad B
    // runs NudgeModeOn and is passed on.
    bool swallow;
    // Left at false, the row still checks something: that the key does not ask for a reset.
    bool resetCount = false;
    // Input rather than expectation: the count handed to KeyUpAction. The press test does not pass
    // it on, so setting it in a press row has no effect.
    int exitCount = 0;
};

// Uses EXPECT rather than ASSERT, so one wrong row reports all its differing fields and the loop
// goes on to the remaining rows.
void Check(const Row& r, const TMainForm::SKeyAction& a) {
    EXPECT_EQ(a.Command, r.command) << r.row;
    EXPECT_EQ(a.Swallow, r.swallow) << r.row;
    EXPECT_EQ(a.ResetExitCount, r.resetCount) << r.row;
}

}  // namespace

// Only the decision is tested: the function is called without a form, and the returned command is
// compared, not run. Several keys act in two halves, so a change here may need its partner in the
// release table: keypad J gives UpPressed now and UpReleased later, while keypad A gives UpPressed
// and then SwapTopBand.
TEST(RunScreenKeys, KeyPressTable) {
    const Row rows[] = {
        {"Up", VK_UP, kPlain, K::UpPressed, true},
        {"Up with Ctrl", VK_UP, ssCtrl, K::UpPressed, true},
        {"Down", VK_DOWN, kPlain, K::DownPressed, true},
        {"1 keypad", '1', kKeypad, K::DownPressed, true},
        {"1 plain: still swallowed", '1', kPlain, K::None, true},
        {"2 keypad", '2', kKeypad, K::NudgeModeOn, true},
        {"3 keypad", '3', kKeypad, K::NudgeModeOn, true},
        {"G keypad", 'G', kKeypad, K::NudgeModeOn, true},
        {"G plain: still swallowed", 'G', kPlain, K::None, true},
        {"B keypad", 'B', kKeypad, K::NudgeModeOn, false},
        {"B plain", 'B', kPlain, K::None, false},
        {"A keypad", 'A', kKeypad, K::UpPressed, false},
        {"A plain: tilt up", 'A', kPlain, K::TiltUp, true},
        {"A with Shift: tilt down", 'A', ssShift, K::TiltDown, true},
        {"J keypad", 'J', kKeypad, K::UpPressed, true},
        {"J plain", 'J', kPlain, K::None, false},
        {"O keypad", 'O', kKeypad, K::DownPressed, true},
        {"Q keypad", 'Q', kKeypad, K::DownPressed, false},
        {"L plain: eye farther", 'L', kPlain, K::EyeFarther, true},
        {"L with Shift: eye nearer", 'L', ssShift, K::EyeNearer, true},
        {"L keypad", 'L', kKeypad, K::None, false},
        {"X plain", 'X', kPlain, K::AnchorXUp, true},
        {"X with Shift", 'X', ssShift, K::AnchorXDown, true},
        {"Y plain", 'Y', kPlain, K::AnchorYUp, true},
        {"Y with Shift", 'Y', ssShift, K::AnchorYDown, true},
        {"F6 plain", VK_F6, kPlain, K::GuidanceZoomOut, false},
        {"F6 with Ctrl", VK_F6, ssCtrl, K::None, false},
        {"F6 keypad", VK_F6, kKeypad, K::None, false},
        {"F8 keypad", VK_F8, kKeypad, K::ZoomIn, true},
        {"F8 plain", VK_F8, kPlain, K::ZoomIn, true},
        {"F8 with Ctrl", VK_F8, ssCtrl, K::None, false},
        {"F9 keypad", VK_F9, kKeypad, K::ZoomOut, true},
        {"F9 with Ctrl", VK_F9, ssCtrl, K::None, false},
        {"F10 plain", VK_F10, kPlain, K::GuidanceZoomIn, true},
        {"F10 keypad", VK_F10, kKeypad, K::None, false},
        {"F12 keypad", VK_F12, kKeypad, K::UpPressed, true},
        {"F12 plain: still swallowed", VK_F12, kPlain, K::None, true},
        {"F7", VK_F7, kPlain, K::None, true},
        {"F11", VK_F11, kKeypad, K::None, true},
        {"Scroll Lock", VK_SCROLL, kPlain, K::None, true},
        {"a key outside the table", 'K', kKeypad, K::None, false},
    };
    // No row here sets resetCount, so the loop also verifies that none of these presses resets the
    // exit count.
    for (const Row& r : rows) Check(r, TMainForm::KeyDownAction(r.key, r.shift));
}

// Releases also depend on the exit count. Keypad W at count 0 gives CountExitKey and at count 1
// gives Off, without asking for a reset either time; plain W ignores the count. The keypad letters
// A to V ask for a reset even when they run no command, as C does, whereas the digits and function
// keys leave the count alone.
TEST(RunScreenKeys, KeyReleaseTable) {
    const Row rows[] = {
        {"Enter", VK_RETURN, kPlain, K::Menu, true},
        {"Esc", VK_ESCAPE, kKeypad, K::Off, true},
        {"Left", VK_LEFT, kPlain, K::None, true},
        {"Right", VK_RIGHT, kPlain, K::None, true},
        {"F8 release", VK_F8, kPlain, K::None, true},
        {"F9 release", VK_F9, kKeypad, K::None, true},
        {"Scroll Lock release", VK_SCROLL, kPlain, K::None, true},
        {"Up", VK_UP, kPlain, K::UpReleased, true},
        {"Down", VK_DOWN, kPlain, K::DownReleased, true},
        {"1 keypad", '1', kKeypad, K::DownReleased, true},
        {"2 keypad", '2', kKeypad, K::LeftOrReset, true},
        {"3 keypad", '3', kKeypad, K::RightOrAbs, true},
        {"3 plain", '3', kPlain, K::None, false},
        {"A keypad", 'A', kKeypad, K::SwapTopBand, true, true},
        {"F12 keypad", VK_F12, kKeypad, K::SwapTopBand, true},
        {"B keypad", 'B', kKeypad, K::RightOrAbs, false, true},
        {"C keypad", 'C', kKeypad, K::None, false, true},
        {"D keypad", 'D', kKeypad, K::None, true, true},
        {"F keypad", 'F', kKeypad, K::None, true, true},
        {"E keypad", 'E', kKeypad, K::NudgeToMachineOrMenu, true, true},
        {"L keypad", 'L', kKeypad, K::NudgeToMachineOrMenu, true, true},
        {"G keypad", 'G', kKeypad, K::LeftOrReset, false, true},
        {"H keypad", 'H', kKeypad, K::AutoSteerDeselect, false, true},
        {"I keypad", 'I', kKeypad, K::Off, true, true},
        {"J keypad", 'J', kKeypad, K::UpReleased, true, true},
        {"J plain", 'J', kPlain, K::ShowAllRunLines, true},
        {"J with Shift", 'J', ssShift, K::None, false},
        {"K keypad", 'K', kKeypad, K::TankTile, false, true},
        {"M keypad", 'M', kKeypad, K::LoadTileOrReset, false, true},
        {"N keypad", 'N', kKeypad, K::RightOrAbs, true, true},
        {"O keypad", 'O', kKeypad, K::DownReleased, true, true},
        {"Q keypad", 'Q', kKeypad, K::DownReleased, true, true},
        {"P keypad", 'P', kKeypad, K::PressureTile, true, true},
        {"P plain", 'P', kPlain, K::MarkABPoint, true},
        {"P with Ctrl: swallowed, nothing", 'P', ssCtrl, K::None, true},
        {"R keypad", 'R', kKeypad, K::OpenJobPages, false, true},
        {"S keypad", 'S', kKeypad, K::MasterSwitch, false, true},
        {"S plain", 'S', kPlain, K::ToggleAutoSteer, true},
        {"T keypad", 'T', kKeypad, K::LeftOrReset, true, true},
        {"U keypad", 'U', kKeypad, K::Auto, false, true},
        {"V keypad", 'V', kKeypad, K::RateTile, true, true},
        {"W keypad, count 0", 'W', kKeypad, K::CountExitKey, false, false, 0},
        {"W keypad, count 1", 'W', kKeypad, K::Off, true, false, 1},
        {"W plain", 'W', kPlain, K::None, false, false, 1},
        {"Z plain", 'Z', kPlain, K::ToggleGuidanceMode, true},
        {"Z keypad", 'Z', kKeypad, K::None, false},
        {"F1 keypad", VK_F1, kKeypad, K::MarkPoint, true},
        {"F1 plain", VK_F1, kPlain, K::None, true},
        {"F2 keypad", VK_F2, kKeypad, K::MarkABPoint, true},
        {"F2 plain", VK_F2, kPlain, K::MasterSwitch, true},
        {"F2 with Shift", VK_F2, ssShift, K::None, true},
        {"F3 keypad", VK_F3, kKeypad, K::ShowAllRunLines, true},
        {"F3 plain", VK_F3, kPlain, K::ToggleDirection, true},
        {"F4 keypad", VK_F4, kKeypad, K::FinishBoundaryOrFindLine, true},
        {"F4 with Alt", VK_F4, ssAlt, K::ToggleDebugLog, true},
        {"F5 keypad", VK_F5, kKeypad, K::ToggleDirection, true},
        {"F5 plain", VK_F5, kPlain, K::FinishBoundaryOrFindLine, true},
        {"F6 keypad", VK_F6, kKeypad, K::ToggleAutoSteer, true},
        {"F6 plain", VK_F6, kPlain, K::MarkPoint, true},
        {"F7 keypad", VK_F7, kKeypad, K::ToggleGuidanceMode, true},
        {"F7 plain", VK_F7, kPlain, K::None, true},
        {"F10 keypad", VK_F10, kKeypad, K::OffOrMasterSwitch, true},
        {"F11 keypad", VK_F11, kKeypad, K::NudgeToMachineOrMenu, true},
        {"F11 plain", VK_F11, kPlain, K::None, false},
    };
    // The count comes from the row, so each case stands alone and the order of the rows does not
    // matter.
    for (const Row& r : rows) Check(r, TMainForm::KeyUpAction(r.key, r.shift, r.exitCount));
}
