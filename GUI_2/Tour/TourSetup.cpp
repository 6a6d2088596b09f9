// Tour entries of machine setup: the rig page with a list open and a rig
// name being typed, the new-rig panel, the layout page for a fixed and a
// trailed implement, the generic controller page for the screen, the ASCII
// pod and the 7300 in US units; the three pod pages of the 6106, 6120 and
// XXXX pods, page 1 with pressure rows in US units and page 2 during a wheel
// calibration; the autosteer pages (a live tilt, the diagnostics password,
// the calibration at three progress codes, steering diagnostics); by day and
// by night.
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/AutoSteer3.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/PodPages.h"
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
    // Calls TFramedPage directly and so passes over the handler of TNewRigForm. Going through that
    // handler would start making the rig when the picture is taken.
    void showEvent(QShowEvent* e) override { TFramedPage::showEvent(e); }
};

// Registers eight entries per call. Each callback builds a scene of its own, so clicks and changed
// settings in one picture can't reach another.
void AddSetupScenes(TTour& tour, bool night) {
    const std::string when = night ? "_night" : "_day";

    tour.Add("setup_machine_control_list" + when, [night](TScreenSize) {
        auto scene = std::make_unique<TSetupScene>(night, ect_AUTO_SPRAY_BOOM_6110);
        // The interface type alone doesn't mark the ASCII pod; this value in the brightness field
        // does, on top of type 6110. The generic page below uses the same pair.
        scene->Rig->ExternalLightBar.Brightness = kLightBarAsciiMark;
        return Make<TMachineSetupForm>(std::move(scene), [](TMachineSetupForm& p) {
            // Row 2 is selected, ENTER opens its list and DOWN moves on within it. The steps must
            // keep this order, since each acts on the state left by the one before.
            p.MenuItemClick(2);
            p.EnterButtonClick();
            p.DownButtonClick();
        });
    });
    tour.Add("setup_machine_new_rig_name" + when, [night](TScreenSize) {
        return Make<TMachineSetupForm>(std::make_unique<TSetupScene>(night, ect_7300), [](TMachineSetupForm& p) {
            // No row is clicked first, so ENTER acts on the row that is current once the page has
            // been made.
            p.EnterButtonClick();
            p.NewButtonClick();
            // The editor is there only if NEW opened it, so the pointer is tested. The text is
            // typed but not confirmed.
            if (p.EditBox) p.EditBox->setText("SPREADER 24");
        });
    });
    tour.Add("setup_new_rig_panel" + when, [night](TScreenSize) -> QWidget* {
        auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
        auto* panel = new TTourNewRigForm(nullptr, scene->Config.get(), "SPREADER 24");
        // The panel holds a raw pointer to the scene's configuration. Making the scene a child of
        // the panel keeps that pointer valid and has both deleted together.
        scene.release()->setParent(panel);
        return panel;
    });
    for (const bool fixed : {true, false}) {
        tour.Add(std::string("setup_layout_") + (fixed ? "fixed" : "trailed") + when, [night, fixed](TScreenSize) {
            auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
            scene->Rig->LayoutParams.FixedBoom = fixed;
            // A negative offset, so that the page has a sign to show as well as a number.
            scene->Rig->LayoutParams.AntOffset = -0.35;
            // Taken out before the move: after std::move the unique pointer may already be empty
            // when the last argument is evaluated.
            CRigParams* rig = scene->Rig;
            return Make<TLayoutForm>(std::move(scene), [](TLayoutForm& p) {
                p.MenuItemClick(5);
                p.EnterButtonClick();
            }, rig);
        });
    }
    // One line of the table per picture: the name part, the controller type, whether to set the
    // ASCII mark, and whether to use US units.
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
                // Row 2 is opened with ENTER before SET is pressed, so SET acts on the opened row.
                p.MenuItemClick(2);
                p.EnterButtonClick();
                p.SetButtonClick();
            }, rig);
        });
    }
}

void AddPodPages(TTour& tour, bool night) {
    const std::string when = night ? "_night" : "_day";
    struct Pod {
        const char* name;
        int32_t type;
    };
    for (const Pod pod : {Pod{"6106", ect_AUTO_SPRAY_BOOM_6106}, Pod{"6120", ect_AUTO_SPRAY_BOOM_6120},
                          Pod{"xxxx", ect_AUTO_SPRAY_BOOM_XXXX}}) {
        // Makes a fresh scene for each picture. The records of the 6106 and the XXXX are both
        // filled whichever pod is shown, which spares a branch per type. The entries copy this
        // lambda, and with it the pod and the light setting, because the loop variables are gone
        // when they run.
        auto scene = [night, pod](bool us = false) {
            auto s = std::make_unique<TSetupScene>(night, pod.type, us);
            s->Rig->Mistbox6106Params.SecondLine = 1;
            s->Rig->MistboxXXXXParams.SecondLine = 3;
            s->Rig->Mistbox6106Params.SpeedSensing = 1;
            s->Rig->MistboxXXXXParams.SpeedSensing = 1;
            return s;
        };
        tour.Add(std::string("setup_pod1_") + pod.name + when, [scene](TScreenSize) {
            auto s = scene();
            CRigParams* rig = s->Rig;
            return Make<TMistbox1Form>(std::move(s), [](TMistbox1Form& p) {
                // Takes no page, so its effect lies outside this one. All three pod pages call it
                // for themselves, and their pictures don't depend on which ran first.
                podsetup::WithdrawRate2();
                p.MenuItemClick(6);
                p.EnterButtonClick();
            }, rig);
        });
        tour.Add(std::string("setup_pod2_") + pod.name + when, [scene](TScreenSize) {
            auto s = scene();
            CRigParams* rig = s->Rig;
            return Make<TMistbox2Form>(std::move(s), [](TMistbox2Form& p) { podsetup::WithdrawRate2(); }, rig);
        });
        tour.Add(std::string("setup_pod3_") + pod.name + when, [scene](TScreenSize) {
            auto s = scene();
            CRigParams* rig = s->Rig;
            return Make<TMistbox3Form>(std::move(s), [](TMistbox3Form& p) { podsetup::WithdrawRate2(); }, rig);
        });
    }
    tour.Add("setup_pod1_pressure_us" + when, [night](TScreenSize) {
        auto s = std::make_unique<TSetupScene>(night, ect_AUTO_SPRAY_BOOM_6106, true);
        s->Rig->Mistbox6106Params.SecondLine = 2;
        s->Rig->Mistbox6106Params.PressureSensing = 1;
        s->Rig->Mistbox6106Params.LinePriority = 1;
        s->Rig->Mistbox6106Params.PressureLow = 150.0;
        CRigParams* rig = s->Rig;
        return Make<TMistbox1Form>(std::move(s), [](TMistbox1Form& p) {
            p.MenuItemClick(12);
            p.EnterButtonClick();
        }, rig);
    });
    tour.Add("setup_pod2_wheel_cal" + when, [night](TScreenSize) {
        auto s = std::make_unique<TSetupScene>(night, ect_AUTO_SPRAY_BOOM_6106);
        s->Rig->Mistbox6106Params.SpeedSensing = 1;
        // Points into the scene, which changes owner but not address when it is moved, so the
        // adjusting lambda can still use it.
        CWorkCollection* work = &s->Work;
        CRigParams* rig = s->Rig;
        return Make<TMistbox2Form>(std::move(s), [work](TMistbox2Form& p) {
            p.MenuItemClick(10);
            p.EnterButtonClick();
            // CAL starts the calibration before the pulse total is set, so the 1234 pulses arrive
            // while it is running.
            p.CalButtonClick();
            work->SetPodWheelPulseTotal(1234);
            // The timer step is called by hand to bring the new total onto the page without
            // waiting for a tick.
            p.CalTimerTimer();
            // Stopped last, so that no later tick alters the page before it is pictured.
            p.CalTimer->SetEnabled(false);
        }, rig);
    });
}

// Registers six entries per call. The live pages run their timer step by hand, because a picture
// can't wait for the first tick.
void AddAutoSteer(TTour& tour, bool night) {
    const std::string when = night ? "_night" : "_day";

    tour.Add("setup_autosteer1_tilt" + when, [night](TScreenSize) {
        auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
        CAutoSteerParams& as = scene->Rig->AutoSteerParams;
        as.AntennaTilt = 0.37;
        as.FirmwareVersion = 112;
        CRigParams* rig = scene->Rig;
        return Make<TAutoSteer1Form>(std::move(scene), [](TAutoSteer1Form& p) {
            // Shows the tilt stored above. It runs before row 3 is opened, so the picture ends
            // with that row in its opened state.
            p.Timer3Timer();
            p.MenuItemClick(3);
            p.EnterButtonClick();
        }, rig);
    });
    tour.Add("setup_autosteer_password" + when, [night](TScreenSize size) -> QWidget* {
        auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
        auto* dialog = new TAVDialogForm(nullptr, scene->Config.get(), scene->Config->ColorScheme);
        dialog->SetTitle("Diagnostics Password");
        // 30 per cent of the width and half the height, with fractions cut off: a width of 1024
        // gives 307.2, passed as 307.
        dialog->MakePassword("wqzm", int(size.W * 0.3), int(size.H * 0.5));
        dialog->SetMessage("Please enter password then click ok");
        dialog->NegativeButton->SetCaption("EXIT");
        dialog->PositiveButton->SetCaption("OK");
        // Shorter than the text given to MakePassword, so the picture shows an entry still being
        // typed.
        dialog->Edit1->setText("wq");
        scene.release()->setParent(dialog);
        return dialog;
    });
    // Each code becomes part of the entry's name, as in "setup_autosteer2_progress_35_night".
    for (const int progress : {0, 35, 105}) {
        tour.Add("setup_autosteer2_progress_" + std::to_string(progress) + when, [night, progress](TScreenSize) {
            auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
            scene->Work.SetGroundSpeed(12.0);
            CRigParams* rig = scene->Rig;
            rig->AutoSteerParams.AdcValue = 512;
            return Make<TAutoSteer2Form>(std::move(scene), [progress](TAutoSteer2Form& p) {
                p.MenuItemClick(9);
                p.EnterButtonClick();
                p.StartButtonClick();
                // Set after START, so that the page shows this code and not the one START left.
                // The two calls below then bring it onto the page.
                p.AutoSteer->SetupStage = progress;
                p.ShowCalibrationProgress();
                p.Timer3Timer();
            }, rig);
        });
    }
    tour.Add("setup_autosteer3_steering" + when, [night](TScreenSize) {
        auto scene = std::make_unique<TSetupScene>(night, ect_SCREEN);
        // The steering state and wheel angle go into the scene before the page is made, and the
        // timer step below reads them as live values.
        scene->Work.SetSteeringEnabled(true);
        scene->Work.MachinePosition.WheelAngle = -2.375;
        CRigParams* rig = scene->Rig;
        rig->AutoSteerParams.StatusFlag1 = false;
        rig->AutoSteerParams.AdcValue = 482;
        return Make<TAutoSteer3Form>(std::move(scene), [](TAutoSteer3Form& p) {
            p.Timer3Timer();
            p.MenuItemClick(6);
            p.EnterButtonClick();
        }, rig);
    });
}

}  // namespace

// Each group is added by day and by night, 25 entries apiece. The suffix is all that separates the
// two names of a pair, so a new entry must carry it too.
void AddSetupTour(TTour& tour) {
    AddSetupScenes(tour, false);
    AddSetupScenes(tour, true);
    AddPodPages(tour, false);
    AddPodPages(tour, true);
    AddAutoSteer(tour, false);
    AddAutoSteer(tour, true);
}
