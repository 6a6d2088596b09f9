#pragma once
// The splash: a borderless, screen-sized page in amber (54527) with the
// program's name and version, shown modally while start-up runs. Showing it
// posts WM_SPLASH_START to itself, so the start-up work runs after the splash
// has been painted; RunStartup runs OnStartup, pauses 1 s on the screen clock,
// runs OnClosing and closes the splash.
//
//   TSplashScreenForm splash;
//   splash.OnStartup = [&](TSplashScreenForm& s) { ...job selection, probe...; s.ExitApplication = flags.ExitApplication; };
//   splash.exec();
//   if (!splash.ExitApplication) ...the run screen...
#include <functional>
#include <string>

#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Platform/Screen.h"

class TSplashScreenForm : public TModalPage {
    Q_OBJECT
public:
    static constexpr uint32_t kSplashColour = 54527;
    static constexpr const char* kProgramName = "Agrivue2";
    static constexpr int kFinalPauseMs = 1000;

    explicit TSplashScreenForm(QWidget* parent = nullptr);

    TFormPanel* Panel1;       // the client area, in the splash colour
    TFormPanel* NamePanel;    // the program's name
    TFormPanel* VersionPanel; // "Version " + the build's version

    // Set when the user left job selection with the exit request: the
    // program ends without the run screen.
    bool ExitApplication = false;
    // The start-up work, run on WM_SPLASH_START (caught and reported).
    std::function<void(TSplashScreenForm&)> OnStartup;
    // Run after the final pause, just before the splash closes (caught and
    // reported): what opens here covers the splash before it goes.
    std::function<void(TSplashScreenForm&)> OnClosing;

    // Sizes and fonts for the screen size; called on every resize.
    void LayoutForScreen();
    void RunStartup();
    // The version line.
    static std::string VersionText();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool startPosted_ = false;
};
