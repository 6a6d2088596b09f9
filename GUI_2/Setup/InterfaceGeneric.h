#pragma once
// The generic section-controller page: the section count and widths of a
// rig with the screen, the boom-status module, the smaller pods (6107, 6110
// and its ASCII variant, 6107H, 6109H) or a spray controller (7300, 73V1),
// and for those with a link the port, the coverage mode or rate control and
// the look-ahead times. Rows bind working copies; the count and widths go
// into the rig at each commit through the job edit (the kernel must see a
// count with its widths), the controller's values when the page goes.
//
//   TPageFlags f = OpenSetupPage<TInterfaceGenericForm>(nullptr, env, rig);
#include <array>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Setup/SectionRows.h"

class CAgrivueApp;
class CRigParams;
class CSectionParams;
class CMistboxAutoParams;
class CSprayControllerParamsBase;

class TInterfaceGenericForm : public TUIBaseForm {
    Q_OBJECT
public:
    TInterfaceGenericForm(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    pages::SPageEnv Env;
    CRigParams* Rig;
    setup::CSectionRows SectionRows;
    CSectionParams* Sections;
    std::string Title;
    int MaxSections = 1;
    bool IsPod = false;
    bool HasCommsPort = false;
    bool IsSprayController = false;
    std::string CommsPort;
    int CoverageControl = 0;
    double LookAheadOn = 0.0;
    double LookAheadOff = 0.0;
    bool ControlRate = false;

    void LoadFromRig();
    void StoreToRig();
    void FormCreate() override;
    void FormDestroy() override;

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
    void MenuItem4ButtonAction() override;
    void MenuItem5ButtonAction() override;
    void MenuItem6ButtonAction() override;
    void SetButtonAction() override;

private:
    CMistboxAutoParams* PodRecord();
    CSprayControllerParamsBase* SprayRecord();
    void NumberRow(int n, const char* caption, const char* help);
    bool PortLocked() const;
};
