#include "GUI_2/Controls/PageFrame.h"

#include <cmath>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"

int ExitKeyPressCount = 0;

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

void ApplyButtonColours(CAVButton* button, const CColorDefines& cs) {
    if (!button) return;
    button->SetColor(cs.BaseColor);
    button->SetButtonColor(cs.ButtonMajorColor);
    button->SetTextColor(cs.ButtonMinorColor);
    button->SetOutlineColor(cs.ControlTopColor);
    button->SetRevButtonColor(cs.ButtonRevMajorColor);
    button->SetRevTextColor(cs.ButtonRevMinorColor);
    button->SetRevOutlineColor(cs.ControlTopColor);
}

TSchemeSource::TSchemeSource(CConfigParams* config) : config_(config), own_(std::make_unique<CColorDefines>(1)) {}

TSchemeSource::~TSchemeSource() = default;

const CColorDefines& TSchemeSource::Colors() const {
    if (scheme_) return *scheme_;
    if (config_ && config_->ColorScheme) return *config_->ColorScheme;
    return *own_;
}
