#pragma once
// The layout page: a rig's geometry (fixed boom or trailed implement, the
// antenna offset, the side of the next run line, the overlap, the distances
// along the machine and the turn radius). Rows bind display copies in the
// shown unit; a commit writes the metres into the rig's layout record
// through the job edit (the kernel reads it every fix), as do the implement
// and NEXT RUNLINE toggles (a new side remakes a parallel set). Leaving
// marks the record as set up and saves it.
//
//   TPageFlags f = OpenSetupPage<TLayoutForm>(nullptr, env, rig);
#include <array>

#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CAgrivueApp;
class CLayoutParams;
class CRigParams;

class TLayoutForm : public TUIBaseForm {
    Q_OBJECT
public:
    TLayoutForm(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    pages::SPageEnv Env;
    CAgrivueApp* App = nullptr;
    CRigParams* Rig;
    CLayoutParams* Layout;
    CStringList ToggleList;  // always empty: attached while a toggle row changes
    // Display copies in the shown unit, by row: 2 antenna offset, 4 overlap,
    // 5 antenna to boom or hitch, 6 hitch to axle, 7 axle to implement,
    // 8 turn radius (index = row - 1).
    std::array<double, 8> Display{};
    std::array<pages::TUnitRow, 8> Rows;  // the rows over the stored metres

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
    void MenuItem1ButtonAction() override { ToggleRowAction(1); }
    void MenuItem2ButtonAction() override { NumberRowAction(2); }
    void MenuItem3ButtonAction() override { ToggleRowAction(3); }
    void MenuItem4ButtonAction() override { NumberRowAction(4); }
    void MenuItem5ButtonAction() override { NumberRowAction(5); }
    void MenuItem6ButtonAction() override { NumberRowAction(6); }
    void MenuItem7ButtonAction() override { NumberRowAction(7); }
    void MenuItem8ButtonAction() override { NumberRowAction(8); }
    void DownButtonAction() override;
    void UpButtonAction() override;

private:
    void NumberRow(int n, const char* caption, const char* description, const char* help, int decimals,
                   double metres);
    void ToggleRowAction(int n);
    void NumberRowAction(int n);
    void Toggle();
    // Rows 5 to 7 by the implement kind at this moment.
    void SetUpImplementRows();
    // The record's field a number row commits into (row 5 by FixedBoom now).
    double* FieldOf(int n);
};
