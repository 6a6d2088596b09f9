/*
 * Sizes, colours and lays out the full-screen pages from truncated percentages of the screen and
 * its bands. A page's constructor only creates the panels; SizeBands or StylePicker must then give
 * the bands their heights, because AlignControls reads those heights back from the widgets when it
 * stacks them at each resize. TButtonGrid turns the finished button band into seven positions. A
 * held arrow is wired through WireHeldArrow, with TArrowRepeat holding its direction and switching
 * its timer. The exit chord keeps its progress in one global count, so it survives a change of
 * page.
 */
#include "GUI_2/Controls/PageFrame.h"

#include <cmath>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Platform/ScreenTimer.h"

int ExitKeyPressCount = 0;

// The order and precision of the product decide the pixel. As a double 10.2 lies just below 10.2,
// so where long double is wider, 10.2% of 1000 stays just below 102 and cuts to 101; plain double
// arithmetic would round it up to 102.
int PercentOf(int d, double p) {
    return int(std::trunc(static_cast<long double>(d) * static_cast<long double>(p) * 0.01L));
}

TFont BoldArial(int height) {
    TFont f;
    f.Name = "Arial";
    f.Height = height;
    f.Style = fsBold;
    return f;
}

// Sets only size and look; AlignControls later reads the bar's height to place it. A screen 768
// high gives a bar of 38.
void StylePageMessageBar(TMessageBar* bar, int screenWidth, int screenHeight) {
    bar->resize(screenWidth, PercentOf(screenHeight, 5));
    bar->SetColor(clBlack);
    TFont font = BoldArial(-16);
    font.Color = RGB(248, 230, 0);
    bar->SetFont(font);
}

// The keypad flag keeps equal key codes apart: a plain A is ordinary input, and F8 with the flag
// set is not Up. The arrow key counts either way.
bool IsUpKey(WORD key, bool keypad) {
    return key == VK_UP || (!keypad && key == VK_F8) || (keypad && OneOf(key, {'A', 'J', VK_F12}));
}

bool IsDownKey(WORD key, bool keypad) {
    return key == VK_DOWN || (!keypad && key == VK_F9) || (keypad && OneOf(key, {'1', 'O', 'Q'}));
}

CAVButton* MakeBandButton(QWidget* band, const char* caption, eAVButtonType type) {
    auto* b = new CAVButton(band);
    b->SetCaption(caption);
    b->SetButtonType(type);
    b->SetFont(BoldArial(-16));
    return b;
}

// Widths come from the screen and tops from the band. At a width of 1024 the first centre is 81, a
// text button 102 wide and an arrow 71 square.
TButtonGrid TButtonGrid::For(int screenWidth, int bandHeight) {
    TButtonGrid g;
    const double centres[7] = {8, 22, 36, 50, 64, 78, 92};
    for (int i = 0; i < 7; ++i) g.Centre[i] = PercentOf(screenWidth, centres[i]);
    g.TextButtonTop = PercentOf(bandHeight, 18);
    g.ArrowButtonTop = PercentOf(bandHeight, 8);
    g.TextButtonWidth = PercentOf(screenWidth, 10);
    g.ArrowButtonSize = PercentOf(screenWidth, 7);
    return g;
}

// A null button or a position outside 1..7 leaves everything as it was. With a centre of 81, a
// text button 102 wide starts at 81 - 51 = 30, and an arrow of 71 at 81 - 35 = 46.
void TButtonGrid::Place(CAVButton* b, int position) const {
    if (!b || position < 1 || position > 7) return;
    const int centre = Centre[position - 1];
    if (b->GetButtonType() == ebt_TEXT)
        b->setGeometry(centre - TextButtonWidth / 2, TextButtonTop, TextButtonWidth, TextButtonWidth / 2);
    else
        b->setGeometry(centre - ArrowButtonSize / 2, ArrowButtonTop, ArrowButtonSize, ArrowButtonSize);
}

void DrawProgramSymbol(TBitmap& bmp) {
    // A green disc with a white furrow mark on the transparent (fuchsia) ground.
    bmp.SetSize(141, 100);
    TCanvas& c = bmp.Canvas();
    c.Brush.Color = clFuchsia;
    // The ground must be filled first, since it covers the whole bitmap. The 141 x 100 size
    // matches the symbol panel's box, so stretching keeps the proportions.
    c.FillRect(Rect(0, 0, 141, 100));
    c.Pen.Color = clBlack;
    c.Pen.Width = 3;
    c.Brush.Color = clGreen;
    c.Ellipse(20, 8, 122, 94);
    c.Brush.Color = clWhite;
    c.Pen.Width = 2;
    c.Polygon({{71, 18}, {102, 76}, {40, 76}});
    c.Pen.Color = clGreen;
    c.MoveTo(71, 34);
    c.LineTo(71, 74);
}

void WireHeldArrow(CAVButton* arrow, std::function<void()> start, std::function<void()> stop,
                   std::function<void()> step) {
    // Stopping before stepping keeps the repeat from ticking after the final step. A normal
    // release calls stop from both the click and the mouse-up, so stop must tolerate a second
    // call.
    arrow->OnClick = [stop, step](QWidget*) {
        stop();
        step();
    };
    arrow->OnMouseDown = [start](QWidget*, TMouseButton, TShiftState, int, int) { start(); };
    arrow->OnMouseUp = [stop](QWidget*, TMouseButton, TShiftState, int, int) { stop(); };
}

TScreenTimer* MakeRepeatTimer(QObject* parent, std::function<void()> tick) {
    auto* timer = new TScreenTimer(parent);
    timer->SetEnabled(false);
    timer->SetInterval(200);
    timer->OnTimer = std::move(tick);
    return timer;
}

void TArrowRepeat::Start(TScreenTimer& timer, bool up) {
    // The direction is stored only when idle, so pressing the other arrow during a repeat cannot
    // reverse it.
    if (Running) return;
    Up = up;
    timer.SetEnabled(true);
    Running = true;
}

void TArrowRepeat::Stop(TScreenTimer& timer) {
    timer.SetEnabled(false);
    Running = false;
}

namespace {
// A disabled caption: half-way from the face to black or white, whichever
// stands out more, so it still reads but plainly less than an enabled one.
TColor DimmedTextOn(TColor face) {
    // A tie goes to black. A white face contrasts more with black, so each channel becomes (255 +
    // 0) / 2 = 127, a mid grey.
    const TColor far = ContrastRatio(face, clBlack) >= ContrastRatio(face, clWhite) ? clBlack : clWhite;
    auto mid = [](int a, int b) { return (a + b) / 2; };
    return RGB(mid(GetRValue(face), GetRValue(far)), mid(GetGValue(face), GetGValue(far)),
               mid(GetBValue(face), GetBValue(far)));
}
}  // namespace

void ApplyButtonColours(CAVButton* button, const CColorDefines& cs) {
    if (!button) return;
    // Disabled: the grey of rows not in use.
    button->SetDisabledButtonColor(cs.BaseControlColor);
    // Derived from the same colour as the disabled face above; change the two together or the
    // caption may lose its contrast.
    button->SetDisabledTextColor(DimmedTextOn(cs.BaseControlColor));
    button->SetColor(cs.BaseColor);
    button->SetButtonColor(cs.ButtonMajorColor);
    button->SetTextColor(cs.ButtonMinorColor);
    button->SetOutlineColor(cs.ControlTopColor);
    button->SetRevButtonColor(cs.ButtonRevMajorColor);
    button->SetRevTextColor(cs.ButtonRevMinorColor);
    button->SetRevOutlineColor(cs.ControlTopColor);
}

TSchemeSource::TSchemeSource(CConfigParams* config) : config_(config), own_(std::make_unique<CColorDefines>(1)) {}

// Defined here because the header only forward-declares CColorDefines, and unique_ptr needs the
// complete type to delete it.
TSchemeSource::~TSchemeSource() = default;

// The choice is made anew at each call, so a scheme set later takes effect at the next read. The
// reference is borrowed: do not keep it beyond the life of the scheme it came from.
const CColorDefines& TSchemeSource::Colors() const {
    if (scheme_) return *scheme_;
    if (config_ && config_->ColorScheme) return *config_->ColorScheme;
    return *own_;
}

TFramedPage::TFramedPage(QWidget* owner) : TModalPage(owner) {
    Band1 = new TFormPanel(this);
    TitlePanel = new TFormPanel(Band1);
    TitlePanel->Alignment = taLeftJustify;
    SymbolPanel = new TSymbolPanel(Band1);
    SymbolPanel->BorderWidth = 10;
    SymbolPanel->BevelOuter = bvNone;
    TBitmap symbol;
    DrawProgramSymbol(symbol);
    SymbolPanel->SetBitmap(symbol);
    // SetBitmap does not repaint, but this call does, so it comes after the picture is in place.
    SymbolPanel->SetTransparent(true);
    Band6 = new TFormPanel(this);
}

void TFramedPage::SizeBands(int W, int H, int titlePercent) {
    // The band is resized first because the symbol and the title font are measured from it. With H
    // = 768 the band is 73 high, and a titlePercent of 60 gives a title of 43.
    Band1->resize(W, PercentOf(H, 9.55));
    SymbolPanel->resize(PercentOf(W, 17.8), Band1->height());
    TFont title = TitlePanel->GetFont();
    title.Name = "Arial";
    title.Style = fsBold;
    title.Height = PercentOf(Band1->height(), titlePercent);
    TitlePanel->SetFont(title);
    Band6->resize(W, PercentOf(H, 10.2));
}

void TFramedPage::ColourTitleBand(const CColorDefines& scheme) {
    TFont title = TitlePanel->GetFont();
    title.Color = scheme.ControlTextColor;
    TitlePanel->SetFont(title);
    Band1->SetColor(scheme.BaseColor);
    SymbolPanel->SetColor(scheme.BaseColor);
    TitlePanel->SetColor(scheme.BaseColor);
}

void ColourWidget(QWidget* widget, TColor background, TColor text) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, ToQColor(background));
    pal.setColor(QPalette::WindowText, ToQColor(text));
    widget->setPalette(pal);
    // Without auto-fill a plain Qt child widget would not paint its Window colour.
    widget->setAutoFillBackground(true);
}

void TFramedPage::AlignControls() {
    const int W = width(), H = height();
    Band1->setGeometry(0, 0, W, Band1->height());
    SymbolPanel->setGeometry(0, 0, SymbolPanel->width(), Band1->height());
    TitlePanel->setGeometry(SymbolPanel->width(), 0, W - SymbolPanel->width(), Band1->height());
    // The stack grows upwards from here. With H = 768, a button band of 78 and a message bar of
    // 38, the bar lands at 652, and below a title band of 73 the client gets 579.
    int bottom = H - Band6->height();
    Band6->setGeometry(0, bottom, W, Band6->height());
    for (QWidget* w : BottomStack) {
        // isHidden reports an explicit hide, so widgets still take their room while the page
        // itself is not yet on screen.
        if (!w || w->isHidden()) continue;
        bottom -= w->height();
        w->setGeometry(0, bottom, W, w->height());
    }
    if (Client) Client->setGeometry(0, Band1->height(), W, std::max(0, bottom - Band1->height()));
}

TButtonGrid TFramedPage::StylePicker(TMessageBar* bar, std::initializer_list<std::pair<CAVButton*, int>> buttons) {
    const TScreenSize s = ScreenSize();
    setGeometry(0, 0, s.W, s.H);
    constexpr TColor kAmber = RGB(255, 212, 0);
    SizeBands(s.W, s.H, 60);
    TFont title = TitlePanel->GetFont();
    // Amber on the light grey band reads too faintly: dark text instead.
    title.Color = ReadableTextOn(RGB(239, 239, 239), kAmber);
    TitlePanel->SetFont(title);
    for (TFormPanel* p : {Band1, TitlePanel}) p->SetColor(RGB(239, 239, 239));
    SymbolPanel->SetColor(RGB(239, 239, 239));
    StylePageMessageBar(bar, s.W, s.H);
    Band6->SetColor(kAmber);
    // Needs the button band's final height, so it follows SizeBands. The buttons passed in must
    // not be null, as the calls after Place use them directly.
    const TButtonGrid grid = TButtonGrid::For(s.W, Band6->height());
    for (const auto& [b, position] : buttons) {
        grid.Place(b, position);
        b->setEnabled(true);
        b->setVisible(true);
        b->SetColor(kAmber);
        b->SetButtonColor(kAmber);
        b->SetTextColor(ReadableTextOn(kAmber, clWhite));
        b->SetOutlineColor(clBlack);
        b->SetRevButtonColor(RGB(0, 128, 128));
        b->SetRevTextColor(clWhite);
        b->SetRevOutlineColor(RGB(0, 128, 128));
    }
    return grid;
}

void TFramedPage::resizeEvent(QResizeEvent* e) {
    TModalPage::resizeEvent(e);
    try {
        // Moving raises no resize event, so this cannot recurse. Exceptions are caught here
        // because they must not pass through Qt's event dispatch.
        if (pos() != QPoint(0, 0)) move(0, 0);
        AlignControls();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

bool ExitChordCompleted(WORD key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    if (keypad && key == 'W') {
        if (ExitKeyPressCount == 0) {
            ExitKeyPressCount = 1;
            return false;
        }
        ExitKeyPressCount = 0;
        return true;
    }
    // A plain W keeps a started chord alive: keypad W, plain W, keypad W still completes it.
    if (keypad || key != 'W') ExitKeyPressCount = 0;
    return false;
}
