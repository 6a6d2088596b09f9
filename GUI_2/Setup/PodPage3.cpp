// Pod page 3: the section valve type and the 6120's minimum PWM.
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/SetupRules.h"

TMistbox3Form::TMistbox3Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TPodPageBase(owner, env, rig) {
    LoadFromRig();
}

void TMistbox3Form::LoadFromRig() {
    if (!HasPod()) return;
    Title = podsetup::TitleOf(Rig->ControlType.load(), 3);
    if (Model == podsetup::ePodModel::MistboxXXXX) podsetup::OfferRate2();
    // The whole set is loaded, though StoreToRig hands back only the Valves group.
    Values = podsetup::Load(*Rig);
}

void TMistbox3Form::StoreToRig() {
    if (!HasPod()) return;
    podsetup::Store(Env, this, Rig, Values, podsetup::ePodFields::Valves);
}

// Pages 1 and 2 pass true and lead on with NEXT; this page has no page after it.
void TMistbox3Form::FormCreate() { CreatePodPage(false); }
void TMistbox3Form::FormDestroy() { StoreToRig(); }

void TMistbox3Form::InitMenuItem1() {
    // The row's value is the entry's name, while Values holds its number; MenuItem1ButtonAction
    // turns a chosen name back into the number.
    NumberRow(1, "SECTION VALVE", "SELECT THE SECTION VALVE TYPE")
        ->SetValue(ValueToPicklistName(eplt_SECTION_VALVE, int32_t(Values.SectionValve)));
}

void TMistbox3Form::InitMenuItem2() {
    // For other controllers the row is hidden and MinimumPwm stays as it was loaded.
    if (Rig->ControlType.load() != ect_AUTO_SPRAY_BOOM_6120) return setup::HideRow(*this, 2);
    CUIMenuItem* item = NumberRow(2, "MINIMUM PWM", "CONFIGURE THE MINIMUM PWM VALUE");
    item->SetMenuType(emt_INTEGER);
    pages::BindInt(item, &Values.MinimumPwm, 1, 254);
}

// The page has twelve rows whether it needs them or not, so those without a setting are hidden one
// by one.
void TMistbox3Form::InitMenuItem3() { setup::HideRow(*this, 3); }
void TMistbox3Form::InitMenuItem4() { setup::HideRow(*this, 4); }
void TMistbox3Form::InitMenuItem5() { setup::HideRow(*this, 5); }
void TMistbox3Form::InitMenuItem6() { setup::HideRow(*this, 6); }
void TMistbox3Form::InitMenuItem7() { setup::HideRow(*this, 7); }
void TMistbox3Form::InitMenuItem8() { setup::HideRow(*this, 8); }
void TMistbox3Form::InitMenuItem9() { setup::HideRow(*this, 9); }
void TMistbox3Form::InitMenuItem10() { setup::HideRow(*this, 10); }
void TMistbox3Form::InitMenuItem11() { setup::HideRow(*this, 11); }
void TMistbox3Form::InitMenuItem12() { setup::HideRow(*this, 12); }

void TMistbox3Form::MenuItem1ButtonAction() {
    PickRowAction(MenuItem1, SectionValvePicklist, [&](const std::string& name) {
        Values.SectionValve = uint8_t(PicklistNameToValue(eplt_SECTION_VALVE, name));
    });
}

// The row is bound to Values.MinimumPwm itself, so a commit needs no further step; the rig gets
// the value when the page goes.
void TMistbox3Form::MenuItem2ButtonAction() { NumberRowAction(MenuItem2); }
