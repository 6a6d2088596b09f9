// Tour entries of the import side: the import page ready to import, by day
// and by night, the import progress page part way, and the file picker over a small folder tree with a folder
// opened and a file chosen (its colours are the same by day and by night,
// as the list picker's).
#include <QTemporaryDir>
#include <QShowEvent>
#include <fstream>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Exchange/FileSelection.h"
#include "GUI_2/Exchange/ImportPage.h"
#include "GUI_2/Exchange/ImportProgress.h"
#include "GUI_2/Tour/Tour.h"

namespace {

CConfigParams& ImportTourConfig() {
    static QTemporaryDir dir;
    static CConfigParams config(dir.path().toStdString());
    return config;
}

// A USB stick as a farmer brings it: a few fields' files and some clutter.
const std::string& TourTree() {
    static QTemporaryDir dir;
    static const std::string root = [] {
        const std::string r = dir.path().toStdString() + "/";
        for (const char* f : {"AV_Imports/HILLVIEW_NORTH PADDOCK_SPRAYING_Run_20260412.src",
                              "AV_Imports/HILLVIEW_CREEK_SEEDING_Run_20260503.src",
                              "AV_Imports/Old/2025_HOME_Run.src", "Contractor/north_runs.SRC",
                              "Contractor/notes.txt", "Photos/IMG_0001.jpg", "home_paddock.src", "readme.txt"}) {
            const std::filesystem::path p = r + f;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p) << "PRUNLINE,1,2,3,4\n";
        }
        return r;
    }();
    return root;
}

class TTourFilePicker : public TFileSelectionForm {
public:
    using TFileSelectionForm::TFileSelectionForm;

protected:
    void showEvent(QShowEvent* e) override {
        TFileSelectionForm::showEvent(e);
        for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = TreeView1->topLevelItem(i);
            if (top->text(0) != "AV_Imports") continue;
            top->setExpanded(true);
            if (top->childCount() > 1) TreeView1->setCurrentItem(top->child(1));
        }
    }
};

QWidget* Picker(bool night) {
    CConfigParams& config = ImportTourConfig();
    SetDayOrNight(config, night);
    auto* picker = new TTourFilePicker(TourTree(), "FILE SELECTION", nullptr, &config);
    picker->Extensions = {"src"};
    return picker;
}

QWidget* ImportPage(bool night) {
    CConfigParams& config = ImportTourConfig();
    config.AddFarm("HILLVIEW");
    const int farm = config.Picklists.GetFarmByName("HILLVIEW")->Id;
    config.AddField(farm, "NORTH PADDOCK");
    config.AddField(farm, "CREEK");
    static CAlarmRegistry alarms;
    static CWorkCollection work(&alarms);
    static CJobCollection job;
    SetDayOrNight(config, night);
    pages::SPageEnv env;
    env.Config = &config;
    env.Work = &work;
    env.Job = &job;
    auto* page = new TImportDataForm(nullptr, env);
    page->FormCreate();
    // HILLVIEW is the first farm; the field and the type are stepped to.
    auto choose = [page](int row, int steps) {
        page->MenuItemClick(row);
        page->EnterButtonClick();
        for (int i = 0; i < steps; ++i) page->DownButtonClick();
        page->EnterButtonClick();
    };
    if (page->MenuItem1->GetValue() != "HILLVIEW") {
        page->MenuItemClick(1);
        page->EnterButtonClick();
        for (int i = 0; i < 4 && page->MenuItem1->GetValue() != "HILLVIEW"; ++i) page->DownButtonClick();
        page->EnterButtonClick();
    }
    choose(2, 1);
    choose(3, 0);
    page->FileFolder = TourTree() + "AV_Imports/";
    page->FileName = "HILLVIEW_NORTH PADDOCK_SPRAYING_Run_20260412.src";
    page->ShowFileName();
    page->MenuItemClick(5);
    page->ShowActivateButton(true);
    return page;
}

QWidget* Progress() {
    auto* page = new TDoImportDataForm(1, 1, TourTree() + "home_paddock.src", &ImportTourConfig());
    page->ShowProgress(1480, 940);
    return page;
}

}  // namespace

void AddImportTour(TTour& tour) {
    tour.Add("import_page_day", [](TScreenSize) { return ImportPage(false); });
    tour.Add("import_page_night", [](TScreenSize) { return ImportPage(true); });
    tour.Add("file_picker", [](TScreenSize) { return Picker(false); });
    tour.Add("import_progress", [](TScreenSize) { return Progress(); });
}
