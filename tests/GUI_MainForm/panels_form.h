#pragma once
// A run screen built directly over real parts for the drawing and panel
// tests: a configuration database in a temporary folder with one rig of the
// given controller type, a work state and job set by hand, a manual screen
// clock and the transforms, layers and guidance view the deferred set-up
// would make. No application object: sections show off, rates 0.
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "tests/Support/FieldWork.h"
#include "tests/Support/TempDir.h"

namespace testsupport {

struct TPanelsForm {
    TempDir Dir;
    platform::ManualClock Clock;
    TScreenClock ScreenClock{Clock};
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CJobStoreHolder JobStore;  // no job open until a test installs one
    CRunScreenHandOver HandOver{[](int) { return true; }};
    CRigParams* Rig = nullptr;
    std::unique_ptr<TMainForm> Form;

    // A form at the screen size, laid out for a rig of that controller type.
    explicit TPanelsForm(TScreenSize size, int controlType = 0, int sections = 5) {
        SetScreenSize(size.W, size.H);
        Config = std::make_unique<CConfigParams>(Dir.Path());
        Config->AddRig("SPRAYER");
        Rig = Config->GetRigByName("SPRAYER");
        Rig->ControlType = controlType;
        Rig->SectionParams.NumberOfSections = sections;
        Config->CurrentRig = Rig;
        MakeForm();
    }
    ~TPanelsForm() { ClearScreenSize(); }

    void MakeForm() {
        Form.reset();
        SMainFormEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        env.JobStore = &JobStore;
        env.Alarms = &Alarms;
        env.Clock = &ScreenClock;
        env.HandOver = &HandOver;
        env.WorkingFolder = Dir.Path();
        Form = std::make_unique<TMainForm>(env);
        const TScreenSize s = ScreenSize();
        Form->resize(s.W, s.H);
        Form->LayOutScreen();
        Form->Panel1->resize(PercentOf(s.W, 22), Form->Panel1->height());
        Form->AlignParts();  // the form is not shown: no resize events
    }

    // The deferred set-up (transforms, layers, guidance view), with every
    // timer stopped again: the tests start the ones they look at.
    void SetUpDrawing() {
        Form->DeferredSetUp();
        Form->AlignParts();
        for (TScreenTimer* t : {Form->ATimer, Form->GTimer, Form->LBTimer, Form->MainSwitchTimer, Form->AlarmTimer})
            t->SetEnabled(false);
    }

    // The machine heading north with its antenna at (x, y): a trailed boom
    // 24 m wide 8 m behind the antenna.
    void PlaceMachine(double x, double y) { testsupport::PlaceMachine(Work, x, y); }

    QImage Map() const { return Form->CoveragePaintBox->Picture(); }
};

}  // namespace testsupport
