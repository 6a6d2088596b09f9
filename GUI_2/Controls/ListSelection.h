#pragma once
// The full-screen list picker over a pick list: the names, paged, with a
// highlight the operator moves by the arrows, the page buttons or the keypad,
// left with OK or CANCEL; the opener takes whatever line is highlighted
// either way (SelectedName). On the product page it can also delete the
// highlighted product, keeping products in use and the last product.
//
//   TListSelectionForm picker(this, "PRODUCTS", &products, index, false, true, config);
//   picker.exec();
//   const int i = products.IndexOfName(picker.SelectedName());   // -1: nothing chosen
#include <QListWidget>
#include <string>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/PickList.h"
#include "GUI_2/Controls/SymbolPanel.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"

class TListSelectionForm : public TFramedPage, public IKeyPreview {
    Q_OBJECT
public:
    // A start index of -1 becomes 0 when a list is given. config: colours,
    // and for deletion the product list and its database.
    TListSelectionForm(QWidget* owner, const std::string& title, TPickList list, int startIndex, bool reverseOrder,
                       bool allowDelete, CConfigParams* config = nullptr);
    ~TListSelectionForm() override;

    QListWidget* ListBox;
    TMessageBar* MessageBar1;
    TScreenTimer* Timer2;
    CAVButton *CAVButton1, *DownButton, *UpButton, *CancelButton, *PageDownButton, *PageUpButton, *ExitButton;

    TPickList List;
    int StartIndex;
    std::string Title;
    bool ReverseOrder;
    bool AllowDelete;
    TButtonGrid Grid;
    int ItemHeight = 0;
    bool ButtonRepeatRunning = false;
    bool ButtonRepeatUp = false;
    bool ReturnToRunScreen = false;
    bool ExitApplication = false;

    // The highlighted line's text; empty when nothing is highlighted.
    std::string SelectedName() const;
    int SelectedLine() const { return ListBox->currentRow(); }
    // The list index a line of the list box shows.
    int ListIndexOfLine(int line) const;

    void DownButtonClick();
    void UpButtonClick();
    void PageDownButtonClick();
    void PageUpButtonClick();
    void CancelButtonClick();  // the OK button
    void ExitButtonClick();    // the CANCEL button
    void DeleteButtonClick();
    void Timer2Timer();
    void FormKeyDown(WORD& key, TShiftState shift) override;
    void FormKeyUp(WORD& key, TShiftState shift) override;

    // One entry as the list box draws it.
    void ListBoxDrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected);

    void ShowInUseFailure(const std::string& kind);
    void ShowLastEntryFailure(const std::string& kind, const std::string& plural);
    bool ConfirmDelete(const std::string& kind, const std::string& name);

protected:
    // Moving keys that reach the form (the list not focused yet) go on to the list.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    void Fill();
    void StartRepeat(bool up);
    void StopRepeat();
    // Shows a dialog; its exit flag becomes the picker's (and closes it).
    int RunDialog(const std::string& title, const std::string& text, const char* yes, const char* no);
    bool Shown(const QWidget* w) const { return w && !w->isHidden() && w->isEnabled(); }

    TSchemeSource colours_;
};
