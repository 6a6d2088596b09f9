// Tour entries of the setup pages: a sample page with rows in all four
// states, one of them being typed into, by day and by night.
#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// A page with fixed sample rows. The InitMenuItem overrides fill the rows through Row,
// MenuItem1ButtonAction gives row 1 a working pick list, and FormCreate then presses the buttons
// that bring the page into the pictured state.
class TTourSetupPage : public TUIBaseForm {
public:
    explicit TTourSetupPage(bool night) {
        // The scheme is filled before its address is handed over; as a member it stays in place
        // for the life of the page.
        night ? ApplyNightColours(scheme_) : ApplyDayColours(scheme_);
        SetColorScheme(&scheme_);
        // Each entry is a name and a number joined by "=", and IndexOfName looks for the part
        // before the sign.
        products_.Add("BARLEY=1");
        products_.Add("CANOLA=2");
        products_.Add("WHEAT=3");
    }

    void FormCreate() override {
        // The base goes first, because the lines below use the panels and rows of the page.
        TUIBaseForm::FormCreate();
        TitlePanel->SetCaption("PRODUCT SETUP");
        UIMenu1->SetCaption("HILLVIEW");
        // Cleared so that the click on row 1 starts from no selected row.
        CurrentItem = nullptr;
        MenuItem1Click();
        // Row 1 is being typed into: ENTER attaches the list, NEW opens the editor.
        EnterButtonClick();
        NewButtonClick();
        if (EditBox) {
            EditBox->setText("RYE");
            // Puts the cursor between R and Y, inside the word, where it can be told from one at
            // the end.
            EditBox->setCursorPosition(1);
        }
        // The other states, side by side for the picture.
        MenuItem5->SetMenuState(emss_SELECTED);
        MenuItem6->SetMenuState(emss_TOGGLE);
        // Only row 6 gets a step, so rows 6 and 7 show the same state with and without one.
        MenuItem6->IncrementStep();
        MenuItem7->SetMenuState(emss_TOGGLE);
    }

    void InitMenuItem1() override { Row(MenuItem1, "PRODUCT", "", "WHEAT", ""); }
    void InitMenuItem2() override { Row(MenuItem2, "TANK SIZE", "Max", "4000", "L"); }
    void InitMenuItem3() override { Row(MenuItem3, "OPERATOR", "", "J. SMITH", ""); }
    void InitMenuItem4() override {
        Row(MenuItem4, "NOTES", "", "", "");
        MenuItem4->SetButtonType(ebt_DRILL_DOWN);
    }
    void InitMenuItem5() override { Row(MenuItem5, "ACTIVITY", "", "SPRAYING", ""); }
    void InitMenuItem6() override {
        Row(MenuItem6, "RATE", "", "", "L/ha");
        MenuItem6->SetMenuType(emt_INTEGER);
        MenuItem6->SetIntMax(1000);
        // Passed by address, so the number lives in the page's own member; the empty text given to
        // Row is only a placeholder.
        MenuItem6->SetIntValue(&rate_);
    }
    void InitMenuItem7() override {
        Row(MenuItem7, "WIDTH", "Boom", "", "m");
        MenuItem7->SetMenuType(emt_DOUBLE);
        // Two decimals, so 24.5 reads 24.50.
        MenuItem7->SetDecimalPlaces(2);
        MenuItem7->SetDoubleValue(&width_);
    }
    void InitMenuItem8() override {
        Row(MenuItem8, "SECTIONS", "", "7", "");
        MenuItem8->SetButtonType(ebt_DRILL_DOWN);
    }
    void InitMenuItem9() override { Row(MenuItem9, "UNITS", "", "METRIC", ""); }
    void InitMenuItem10() override { Row(MenuItem10, "FARM", "", "HILLVIEW", ""); }
    void InitMenuItem11() override { Row(MenuItem11, "FIELD", "", "NORTH PADDOCK", ""); }
    void InitMenuItem12() override {
        // Row 12 skips Row and gets only the base setup; it is then hidden and disabled, leaving
        // eleven rows in use.
        InitBaseMenuItem(12);
        MenuItem12->hide();
        MenuItem12->setEnabled(false);
    }

    // EditState steps through the editing of row 1. From 0 the list is attached and the state
    // becomes 1; from 2 the typed edit is ended and the state returns to 1 with the list still
    // attached; from any other value the list is detached and the state is 0 again.
    void MenuItem1ButtonAction() override {
        if (EditState == 0) {
            PickList = &products_;
            // The search starts from the row's present value: WHEAT is the third product, index 2
            // counting from 0.
            PickListIndex = PickList.IndexOfName(MenuItem1->GetValue());
            EditState = 1;
            MenuItem1->SetMenuState(emss_TOGGLE);
            ShowNewButton(true);
            ShowLeftRightButtons(false);
        } else if (EditState == 2) {
            EndInPlaceEdit();
            EditState = 1;
            MenuItem1->SetMenuState(emss_TOGGLE);
        } else {
            // The list and its index are cleared together, so no index is left pointing into a
            // detached list.
            PickList = nullptr;
            PickListIndex = -1;
            EditState = 0;
            HideFirstPositionButtons();
            ShowLeftRightButtons(true);
            MenuItem1->SetMenuState(emss_SELECTED);
        }
    }

private:
    // Finds the row's number by comparing pointers: MenuItem6 sits at index 5 and is set up as row
    // 6. The texts are written after InitBaseMenuItem, so the base setup can't overwrite them.
    void Row(CUIMenuItem* item, const char* caption, const char* description, const char* value, const char* units) {
        for (int i = 0; i < 12; ++i)
            if (MenuItems[size_t(i)] == item) {
                InitBaseMenuItem(i + 1);
                HelpText[size_t(i)] = std::string("Set the ") + caption;
            }
        item->SetCaption(caption);
        item->SetDescription(description);
        item->SetValue(value);
        item->SetUnits(units);
    }

    CColorDefines scheme_{1};
    CStringList products_;
    int rate_ = 125;
    double width_ = 24.5;
};

QWidget* SetupPage(bool night) {
    auto page = CreateSetupPage<TTourSetupPage>(night);
    return page.release();
}

}  // namespace

// The two entries differ only in the colour scheme, so any other difference between the pictures
// points to the page itself.
void AddSetupPageTour(TTour& tour) {
    tour.Add("setup_page_day", [](TScreenSize) { return SetupPage(false); });
    tour.Add("setup_page_night", [](TScreenSize) { return SetupPage(true); });
}
