/*
 * Covers the screen with the program's name and version, runs the caller's start-up work and then
 * closes itself. showEvent posts a message, event catches it, and RunStartup goes through
 * OnStartup, the pause, OnClosing and accept in that order. An exception from either callback is
 * reported and the splash still closes.
 */
#include "GUI_2/Program/SplashScreen.h"

#include "API/Geometry/LogHub.h"
#include "API/Platform/Version.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Platform/Messages.h"
#include "GUI_2/Platform/ScreenTimer.h"

TSplashScreenForm::TSplashScreenForm(QWidget* parent) : TModalPage(parent) {
    Panel1 = new TFormPanel(this);
    Panel1->SetColor(kSplashColour);
    NamePanel = new TFormPanel(Panel1);
    NamePanel->SetColor(kSplashColour);
    NamePanel->SetCaption(kProgramName);
    VersionPanel = new TFormPanel(Panel1);
    VersionPanel->SetColor(kSplashColour);
    VersionPanel->SetCaption(VersionText());
    LayoutForScreen();
}

std::string TSplashScreenForm::VersionText() { return std::string("Version ") + AV_VERSION_TEXT; }

// On a screen 600 high the name takes 96 pixels from 204 down and the version 48 from 300 down,
// directly below it.
void TSplashScreenForm::LayoutForScreen() {
    const TScreenSize screen = ScreenSize();
    const int W = screen.W, H = screen.H;
    setGeometry(0, 0, W, H);
    Panel1->setGeometry(0, 0, W, H);
    const int nameHeight = PercentOf(H, 16);
    NamePanel->setGeometry(0, PercentOf(H, 34), W, nameHeight);
    VersionPanel->setGeometry(0, PercentOf(H, 34) + nameHeight, W, PercentOf(H, 8));
    auto font = [](const char* face, int pixels) {
        TFont f;
        f.Name = face;
        f.Style = fsBold;
        f.Height = -pixels;
        f.Color = clBlack;
        return f;
    };
    NamePanel->SetFont(font("Arial Black", PercentOf(H, 11)));
    VersionPanel->SetFont(font("Arial", PercentOf(H, 4)));
}

void TSplashScreenForm::resizeEvent(QResizeEvent* e) {
    TModalPage::resizeEvent(e);
    try {
        // Kept at the screen's origin.
        if (pos() != QPoint(0, 0)) move(0, 0);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TSplashScreenForm::showEvent(QShowEvent* e) {
    TModalPage::showEvent(e);
    if (startPosted_) return;
    // Set before posting, so showing the page again doesn't run the start-up work twice.
    startPosted_ = true;
    PostAppMessage(QPointer<QObject>(this), WM_SPLASH_START);
}

bool TSplashScreenForm::event(QEvent* e) {
    // Returning true marks the message as handled; other events go to the base class.
    if (AppMessageOffset(e) != WM_SPLASH_START) return TModalPage::event(e);
    RunStartup();
    return true;
}

void TSplashScreenForm::RunStartup() {
    try {
        if (OnStartup) OnStartup(*this);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    // repaint draws at once instead of queueing, so the page is whole during the pause that
    // follows.
    repaint();
    // The splash stays a moment, also when the program is about to end.
    ScreenClock().Sleep(kFinalPauseMs);
    try {
        if (OnClosing) OnClosing(*this);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    accept();
}
