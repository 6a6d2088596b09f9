#pragma once
// The screen tour: every page and component rendered to PNG for a reviewer.
// Each area adds its entries in its own Tour*.cpp and is listed in
// ScreenTour.cpp's main.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "GUI_2/Platform/Screen.h"

struct TTourEntry {
    std::string Name;  // file name without ".png"
    // Builds the widget to photograph at the given screen size (the tour
    // owns and deletes it). The widget is shown, laid out and grabbed whole.
    std::function<QWidget*(TScreenSize)> Make;
};

class TTour {
public:
    void Add(std::string name, std::function<QWidget*(TScreenSize)> make) {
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

class TMainForm;
// The run screen over a worked field (TourMainForm.cpp); Adjust runs on the
// laid-out form before its pictures are drawn.
struct TTourRunScreen {
    int Type = 0;
    int Sections = 5;
    bool Night = false;
    std::function<void(TMainForm&)> Adjust;
};
QWidget* MakeTourRunScreen(TScreenSize s, const TTourRunScreen& scene);
// The program's own start-up of a run screen: creation at the screen size
// (then `afterCreate`), the first show and the deferred set-up it posts.
void StartTourRunScreen(TMainForm& form, const std::function<void()>& afterCreate = {});
