// Tour entries of the import side: the file picker over a small folder
// tree, a folder opened and a file chosen. The picker's colours are the
// same by day and by night (as the list picker's).
#include <QTemporaryDir>
#include <QShowEvent>
#include <fstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Exchange/FileSelection.h"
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
    night ? ApplyNightColours(*config.ColorScheme) : ApplyDayColours(*config.ColorScheme);
    auto* picker = new TTourFilePicker(TourTree(), "FILE SELECTION", nullptr, &config);
    picker->Extensions = {"src"};
    return picker;
}

}  // namespace

void AddImportTour(TTour& tour) {
    tour.Add("file_picker", [](TScreenSize) { return Picker(false); });
}
