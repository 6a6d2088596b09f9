#pragma once
// The products of one tank (or bin) of the open job: up to eight, four per
// page, each a name from the configuration's product list (or typed, which
// adds it), a rate and a rate unit. Page 0 holds products 1-4 and opens
// page 1 (products 5-8) by NEXT. Closing with any product changed writes
// the page's four products anew, linked to a new copy of the tank's bin
// record (one copy for both pages).
//
//   TPageFlags f = OpenSetupPage<TProductsForm>(nullptr, env, 1, 0);   // tank 1, page 0
#include <array>

#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class TProductsForm : public TUIBaseForm {
    Q_OBJECT
public:
    TProductsForm(QWidget* owner, const pages::SPageEnv& env, int tankNumber, int page);

    int TankNumber;
    int Page;
    // Products Page x 4 + 1 .. + 4.
    std::array<CBinProdData, 4> WorkProducts;
    std::array<double, 4> ShownRates{};
    std::array<pages::TUnitRow, 4> RateRows;  // over the products' DefaultRate
    // A copy of the tank's bin record was written in this chain of pages.
    bool BinWritten = false;
    // A product of the chain differs from the job's record.
    bool ProductsChanged = false;

    void FormCreate() override;
    void FormDestroy() override;

    void InitMenuItem1() override { InitProductRow(1); }
    void InitMenuItem2() override { InitProductRow(2); }
    void InitMenuItem3() override { InitProductRow(3); }
    void InitMenuItem4() override { InitProductRow(4); }
    void InitMenuItem5() override { InitRateRow(1); }
    void InitMenuItem6() override { InitRateRow(2); }
    void InitMenuItem7() override { InitRateRow(3); }
    void InitMenuItem8() override { InitRateRow(4); }
    void InitMenuItem9() override { InitUnitsRow(1); }
    void InitMenuItem10() override { InitUnitsRow(2); }
    void InitMenuItem11() override { InitUnitsRow(3); }
    void InitMenuItem12() override { InitUnitsRow(4); }

    void MenuItem1ButtonAction() override { ProductRowAction(1); }
    void MenuItem2ButtonAction() override { ProductRowAction(2); }
    void MenuItem3ButtonAction() override { ProductRowAction(3); }
    void MenuItem4ButtonAction() override { ProductRowAction(4); }
    void MenuItem5ButtonAction() override { RateRowAction(1); }
    void MenuItem6ButtonAction() override { RateRowAction(2); }
    void MenuItem7ButtonAction() override { RateRowAction(3); }
    void MenuItem8ButtonAction() override { RateRowAction(4); }
    void MenuItem9ButtonAction() override { UnitsRowAction(1); }
    void MenuItem10ButtonAction() override { UnitsRowAction(2); }
    void MenuItem11ButtonAction() override { UnitsRowAction(3); }
    void MenuItem12ButtonAction() override { UnitsRowAction(4); }
    void NextButtonAction() override;
    void DeleteButtonAction() override;
    void ViewAllButtonAction() override;

private:
    void InitProductRow(int k);
    // Rate or units row `row` of product k placed, shown while it has a name.
    CUIMenuItem* PlaceProductRow(int row, int k);
    void InitRateRow(int k);
    void InitUnitsRow(int k);
    // Product k's rows again: the product, its rate and units, the next product.
    void InitProductRows(int k);
    void ProductRowAction(int k);
    void RateRowAction(int k);
    void UnitsRowAction(int k);
    // Row n's current product row number (1..4), 0 for another row.
    int ProductRowOf(const CUIMenuItem* item) const;
    void WriteProducts();

    pages::SPageEnv env_;
};
