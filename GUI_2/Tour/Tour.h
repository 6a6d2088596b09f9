#pragma once
// The screen tour: every page and component rendered to PNG for a reviewer.
// Each area adds its entries in its own Tour*.cpp and is listed in
// ScreenTour.cpp's main.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI_2/Platform/Screen.h"

// The widget to photograph and what owns it: without an owner the tour
// deletes the widget; with one the tour drops the owner, which frees the
// widget before whatever the widget works on.
struct TTourShot {
    QWidget* Widget = nullptr;
    std::shared_ptr<void> Owner;
};

struct TTourEntry {
    std::string Name;  // file name without ".png"
    // Builds the widget to photograph at the given screen size. The widget
    // is shown, laid out and grabbed whole.
    std::function<TTourShot(TScreenSize)> Make;
};

// The picture of a tour shot's widget: shown off the screen, laid out, grabbed whole.
inline QImage TakeTourPicture(QWidget& w) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    QApplication::processEvents();
    return w.grab().toImage();
}

class TTour {
public:
    // A widget the tour owns and deletes.
    void Add(std::string name, std::function<QWidget*(TScreenSize)> make) {
        AddShot(std::move(name), [make = std::move(make)](TScreenSize s) { return TTourShot{make(s), nullptr}; });
    }
    void AddShot(std::string name, std::function<TTourShot(TScreenSize)> make) {
        entries_.push_back({std::move(name), std::move(make)});
    }
    const std::vector<TTourEntry>& Entries() const { return entries_; }

private:
    std::vector<TTourEntry> entries_;
};

// Areas.
void AddPlatformTour(TTour& tour);
void AddControlsTour(TTour& tour);
void AddGuidanceTour(TTour& tour);
void AddMapLayersTour(TTour& tour);
void AddSetupPageTour(TTour& tour);
void AddSetupTour(TTour& tour);
void AddMenusTour(TTour& tour);
void AddTilesTour(TTour& tour);
void AddProgramTour(TTour& tour);
void AddMainFormTour(TTour& tour);
void AddMainFormRateTour(TTour& tour);
void AddMainFormVrcTour(TTour& tour);
void AddMainFormCommandsTour(TTour& tour);
void AddImportTour(TTour& tour);
void AddJobSelectionTour(TTour& tour);
void AddJobSetupTour(TTour& tour);
void AddExchangeTour(TTour& tour);
void AddSystemPagesTour(TTour& tour);
void AddJobDetailsTour(TTour& tour);
void AddBinSetupTour(TTour& tour);
void AddRateControlTour(TTour& tour);

class TMainForm;
namespace testsupport {
class MainFormFixture;
}
// The run screen as the program starts it (TourMainForm.cpp): a rig of the
// scene's type with a 24 m boom in a real configuration and job, the real
// application object on the sample drive's replay, creation, first show and
// deferred set-up; on the first pass the master goes on and A and B are
// marked, and the picture is taken half-way down the second pass.
struct TTourRunScreen {
    int Type = 0;
    int Sections = 5;
    bool SecondLine = false;
    bool Expanded = false;  // PAGE pressed: the variable-rate tiles over the map
    bool Night = false;
    bool StatusPanels = false;  // the status panels in place of the lightbar
    bool MarkB = true;          // false: only A marked, the map asks for B
    // Runs on the configuration and job before the run screen is made.
    std::function<void(testsupport::MainFormFixture&)> Prepare;
    // Runs on the form on the second pass, before its pictures are drawn.
    std::function<void(TMainForm&)> Adjust;
};
TTourShot MakeTourRunScreen(TScreenSize s, const TTourRunScreen& scene);
// A variable-rate rig (types 9 and 11) with its bins, fans and products
// (TourMainFormVrc.cpp), for Prepare.
void PrepareTourVrcRig(testsupport::MainFormFixture& f);
