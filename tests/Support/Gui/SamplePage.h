/*
 * Drives the base page's editing through a small page whose rows keep their state in the base's
 * EditState. A press on row 1, 2 or 3 enters its ButtonAction with EditState 0 and opens a change;
 * the next press, with EditState 1, closes it. Row 1 has a further state for typed text, which
 * returns to the list instead of closing. The actions write to Log on entry, so a test can read
 * both the order of presses and the state each editing row was in.
 */
#pragma once
// A setup page as the real ones are written, for the base page's tests:
// row 1 picks a name from a list (NEW and ADD type new names), row 2 steps an
// int, row 3 steps a double, row 4 owns the comments memo, the other rows
// are plain. Every action is logged; BreakProtocol makes the actions of rows
// 1 to 3 leave a running change open, as a faulty page would.
#include <string>
#include <vector>

#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/UIFormBase.h"

namespace testsupport {

class TSamplePage : public TUIBaseForm {
public:
    explicit TSamplePage(CConfigParams* config = nullptr) : TUIBaseForm(nullptr, config) {
        Names.Add("APPLE=1");
        Names.Add("BEAN=2");
        Names.Add("CORN=3");
    }

    // Entries have the form NAME=number; row 1 looks up and shows the part before the equals sign.
    CStringList Names;
    std::string Product = "BEAN";
    int Rate = 50;
    double Width = 12.5;
    bool BreakProtocol = false;
    // Rows 1 to 3 add the EditState they were entered with: opening and closing row 2 gives
    // "row2:0", then "row2:1".
    std::vector<std::string> Log;
    // Runs after "next" is logged and gets the page itself; when empty, the press is only logged.
    std::function<void(TSamplePage&)> OnNext;
    int Depth = 1;

    void FormCreate() override {
        TUIBaseForm::FormCreate();
        TitlePanel->SetCaption("SAMPLE SETUP");
        UIMenu1->SetCaption("FIELD 7");
        // Cleared first, so that the click on row 1 starts with no item current.
        CurrentItem = nullptr;
        MenuItem1Click();
    }

    void InitMenuItem1() override {
        Place(MenuItem1, ColumnLeft1, RowTop1, "PRODUCT");
        MenuItem1->SetValue(Product);
        HelpText[0] = "Pick the product";
    }
    void InitMenuItem2() override {
        Place(MenuItem2, ColumnLeft1, RowTop2, "RATE");
        MenuItem2->SetMenuType(emt_INTEGER);
        MenuItem2->SetIntMin(0);
        MenuItem2->SetIntMax(500);
        // The row gets the address of Rate, not its value, which is why NumericAction never
        // assigns the number itself. Row 3 does the same with Width.
        MenuItem2->SetIntValue(&Rate);
        MenuItem2->SetUnits("L/ha");
        HelpText[1] = "Application rate";
    }
    void InitMenuItem3() override {
        Place(MenuItem3, ColumnLeft1, RowTop3, "WIDTH");
        MenuItem3->SetMenuType(emt_DOUBLE);
        MenuItem3->SetDoubleMax(50);
        MenuItem3->SetDecimalPlaces(1);
        MenuItem3->SetDoubleValue(&Width);
        MenuItem3->SetUnits("m");
        HelpText[2] = "Boom width";
    }
    void InitMenuItem4() override {
        Place(MenuItem4, ColumnLeft1, RowTop4, "NOTES");
        // Must follow Place, which sets every row it lays out to ebt_TOGGLE.
        MenuItem4->SetButtonType(ebt_DRILL_DOWN);
        HelpText[3] = "Comments";
    }
    void InitMenuItem5() override { Plain(5); }
    void InitMenuItem6() override { Plain(6); }
    void InitMenuItem7() override { Plain(7); }
    void InitMenuItem8() override { Plain(8); }
    void InitMenuItem9() override { Plain(9); }
    void InitMenuItem10() override { Plain(10); }
    void InitMenuItem11() override { Plain(11); }
    void InitMenuItem12() override { Plain(12); }

    void MenuItem1ButtonAction() override {
        Log.push_back("row1:" + std::to_string(EditState));
        // The opening press still works; later ones are logged but leave EditState and PickList as
        // they are, so the change stays open.
        if (EditState != 0 && BreakProtocol) return;
        if (EditState == 0) {
            PickList = &Names;
            // Starts the list at the name now shown, so stepping goes on from the current product.
            PickListIndex = PickList.IndexOfName(MenuItem1->GetValue());
            EditState = 1;
            MenuItem1->SetMenuState(emss_TOGGLE);
            ShowUpDownButtons(true);
            ShowLeftRightButtons(false);
            ShowNewButton(true);
        } else if (EditState == 1) {
            // A negative index means no name is picked: Product then keeps its old value, and the
            // row is set back to it.
            if (PickListIndex >= 0) Product = PickList.Names(PickListIndex);
            MenuItem1->SetValue(Product);
            // Undoes what opening did to the buttons: left and right, hidden while the list was
            // open, come back.
            HideFirstPositionButtons();
            ShowLeftRightButtons(true);
            PickList = nullptr;
            PickListIndex = -1;
            EditState = 0;
            MenuItem1->SetMenuState(emss_SELECTED);
        } else {
            // Reached in any state other than 0 and 1, with typed text to take over. Empty text
            // changes neither the row's value nor the index.
            const std::string text = EndInPlaceEdit();
            if (!text.empty()) {
                // The number continues the count: with the three starting names, typing DATE adds
                // "DATE=4". The name must be added before the lookup below can find it.
                if (NewEntry) Names.Add(text + "=" + std::to_string(Names.Count() + 1));
                MenuItem1->SetValue(text);
                PickListIndex = Names.IndexOfName(text);
            }
            // Back to the open list, not to 0: Product takes the typed name only with the next
            // press.
            EditState = 1;
            MenuItem1->SetMenuState(emss_TOGGLE);
        }
    }
    void MenuItem2ButtonAction() override { NumericAction(MenuItem2, "row2"); }
    void MenuItem3ButtonAction() override { NumericAction(MenuItem3, "row3"); }
    void MenuItem4ButtonAction() override { Log.push_back("row4"); }
    void MenuItem5ButtonAction() override { Log.push_back("row5"); }

    void NextButtonAction() override {
        Log.push_back("next");
        if (OnNext) OnNext(*this);
    }
    void EditButtonAction() override { Log.push_back("edit"); }
    void ViewAllButtonAction() override { Log.push_back("viewall"); }
    void DeleteButtonAction() override { Log.push_back("delete"); }
    void CancelButtonAction() override { Log.push_back("cancel"); }
    // Unlike the other button actions here, this one also runs the base page's own handling, after
    // logging.
    void LeftButtonAction() override {
        Log.push_back("left");
        TUIBaseForm::LeftButtonAction();
    }

private:
    void Place(CUIMenuItem* item, int left, int top, const char* caption) {
        item->setGeometry(left, top, ItemWidth, ItemHeight);
        item->SetCaption(caption);
        item->SetButtonType(ebt_TOGGLE);
        ApplyMenuItemColours(item);
    }
    // Rows count from 1 but the arrays from 0: Plain(5) fills MenuItems[4] and HelpText[4] with
    // "ROW 5" and "Help of row 5".
    void Plain(int n) {
        InitBaseMenuItem(n);
        MenuItems[size_t(n - 1)]->SetCaption("ROW " + std::to_string(n));
        MenuItems[size_t(n - 1)]->SetValue("value " + std::to_string(n));
        HelpText[size_t(n - 1)] = "Help of row " + std::to_string(n);
    }
    // Opens on EditState 0 and closes on any other value. With BreakProtocol set the closing press
    // is logged but EditState stays at 1.
    void NumericAction(CUIMenuItem* item, const std::string& name) {
        Log.push_back(name + ":" + std::to_string(EditState));
        if (EditState == 0) {
            EditState = 1;
            item->SetMenuState(emss_TOGGLE);
            ShowUpDownButtons(true);
        } else if (!BreakProtocol) {
            EditState = 0;
            item->SetMenuState(emss_SELECTED);
        }
    }
};

}  // namespace testsupport
