/*
 * Puts values into menu rows and takes the driver's changes back. Pick rows borrow the page's
 * single PickList, PickListIndex and EditState, so one change is open at a time and its end has to
 * release them. A TUnitRow keeps the stored value and the text it first showed; its commit
 * compares texts, so passing through another unit cannot alter a value nobody changed. The row
 * limits are widened to whole display steps, while the commit clamps in the stored unit.
 */
#include "GUI_2/Pages/PageRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "API/Geometry/Units.h"
#include "API/Platform/Numbers.h"

#include "API/Config_Stuff/NameLists.h"
#include "GUI_2/Controls/UIFormBase.h"

namespace pages {

std::optional<std::string> PickedName(const TPickList& list, int index) {
    if (index >= 0 && index < list.Count()) return list.Names(index);
    return std::nullopt;
}

std::string PickRowName(const TPickList& list, int index, const std::string& storedName) {
    return PickedName(list, index).value_or(storedName);
}

void ShowRow(TUIBaseForm& page, int n, int left, int top, int width, const std::string& caption,
             const std::string& help) {
    // Rows count from 1 and the array from 0: row 1 is MenuItems[0], so n must be at least 1.
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->setGeometry(left, top, width, page.ItemHeight);
    item->SetMenuType(emt_STRING);
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetValue("");
    item->SetUnits("");
    item->SetButtonType(ebt_TOGGLE);
    item->setEnabled(true);
    item->setVisible(true);
    page.HelpText[size_t(n - 1)] = help;
    page.ApplyMenuItemColours(item);
}

void HideRow(TUIBaseForm& page, int n) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetValue("");
    item->setVisible(false);
    item->setEnabled(false);
}

void BeginPickRow(TUIBaseForm& page, CUIMenuItem* item, const TPickList& list) {
    page.PickList = list;
    // An index of -1 means the shown value is not in the list; PickFirstWhenAbsent, called after
    // this, relies on it.
    page.PickListIndex = page.PickList.IndexOfName(item->GetValue());
    page.EditState = 1;
    item->SetMenuState(emss_TOGGLE);
    page.ShowUpDownButtons(true);
    page.ShowLeftRightButtons(false);
}

void PickFirstWhenAbsent(TUIBaseForm& page, CUIMenuItem* item) {
    if (page.PickListIndex != -1 || page.PickList.Count() == 0) return;
    page.PickListIndex = 0;
    item->SetValue(page.PickList.Names(0));
}

// Callers work out `shown` before the call, since the detach at the end drops the list and the
// index it comes from.
void EndPickRow(TUIBaseForm& page, CUIMenuItem* item, const std::string& shown) {
    item->SetValue(shown);
    page.ShowUpDownButtons(true);
    page.ShowLeftRightButtons(true);
    DetachPickList(page, item);
}

void DetachPickList(TUIBaseForm& page, CUIMenuItem* item) {
    page.PickList = nullptr;
    page.PickListIndex = -1;
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
}

CStringList FieldsOfFarm(const CPicklists& lists, const std::string& farm) {
    CStringList out;
    const int at = lists.FarmList.IndexOfName(farm);  // -1 for an empty name
    const CFarm* chosen = at >= 0 ? lists.FarmList.Objects(at) : nullptr;
    if (!chosen) return out;
    const TObjectList<CField>& fields = lists.FieldList;
    // Matched by farm Id, so fields of the same name on two farms stay apart; empty slots are
    // skipped.
    for (int i = 0; i < fields.Count(); ++i)
        if (const CField* f = fields.Objects(i); f && f->FarmId == chosen->Id) out.Add(fields.Strings(i));
    return out;
}

bool NumberRowPress(TUIBaseForm& page, CUIMenuItem* item, const SNumberRowSteps& steps) {
    if (page.EditState == 0) {
        page.EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        if (steps.Begun) steps.Begun();
        return false;
    }
    if (page.EditState != 1) return false;
    if (steps.Commit) steps.Commit();
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
    if (steps.Ended) steps.Ended();
    return true;
}

// With one decimal, 2.47 becomes 2.5 as an upper limit (24.7 up to 25) and 2.4 as a lower one
// (24.7 down to 24). Decimals outside 0 to 3 are clamped.
double OutwardLimit(double shown, int decimals, bool upper) {
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 3));
    // A limit that is already on a step stays (0.3 x 10 may be 2.9999999999999996),
    // but never inside the value itself (26417.210000000003 is not cut to 26417.21).
    const double r = (upper ? std::ceil(shown * scale - 1e-9) : std::floor(shown * scale + 1e-9)) / scale;
    return upper ? std::max(r, shown) : std::min(r, shown);
}

double TUnitRow::ToShown(double stored) const {
    return units_.Stored == units_.Shown ? stored : ConvertUnits(stored, units_.Stored, units_.Shown);
}

double TUnitRow::ToStored(double shown) const {
    return units_.Stored == units_.Shown ? shown : ConvertUnits(shown, units_.Shown, units_.Stored);
}

namespace {

// Limits set with nothing bound, in an order neither refuses.
void SetDoubleLimits(CUIMenuItem* item, double min, double max) {
    // Going from 0..10 to 20..30, a minimum of 20 set first would lie above the old maximum of 10.
    // So the lower of both minimums goes in first (0), then 30, then 20.
    item->SetDoubleMin(std::min(min, item->GetDoubleMin()));
    item->SetDoubleMax(max);
    item->SetDoubleMin(min);
}

}  // namespace

void BindDouble(CUIMenuItem* item, double* value, double min, double max, int decimals) {
    item->SetDoubleValue(nullptr);  // the new limits clamp no variable bound before
    SetDoubleLimits(item, min, max);
    item->SetDecimalPlaces(decimals);
    item->ShowDoubleAsStored(value);
}

void BindInt(CUIMenuItem* item, int* value, int min, int max) {
    item->SetIntValue(nullptr);
    // The same three steps as for doubles, so the minimum never passes the maximum on the way.
    item->SetIntMin(std::min(min, item->GetIntMin()));
    item->SetIntMax(max);
    item->SetIntMin(min);
    item->ShowIntAsStored(value);
}

void TUnitRow::Bind(CUIMenuItem* item, double* shown, double stored, SRowUnits units, double storedMin,
                    double storedMax, int decimals) {
    units_ = units;
    min_ = storedMin, max_ = storedMax;
    double low = ToShown(min_), high = ToShown(max_);
    // A conversion in which a larger stored value gives a smaller shown one turns the limits
    // round.
    if (low > high) std::swap(low, high);
    Attach(item, shown, stored, OutwardLimit(low, decimals, false), OutwardLimit(high, decimals, true), decimals);
}

void TUnitRow::BindShown(CUIMenuItem* item, double* shown, double stored, SRowUnits units, double shownMin,
                         double shownMax, int decimals) {
    units_ = units;
    min_ = ToStored(shownMin), max_ = ToStored(shownMax);
    if (min_ > max_) std::swap(min_, max_);
    Attach(item, shown, stored, shownMin, shownMax, decimals);
}

void TUnitRow::BindEither(CUIMenuItem* item, double* shown, double stored, SRowUnits units, double min, double max,
                          int decimals) {
    units_ = units;
    double low = ToShown(min), high = ToShown(max);
    if (low > high) std::swap(low, high);
    // If one stored unit shows as 0.5, then 0..100 converts to 0..50 and the row still takes
    // 0..100. The line after next then widens the stored range to 0..200, so the commit does not
    // cut an entry of 100 shown.
    const double shownMin = std::min(min, OutwardLimit(low, decimals, false));
    const double shownMax = std::max(max, OutwardLimit(high, decimals, true));
    min_ = std::min(min, ToStored(shownMin)), max_ = std::max(max, ToStored(shownMax));
    Attach(item, shown, stored, shownMin, shownMax, decimals);
}

void TUnitRow::Attach(CUIMenuItem* item, double* shown, double stored, double shownMin, double shownMax,
                      int decimals) {
    item_ = item;
    shown_ = shown;
    *shown_ = ToShown(stored);
    BindDouble(item, shown_, shownMin, shownMax, decimals);
    held_ = stored;
    // Read only after the bind, because the decimals set there shape the text that Commit compares
    // with.
    heldText_ = item->ValueText();
}

void TUnitRow::Reshow(double stored) {
    held_ = stored;
    // Before a bind there is no row to redraw, and the bind to come replaces the held value.
    if (!item_) return;
    *shown_ = ToShown(stored);
    item_->ForceValueReDraw();
    heldText_ = item_->ValueText();
}

// Starts from the held value and converts only when the row's text differs from the held text. A
// value behind the row of 3.2072 shown as 3.2 therefore keeps its stored form while the text stays
// 3.2.
bool TUnitRow::Commit(double& stored) {
    if (!item_) return false;
    const std::string text = item_->ValueText();
    double value = held_;
    if (text != heldText_) {
        // The number the row shows, not the value behind it: steps from a
        // converted value carry its remainder (3.2072 + 16.8 shows 20.0).
        const double number = platform::ParseDouble(text).value_or(*shown_);
        value = ToStored(number);
        // Written as a negation so that a NaN, which fails every comparison, also lands on the
        // minimum.
        if (!(value >= min_)) value = min_;
        if (value > max_) value = max_;
        *shown_ = value == ToStored(number) ? number : ToShown(value);
        item_->ForceValueReDraw();
        // The new value and its text become the held pair, so a second commit without a further
        // change stores the same bits and answers false.
        held_ = value;
        heldText_ = item_->ValueText();
    }
    // Compared bit by bit: 0.0 and -0.0 count as different, and a NaN equals the same NaN, which
    // == would report as a change.
    if (std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(stored)) return false;
    stored = value;
    return true;
}

}  // namespace pages
