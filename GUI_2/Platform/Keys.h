#pragma once
// Keys as the screens know them: virtual-key codes with a shift state, the
// page's key handlers seeing every key first, and the Scroll Lock toggle.
//
// The terminal's keypad sends each key with Ctrl, Alt and Shift all held
// (IsKeypad). X11 delivers such a digit as its shifted symbol (keypad 1 is
// Key_Exclam), so the US shifted digits map back to their digits.
//
// TKeyboard is the application-wide key filter that start-up creates: the
// application (TApplication::notify) hands it every key event once, at its
// first delivery, before any widget sees it (an event filter would see the
// same event again at every parent it propagates to). It passes the key to
// the active modal page's handlers, or with no page open to the run screen's.
// A handler consumes a key by setting it to 0. Auto-repeat releases are
// dropped; a modifier pressed or released alone is no key and reaches no
// handler.
// Scroll Lock: X11 keeps no toggle state a program can read, so the keyboard
// keeps it: every Scroll Lock press (not a repeat) flips it.
#include <QPointer>
#include <QWidget>
#include <cstdint>

class QKeyEvent;

using WORD = uint16_t;

enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;

// The keypad sends its keys with all three modifiers held.
inline constexpr TShiftState kKeypad = ssShift | ssAlt | ssCtrl;
inline bool IsKeypad(TShiftState s) { return (s & kKeypad) == kKeypad; }

enum : WORD {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,      // ;:
    VK_OEM_PLUS = 0xBB,   // =+
    VK_OEM_COMMA = 0xBC,  // ,<
    VK_OEM_MINUS = 0xBD,  // -_
    VK_OEM_PERIOD = 0xBE, // .>
    VK_OEM_2 = 0xBF,      // /?
    VK_OEM_3 = 0xC0,      // `~
    VK_OEM_4 = 0xDB,      // [{
    VK_OEM_5 = 0xDC,      // \|
    VK_OEM_6 = 0xDD,      // ]}
    VK_OEM_7 = 0xDE,      // '"
};

// The virtual key of a key event ('A'..'Z', '0'..'9', VK_...), 0 when it has
// none; *shift receives the modifiers.
WORD VirtualKey(const QKeyEvent& e, TShiftState* shift = nullptr);
// The Qt key of a virtual key (0 when unknown).
int QtKeyOfVirtualKey(WORD vk);
bool IsModifierKey(int qtKey);

// A page's (or the run screen's) key handlers. A handler consumes the key by
// setting it to 0; FormKeyPress gets the typed character (not for keys held
// with Ctrl or Alt).
class IKeyPreview {
public:
    virtual ~IKeyPreview() = default;
    virtual void FormKeyDown(WORD& key, TShiftState shift) {}
    virtual void FormKeyUp(WORD& key, TShiftState shift) {}
    virtual void FormKeyPress(char& key) {}
};

class TKeyboard {
public:
    TKeyboard() = default;
    ~TKeyboard();
    TKeyboard(const TKeyboard&) = delete;
    TKeyboard& operator=(const TKeyboard&) = delete;

    // The run screen: its handlers get the keys while no modal page is open.
    void SetMainForm(QWidget* form);
    // The handlers keys go to now: the active modal page's, else the run
    // screen's (null when that widget has none).
    IKeyPreview* ActiveHandler() const;

    bool IsScrollLockOn() const { return scrollLock_; }
    void SetScrollLock(bool on) { scrollLock_ = on; }
    // Posts one press and one release of the key to the focused widget.
    void PressKey(WORD vk);

    // A key event at its first delivery; true when a handler consumed it
    // (or it is an auto-repeat release) and no widget should see it.
    bool Filter(QKeyEvent* e);

private:
    QWidget* KeyTarget() const;

    QPointer<QWidget> mainForm_;
    bool scrollLock_ = false;
};

// The program's keyboard; null until start-up (or a test) sets one.
TKeyboard* Keyboard();
void SetKeyboard(TKeyboard* keyboard);
