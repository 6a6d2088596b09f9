// The products page on an open job: the first close writes a bin copy and
// four products, units follow US display, a chosen product brings its
// rate and unit, only the last product can be deleted, typed names,
// page 1's change rewriting page 0 against one new bin record, and a
// product deleted in VIEW ALL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Jobs/Products.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"

namespace {

using jobtest::Bits;
using jobtest::CommitUnchanged;
using jobtest::OpenJobFixture;

// Seeds tank 1's bin record, opens the products page on it and works the page through its buttons,
// then compares the page's working products, the job's records and the row counts in the file.
// Page 0 covers products 1-4 and page 1 covers products 5-8. Changes are new versions: a close
// that has something to write adds a bin record and products pointing to it, and leaves the older
// rows in place. That is why many checks count rows.
std::unique_ptr<TProductsForm> OpenProducts(OpenJobFixture& f, int page = 0) {
    return CreateSetupPage<TProductsForm>(nullptr, f.env, 1, page);
}

// The record goes both to the store and into the job's tree, so the file starts with one BinData2
// row and later counts build on that.
void AddTankBin(OpenJobFixture& f) {
    auto bin = std::make_unique<CBinData>(1);
    bin->BinNum = 1;
    f.f.JobStore.Save(bin.get());
    ASSERT_TRUE(f.f.Job.BinRecords.TryInsert(1, 0, bin.get()));
    bin.release();
}

// A product of the list with its default rate and unit.
void ListProduct(OpenJobFixture& f, const std::string& name, double rate, int unit) {
    ASSERT_TRUE(f.config->AddProduct(name));
    CProduct* p = f.config->Picklists.GetProductByName(name);
    p->DefaultRate = rate;
    p->UnitId = unit;
    // The rate and unit are set on the listed product after it was added, so they need this second
    // save to reach the database.
    ASSERT_TRUE(p->Save(f.config->Db));
}

// The first ENTER opens the row's picker and the second commits the entry at the index set between
// them. A name not in the list stops before that commit, but a failed ASSERT leaves only this
// helper and the calling test goes on.
void Choose(TProductsForm& page, int row, const std::string& name) {
    page.MenuItemClick(row);
    page.EnterButtonClick();
    page.PickListIndex = page.PickList.IndexOfName(name);
    ASSERT_GE(page.PickListIndex, 0) << name;
    page.EnterButtonClick();
}

TEST(Products, TheFirstCloseWritesABinCopyAndFourProductsTheSecondNothing) {
    OpenJobFixture f;
    AddTankBin(f);
    OpenProducts(f)->FinishSetupPage();
    EXPECT_EQ(f.Rows("BinProdData"), 4);
    EXPECT_EQ(f.Rows("BinData2"), 2);
    // The tank's own record is 1 and the copy is 2; the four products point to the copy and have
    // no name yet.
    EXPECT_EQ(f.Int("SELECT COUNT(*) FROM BinProdData WHERE BinDataId = 2 AND Name = ''"), 4);
    OpenProducts(f)->FinishSetupPage();
    EXPECT_EQ(f.Rows("BinProdData"), 4);
    EXPECT_EQ(f.Rows("BinData2"), 2);
}

TEST(Products, AChosenProductBringsItsRateAndUnitShownInDisplayUnits) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us);
        OpenJobFixture f;
        if (us) f.UseUSUnits();
        AddTankBin(f);
        ListProduct(f, "AAA WETTER", 12.5, 2);
        ListProduct(f, "AAB TRACE", 100.0, 3);
        auto page = OpenProducts(f);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "PRODUCTS 1-1");
        // Product k has its name in row k, its rate in row k + 4 and its unit in row k + 8. Rate
        // row 5 stays hidden until product 1 has a name.
        EXPECT_TRUE(page->MenuItem5->isHidden());
        Choose(*page, 1, "AAA WETTER");
        EXPECT_FALSE(page->MenuItem5->isHidden());
        EXPECT_EQ(page->MenuItem9->GetValue(), us ? "Gal/Ac" : "L/Ha");
        // 12.5 L/ha × 0.26417 gal/L ÷ 2.47105 ac/ha is about 1.336 gal/ac, which the row shows as
        // 1.34.
        EXPECT_NEAR(page->ShownRates[0], us ? 1.336 : 12.5, 0.001);
        EXPECT_EQ(page->MenuItem5->ValueText(), us ? "1.34" : "12.50");
        Choose(*page, 2, "AAB TRACE");
        EXPECT_EQ(page->MenuItem10->GetValue(), us ? "FlOz/Ac" : "Mls/Ha");
        // A rate entered in display units is stored metric (Mls/Ha).
        page->MenuItem6Click();
        page->EnterButtonClick();
        page->ShownRates[1] = us ? 1.0 : 73.0;
        page->EnterButtonClick();
        // One fluid ounce is about 29.57 ml, and × 2.47105 ac/ha that makes 73.08 ml/ha. The
        // metric pass enters 73.0 and keeps it.
        EXPECT_NEAR(page->WorkProducts[1].DefaultRate, us ? 73.08 : 73.0, 0.01);
        page->FinishSetupPage();
        const CBinProdData* p1 = f.f.Job.FindBinProdData(1, 1);
        EXPECT_EQ(p1->Name, "AAA WETTER");
        // The job's record holds the metric rate in both passes; only the display was converted.
        EXPECT_DOUBLE_EQ(p1->DefaultRate, 12.5);
        EXPECT_EQ(p1->Units, 2);
    }
}

TEST(Products, OnlyTheLastProductIsDeletedAndNextNeedsTheFourth) {
    OpenJobFixture f;
    AddTankBin(f);
    auto page = OpenProducts(f);
    for (int row = 1; row <= 3; ++row) Choose(*page, row, f.config->Picklists.ProductList.Names(row));
    // Naming product 3 brings up row 4, while NEXT waits until row 4 is named too.
    EXPECT_FALSE(page->MenuItem4->isHidden());
    EXPECT_TRUE(page->NextButton->isHidden());
    page->MenuItem2Click();
    page->EnterButtonClick();
    EXPECT_TRUE(page->DeleteButton->isHidden()) << "product 3 follows";
    page->EnterButtonClick();
    page->MenuItem3Click();
    page->EnterButtonClick();
    EXPECT_FALSE(page->DeleteButton->isHidden());
    page->DeleteButtonClick();
    page->EnterButtonClick();
    // Clearing product 3 also hides its rate and unit rows, 7 and 11, and takes away row 4, which
    // depended on it.
    EXPECT_EQ(page->MenuItem3->GetValue(), "");
    EXPECT_TRUE(page->MenuItem7->isHidden());
    EXPECT_TRUE(page->MenuItem11->isHidden());
    EXPECT_TRUE(page->MenuItem4->isHidden());
    Choose(*page, 3, f.config->Picklists.ProductList.Names(3));
    Choose(*page, 4, f.config->Picklists.ProductList.Names(4));
    EXPECT_FALSE(page->NextButton->isHidden());
    page->FinishSetupPage();
}

TEST(Products, TypingAnExistingProductSelectsItAndAddsNothing) {
    OpenJobFixture f;
    AddTankBin(f);
    ListProduct(f, "ZINC MIX", 3.0, 1);
    const int before = f.config->Picklists.ProductList.Count();
    auto page = OpenProducts(f);
    for (const char* typed : {"ZINC MIX", "NEW BLEND"}) {
        SCOPED_TRACE(typed);
        page->MenuItem1Click();
        page->EnterButtonClick();
        page->AddButtonClick();
        ASSERT_NE(page->EditBox, nullptr);
        page->EditBox->setText(typed);
        // The first ENTER takes the typed text into the row, the second commits the row.
        page->EnterButtonClick();
        page->EnterButtonClick();
        EXPECT_EQ(page->MenuItem1->GetValue(), typed);
        EXPECT_EQ(page->WorkProducts[0].Name, typed);
    }
    // The count was taken with ZINC MIX already listed, so only NEW BLEND adds one.
    EXPECT_EQ(f.config->Picklists.ProductList.Count(), before + 1);
    EXPECT_DOUBLE_EQ(page->WorkProducts[0].DefaultRate, 1.0);  // a new product's default
    page->FinishSetupPage();
}

// The row stands on one product; VIEW ALL deletes the product listed just
// before it. ENTER must commit the product the row shows afterwards, with
// its own rate, not the one that moved into the old picker index.
TEST(Products, AProductDeletedInViewAllLeavesTheRowAndItsCommitAgreeing) {
    OpenJobFixture f;
    AddTankBin(f);
    // Each product has its own rate and unit, so a commit through the old index would show up as
    // ZZC's 3.0 and unit 3 instead of ZZB's 2.0 and 2.
    ListProduct(f, "ZZA ALLY", 1.0, 1);
    ListProduct(f, "ZZB AMITROL", 2.0, 2);
    ListProduct(f, "ZZC ANVIL", 3.0, 3);
    auto page = OpenProducts(f);
    page->MenuItem1Click();
    page->EnterButtonClick();
    while (page->MenuItem1->GetValue() != "ZZB AMITROL") page->DownButtonClick();

    std::vector<std::string> dialogs;
    // The handler is set up before the click that opens the picker, and the one for the
    // confirmation before DELETE, because the checks right after each click need the dialog
    // already answered.
    jobtest::OnTop<TListSelectionForm>([&](TListSelectionForm& picker) {
        EXPECT_EQ(picker.SelectedName(), "ZZB AMITROL");
        picker.UpButtonClick();
        EXPECT_EQ(picker.SelectedName(), "ZZA ALLY");
        jobtest::OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
            dialogs.push_back(d.TitlePanel->GetCaption());
            d.PositiveButtonClick();
        });
        picker.DeleteButtonClick();
    });
    page->ViewAllButtonClick();
    EXPECT_EQ(dialogs, std::vector<std::string>{"DELETE CONFIRMATION"});
    ASSERT_EQ(f.config->Picklists.GetProductByName("ZZA ALLY"), nullptr);

    const std::string shown = page->MenuItem1->GetValue();
    EXPECT_EQ(shown, "ZZB AMITROL") << "the line the picker closed on";
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem1->GetValue(), shown);
    EXPECT_EQ(page->WorkProducts[0].Name, shown);
    EXPECT_DOUBLE_EQ(page->WorkProducts[0].DefaultRate, 2.0);
    EXPECT_EQ(page->WorkProducts[0].Units, 2);
    page->FinishSetupPage();
}

TEST(Products, AChangeOnPageOneRewritesPageZeroAgainstOneNewBinRecord) {
    OpenJobFixture f;
    AddTankBin(f);
    OpenProducts(f)->FinishSetupPage();  // products 1-4 on bin record 2
    OpenProducts(f, 1)->FinishSetupPage();  // products 5-8 on bin record 3
    ASSERT_EQ(f.Rows("BinProdData"), 8);
    auto page = OpenProducts(f);
    jobtest::OnTop<TProductsForm>([&](TProductsForm& next) {
        EXPECT_EQ(next.TitlePanel->GetCaption(), "PRODUCTS 1-2");
        Choose(next, 1, f.config->Picklists.ProductList.Names(7));
        next.ExitButtonClick();
    });
    page->NextButtonClick();
    EXPECT_TRUE(page->ProductsChanged);
    // Page 1 has already written the new bin record; page 0 has to know this, or its own close
    // would add a fifth one.
    EXPECT_TRUE(page->BinWritten);
    page->FinishSetupPage();
    // One seeded record, one from each of the two first closes and one for the change make 4. The
    // change rewrites all 8 products against record 4, on top of the 8 older rows, which gives 16.
    EXPECT_EQ(f.Rows("BinData2"), 4);
    EXPECT_EQ(f.Rows("BinProdData"), 16);
    EXPECT_EQ(f.Int("SELECT COUNT(*) FROM BinProdData WHERE BinDataId = 4"), 8);
}

// Tank 1's four products, the first named with `rate` in `unit`.
void AddProducts(OpenJobFixture& f, double rate, int unit) {
    // All four products exist on bin record 1, so closing the page has no first set to create and
    // any extra row would come from the rate row.
    for (int k = 1; k <= 4; ++k) {
        auto p = std::make_unique<CBinProdData>(uint32_t(k));
        p->BinNum = 1;
        p->ProdNum = k;
        p->BinDataId = 1;
        if (k == 1) {
            p->Name = "AAA WETTER";
            p->DefaultRate = rate;
            p->Units = unit;
        }
        f.f.JobStore.Save(p.get());
        ASSERT_TRUE(f.f.Job.BinProdRecords.TryInsert(uint32_t(k), 0, p.get()));
        p.release();
    }
    ASSERT_TRUE(f.f.FlushStore());
}

TEST(Products, RateRowsCommittedUnchangedKeepTheStoredRateInEitherUnits) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        for (int unit = 1; unit <= 4; ++unit) {
            SCOPED_TRACE(unit);
            // A new job for each unit keeps the expected counts at 4 and 1.
            OpenJobFixture g;
            if (us) g.UseUSUnits();
            AddTankBin(g);
            AddProducts(g, 12.345, unit);
            auto page = OpenProducts(g);
            // Row 5 is product 1's rate. In US units with unit 2, 12.345 L/ha is about 1.3198
            // gal/ac, shown as 1.32; storing the shown figure would turn it into about 12.347.
            CommitUnchanged(*page, 5);
            page->FinishSetupPage();
            EXPECT_EQ(g.Rows("BinProdData"), 4) << "no new product versions";
            EXPECT_EQ(g.Rows("BinData2"), 1);
            // Comparing bits also catches a change in the last digit from converting there and
            // back, which EXPECT_DOUBLE_EQ would let pass.
            EXPECT_EQ(Bits(g.f.Job.FindBinProdData(1, 1)->DefaultRate), Bits(12.345));
        }
    }
}

}  // namespace
