/*
 * Edits two valve outputs of the VRC8500, each with an enable row, a type row and a related bin
 * row. The values are copied from the controller record when the page is built, changed in arrays
 * by the rows, and written back by StoreToRig. Output index o uses rows o + 1, o + 5 and o + 9, so
 * index 1 (output 6) has rows 2, 6 and 10.
 */
#include "GUI_2/RateControl/VRCPodSetup8.h"

#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// Turns the array index into the number shown: 0 gives "5", 1 gives "6".
std::string Output(int o) { return std::to_string(o + 5); }
}  // namespace

TVRCPodSetup8Form::TVRCPodSetup8Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P8) {
    LoadFromRig();
}

void TVRCPodSetup8Form::LoadFromRig() {
    // For another model the arrays keep their zero defaults, and StoreToRig writes nothing either.
    if (!Is8500()) return;
    const CVRC8500Params& r = Vrc8500();
    Enabled = {r.ValveOutputEnabled5, r.ValveOutputEnabled6};
    ValveType = {r.ValveOutputType5, r.ValveOutputType6};
    RelatedBin = {r.ValveOutputRelatedBin5, r.ValveOutputRelatedBin6};
}

void TVRCPodSetup8Form::StoreToRig() {
    if (!Is8500() || Rig->ControlType != Model) return;
    CVRC8500Params& r = Vrc8500();
    r.ValveOutputEnabled5 = Enabled[0];
    r.ValveOutputEnabled6 = Enabled[1];
    // The types are held as int for the picklist calls and narrowed to 8 bits for the record.
    r.ValveOutputType5 = uint8_t(ValveType[0]);
    r.ValveOutputType6 = uint8_t(ValveType[1]);
    r.ValveOutputRelatedBin5 = RelatedBin[0];
    r.ValveOutputRelatedBin6 = RelatedBin[1];
    SaveRow(r);
}

void TVRCPodSetup8Form::EnableRow(int o) {
    Row(o + 1, "OUTPUT " + Output(o), "", "SPECIFY IF OUPUT " + Output(o) + " IS ENABLED")
        ->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, Enabled[size_t(o)]));
}

void TVRCPodSetup8Form::TypeRow(int o) {
    if (!Enabled[size_t(o)]) return setup::HideRow(*this, o + 5);
    Row(o + 5, "OUTPUT TYPE", "", "SELECT THE TYPE OF OUTPUT VALVE")
        ->SetValue(ValueToPicklistName(eplt_OUTPUT_VALVE, ValveType[size_t(o)]));
}

void TVRCPodSetup8Form::BinRow(int o) {
    if (!Enabled[size_t(o)]) return setup::HideRow(*this, o + 9);
    // The row is bound to the array element itself, so the presses on rows 9 and 10 have no value
    // to copy.
    HeldIntRow(o + 9, "RELATED BIN", "", "SELECT THE BIN RELATED TO OUTPUT " + Output(o), 1, 4, &RelatedBin[size_t(o)]);
}

// Two outputs fill the first two rows of each column; the six rows below are hidden.
void TVRCPodSetup8Form::InitMenuItem3() { setup::HideRow(*this, 3); }
void TVRCPodSetup8Form::InitMenuItem4() { setup::HideRow(*this, 4); }
void TVRCPodSetup8Form::InitMenuItem7() { setup::HideRow(*this, 7); }
void TVRCPodSetup8Form::InitMenuItem8() { setup::HideRow(*this, 8); }
void TVRCPodSetup8Form::InitMenuItem11() { setup::HideRow(*this, 11); }
void TVRCPodSetup8Form::InitMenuItem12() { setup::HideRow(*this, 12); }

void TVRCPodSetup8Form::EnableAction(int o) {
    if (!EnabledRowPress(MenuItems[size_t(o)], Enabled[size_t(o)])) return;
    // Both rows depend on the flag. Switching an output off hides them but keeps its type and bin,
    // which are still stored.
    TypeRow(o);
    BinRow(o);
}

void TVRCPodSetup8Form::TypeAction(int o) {
    CUIMenuItem* item = MenuItems[size_t(o + 4)];
    std::optional<std::string> chosen;
    if (!PickPress(item, OutputValvePicklist, chosen)) return;
    int& type = ValveType[size_t(o)];
    // With no entry chosen the type stays as it was, and EndPick shows it again.
    if (chosen) type = PicklistNameToValue(eplt_OUTPUT_VALVE, *chosen);
    EndPick(item, ValueToPicklistName(eplt_OUTPUT_VALVE, type));
}

void TVRCPodSetup8Form::MenuItem9ButtonAction() { ValueRowPress(MenuItem9); }
void TVRCPodSetup8Form::MenuItem10ButtonAction() { ValueRowPress(MenuItem10); }
