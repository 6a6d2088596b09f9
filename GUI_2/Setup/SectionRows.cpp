/*
 * Runs the section count row and the width row, which shows the total until a change begins and
 * then one section's width at a time. WidthRow is shared by both views, so a width has to be
 * stored before the row is bound to something else. Widths are kept in metres and shown in feet or
 * metres, and changes go into the rig through CommitRigEdit.
 */
#include "GUI_2/Setup/SectionRows.h"

#include <algorithm>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Setup/SetupRules.h"

namespace setup {

// Sections points into the rig and page_ is a reference, so both the rig and the page must outlive
// this object.
CSectionRows::CSectionRows(TUIBaseForm& page, const pages::SPageEnv& env, CRigParams* rig)
    : Sections(&rig->SectionParams), SectionCount(rig->SectionParams.NumberOfSections.load()), page_(page),
      env_(env), rig_(rig) {}

void CSectionRows::InitCountRow(int maxSections) {
    CUIMenuItem* item = page_.MenuItem1;
    item->SetMenuType(emt_INTEGER);
    // A count beyond this controller is cut to its range at once (the page
    // then stores it); binding itself changes nothing.
    SectionCount = std::clamp(SectionCount, 1, std::max(1, maxSections));
    pages::BindInt(item, &SectionCount, 1, maxSections);
}

void CSectionRows::InitWidthRow() {
    CUIMenuItem* item = page_.MenuItem2;
    item->SetCaption("WIDTH");
    item->SetMenuType(emt_DOUBLE);
    double metres = Sections->GetTotalWidth();  // shown only: the limit changes no width
    WidthRow.Bind(item, &TotalWidth, metres, Units(), 0.0, kMaxWidth, 3);
    item->SetUnits(page_.UseUSUnits ? "ft" : "m");
}

pages::SRowUnits CSectionRows::Units() const { return {eut_METRE, page_.UseUSUnits ? eut_FOOT : eut_METRE}; }

void CSectionRows::StoreCount() {
    const int count = SectionCount;
    if (count == Sections->NumberOfSections.load()) return;
    CommitRigEdit(env_, &page_, rig_, [&] { Sections->NumberOfSections = count; });
}

void CSectionRows::BeginWidth() {
    const size_t i = size_t(SectionIndex);
    double metres = Sections->Width[i].load();
    page_.MenuItem2->SetCaption("SECTION " + std::to_string(SectionIndex + 1));
    page_.MenuItem2->SetUnits(page_.UseUSUnits ? "ft" : "m");
    WidthRow.Bind(page_.MenuItem2, &SectionWidths[i], metres, Units(), 0.0, kMaxWidth, 3);
}

void CSectionRows::StoreWidth() {
    const size_t i = size_t(SectionIndex);
    double metres = Sections->Width[i].load();
    if (!WidthRow.Commit(metres)) return;  // unchanged: the stored width stays as it is
    CommitRigEdit(env_, &page_, rig_, [&] { Sections->Width[i] = metres; });
}

void CSectionRows::NextSection() {
    // Stored first, because StoreWidth writes to the section that SectionIndex still names. With
    // three sections the index then runs 0, 1, 2, 0.
    StoreWidth();
    SectionIndex = SectionIndex + 1 >= Sections->NumberOfSections.load() ? 0 : SectionIndex + 1;
    BeginWidth();
}

void CSectionRows::EndWidth() {
    // Must come before InitWidthRow, which binds WidthRow to the total; that total then includes
    // the new width.
    StoreWidth();
    InitWidthRow();
}

bool CSectionRows::WidthRowAction() {
    return NumberRowPress(page_, page_.MenuItem2, {.Begun =
                                                       [this] {
                                                           page_.ShowSetButton(true);
                                                           page_.SetButton->SetCaption("SECTION");
                                                           BeginWidth();
                                                       },
                                                   .Commit = [this] { EndWidth(); }});
}

void CSectionRows::SetPressed() {
    if (page_.EditState == 1 && page_.CurrentItem == page_.MenuItem2) NextSection();
}

}  // namespace setup
