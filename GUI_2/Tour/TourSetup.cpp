// Tour entries of machine setup: the rig page with a list open and a rig
// name being typed, the new-rig panel, the layout page for a fixed and a
// trailed implement, the generic controller page for the screen, the ASCII
// pod and the 7300 in US units; by day and by night.
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/NewRigForm.h"
#include "GUI_2/Tour/Tour.h"
#include "GUI_2/Tour/TourSetupScene.h"

namespace {

using tour::Make;
using tour::TSetupScene;

// The panel as it looks while the rig is made (it does not make one here).
class TTourNewRigForm : public TNewRigForm {
public:
    using TNewRigForm::TNewRigForm;

protected:
    void showEvent(QShowEvent* e) override { TFramedPage::showEvent(e); }
};

void AddOne(TTour& tour, bool night) {
    const std::string when = night ? "_night" : "_day";

    tour.Add("setup_machine_control_list" + when, [night](TScreenSize) {
        auto scene = std::make_unique<TSetupScene>(night, ect_AUTO_SPRAY_BOOM_6110);
        scene->Rig->ExternalLightBar.Brightness = kLightBarAsciiMark;
        return Make<TMachineSetupForm>(std::move(scene), [](TMachineSetupForm& p) {
            p.MenuItemClick(2);
            p.EnterButtonClick();
            p.DownButtonClick();
        });
    });
    tour.Add("setup_machine_new_rig_name" + when, [night](TScreenSize) {
        return Make<TMachineSetupForm>(std::make_unique<TSetupScene>(night, ect_7300), [](TMachineSetupForm& p) {
            p.EnterButtonClick();
            p.NewButtonClick();
            if (p.EditBox) p.EditBox->setText("SPREADER 24");
        });
    });
    tour.Add("setup_new_rig_panel" + when, [night](TScreenSize) -> QWidget* {
        auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
        auto* panel = new TTourNewRigForm(nullptr, scene->Config.get(), "SPREADER 24");
        panel->SetColorScheme(&scene->Scheme);
        scene.release()->setParent(panel);
        return panel;
    });
    for (const bool fixed : {true, false}) {
        tour.Add(std::string("setup_layout_") + (fixed ? "fixed" : "trailed") + when, [night, fixed](TScreenSize) {
            auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
            scene->Rig->LayoutParams.FixedBoom = fixed;
            scene->Rig->LayoutParams.AntOffset = -0.35;
            CRigParams* rig = scene->Rig;
            return Make<TLayoutForm>(std::move(scene), [](TLayoutForm& p) {
                p.MenuItemClick(5);
                p.EnterButtonClick();
            }, rig);
        });
    }
    struct Generic {
        const char* name;
        int32_t type;
        bool ascii, us;
    };
    for (const Generic g : {Generic{"screen", ect_SCREEN, false, false}, Generic{"ascii", ect_AUTO_SPRAY_BOOM_6110, true, false},
                            Generic{"7300_us", ect_7300, false, true}}) {
        tour.Add(std::string("setup_generic_") + g.name + when, [night, g](TScreenSize) {
            auto scene = std::make_unique<TSetupScene>(night, g.type, g.us);
            if (g.ascii) scene->Rig->ExternalLightBar.Brightness = kLightBarAsciiMark;
            CRigParams* rig = scene->Rig;
            return Make<TInterfaceGenericForm>(std::move(scene), [](TInterfaceGenericForm& p) {
                p.MenuItemClick(2);
                p.EnterButtonClick();
                p.SetButtonClick();
            }, rig);
        });
    }
}

}  // namespace

void AddSetupTour(TTour& tour) {
    AddOne(tour, false);
    AddOne(tour, true);
}
