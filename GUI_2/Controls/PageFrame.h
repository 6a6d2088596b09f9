#pragma once
// What the full-screen pages share: the percentage rule, the bottom band's
// grid of seven button positions, the program symbol, the band colours of a
// button, and where the colour scheme comes from.
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/SymbolPanel.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/Screen.h"

class CColorDefines;
class CConfigParams;
class TMessageBar;
class TScreenTimer;

// Keypad W presses since the last keypad letter A..V: shared by every page,
// the menus, the dialogs and the run screen (which skips its exit
// confirmation while it is not 0).
extern int ExitKeyPressCount;

// The exit chord of the dialog and the picker, on a key release: true when
// this keypad W completes it (two keypad W in a row). Any other key resets
// the count, except a plain W; a keypad W that starts the chord leaves it at 1.
bool ExitChordCompleted(WORD key, TShiftState shift);

// The keys the pages share: Up is the Up arrow, plain F8 or keypad A, J,
// F12; Down the Down arrow, plain F9 or keypad 1, O, Q.
bool IsUpKey(WORD key, bool keypad);
bool IsDownKey(WORD key, bool keypad);
inline bool OneOf(WORD key, std::initializer_list<WORD> keys) {
    for (WORD k : keys)
        if (k == key) return true;
    return false;
}

// A bottom-band button: bold Arial -16 caption or an arrow glyph.
CAVButton* MakeBandButton(QWidget* band, const char* caption, eAVButtonType type = ebt_TEXT);

// p% of d: trunc(d x p x 0.01) in extended precision (10.2% of 1000 is 101).
int PercentOf(int d, double p);

// Bold Arial of the given height (negative: pixels; positive: cell height).
TFont BoldArial(int height);

// The message bar of the pages, the main menu and the list picker: 5% of the
// screen height, bold Arial in RGB(248, 230, 0) on black, whatever the scheme.
class TMessageBar;
void StylePageMessageBar(TMessageBar* bar, int screenWidth, int screenHeight);

// The seven positions of the bottom band: centres at 8, 22, ... 92% of the
// screen width; text buttons 10% of the width wide and half as high at 18%
// of the band's height; arrows 7% of the width square at 8%.
struct TButtonGrid {
    int Centre[7] = {};
    int TextButtonTop = 0;
    int TextButtonWidth = 0;
    int ArrowButtonTop = 0;
    int ArrowButtonSize = 0;

    static TButtonGrid For(int screenWidth, int bandHeight);
    // Places the button at position 1..7 by its shape (text or arrow).
    void Place(CAVButton* button, int position) const;
};

// The program symbol of the title bands, on a transparent ground.
void DrawProgramSymbol(TBitmap& bitmap);

// A held arrow button repeats from press to release (start, stop); the
// click of the release stops it and adds one step, which also ends a repeat
// whose release fell outside the button's shape (no mouse-up then).
void WireHeldArrow(CAVButton* arrow, std::function<void()> start, std::function<void()> stop,
                   std::function<void()> step);

// The timer of a held arrow's repeat: 200 ms, stopped, ticking `tick`.
TScreenTimer* MakeRepeatTimer(QObject* parent, std::function<void()> tick);

// The repeat of a held arrow: the page's timer ticks one step in the
// remembered direction while it runs; a second start while one runs does
// nothing, so only one repeat runs at a time.
struct TArrowRepeat {
    bool Running = false;
    bool Up = false;
    void Start(TScreenTimer& timer, bool up);
    void Stop(TScreenTimer& timer);
};

// A band button in the scheme's colours; null is ignored.
void ApplyButtonColours(CAVButton* button, const CColorDefines& scheme);
// A plain widget (a label) filled with `background`, its text in `text`.
void ColourWidget(QWidget* widget, TColor background, TColor text = clBlack);

// Where a page reads its colours: a scheme set for it (the screen tour, a
// message that brings its colours), else the configuration's, else the
// built-in day colours.
class TSchemeSource {
public:
    explicit TSchemeSource(CConfigParams* config);
    ~TSchemeSource();
    const CColorDefines& Colors() const;
    void Set(const CColorDefines* scheme) { scheme_ = scheme; }
    CConfigParams* Config() const { return config_; }

private:
    CConfigParams* config_;
    const CColorDefines* scheme_ = nullptr;
    std::unique_ptr<CColorDefines> own_;
};

// A full-screen page with a title band (symbol and title) at the top and a
// button band at the bottom; the widgets stacked above the button band (a
// message bar, a progress bar; hidden ones take no room) and the client area
// between are laid out at every resize, and the page keeps itself at the
// screen origin.
class TFramedPage : public TModalPage {
    Q_OBJECT
public:
    explicit TFramedPage(QWidget* owner = nullptr);

    TFormPanel* Band1;
    TFormPanel* TitlePanel;
    TSymbolPanel* SymbolPanel;
    TFormPanel* Band6;

protected:
    // The title band 9.55% of H with the symbol 17.8% of W wide and the
    // title's cell height titlePercent of the band; the button band 10.2% of H.
    void SizeBands(int W, int H, int titlePercent);
    // The title band in the scheme's base colour, the title in its text colour.
    void ColourTitleBand(const CColorDefines& scheme);
    virtual void AlignControls();
    void resizeEvent(QResizeEvent* e) override;
    // The pickers' look (list and file picker) at the screen size: the bands
    // sized, a light title band with an amber title, a black message bar 5% of
    // H with yellow text, an amber button band with the buttons at their
    // positions (shown, enabled) in amber with white captions. The grid used.
    TButtonGrid StylePicker(TMessageBar* bar, std::initializer_list<std::pair<CAVButton*, int>> buttons);

    std::vector<QWidget*> BottomStack;  // from the button band upwards
    QWidget* Client = nullptr;
};
