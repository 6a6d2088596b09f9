/*
 * Edits a rig's geometry, which is stored in metres and shown in metres or feet. A number row
 * converts the entry through its unit binding and writes it to the field that FieldOf names,
 * inside a rig edit; the two toggle rows write to the rig on each up or down press. The implement
 * kind decides what rows 5 to 7 show, so they are set up again when it changes. Closing the page
 * only marks the record and saves it.
 */
#include "GUI_2/Setup/LayoutPage.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Units.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// Applied with both signs to the number rows, since in several of them the sign carries the
// direction, such as left or right of the antenna.
constexpr double kLayoutLimit = 100.0;
}

TLayoutForm::TLayoutForm(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config), Env(env), App(env.App), Rig(rig), Layout(&rig->LayoutParams) {}

void TLayoutForm::FormCreate() {
    TUIBaseForm::FormCreate();
    setup::ShowRigHeader(*this, *Rig);
    TitlePanel->SetCaption("LAYOUT ");
}

void TLayoutForm::FormDestroy() {
    // Set on every close, even without a change, and before the save so that the stored record
    // carries the mark.
    Layout->IsSetup = true;
    if (Env.Config) pages::SaveRecord(this, Env.Config->Db, *Layout, "rig " + std::to_string(Rig->Id));
}

void TLayoutForm::NumberRow(int n, const char* caption, const char* description, const char* help, int decimals,
                            double metres) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    InitBaseMenuItem(n);
    item->SetMenuType(emt_DOUBLE);
    item->SetDescription(description);
    HelpText[size_t(n - 1)] = help;
    item->SetCaption(caption);
    item->setEnabled(true);
    item->setVisible(true);
    item->SetUnits(UseUSUnits ? "ft" : "m");
    // Metres are the stored unit in either case and only the shown unit varies: 3.048 m appears as
    // 10 ft when UseUSUnits is set. Calling NumberRow again loads the display copy afresh from the
    // record.
    Rows[size_t(n - 1)].Bind(item, &Display[size_t(n - 1)], metres, {eut_METRE, UseUSUnits ? eut_FOOT : eut_METRE},
                             -kLayoutLimit, kLayoutLimit, decimals);
}

void TLayoutForm::InitMenuItem1() {
    InitBaseMenuItem(1);
    MenuItem1->SetMenuType(emt_STRING);
    MenuItem1->SetCaption("IMPLEMENT");
    MenuItem1->SetDescription("");
    MenuItem1->SetUnits("");
    MenuItem1->SetValue(Layout->FixedBoom ? "FIXED" : "TRAILING");
    HelpText[0] = "SELECT THE IMPLEMENTS ORIENTATION";
}

void TLayoutForm::InitMenuItem2() {
    NumberRow(2, "ANTENNA OFFSET", "(-Left/+Right)", "CONFIGURE THE ANTENNA OFFSET DISTANCE", 2, Layout->AntOffset);
}

void TLayoutForm::InitMenuItem3() {
    InitBaseMenuItem(3);
    MenuItem3->SetMenuType(emt_STRING);
    MenuItem3->SetCaption("NEXT RUNLINE");
    MenuItem3->SetDescription("");
    MenuItem3->SetUnits("");
    MenuItem3->SetValue(Layout->Direction.load() ? "RIGHT" : "LEFT");
    HelpText[2] = "CONFIGURE WHICH SIDE NEXT RUNLINE IS GENERATED";
}

void TLayoutForm::InitMenuItem4() {
    NumberRow(4, "OVERLAP", "", "CONFIGURE THE REQUIRED OVERLAP DISTANCE", 1, Layout->Overlap);
}

void TLayoutForm::InitMenuItem5() {
    // Caption and value must name the same field that FieldOf(5) returns, or an entry would land
    // in the other distance.
    if (Layout->FixedBoom)
        NumberRow(5, "ANTENNA to BOOM", "(-Forward/+Back)", "CONFIGURE THE DISTANCE FROM ANTENNA TO IMPLEMENT", 1,
                  Layout->AntToBoom);
    else
        NumberRow(5, "ANTENNA to HITCH", "(-Forward/+Back)", "CONFIGURE THE DISTANCE FROM ANTENNA TO HITCH", 1,
                  Layout->AntToHitch);
}

void TLayoutForm::InitMenuItem6() {
    // A fixed boom has no hitch or axle, so this row and row 7 apply to a trailing implement only.
    if (Layout->FixedBoom) return setup::HideRow(*this, 6);
    NumberRow(6, "HITCH to AXLE", "(-Forward/+Back)", "CONFIGURE THE DISTANCE FROM HITCH TO AXLE", 1,
              Layout->HitchToAxle);
}

void TLayoutForm::InitMenuItem7() {
    if (Layout->FixedBoom) return setup::HideRow(*this, 7);
    NumberRow(7, "AXLE to IMPLEMENT", "(-Forward/+Back)", "CONFIGURE THE DISTANCE FROM AXLE TO IMPLEMENT", 1,
              Layout->AxleToBoom);
}

void TLayoutForm::InitMenuItem8() {
    NumberRow(8, "TURN RADIUS", "", "CONFIGURE THE MINIMUM TURN RADIUS FOR CORNERS", 1, Layout->TurnRadius);
}

void TLayoutForm::InitMenuItem9() { setup::HideRow(*this, 9); }
void TLayoutForm::InitMenuItem10() { setup::HideRow(*this, 10); }
void TLayoutForm::InitMenuItem11() { setup::HideRow(*this, 11); }
void TLayoutForm::InitMenuItem12() { setup::HideRow(*this, 12); }

void TLayoutForm::SetUpImplementRows() {
    InitMenuItem5();
    InitMenuItem6();
    InitMenuItem7();
}

// Returns null for the toggle rows 1 and 3 and for the hidden rows, so callers must check. The
// answer for row 5 holds only until the implement kind changes.
double* TLayoutForm::FieldOf(int n) {
    switch (n) {
        case 2: return &Layout->AntOffset;
        case 4: return &Layout->Overlap;
        case 5: return Layout->FixedBoom ? &Layout->AntToBoom : &Layout->AntToHitch;
        case 6: return &Layout->HitchToAxle;
        case 7: return &Layout->AxleToBoom;
        case 8: return &Layout->TurnRadius;
        default: return nullptr;
    }
}

void TLayoutForm::ToggleRowAction(int n) {
    // When the press is not fully handled here, the rows are redrawn from the record rather than
    // from what the toggle last showed.
    if (setup::ToggleRowPress(*this, MenuItems[size_t(n - 1)], &ToggleList)) return;
    if (n == 1) {
        InitMenuItem1();
        SetUpImplementRows();
    } else {
        InitMenuItem3();
    }
}

void TLayoutForm::NumberRowAction(int n) {
    setup::NumberRowPress(*this, MenuItems[size_t(n - 1)], {.Commit = [&] {
        // The stored metres are the starting value, so an untouched row is not rewritten from its
        // rounded display. For example, 3.05 m shows as 10.0 ft, and reading that back would give
        // 3.048 m.
        const double* stored = FieldOf(n);
        double metres = stored ? *stored : 0.0;
        if (!stored || !Rows[size_t(n - 1)].Commit(metres)) return;  // unchanged: stays as stored
        // Row 5's field is decided by the implement kind at the commit, on the
        // kernel thread with the write.
        setup::CommitRigEdit(Env, this, Rig, [&] {
            if (double* field = FieldOf(n)) *field = metres;
        });
    }});
}

void TLayoutForm::Toggle() {
    if (CurrentItem == MenuItem1) {
        // If the rig does not take the edit, the row keeps its old text and rows 5 to 7 stay as
        // they are.
        if (!setup::CommitRigEdit(Env, this, Rig, [&] { Layout->FixedBoom = !Layout->FixedBoom; })) return;
        MenuItem1->SetValue(Layout->FixedBoom ? "FIXED" : "TRAILING");
        SetUpImplementRows();
    } else if (CurrentItem == MenuItem3) {
        // Between kernel passes: a pass never sees the set and the side disagree.
        const uint8_t side = Layout->Direction.load() ? 0 : 1;
        // The new side was worked out before the edit, so the lambda stores a fixed value instead
        // of flipping what it finds.
        if (!setup::CommitRigEdit(Env, this, Rig, [&] { Layout->Direction.store(side); })) return;
        MenuItem3->SetValue(Layout->Direction.load() ? "RIGHT" : "LEFT");
    }
}

// With two choices, up and down do the same thing while a row is being edited. Toggle looks at
// CurrentItem, so on a number row the press changes nothing.
void TLayoutForm::DownButtonAction() {
    if (EditState == 0) return TUIBaseForm::DownButtonAction();
    if (EditState == 1) Toggle();
}

void TLayoutForm::UpButtonAction() {
    if (EditState == 0) return TUIBaseForm::UpButtonAction();
    if (EditState == 1) Toggle();
}
