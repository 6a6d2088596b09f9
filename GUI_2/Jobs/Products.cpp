/*
 * Edits the products of one tank, four to a page: page 0 holds products 1 to 4 and page 1 products
 * 5 to 8. FormCreate copies the stored records into WorkProducts, and the product, rate and units
 * rows work on these copies. Choosing a product refills its rate and units rows. On closing,
 * FormDestroy compares the copies with the job and, when something differs, WriteProducts adds new
 * records. NEXT opens page 1 and hands BinWritten and ProductsChanged there and back, so that both
 * pages can share one new bin record.
 */
#include "GUI_2/Jobs/Products.h"

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Jobs/JobPageParts.h"

namespace {

struct SUnitCodes {
    int Metric;
    int Us;
};

// By the product's unit Id 1..4; other Ids have no rule (shown and stored
// as they are).
bool UnitCodes(int32_t units, SUnitCodes& out) {
    static constexpr SUnitCodes kCodes[] = {{eut_KG_PER_HA, eut_LB_PER_ACRE},
                                            {eut_L_PER_HA, eut_GAL_PER_ACRE},
                                            {eut_ML_PER_HA, eut_FLOZ_PER_ACRE},
                                            {eut_G_PER_HA, eut_OZ_PER_ACRE}};
    // Ids count from 1 and the table from 0: Id 2 takes kCodes[1], litres per hectare with gallons
    // per acre. An Id outside 1 to 4 leaves out unchanged.
    if (units < 1 || units > 4) return false;
    out = kCodes[units - 1];
    return true;
}

const char* const kOrdinal[] = {"PRINCIPAL", "SECOND", "THIRD", "FOURTH", "FIFTH", "SIXTH", "SEVENTH", "EIGHTH"};

std::string ProductHelp(int n) {
    if (n == 1) return "SELECT THE PRINCIPAL PRODUCT";
    if (n == 5) return "SELECT THE FIFTH PRODUCT IF APPLICABLE";
    return std::string(n == 8 ? "SELECT AN " : "SELECT A ") + kOrdinal[n - 1] + " PRODUCT IF APPLICABLE";
}

std::string RateHelp(int n) {
    if (n == 1) return "CONFIGURE THE PRINCIPAL RATE";
    if (n == 5) return "CONFIGURE THE FIFTH RATE IF APPLICABLE";
    return std::string(n == 8 ? "CONFIGURE AN " : "CONFIGURE A ") + kOrdinal[n - 1] + " RATE IF APPLICABLE";
}

std::string UnitsHelp(int n) {
    switch (n) {
    case 1: return "SELECT THE PRINCIPAL UNIT";
    case 2:
    case 3: return std::string("SELECT THE ") + kOrdinal[n - 1] + " UNITS IF APPLICABLE";
    case 4: return "CONFIGURE A FOURTH UNITS IF APPLICABLE";
    case 8: return "CONFIGURE AN EIGHTH UNITS IF APPLICABLE";
    default: return std::string("SELECT THE ") + kOrdinal[n - 1] + " UNITS IF APPLICABLE";
    }
}

}  // namespace

TProductsForm::TProductsForm(QWidget* owner, const pages::SPageEnv& env, int tankNumber, int page)
    : TUIBaseForm(owner, env.Config), TankNumber(tankNumber), Page(page), env_(env) {}

void TProductsForm::FormCreate() {
    const int count = env_.Job->BinProdRecords.GetCount();
    // Each slot starts as a new record for its own tank and product number, and a stored record
    // replaces it whole. On page 1, slot 2 is product 1 * 4 + 2 = 6.
    for (int k = 1; k <= 4; ++k) {
        CBinProdData& p = WorkProducts[size_t(k - 1)];
        p = CBinProdData(static_cast<uint32_t>(count + k));
        p.BinNum = TankNumber;
        p.ProdNum = Page * 4 + k;
        if (const CBinProdData* stored = env_.Job->FindBinProdData(TankNumber, Page * 4 + k)) p = *stored;
    }
    // The row initialisers read WorkProducts, so the copies have to be filled before the base
    // class builds the rows.
    TUIBaseForm::FormCreate();
    jobpages::ShowJobBadge(*this, env_);
    TitlePanel->SetCaption("PRODUCTS " + std::to_string(TankNumber) + "-" + std::to_string(Page + 1));
    CurrentItem = nullptr;
    MenuItem1Click();
}

// ---- rows -----------------------------------------------------------------------------

void TProductsForm::InitProductRow(int k) {
    InitBaseMenuItem(k);
    CUIMenuItem* item = MenuItems[size_t(k - 1)];
    const CBinProdData& p = WorkProducts[size_t(k - 1)];
    const int n = Page * 4 + k;
    item->SetCaption("PRODUCT " + std::to_string(n));
    item->SetDescription("");
    item->SetUnits("");
    item->SetMenuType(emt_STRING);
    item->SetButtonType(ebt_TOGGLE);
    item->SetHasButton(true);
    item->setEnabled(true);
    item->SetValue(p.Name);
    HelpText[size_t(k - 1)] = ProductHelp(n);
    CConfigParams& c = *env_.Config;
    // A job may name a product that the configuration lacks. It is added to the product list so
    // that the picker can find it; a failed add is reported and the row keeps the name.
    if (!p.Name.empty() && c.Picklists.ProductList.IndexOfName(p.Name) < 0 && !c.AddProduct(p.Name))
        pages::ReportSaveFailure(this, "Products", p.Name, "the name could not be added");
    // A product row shows only when the row above has a value, which keeps the products without
    // gaps. Row k - 1 must therefore be set up before row k.
    item->setVisible(k == 1 || !MenuItems[size_t(k - 2)]->GetValue().empty());
    if (Page == 0 && k == 4) {
        if (!p.Name.empty())
            ShowNextButton(true);
        else
            HideFirstPositionButtons();
    }
    ApplyMenuItemColours(item);
}

CUIMenuItem* TProductsForm::PlaceProductRow(int row, int k) {
    InitBaseMenuItem(row);
    CUIMenuItem* item = MenuItems[size_t(row - 1)];
    const bool used = !WorkProducts[size_t(k - 1)].Name.empty();
    item->SetDescription("");
    item->SetUnits("");
    item->SetButtonType(ebt_TOGGLE);
    item->setVisible(used);
    item->setEnabled(used);
    item->SetHasButton(used);
    return item;
}

void TProductsForm::InitRateRow(int k) {
    const int row = 4 + k;
    CUIMenuItem* item = PlaceProductRow(row, k);
    const CBinProdData& p = WorkProducts[size_t(k - 1)];
    const bool used = !p.Name.empty();
    if (!used) {
        item->SetMenuType(emt_STRING);
        item->SetCaption("");
        item->SetValue("");
        HelpText[size_t(row - 1)].clear();
        ApplyMenuItemColours(item);
        return;
    }
    const int n = Page * 4 + k;
    item->SetCaption("RATE " + std::to_string(n));
    HelpText[size_t(row - 1)] = RateHelp(n);
    item->SetMenuType(emt_DOUBLE);
    SUnitCodes codes{};
    // The && test runs before a branch is chosen, so codes is filled before it is read. In metric
    // mode, or for a unit Id without a rule, the row gets no unit codes.
    const pages::SRowUnits units =
        UseUSUnits && UnitCodes(p.Units, codes) ? pages::SRowUnits{codes.Metric, codes.Us} : pages::SRowUnits{};
    RateRows[size_t(k - 1)].Bind(item, &ShownRates[size_t(k - 1)], WorkProducts[size_t(k - 1)].DefaultRate, units, 0,
                                 10000, 2);
    ApplyMenuItemColours(item);
}

void TProductsForm::InitUnitsRow(int k) {
    const int row = 8 + k;
    CUIMenuItem* item = PlaceProductRow(row, k);
    item->SetMenuType(emt_STRING);
    const CBinProdData& p = WorkProducts[size_t(k - 1)];
    const bool used = !p.Name.empty();
    const int n = Page * 4 + k;
    item->SetCaption(used ? "UNITS " + std::to_string(n) : std::string());
    HelpText[size_t(row - 1)] = used ? UnitsHelp(n) : std::string();
    std::string name;
    if (used) {
        const CPicklists& lists = env_.Config->Picklists;
        if (UseUSUnits) {
            if (const CUnitU* u = lists.GetUnitUById(p.Units)) name = u->Name;
        } else if (const CUnit* u = lists.GetUnitById(p.Units)) {
            name = u->Name;
        }
    }
    item->SetValue(name);
    ApplyMenuItemColours(item);
}

// The order matters: the rate and units rows read the name in WorkProducts, and product row k + 1
// takes its visibility from the value just set in row k.
void TProductsForm::InitProductRows(int k) {
    InitProductRow(k);
    InitRateRow(k);
    InitUnitsRow(k);
    if (k < 4) InitProductRow(k + 1);
}

int TProductsForm::ProductRowOf(const CUIMenuItem* item) const {
    for (int k = 1; k <= 4; ++k)
        if (MenuItems[size_t(k - 1)] == item) return k;
    return 0;
}

// ---- product rows ---------------------------------------------------------------------------

void TProductsForm::ProductRowAction(int k) {
    // EditState leads through three stages: 0 opens the picker, 1 commits the picked name, and any
    // other state ends the typing of a new name.
    CUIMenuItem* item = MenuItems[size_t(k - 1)];
    CBinProdData& p = WorkProducts[size_t(k - 1)];
    const TPickList products = &env_.Config->Picklists.ProductList;
    if (EditState == 0) {
        jobpages::OpenPicker(*this, item, products, true);
        if (EditState != 1 || EditBox) return;
        ShowViewAllButton(true);
        // Only the last product can be removed.
        const bool last = k == 4 || MenuItems[size_t(k)]->GetValue().empty();
        if (!item->GetValue().empty() && last) ShowDeleteButton(true);
        return;
    }
    if (EditState == 1) {
        if (!PickList) {
            pages::DetachPickList(*this, item);
            return;
        }
        const std::string name = jobpages::PickedName(*this);
        // A picked product brings its own default rate and unit, which replace those in this slot,
        // also when the same product is picked again. An empty pick clears the name but leaves
        // both as they were.
        if (!name.empty())
            if (const CProduct* product = env_.Config->Picklists.ProductList.Objects(PickListIndex)) {
                p.DefaultRate = product->DefaultRate;
                p.Units = product->UnitId;
            }
        item->SetValue(name);
        p.Name = name;
        ShowViewAllButton(false);
        ShowLeftRightButtons(true);
        ShowAddButton(false);
        pages::DetachPickList(*this, item);
        InitProductRows(k);
        return;
    }
    const std::string text = EndInPlaceEdit();
    if (!text.empty()) {
        if (products.IndexOfName(text) < 0 && !env_.Config->AddProduct(text))
            pages::ReportSaveFailure(this, "Products", text, "the name could not be added");
        const int i = products.IndexOfName(text);
        item->SetValue(i >= 0 ? products.Names(i) : text);
    } else if (PickList) {
        item->SetValue(jobpages::PickedName(*this));
    }
    // Typing does not store the product yet: it goes back to the picker with the new name, and the
    // next press takes that name into WorkProducts along with its rate and unit.
    jobpages::ReturnToPicker(*this, item, products, item->GetValue());
}

void TProductsForm::DeleteButtonAction() {
    if (!PickList || !CurrentItem) return;
    PickListIndex = -1;
    CurrentItem->SetValue("");
    if (const int k = ProductRowOf(CurrentItem)) {
        // With the flag cleared, the next write adds a fresh bin record for the tank instead of
        // pointing at the last one.
        BinWritten = false;
        WorkProducts[size_t(k - 1)].Name.clear();
        InitProductRows(k);
    }
    HideFirstPositionButtons();
}

void TProductsForm::ViewAllButtonAction() {
    if (!PickList || PickList.Count() == 0 || !CurrentItem) return;
    TListSelectionForm picker(this, "SELECT ITEM FROM LIST", PickList, PickListIndex, false, true, env_.Config);
    picker.exec();
    const std::string chosen = picker.SelectedName();
    const int index = PickList.IndexOfName(chosen);
    // Closed without a choice: the row keeps what it showed.
    if (index >= 0) {
        CurrentItem->SetValue(chosen);
        PickListIndex = index;
    }
    if (picker.ReturnToRunScreen || picker.ExitApplication)
        TakeChildFlags({picker.ReturnToRunScreen, picker.ExitApplication, false});
}

// ---- rates and units ----------------------------------------------------------------------------

void TProductsForm::RateRowAction(int k) {
    CUIMenuItem* item = MenuItems[size_t(4 + k - 1)];
    if (!pages::NumberRowPress(*this, item)) {
        HideFirstPositionButtons();
        return;
    }
    RateRows[size_t(k - 1)].Commit(WorkProducts[size_t(k - 1)].DefaultRate);
}

void TProductsForm::UnitsRowAction(int k) {
    CUIMenuItem* item = MenuItems[size_t(8 + k - 1)];
    const CPicklists& lists = env_.Config->Picklists;
    if (EditState == 0) {
        jobpages::OpenPicker(*this, item, UseUSUnits ? TPickList(&lists.UnitUList) : TPickList(&lists.UnitList), false);
        HideFirstPositionButtons();
        return;
    }
    if (PickList) {
        const std::string name = jobpages::PickedName(*this);
        item->SetValue(name);
        // A name that is not in the list falls back to Id 1. An Id above 4 is not stored, as
        // UnitCodes has no rule for it, and the slot keeps its former unit.
        int32_t id = 1;
        if (UseUSUnits) {
            if (const CUnitU* u = lists.GetUnitUByName(name)) id = u->Id;
        } else if (const CUnit* u = lists.GetUnitByName(name)) {
            id = u->Id;
        }
        if (id >= 1 && id <= 4) WorkProducts[size_t(k - 1)].Units = id;
        // The rate row is bound again because its unit codes follow the unit. In US mode a change
        // from Id 2 to Id 1 turns the row from gallons to pounds per acre.
        InitRateRow(k);
        ShowUpDownButtons(true);
        ShowLeftRightButtons(true);
    }
    pages::DetachPickList(*this, item);
}

// ---- page 1 and closing ---------------------------------------------------------------------------

void TProductsForm::NextButtonAction() {
    if (Page != 0) return;
    auto next = CreateSetupPage<TProductsForm>(nullptr, env_, TankNumber, 1);
    // Page 1 starts with this page's flags and gives them back when it finishes. If it wrote a bin
    // record, this page uses that one; if products changed there, this page writes its four as
    // well.
    next->BinWritten = BinWritten;
    next->ProductsChanged = ProductsChanged;
    next->exec();
    const TPageFlags flags = next->FinishSetupPage();
    BinWritten = next->BinWritten;
    ProductsChanged = next->ProductsChanged;
    next.reset();
    TakeChildFlags(flags);
}

void TProductsForm::FormDestroy() {
    for (int k = 1; k <= 4; ++k) {
        const CBinProdData* stored = env_.Job->FindBinProdData(TankNumber, Page * 4 + k);
        // A product the job has no record of counts as a change, so a tank with fewer than four
        // stored for this page is written on closing even if nothing was entered.
        if (!stored || *stored != WorkProducts[size_t(k - 1)]) ProductsChanged = true;
    }
    if (!ProductsChanged) return;
    WriteProducts();
    jobpages::FinishJobWrites(env_);
}

// Adds all four slots as new records, including those without a name. Unless BinWritten is set,
// the bin record goes first, because each product carries its Id: if the new bin gets Id 9, the
// first product's BinDataId is 9, and the others ask the job for the tank's bin Id. A failed add
// leaves the remaining products unwritten.
void TProductsForm::WriteProducts() {
    if (!pages::CanQueue(env_, "the tank's products")) return;
    CJobCollection& job = *env_.Job;
    for (CBinProdData& p : WorkProducts) {
        if (!BinWritten) {
            auto bin = std::make_unique<CBinData>();
            if (const CBinData* current = job.FindBinData(TankNumber))
                *bin = *current;
            else
                bin->BinNum = TankNumber;  // the reset values for a tank the job lacks
            // Set after the copy, which would otherwise carry the old record's Id along.
            bin->Id = job.NextBinDataId();
            // Kept aside, since std::move empties bin before the Id is needed.
            const uint32_t id = bin->Id;
            if (!jobpages::AddJobRecord(env_, this, job.BinRecords, std::move(bin), "the tank's bin record")) return;
            p.BinDataId = static_cast<int32_t>(id);
            BinWritten = true;
        } else {
            p.BinDataId = static_cast<int32_t>(job.GetBinDataId(TankNumber));
        }
        auto product = std::make_unique<CBinProdData>(p);
        product->Id = job.NextBinProdDataId();
        if (!jobpages::AddJobRecord(env_, this, job.BinProdRecords, std::move(product), "the tank's products")) return;
    }
}
