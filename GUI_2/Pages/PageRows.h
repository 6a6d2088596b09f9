#pragma once
// What the pages' rows share: a row shown or hidden, a pick row's change
// begun and ended, the name a pick row shows, and the fields a farm row
// offers. The setup pages reach them through setup:: (SetupRules.h).
//
//   InitBaseMenuItem(9), pages::HideRow(*this, 9);  // a spare row
//   pages::BeginPickRow(*this, MenuItem2, &FieldList);
//   pages::EndPickRow(*this, MenuItem2, pages::PickRowName(PickList, PickListIndex, stored));
//   FieldList = pages::FieldsOfFarm(config->Picklists, MenuItem1->GetValue());
#include <functional>
#include <optional>
#include <string>

#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/PickList.h"

class CPicklists;
class CUIMenuItem;
class TUIBaseForm;

namespace pages {

// The entry a pick row commits; none when no entry was chosen (index -1):
// the caller then keeps the stored value and shows its name.
std::optional<std::string> PickedName(const TPickList& list, int index);
// The name a pick row shows after its commit: the entry at `index`, or with
// index -1 the stored value's name.
std::string PickRowName(const TPickList& list, int index, const std::string& storedName);

// Row n (1..12) placed, shown and enabled as a text row with its caption,
// empty description, value and units, and its help text.
void ShowRow(TUIBaseForm& page, int n, int left, int top, int width, const std::string& caption,
             const std::string& help);
// Row n hidden and disabled with an empty value.
void HideRow(TUIBaseForm& page, int n);

// A pick row's change begins: `list` attached at the row's shown value,
// the arrows step it, Left and Right hidden.
void BeginPickRow(TUIBaseForm& page, CUIMenuItem* item, const TPickList& list);
// With a value not in a non-empty list the change starts on its first
// entry, shown in the row (pages that never commit an empty pick).
void PickFirstWhenAbsent(TUIBaseForm& page, CUIMenuItem* item);
// ... and ends: the row shows `shown`, the list is detached, browsing again.
void EndPickRow(TUIBaseForm& page, CUIMenuItem* item, const std::string& shown);
// The list detached and the row selected again, the buttons left as they are.
void DetachPickList(TUIBaseForm& page, CUIMenuItem* item);

// The fields of the farm named `farm` (name ignoring case) as pick-list
// entries "name=Id", in the name list's order; empty for no farm or one
// that is not listed.
CStringList FieldsOfFarm(const CPicklists& lists, const std::string& farm);

// A number row, for example:
//   if (pages::NumberRowPress(*this, MenuItem3)) Store(Shown);
//   pages::NumberRowPress(*this, item, {.Begun = [&] { ShowSetButton(true); },
//                                       .Commit = [&] { Store(Shown); },
//                                       .Ended = [&] { ShowSetButton(false); }});
//
// What a page adds to a number row's press; each step may be empty.
struct SNumberRowSteps {
    // Each may be left out (designated initializers name only what a page needs).
    std::function<void()> Begun{};   // the change has begun: the page's buttons for it
    std::function<void()> Commit{};  // the second press, the row still changing: store the value
    std::function<void()> Ended{};   // the change has ended: the page's buttons again
};

// A number row's press. With no change open the first press begins one
// (EditState 1, the row in its toggle look, the arrows step the bound
// value), then `Begun`, and answers false. The second commits: `Commit`,
// then the change ends (EditState 0, the row selected), then `Ended`, and it
// answers true. With another change open (a typed entry) nothing happens.
bool NumberRowPress(TUIBaseForm& page, CUIMenuItem* item, const SNumberRowSteps& steps = {});

// A number row bound to a value with its limits and decimals. Binding
// never changes the value: one outside the limits is shown as it is, and
// the limits bound only what the arrows enter.
void BindDouble(CUIMenuItem* item, double* value, double min, double max, int decimals);
void BindInt(CUIMenuItem* item, int* value, int min, int max);

// A number row over a stored value: it holds the stored value and shows
// it in the row's units, also outside the row's limits. Binding never
// changes the stored value. A commit that shows what the row showed when it
// was bound leaves the stored value as it was (bit for bit); a changed
// value is the number the row shows, converted back once (the columns are
// doubles: no rounding), so that it shows again what the driver entered.
//
//   RateRow.Bind(MenuItem1, &ShownRate, WorkBin.TargetRate, {eut_L_PER_HA, eut_GAL_PER_ACRE}, 0, 6553, 1);
//   if (pages::NumberRowPress(*this, MenuItem1)) RateRow.Commit(WorkBin.TargetRate);
struct SRowUnits {
    int Stored = 0;  // eut_ code of the stored value
    int Shown = 0;   // ... and of the row (the same: no conversion)
};

class TUnitRow {
public:
    // Limits in the stored unit: the row's are those converted and rounded
    // outward to `decimals` places, so nothing inside them is refused; a
    // changed value is kept within storedMin..storedMax (the row then shows
    // the value kept).
    void Bind(CUIMenuItem* item, double* shown, double stored, SRowUnits units, double storedMin, double storedMax,
              int decimals);
    // The row's own limits in its units (a page whose limits are given per unit).
    void BindShown(CUIMenuItem* item, double* shown, double stored, SRowUnits units, double shownMin,
                   double shownMax, int decimals);
    // Limits that hold in either unit: the row takes min..max in its own
    // units and the same range in the stored unit converted.
    void BindEither(CUIMenuItem* item, double* shown, double stored, SRowUnits units, double min, double max,
                    int decimals);
    // A value the page worked out (a calibration): shown, and held as the
    // value an unchanged commit keeps.
    void Reshow(double stored);
    // The commit: `stored` set from the row; true when it changed.
    bool Commit(double& stored);
    // The value in the row's units, and back.
    double ToShown(double stored) const;
    double ToStored(double shown) const;

private:
    void Attach(CUIMenuItem* item, double* shown, double stored, double shownMin, double shownMax, int decimals);
    CUIMenuItem* item_ = nullptr;
    double* shown_ = nullptr;
    SRowUnits units_;
    double min_ = 0.0, max_ = 0.0;  // stored unit
    double held_ = 0.0;     // the stored value the row was bound with
    std::string heldText_;  // ... and the text it showed then
};

// A row limit converted into another unit and rounded outward to
// `decimals` places (down for a lower limit, up for an upper one).
double OutwardLimit(double shown, int decimals, bool upper);

}  // namespace pages
