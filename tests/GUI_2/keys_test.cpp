// Key events reach the active page's handlers first, as virtual keys with a
// shift state; repeats, modifiers and the Scroll Lock toggle; the keyboard
// functions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <limits>

#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/UIHelper.h"
#include "GUI_2/Platform/Screen.h"

namespace {

// Sends Qt key events to widgets and compares the log of what the key handlers were given with an
// expected list, so that order, repeats and consumed keys all show up as differences. The fixture
// installs a keyboard through a global pointer, names a recording form as its main form and aims
// the events at a line edit inside that form; what ends up in the edit shows what the handlers let
// through. Tests of the plain functions run without the fixture, one of them with no keyboard
// installed.
struct Seen {
    char kind;  // 'D' down, 'U' up, 'P' press
    WORD key;
    TShiftState shift;
    bool operator==(const Seen&) const = default;
};

class RecordingForm : public QWidget, public IKeyPreview {
public:
    std::vector<Seen> seen;
    WORD consume = 0;  // a key the handlers swallow, besides every keypad key
    // The key is logged before it is cleared, so the log keeps the code even of a swallowed key.
    // Setting the reference to 0 is how a handler consumes a key.
    void FormKeyDown(WORD& key, TShiftState shift) override {
        seen.push_back({'D', key, shift});
        if (key == consume || IsKeypad(shift)) key = 0;
    }
    void FormKeyUp(WORD& key, TShiftState shift) override { seen.push_back({'U', key, shift}); }
    // A press carries a character and no shift state, so the entry holds 0 there: typing b logs
    // 'B' for the down and 'b' for the press.
    void FormKeyPress(char& key) override { seen.push_back({'P', WORD(key), 0}); }
};

class RecordingPage : public TModalPage, public IKeyPreview {
public:
    std::vector<Seen> seen;
    void FormKeyDown(WORD& key, TShiftState shift) override { seen.push_back({'D', key, shift}); }
};

// IsKeypad holds only with all three modifiers: the table below expects false for Shift with Ctrl.
constexpr Qt::KeyboardModifiers kChord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The destructor clears the global pointer before any member goes, so nothing can reach a
// destroyed keyboard through it. The edit is a child of the form and is deleted with it.
struct KeysTest : testing::Test {
    TKeyboard keyboard;
    RecordingForm form;
    QLineEdit* edit = new QLineEdit(&form);
    KeysTest() {
        SetKeyboard(&keyboard);
        keyboard.SetMainForm(&form);
    }
    ~KeysTest() override { SetKeyboard(nullptr); }
    // Delivery is synchronous, so the log can be checked as soon as this returns. The event goes
    // straight to the edit without passing through a window.
    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = {}, bool repeat = false) {
        QKeyEvent e(type, key, mods, text, repeat);
        QApplication::sendEvent(edit, &e);
    }
};

}  // namespace

TEST(VirtualKeys, MapQtKeysToVirtualKeysAndShiftStates) {
    struct Case {
        int qt;
        Qt::KeyboardModifiers mods;
        WORD vk;
        TShiftState shift;
        bool keypad;
    };
    const Case cases[] = {
        {Qt::Key_Exclam, kChord, '1', ssShift | ssCtrl | ssAlt, true},  // X11's keypad 1
        {Qt::Key_ParenRight, kChord, '0', ssShift | ssCtrl | ssAlt, true},
        {Qt::Key_At, kChord, '2', ssShift | ssCtrl | ssAlt, true},
        {Qt::Key_W, kChord, 'W', ssShift | ssCtrl | ssAlt, true},
        {Qt::Key_F12, kChord, VK_F12, ssShift | ssCtrl | ssAlt, true},
        {Qt::Key_A, Qt::ShiftModifier, 'A', ssShift, false},  // Shift alone: plain A
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, 'A', ssShift | ssCtrl, false},
        {Qt::Key_1, Qt::NoModifier, '1', 0, false},
        {Qt::Key_Down, Qt::NoModifier, VK_DOWN, 0, false},
        {Qt::Key_Enter, Qt::NoModifier, VK_RETURN, 0, false},
        {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT, 0, false},
        {Qt::Key_ScrollLock, Qt::NoModifier, VK_SCROLL, 0, false},
        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, 0, false},
        {Qt::Key_Period, Qt::NoModifier, VK_OEM_PERIOD, 0, false},
        {Qt::Key_unknown, Qt::NoModifier, 0, 0, false},
    };
    for (const Case& k : cases) {
        QKeyEvent e(QEvent::KeyPress, k.qt, k.mods);
        // No case expects 99, so a call that leaves the shift state unwritten fails.
        TShiftState shift = 99;
        EXPECT_EQ(VirtualKey(e, &shift), k.vk) << std::hex << k.qt;
        EXPECT_EQ(shift, k.shift) << std::hex << k.qt;
        EXPECT_EQ(IsKeypad(shift), k.keypad) << std::hex << k.qt;
    }
    // Only this direction can be checked for a round trip: several Qt keys share one virtual key,
    // as Key_Enter and Key_Return both give VK_RETURN.
    for (WORD vk : std::initializer_list<WORD>{WORD('A'), WORD('7'), VK_NEXT, VK_PRIOR, VK_SCROLL, VK_F5, VK_RETURN}) {
        QKeyEvent e(QEvent::KeyPress, QtKeyOfVirtualKey(vk), Qt::NoModifier);
        EXPECT_EQ(VirtualKey(e), vk) << "round trip of " << vk;
    }
}

TEST_F(KeysTest, HandlersSeeKeysFirstAndConsumeThem) {
    form.consume = VK_RETURN;
    Send(QEvent::KeyPress, Qt::Key_Exclam, kChord, "!");
    Send(QEvent::KeyRelease, Qt::Key_Exclam, kChord, "!");
    Send(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    const std::vector<Seen> expected = {
        {'D', '1', ssShift | ssCtrl | ssAlt},  // keypad 1, consumed: no character
        {'U', '1', ssShift | ssCtrl | ssAlt},
        {'D', 'B', 0},
        {'P', 'b', 0},
        {'D', VK_RETURN, 0},  // consumed: no character either
    };
    // The release of the keypad key is still reported although its press was consumed, and for B
    // the character follows the key-down.
    EXPECT_EQ(form.seen, expected);
    EXPECT_EQ(edit->text(), "b") << "the widget gets what the handlers leave";
}

TEST_F(KeysTest, RepeatReleasesAndModifiersReachNoHandler) {
    Send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    Send(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    Send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    Send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, {}, true);  // auto-repeat pair
    Send(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, {}, true);
    Send(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
    for (int mod : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt}) Send(QEvent::KeyRelease, mod, Qt::NoModifier);
    // Of the nine events three are left: the first press, the repeated press and the real release.
    // The repeated release and the five modifier events are dropped.
    const std::vector<Seen> expected = {{'D', VK_UP, 0}, {'D', VK_UP, 0}, {'U', VK_UP, 0}};
    EXPECT_EQ(form.seen, expected);
}

TEST_F(KeysTest, AnEventPropagatingToParentsIsHandedOverOnce) {
    // A key the line edit ignores travels up to the form: one hand-over each.
    Send(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    EXPECT_EQ(form.seen.size(), 1u);
    Send(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    EXPECT_EQ(form.seen.size(), 2u) << "the next press is a new key";
    // Real input reaches the window first and is forwarded to the focus widget.
    form.show();
    // The window forwards keys to the focus widget, so the edit needs the focus for the key to
    // take the whole path.
    edit->setFocus();
    QApplication::processEvents();
    if (QWindow* win = form.windowHandle()) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
        QApplication::sendEvent(win, &e);
        // The same key passes the window, the edit and the form here, and must still add a single
        // entry.
        EXPECT_EQ(form.seen.size(), 3u);
        EXPECT_EQ(form.seen.back().key, VK_F4);
    }
}

TEST_F(KeysTest, AHandlerThatThrowsIsReportedAndTheKeyConsumed) {
    struct Throwing : QWidget, IKeyPreview {
        void FormKeyDown(WORD&, TShiftState) override { throw std::runtime_error("key handler failed"); }
    } thrower;
    keyboard.SetMainForm(&thrower);
    QKeyEvent e(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(&thrower, &e);
    EXPECT_NE(LastErrorText().find("key handler failed"), std::string::npos);
    // The throwing widget dies at the end of this body, before the fixture does, so the keyboard
    // must not go on naming it.
    keyboard.SetMainForm(&form);
}

TEST_F(KeysTest, TheActiveModalPageGetsTheKeysInsteadOfTheRunScreen) {
    RecordingPage page;
    bool checked = false;
    // The call to exec blocks in its own event loop, so the key has to be sent from a callback
    // that runs inside that loop. The same callback ends the page, or exec would not return.
    QTimer::singleShot(0, [&] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&page, &e);
        checked = true;
        EXPECT_TRUE(page.isVisible()) << "Esc does not reject the page";
        page.done(0);
    });
    page.exec();
    // Guards against a page that closes before the callback has run, when the checks inside it
    // would be skipped unnoticed.
    EXPECT_TRUE(checked);
    ASSERT_EQ(page.seen.size(), 1u);
    EXPECT_EQ(page.seen[0].key, VK_ESCAPE);
    EXPECT_TRUE(form.seen.empty());
}

TEST_F(KeysTest, ScrollLockTogglesOnPressesAndIsSetAtOnce) {
    EXPECT_FALSE(IsScrollLockOn());
    Send(QEvent::KeyPress, Qt::Key_ScrollLock, Qt::NoModifier);
    EXPECT_TRUE(IsScrollLockOn());
    Send(QEvent::KeyPress, Qt::Key_ScrollLock, Qt::NoModifier, {}, true);  // held: no flip
    Send(QEvent::KeyRelease, Qt::Key_ScrollLock, Qt::NoModifier);
    EXPECT_TRUE(IsScrollLockOn());
    Send(QEvent::KeyPress, Qt::Key_ScrollLock, Qt::NoModifier);
    EXPECT_FALSE(IsScrollLockOn());

    // Unlike a key press this sets a state rather than flipping it, so a second call with the same
    // value must leave the lock on.
    SetScrollLock(true);
    SetScrollLock(true);  // twice: changed once
    EXPECT_TRUE(IsScrollLockOn());
    SetScrollLock(false);
    EXPECT_FALSE(IsScrollLockOn());
}

TEST_F(KeysTest, PressKeyDeliversAPressAndAReleaseLater) {
    edit->setFocus();
    PressKey(VK_NEXT);
    EXPECT_TRUE(form.seen.empty()) << "nothing before the loop runs";
    // Delivers the queued events without a full pass of the event loop; the press and the release
    // both arrive in this one call.
    QApplication::sendPostedEvents();
    const std::vector<Seen> expected = {{'D', VK_NEXT, 0}, {'U', VK_NEXT, 0}};
    EXPECT_EQ(form.seen, expected);
    PressKey(VK_SCROLL);
    QApplication::sendPostedEvents();
    EXPECT_TRUE(IsScrollLockOn()) << "a pressed Scroll Lock flips the toggle";
}

TEST(KeyboardFunctions, WithoutAKeyboardScrollLockIsOff) {
    SetKeyboard(nullptr);
    SetScrollLock(true);
    EXPECT_FALSE(IsScrollLockOn());
    PressKey(VK_NEXT);  // nowhere to go: nothing happens
}

TEST(KeyboardFunctions, FormatFloatAutoDecimals) {
    struct Case {
        double value;
        int maxDecimals;
        const char* text;
    };
    // With -1 the size of the value picks the decimals: 3 below 10, 2 below 100, 1 below 1000,
    // then none. The choice precedes rounding, so 999.96 keeps its one decimal and becomes 1000.0.
    // A limit of 0 or more only lowers the count: 3.14159 with 1 gives 3.1, but -1000.4 with 2
    // still gives none. With -2 the value is written in full. The text -100.2 comes from an exact
    // tie that goes to the even digit.
    const Case cases[] = {
        {3.14159, -1, "3.142"},   {3.14159, 1, "3.1"},   {12.5, -1, "12.50"},      {999.96, -1, "1000.0"},
        {1234.4, -1, "1234"},     {-5, -1, "-5.000"},    {-1000, -1, "-1000.0"},   {-1000.4, 2, "-1000"},
        {3.14159, -2, "3.14159"}, {-50.5, -1, "-50.50"}, {-100.25, -1, "-100.2"},  {150, 0, "150"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
    };
    for (const Case& k : cases) EXPECT_EQ(FormatFloatAutoDecimals(k.value, k.maxDecimals), k.text) << k.value;
}
