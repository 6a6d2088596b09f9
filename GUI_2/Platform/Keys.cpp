/*
 * Translates Qt key events into virtual keys with a shift state and offers them to the active
 * page's handlers before a widget gets them. Filter ties the parts together: it finds the handler,
 * converts the key, calls the handler and tells by its return value whether the event is used up.
 * PressKey goes the other way, from a virtual key to posted Qt events. Both directions share one
 * key table, while letters, digits and function keys are worked out as ranges.
 */
#include "GUI_2/Platform/Keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include "API/Geometry/LogHub.h"

namespace {

// Not owned: the destructor of the keyboard it points to clears it.
TKeyboard* g_keyboard = nullptr;

// Row order matters in the table below when it is searched by virtual key, because the first match
// wins. Key_Tab stands before Key_Backtab, so VK_TAB gives back Key_Tab; likewise VK_RETURN gives
// Key_Return and VK_OEM_1 gives Key_Semicolon.
struct KeyPair {
    int qt;
    WORD vk;
};

// Keys whose virtual key is not their own code.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},    {Qt::Key_Tab, VK_TAB},           {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},     {Qt::Key_Enter, VK_RETURN},      {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},   {Qt::Key_Alt, VK_MENU},          {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},  {Qt::Key_Escape, VK_ESCAPE},     {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},      {Qt::Key_PageDown, VK_NEXT},     {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},         {Qt::Key_Left, VK_LEFT},         {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},       {Qt::Key_Down, VK_DOWN},         {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},     {Qt::Key_NumLock, VK_NUMLOCK},   {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, VK_OEM_1},   {Qt::Key_Colon, VK_OEM_1},       {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS},     {Qt::Key_Comma, VK_OEM_COMMA},   {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},   {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},      {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3},   {Qt::Key_AsciiTilde, VK_OEM_3},  {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},   {Qt::Key_Backslash, VK_OEM_5},   {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
};

// The US layout's shifted digits: X11 reports a digit typed with Shift as these.
constexpr KeyPair kShiftedDigits[] = {
    {Qt::Key_Exclam, '1'},     {Qt::Key_At, '2'},        {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},    {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},  {Qt::Key_ParenRight, '0'},
};

}  // namespace

bool IsModifierKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

WORD VirtualKey(const QKeyEvent& e, TShiftState* shift) {
    const Qt::KeyboardModifiers m = e.modifiers();
    if (shift) {
        *shift = 0;
        // The modifiers are reported as they are, even when the key is mapped back to a digit
        // below: Key_Exclam with Shift, Ctrl and Alt returns '1' with shift 1 | 4 | 2 = 7, which
        // IsKeypad accepts.
        if (m & Qt::ShiftModifier) *shift |= ssShift;
        if (m & Qt::ControlModifier) *shift |= ssCtrl;
        if (m & Qt::AltModifier) *shift |= ssAlt;
    }
    const int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return WORD('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return WORD('0' + (k - Qt::Key_0));
    // The Qt codes run without gaps here, so the distance from the first one carries over: Key_F5
    // is 4 past Key_F1 and gives 0x70 + 4 = 0x74.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return WORD(VK_F1 + (k - Qt::Key_F1));
    for (const KeyPair& p : kShiftedDigits)
        if (p.qt == k) return p.vk;
    for (const KeyPair& p : kKeys)
        if (p.qt == k) return p.vk;
    return 0;
}

int QtKeyOfVirtualKey(WORD vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    // The upper bound is exclusive: 0x70 + 24 = 0x88, so 0x87 (F24) is the last one taken.
    if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
    for (const KeyPair& p : kKeys)
        if (p.vk == vk) return p.qt;
    return 0;
}

TKeyboard* Keyboard() { return g_keyboard; }
void SetKeyboard(TKeyboard* keyboard) { g_keyboard = keyboard; }

TKeyboard::~TKeyboard() {
    // A keyboard installed since then stays in place when an older one is destroyed.
    if (g_keyboard == this) g_keyboard = nullptr;
}

void TKeyboard::SetMainForm(QWidget* form) { mainForm_ = form; }

IKeyPreview* TKeyboard::ActiveHandler() const {
    // An open modal page decides alone: if it has no key handlers the result is null, and the key
    // does not fall through to the run screen behind it.
    if (QWidget* page = QApplication::activeModalWidget()) return dynamic_cast<IKeyPreview*>(page);
    return dynamic_cast<IKeyPreview*>(mainForm_.data());
}

QWidget* TKeyboard::KeyTarget() const {
    if (QWidget* w = QApplication::focusWidget()) return w;
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    if (QWidget* w = QApplication::activeWindow()) return w;
    return mainForm_.data();
}

void TKeyboard::PressKey(WORD vk) {
    QWidget* target = KeyTarget();
    const int key = QtKeyOfVirtualKey(vk);
    // Nothing is posted without a target or for an unknown virtual key. Otherwise the event queue
    // owns both events, and the handlers run after this call has returned. The events carry no
    // text, so they lead to FormKeyDown and FormKeyUp but not to FormKeyPress.
    if (!target || !key) return;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

bool TKeyboard::Filter(QKeyEvent* e) {
    if (e->type() == QEvent::KeyRelease && e->isAutoRepeat()) return true;
    if (IsModifierKey(e->key())) return false;
    // Flipped before the handler is looked up, so the toggle works with no page listening; the
    // press still goes on to the handler.
    if (e->type() == QEvent::KeyPress && e->key() == Qt::Key_ScrollLock && !e->isAutoRepeat())
        scrollLock_ = !scrollLock_;
    IKeyPreview* handler = ActiveHandler();
    if (!handler) return false;
    TShiftState shift = 0;
    WORD key = VirtualKey(*e, &shift);
    if (!key) return false;
    if (e->type() == QEvent::KeyRelease) {
        handler->FormKeyUp(key, shift);
        // The handler got the key by reference, so 0 here means it consumed the release.
        return key == 0;
    }
    handler->FormKeyDown(key, shift);
    // A key consumed on the way down produces no FormKeyPress.
    if (key == 0) return true;
    const QString text = e->text();
    // One ASCII character only, since FormKeyPress takes a char. Shift alone is let through, so a
    // capital letter arrives as typed; keypad keys, held with Ctrl and Alt, stop at FormKeyDown.
    if ((shift & (ssCtrl | ssAlt)) == 0 && text.size() == 1 && text[0].unicode() < 0x80) {
        char ch = char(text[0].unicode());
        handler->FormKeyPress(ch);
        if (ch == 0) return true;
    }
    return false;
}
