#pragma once
// The machine setup page: which rig to set up (or a new one, made by the
// new-rig panel), its master controller (the ASCII 6110 included) and its
// autosteer kind, and the rows that open the layout, controller and
// autosteer pages. It never changes which rig is in use; changes to the rig
// in use reach the kernel at its next pass. The rig shown is saved when it
// differs from the baseline: before another rig is shown, before a new rig
// is made and when the page goes.
//
//   TPageFlags f = OpenSetupPage<TMachineSetupForm>(nullptr, env);
#include <memory>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

class CAgrivueApp;
class CRigParams;

class TMachineSetupForm : public TUIBaseForm {
    Q_OBJECT
public:
    TMachineSetupForm(QWidget* owner, const pages::SPageEnv& env);
    ~TMachineSetupForm() override;

    pages::SPageEnv Env;
    CRigParams* Rig = nullptr;               // the rig shown; one of the configuration's
    std::unique_ptr<CRigParams> SavedRig;    // the rig as last loaded or saved
    CAgrivueApp* App = nullptr;

    void FormCreate() override;
    void FormDestroy() override;
    // Writes the rig row, Layout, AutoSteer and ExternalLightBar records
    // when their stored columns differ from SavedRig; the baseline follows
    // only a save that went through.
    void SaveRigIfChanged();

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem4() override;
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem8() override;
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void InitMenuItem12() override;
    void MenuItem1ButtonAction() override;
    void MenuItem2ButtonAction() override;
    void MenuItem3ButtonAction() override;
    void MenuItem5ButtonAction() override;
    void MenuItem6ButtonAction() override;
    void MenuItem7ButtonAction() override;

    // Row 2's text for the rig: the controller's name, the ASCII variant's
    // for a 6110 carrying the light-bar mark.
    static std::string ControlTypeName(const CRigParams& rig);

private:
    void ShowRig(CRigParams* rig);
    void SetUpRigRows();
    void CreateRig(const std::string& name);
    TPageFlags OpenControllerPage();
    TPageFlags OpenPodPages();
    TPageFlags OpenAutoSteerPages();
    void AfterControllerPage();
};
