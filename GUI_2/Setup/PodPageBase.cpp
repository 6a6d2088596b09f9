/*
 * Gives the pod setup pages their common frame and the two-press handling of their rows, where one
 * press opens a change and the next commits it. The model is taken from the rig once, in the
 * constructor. Without a pod record CreatePodPage blanks and disables the rows, and both row
 * actions return false at once. NEXT depends on HasNextPage and is hidden while a change runs,
 * unless a number row asks to keep it.
 */
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Units.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/SetupRules.h"

TPodPageBase::TPodPageBase(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config), Env(env), App(env.App), Rig(rig), Model(podsetup::ModelOf(*rig)) {}

void TPodPageBase::CreatePodPage(bool withNext) {
    HasNextPage = withNext && HasPod();
    TUIBaseForm::FormCreate();
    setup::ShowRigHeader(*this, *Rig);
    ShowNextButton(HasNextPage);
    TitlePanel->SetCaption(Title);
    // Without a pod record nothing here may change or show.
    if (!HasPod())
        for (CUIMenuItem* item : MenuItems) {
            item->SetMenuType(emt_STRING);
            item->SetValue("");
            item->SetUnits("");
            item->setEnabled(false);
        }
}

CUIMenuItem* TPodPageBase::NumberRow(int n, const std::string& caption, const std::string& help) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    const int column = (n - 1) / 4, line = (n - 1) % 4;
    const int lefts[] = {ColumnLeft1, ColumnLeft2, ColumnLeft3};
    const int tops[] = {RowTop1, RowTop2, RowTop3, RowTop4};
    setup::ShowRow(*this, n, lefts[column], tops[line], ItemWidth, caption, help);
    item->SetHasButton(true);
    item->setEnabled(HasPod());
    return item;
}

CUIMenuItem* TPodPageBase::PickRow(int n, const std::string& caption, const std::string& help,
                                   const std::string& value) {
    CUIMenuItem* item = NumberRow(n, caption, help);
    item->SetValue(value);
    return item;
}

bool TPodPageBase::NumberRowAction(CUIMenuItem* item, bool keepNext) {
    if (!HasPod()) return false;
    return setup::NumberRowPress(*this, item,
                                 {.Begun = [&] { if (!keepNext && HasNextPage) ShowNextButton(false); },
                                  .Ended = [this] { ShowNextButton(HasNextPage); }});
}

bool TPodPageBase::PickRowAction(CUIMenuItem* item, const TPickList& list,
                                 const std::function<void(const std::string&)>& commit) {
    if (!HasPod()) return false;
    if (EditState == 0) {
        setup::BeginPickRow(*this, item, list);
        if (HasNextPage) ShowNextButton(false);
        return false;
    }
    if (EditState != 1) return false;
    // If no entry was chosen, commit is skipped and the row ends with the text it showed when this
    // press arrived.
    const std::string before = item->GetValue();
    const auto name = setup::PickedName(PickList, PickListIndex);
    if (name) commit(*name);
    setup::EndPickRow(*this, item, name.value_or(before));
    ShowNextButton(HasNextPage);
    return true;
}

// The first unit is the stored one, the second the shown one: the record holds kPa whatever the
// display setting.
pages::SRowUnits TPodPageBase::PressureUnits() const { return {eut_KPA, UseUSUnits ? eut_PSI : eut_KPA}; }
pages::SRowUnits TPodPageBase::SpeedUnits() const { return {eut_KMH, UseUSUnits ? eut_MPH : eut_KMH}; }
