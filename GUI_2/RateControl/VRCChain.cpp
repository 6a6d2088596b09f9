/*
 * Puts the setup pages of the two controller models in order and gives those pages their common
 * base. The model's chain decides which page follows, which number the title shows and whether
 * Next appears at all. A page stores its values to the rig before it opens its successor, and the
 * successor's flags come back through the page that opened it. The row helpers bind values and
 * hide Next while a row is being edited, and the save helpers at the end write single records
 * under a key naming the rig.
 */
#include "GUI_2/RateControl/VRCChain.h"

#include <algorithm>
#include <array>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/RateControl/VRCBins.h"
#include "GUI_2/RateControl/VRCPodSetup5.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCPodSetup8.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Setup/SetupRules.h"

namespace vrc {

namespace {
// Position in these arrays sets both the page order and the number in the title. P5 is fourth here
// and fifth in the VRC8500 chain, so it is titled "VRC 8000 SETUP - 4" on one model and "VRC 8500
// SETUP - 5" on the other.
constexpr std::array<EPage, 5> kChain8000 = {EPage::P1, EPage::P2, EPage::P3A, EPage::P5, EPage::P7};
constexpr std::array<EPage, 8> kChain8500 = {EPage::P1, EPage::P2, EPage::P3, EPage::P4,
                                            EPage::P5, EPage::P6, EPage::P7, EPage::P8};

// Place of `page` in the model's chain, or -1.
int PlaceOf(int controlType, EPage page) {
    const auto chain = Chain(controlType);
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i] == page) return int(i);
    return -1;
}
}  // namespace

// The span points into the constexpr arrays above, so callers may keep it. An empty span means the
// control type has no setup pages.
std::span<const EPage> Chain(int controlType) {
    if (controlType == ect_VRC_8000) return kChain8000;
    if (controlType == ect_VRC_8500) return kChain8500;
    return {};
}

std::string Title(int controlType, EPage page) {
    const int place = PlaceOf(controlType, page);
    if (place < 0) return "";
    const char* model = controlType == ect_VRC_8000 ? "VRC 8000" : "VRC 8500";
    return std::string(model) + " SETUP - " + std::to_string(place + 1);
}

// The place < 0 test has to stay: for a page outside the chain, -1 + 1 would index 0 and lead back
// to the first page.
std::optional<EPage> Next(int controlType, EPage page) {
    const auto chain = Chain(controlType);
    const int place = PlaceOf(controlType, page);
    if (place < 0 || size_t(place + 1) >= chain.size()) return std::nullopt;
    return chain[size_t(place + 1)];
}

// The page is not checked against the rig's model, so callers take it from Chain or Next. The rig
// must not be null, since the base constructor reads its ControlType.
TPageFlags OpenPage(EPage page, const pages::SPageEnv& env, CRigParams* rig) {
    switch (page) {
        case EPage::P1: return OpenSetupPage<TVRCPodSetup1Form>(nullptr, env, rig);
        case EPage::P2: return OpenSetupPage<TVRCPodSetup2Form>(nullptr, env, rig);
        case EPage::P3: return OpenSetupPage<TVRCPodSetup3Form>(nullptr, env, rig);
        case EPage::P3A: return OpenSetupPage<TVRCPodSetup3AForm>(nullptr, env, rig);
        case EPage::P4: return OpenSetupPage<TVRCPodSetup4Form>(nullptr, env, rig);
        case EPage::P5: return OpenSetupPage<TVRCPodSetup5Form>(nullptr, env, rig);
        case EPage::P6: return OpenSetupPage<TVRCPodSetup6Form>(nullptr, env, rig);
        case EPage::P7: return OpenSetupPage<TVRCPodSetup7Form>(nullptr, env, rig);
        case EPage::P8: return OpenSetupPage<TVRCPodSetup8Form>(nullptr, env, rig);
        case EPage::Drive: return {};
    }
    return {};  // a value outside the enumeration opens nothing
}

TPageFlags OpenRateControllerPages(QWidget*, const pages::SPageEnv& env, CRigParams* rig) {
    if (!rig || Chain(rig->ControlType.load()).empty()) return {};
    return OpenPage(EPage::P1, env, rig);
}

// ---- the base page ------------------------------------------------------------------

TSetupPage::TSetupPage(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig, EPage page)
    : TUIBaseForm(owner, env.Config), Env(env), Rig(rig), Page(page), Model(rig->ControlType.load()),
      Title(vrc::Title(Model, page)), LiveUpdateTimer(this) {
    LiveUpdateTimer.SetEnabled(false);
    LiveUpdateTimer.SetInterval(1000);
    LiveUpdateTimer.OnTimer = [this] { LiveUpdate(); };
}

// Model is read once in the constructor, so the page keeps its title and chain even if the rig's
// ControlType changes while it is open.
bool TSetupPage::Is8000() const { return Model == ect_VRC_8000; }
bool TSetupPage::Is8500() const { return Model == ect_VRC_8500; }
CVRC8000Params& TSetupPage::Vrc8000() const { return Rig->VRC8000Params; }
CVRC8500Params& TSetupPage::Vrc8500() const { return Rig->VRC8500Params; }
bool TSetupPage::IsLiveRig() const { return setup::IsRigInUse(Env, Rig); }

void TSetupPage::FormCreate() {
    TUIBaseForm::FormCreate();
    setup::ShowRigHeader(*this, *Rig);
    if (FirstRow() != 1) MenuItemClick(FirstRow());
    ShowNext();
    TitlePanel->SetCaption(Title);
    // The first LiveUpdate runs at once, so live values do not wait a full timer interval to
    // appear.
    if (HasLiveUpdate()) {
        LiveUpdate();
        LiveUpdateTimer.SetEnabled(true);
    }
}

void TSetupPage::FormDestroy() {
    // The timer stops first so that no live update follows the final store.
    LiveUpdateTimer.SetEnabled(false);
    StoreToRig();
}

void TSetupPage::ShowNext() { ShowNextButton(Next(Model, Page).has_value()); }

void TSetupPage::NextButtonAction() {
    const auto next = Next(Model, Page);
    // Next is refused while a row is in edit. StoreToRig then runs before the next page opens, and
    // again when this page closes, so an override must stand being called more than once.
    if (!next || EditState != 0) return;
    StoreToRig();
    TakeChildFlags(OpenPage(*next, Env, Rig));
}

// Rows count from 1 while MenuItems and HelpText count from 0. The string type is a default that
// the number rows replace afterwards.
CUIMenuItem* TSetupPage::Row(int n, const std::string& caption, const std::string& units, const std::string& help) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    InitBaseMenuItem(n);
    item->SetMenuType(emt_STRING);
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetUnits(units);
    item->SetHasButton(true);
    item->setEnabled(true);
    item->setVisible(true);
    HelpText[size_t(n - 1)] = help;
    return item;
}

CUIMenuItem* TSetupPage::IntRow(int n, const std::string& caption, const std::string& units, const std::string& help,
                                int min, int max, int* value) {
    CUIMenuItem* item = Row(n, caption, units, help);
    item->SetMenuType(emt_INTEGER);
    pages::BindInt(item, value, min, max);
    return item;
}

// The clamp writes back into the value itself: with limits 1 to 10, a stored 0 becomes 1 before
// anyone edits the row. min must not exceed max.
CUIMenuItem* TSetupPage::HeldIntRow(int n, const std::string& caption, const std::string& units,
                                    const std::string& help, int min, int max, int* value) {
    *value = std::clamp(*value, min, max);
    return IntRow(n, caption, units, help, min, max, value);
}

CUIMenuItem* TSetupPage::DoubleRow(int n, const std::string& caption, const std::string& units,
                                   const std::string& help, double min, double max, int decimals, double* value) {
    CUIMenuItem* item = Row(n, caption, units, help);
    item->SetMenuType(emt_DOUBLE);
    pages::BindDouble(item, value, min, max, decimals);
    return item;
}

// Row switches the button and the item on, so both are switched off after it.
CUIMenuItem* TSetupPage::ReadOnlyRow(int n, const std::string& caption, const std::string& value) {
    CUIMenuItem* item = Row(n, caption, "", "");
    item->SetValue(value);
    item->SetHasButton(false);
    item->setEnabled(false);
    return item;
}

bool TSetupPage::ValueRowPress(CUIMenuItem* item) {
    return setup::NumberRowPress(*this, item, {.Begun = [this] { ShowNextButton(false); }, .Ended = [this] { ShowNext(); }});
}

// Takes two presses: the first opens the list and returns false, the second returns true with the
// choice. chosen can still be empty then, and the caller must call EndPick either way to bring
// Next back.
bool TSetupPage::PickPress(CUIMenuItem* item, const TPickList& list, std::optional<std::string>& chosen) {
    if (EditState == 0) {
        setup::BeginPickRow(*this, item, list);
        ShowNextButton(false);
        return false;
    }
    if (EditState != 1) return false;
    chosen = setup::PickedName(PickList, PickListIndex);
    return true;
}

void TSetupPage::EndPick(CUIMenuItem* item, const std::string& shown) {
    setup::EndPickRow(*this, item, shown);
    ShowNext();
}

// True means the pick has ended, not that flag changed. Without a choice flag keeps its value and
// the row shows that again.
bool TSetupPage::EnabledRowPress(CUIMenuItem* item, bool& flag) {
    std::optional<std::string> chosen;
    if (!PickPress(item, EnabledDisabledPicklist, chosen)) return false;
    if (chosen) flag = PicklistNameToValue(eplt_ENABLED_DISABLED, *chosen) != 0;
    EndPick(item, ValueToPicklistName(eplt_ENABLED_DISABLED, flag ? 1 : 0));
    return true;
}

std::string TSetupPage::Key() const { return "rig " + std::to_string(Rig->Id); }

void TSetupPage::SaveRow(CDBObjectBase& record) {
    pages::SaveRecord(this, Env.Config ? Env.Config->Db : nullptr, record, Key());
}

// Unlike SaveRow, this hands the save's result to the caller, and its key adds the bin, as in "rig
// 3 bin 2".
bool TSetupPage::SaveBin(CDBObjectBase& bin, int n) {
    return pages::SaveRecord(this, Env.Config ? Env.Config->Db : nullptr, bin, BinKey(*Rig, n));
}

}  // namespace vrc
