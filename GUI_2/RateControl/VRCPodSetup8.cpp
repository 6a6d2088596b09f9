#include "GUI_2/RateControl/VRCPodSetup8.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/RateControl/VRCRows.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
std::string Output(int o) { return std::to_string(o + 5); }
}  // namespace

TVRCPodSetup8Form::TVRCPodSetup8Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config), Env(env), Rig(rig) {
    LoadFromRig();
}

bool TVRCPodSetup8Form::Loaded() const { return !Title.empty(); }

void TVRCPodSetup8Form::LoadFromRig() {
    if (!Rig || Rig->ControlType != ect_VRC_8500) return;
    Title = "VRC 8500 SETUP - 8";
    const CVRC8500Params& r = Rig->VRC8500Params;
    Enabled = {r.ValveOutputEnabled5, r.ValveOutputEnabled6};
    ValveType = {r.ValveOutputType5, r.ValveOutputType6};
    RelatedBin = {r.ValveOutputRelatedBin5, r.ValveOutputRelatedBin6};
}

void TVRCPodSetup8Form::StoreToRig() {
    if (!Loaded()) return;
    CVRC8500Params& r = Rig->VRC8500Params;
    r.ValveOutputEnabled5 = Enabled[0];
    r.ValveOutputEnabled6 = Enabled[1];
    r.ValveOutputType5 = uint8_t(ValveType[0]);
    r.ValveOutputType6 = uint8_t(ValveType[1]);
    r.ValveOutputRelatedBin5 = RelatedBin[0];
    r.ValveOutputRelatedBin6 = RelatedBin[1];
    if (Env.Config) pages::SaveRecord(this, Env.Config->Db, r, "rig " + std::to_string(Rig->Id));
}

void TVRCPodSetup8Form::FormCreate() {
    TUIBaseForm::FormCreate();
    if (Rig) setup::ShowRigHeader(*this, *Rig);
    TitlePanel->SetCaption(Title);
}

void TVRCPodSetup8Form::FormDestroy() { StoreToRig(); }

void TVRCPodSetup8Form::EnableRow(int o) {
    vrc::GridRow(*this, o + 1, "OUTPUT " + Output(o), "SPECIFY IF OUPUT " + Output(o) + " IS ENABLED");
    MenuItems[size_t(o)]->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, Enabled[size_t(o)]));
}

void TVRCPodSetup8Form::TypeRow(int o) {
    if (!Enabled[size_t(o)]) return setup::HideRow(*this, o + 5);
    vrc::GridRow(*this, o + 5, "OUTPUT TYPE", "SELECT THE TYPE OF OUTPUT VALVE");
    MenuItems[size_t(o + 4)]->SetValue(ValueToPicklistName(eplt_OUTPUT_VALVE, ValveType[size_t(o)]));
}

void TVRCPodSetup8Form::BinRow(int o) {
    if (!Enabled[size_t(o)]) return setup::HideRow(*this, o + 9);
    vrc::IntRow(*this, o + 9, "RELATED BIN", "SELECT THE BIN RELATED TO OUTPUT " + Output(o), 1, 4,
                &RelatedBin[size_t(o)]);
}

void TVRCPodSetup8Form::InitMenuItem3() { setup::HideRow(*this, 3); }
void TVRCPodSetup8Form::InitMenuItem4() { setup::HideRow(*this, 4); }
void TVRCPodSetup8Form::InitMenuItem7() { setup::HideRow(*this, 7); }
void TVRCPodSetup8Form::InitMenuItem8() { setup::HideRow(*this, 8); }
void TVRCPodSetup8Form::InitMenuItem11() { setup::HideRow(*this, 11); }
void TVRCPodSetup8Form::InitMenuItem12() { setup::HideRow(*this, 12); }

void TVRCPodSetup8Form::EnableAction(int o) {
    CUIMenuItem* item = MenuItems[size_t(o)];
    if (EditState == 0) return setup::BeginPickRow(*this, item, EnabledDisabledPicklist);
    bool& flag = Enabled[size_t(o)];
    if (auto name = setup::PickedName(PickList, PickListIndex))
        flag = PicklistNameToValue(eplt_ENABLED_DISABLED, *name) != 0;
    setup::EndPickRow(*this, item, ValueToPicklistName(eplt_ENABLED_DISABLED, flag));
    TypeRow(o);
    BinRow(o);
}

void TVRCPodSetup8Form::TypeAction(int o) {
    CUIMenuItem* item = MenuItems[size_t(o + 4)];
    if (EditState == 0) return setup::BeginPickRow(*this, item, OutputValvePicklist);
    int& type = ValveType[size_t(o)];
    if (auto name = setup::PickedName(PickList, PickListIndex)) type = PicklistNameToValue(eplt_OUTPUT_VALVE, *name);
    setup::EndPickRow(*this, item, ValueToPicklistName(eplt_OUTPUT_VALVE, type));
}

void TVRCPodSetup8Form::MenuItem9ButtonAction() { vrc::NumberRowPress(*this, MenuItem9); }
void TVRCPodSetup8Form::MenuItem10ButtonAction() { vrc::NumberRowPress(*this, MenuItem10); }
