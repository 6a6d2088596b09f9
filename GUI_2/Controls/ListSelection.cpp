/*
 * A modal picker that shows a pick list in a list box, with rows drawn through a delegate, and
 * lets the user move the highlight, delete a product and close with OK or CANCEL. Buttons, the
 * repeat timer and the key handlers all work on the list box's current row, and ListIndexOfLine
 * turns that row into a list entry when the order is reversed. Closing goes through
 * CancelButtonClick, which accepts, or ExitButtonClick, which rejects. ReturnToRunScreen and
 * ExitApplication are set before the picker closes, so the opener can tell these cases from a
 * plain CANCEL.
 */
#include "GUI_2/Controls/ListSelection.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/UIHelper.h"

namespace {

// A canvas over a painter someone else began (the list's paint event).
class TPainterCanvas : public TCanvas {
public:
    // The painter is borrowed: it must outlive the canvas, and nothing here begins, ends or
    // deletes it.
    TPainterCanvas(QPainter* painter, int width, int height) : painter_(painter), w_(width), h_(height) {}
    int SurfaceWidth() const override { return w_; }
    int SurfaceHeight() const override { return h_; }

protected:
    QPainter* Painter() override { return painter_; }

private:
    QPainter* painter_;
    int w_, h_;
};

class TItemDelegate : public QStyledItemDelegate {
public:
    // The list box becomes the Qt parent and so deletes the delegate. The form's ListBox must
    // therefore be set before this constructor runs.
    explicit TItemDelegate(TListSelectionForm* form) : QStyledItemDelegate(form->ListBox), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Qt calls this from its own paint code, which exceptions must not pass through, so they
        // are reported here instead.
        try {
            painter->save();
            TPainterCanvas canvas(painter, painter->device()->width(), painter->device()->height());
            const QRect r = option.rect;
            // QRect's right() and bottom() name the last pixel inside, while Rect takes the edge
            // one past it: a row 200 wide at 0 has right() 199 and becomes 0..200.
            form_->ListBoxDrawItem(canvas, index.row(), Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1),
                                   (option.state & QStyle::State_Selected) != 0);
            painter->restore();
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The list box asks for this when it lays out its rows, so ItemHeight must be set before
        // Fill adds them.
        return QSize(option.rect.width(), form_->ItemHeight);
    }

private:
    TListSelectionForm* form_;
};

}  // namespace

// A start index of -1 stands for the first entry when a list is given. StartIndex counts list
// entries, not lines, so in a reversed picker Fill still has to convert it.
TListSelectionForm::TListSelectionForm(QWidget* owner, const std::string& title, TPickList list, int startIndex,
                                       bool reverseOrder, bool allowDelete, CConfigParams* config)
    : TFramedPage(owner),
      List(list),
      StartIndex(startIndex == -1 && list ? 0 : startIndex),
      Title(title),
      ReverseOrder(reverseOrder),
      AllowDelete(allowDelete),
      colours_(config) {
    ListBox = new QListWidget(this);
    Client = ListBox;
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->setUniformItemSizes(true);
    ListBox->setFrameShape(QFrame::NoFrame);
    ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox->setItemDelegate(new TItemDelegate(this));
    MessageBar1 = new TMessageBar(this);
    MessageBar1->SetAutoFontHeight(true);
    BottomStack = {MessageBar1};
    auto button = [this](const char* caption, eAVButtonType type) { return MakeBandButton(Band6, caption, type); };
    CAVButton1 = button("DELETE", ebt_TEXT);
    DownButton = button("", ebt_DOWN);
    UpButton = button("", ebt_UP);
    CancelButton = button("OK", ebt_TEXT);
    PageDownButton = button("", ebt_PAGEDOWN);
    PageUpButton = button("", ebt_PAGEUP);
    ExitButton = button("CANCEL", ebt_TEXT);
    CAVButton1->OnClick = [this](QWidget*) { DeleteButtonClick(); };
    // The argument of StartRepeat is the direction, true for up. Each arrow also gets a click
    // action that moves by one line.
    WireHeldArrow(DownButton, [this] { StartRepeat(false); }, [this] { StopRepeat(); }, [this] { DownButtonClick(); });
    WireHeldArrow(UpButton, [this] { StartRepeat(true); }, [this] { StopRepeat(); }, [this] { UpButtonClick(); });
    CancelButton->OnClick = [this](QWidget*) { CancelButtonClick(); };
    PageDownButton->OnClick = [this](QWidget*) { PageDownButtonClick(); };
    PageUpButton->OnClick = [this](QWidget*) { PageUpButtonClick(); };
    ExitButton->OnClick = [this](QWidget*) { ExitButtonClick(); };
    Timer2 = MakeRepeatTimer(this, [this] { Timer2Timer(); });
    // Has to come last, since it styles, captions and fills the controls created above.
    FormCreate();
}

// Stops the ticks first, so that none calls into a form being taken apart.
TListSelectionForm::~TListSelectionForm() { Timer2->SetEnabled(false); }

void TListSelectionForm::FormCreate() {
    const CColorDefines& cs = colours_.Colors();
    // The title band and buttons keep their own colours; only the list
    // follows the scheme.
    Grid = StylePicker(MessageBar1, {{CAVButton1, 1}, {DownButton, 2}, {UpButton, 3}, {CancelButton, 4},
                                     {PageDownButton, 5}, {PageUpButton, 6}, {ExitButton, 7}});
    // Disabled as well as hidden; FormKeyUp also checks that the button is shown, so the delete
    // key does nothing without AllowDelete.
    CAVButton1->setEnabled(AllowDelete);
    CAVButton1->setVisible(AllowDelete);
    const TScreenSize s = ScreenSize();

    // One tenth of three quarters of the screen height: 600 gives 450 and then 45, with a font
    // height of -27. ListBoxDrawItem derives the same font from ItemHeight.
    ItemHeight = int(int(0.75 * s.H) * 10 * 0.01);
    TFont itemFont = BoldArial(-(ItemHeight * 60 / 100));
    itemFont.Style = 0;
    ListBox->setFont(ToQFont(itemFont));
    QPalette pal = ListBox->palette();
    pal.setColor(QPalette::Base, ToQColor(cs.BaseBGColor));
    ListBox->setPalette(pal);
    Fill();
    TitlePanel->SetCaption(Title);
    ButtonRepeatRunning = false;
    ReturnToRunScreen = false;
    ExitApplication = false;
    CancelButton->SetCaption("OK");
    ExitButton->SetCaption("CANCEL");
    AlignControls();
}

void TListSelectionForm::Fill() {
    MessageBar1->SetCaption("SELECT AN ITEM FROM THE LIST. TO EXIT PRESS OK OR CANCEL");
    const int n = List.Count();
    if (n == 0) return;
    // Lines must stay in the order they are added, because ListIndexOfLine finds an entry from its
    // line number alone.
    ListBox->setSortingEnabled(false);
    for (int line = 0; line < n; ++line)
        ListBox->addItem(QString::fromStdString(List.Names(ListIndexOfLine(line))));
    const int highlight = ReverseOrder ? n - StartIndex - 1 : StartIndex;
    ListBox->setCurrentRow(highlight >= 0 && highlight < n ? highlight : -1);
    if (ListBox->count() == 1) DownButtonClick();
}

int TListSelectionForm::ListIndexOfLine(int line) const {
    return ReverseOrder ? List.Count() - 1 - line : line;
}

void TListSelectionForm::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Handing these keys on moves the highlight even while a button has the focus.
            QApplication::sendEvent(ListBox, e);
            return;
        default:
            TFramedPage::keyPressEvent(e);
    }
}

std::string TListSelectionForm::SelectedName() const {
    const int line = ListBox->currentRow();
    // With nothing highlighted currentRow() is -1, and the name comes back empty.
    if (line < 0 || line >= ListBox->count()) return {};
    return ListBox->item(line)->text().toStdString();
}

void TListSelectionForm::ListBoxDrawItem(TCanvas& c, int index, const TRect& rect, bool selected) {
    const CColorDefines& cs = colours_.Colors();
    // A lone entry is painted as selected whatever its state, as it is the only possible choice.
    const TColor fill = selected || ListBox->count() == 1 ? TColor(cs.BaseControlSelectedColor) : TColor(cs.BaseBGColor);
    TRect r = rect;
    // The swapped colours in the middle call cut a groove between two raised edges. Each call
    // narrows r by its width, 5 pixels a side in all, so the fill below stays inside the frame.
    Frame3D(c, r, cs.ControlTopColor, cs.ControlBottomColor, 2);
    Frame3D(c, r, cs.ControlBottomColor, cs.ControlTopColor, 1);
    Frame3D(c, r, cs.ControlTopColor, cs.ControlBottomColor, 2);
    c.Pen.Style = psSolid;
    c.Pen.Color = fill;
    c.Brush.Style = bsSolid;
    c.Brush.Color = fill;
    c.FillRect(r);
    if (index < 0 || index >= ListBox->count()) return;
    TFont f = BoldArial(-(ItemHeight * 60 / 100));
    f.Style = 0;
    f.Color = clBlack;
    c.Font = f;
    c.Brush.Style = bsClear;
    TRect text = Rect(r.Left + 10, r.Top, r.Right, r.Bottom);
    c.DrawText(ListBox->item(index)->text().toStdString(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}

void TListSelectionForm::DownButtonClick() {
    const int i = ListBox->currentRow();
    // Stops at the last line without wrapping. With no current line, i is -1 and the step goes to
    // the first.
    if (i < ListBox->count() - 1) ListBox->setCurrentRow(i + 1);
}

void TListSelectionForm::UpButtonClick() {
    const int i = ListBox->currentRow();
    if (i > 0) ListBox->setCurrentRow(i - 1);
}

void TListSelectionForm::PageDownButtonClick() {
    // PressKey takes no target, so the list box needs the focus for the page key to reach it.
    ListBox->setFocus();
    PressKey(VK_NEXT);
}

void TListSelectionForm::PageUpButtonClick() {
    ListBox->setFocus();
    PressKey(VK_PRIOR);
}

// Runs for the button captioned OK and also ends a delete, so the opener sees Accepted in both
// cases.
void TListSelectionForm::CancelButtonClick() {
    StopRepeat();
    done(QDialog::Accepted);
}

void TListSelectionForm::ExitButtonClick() {
    StopRepeat();
    done(QDialog::Rejected);
}

void TListSelectionForm::StartRepeat(bool up) {
    // While a repeat runs, a second start is ignored and the first direction stays in force until
    // StopRepeat.
    if (ButtonRepeatRunning) return;
    ButtonRepeatUp = up;
    Timer2->SetEnabled(true);
    ButtonRepeatRunning = true;
}

void TListSelectionForm::StopRepeat() {
    Timer2->SetEnabled(false);
    ButtonRepeatRunning = false;
}

void TListSelectionForm::Timer2Timer() {
    if (ButtonRepeatUp)
        UpButtonClick();
    else
        DownButtonClick();
}

// A null `no` gives a message with one button, otherwise a question with two. If the dialog ends
// with a request to exit the application, the picker is closed as rejected right here, so a caller
// with more to do must check ExitApplication afterwards.
int TListSelectionForm::RunDialog(const std::string& title, const std::string& text, const char* yes,
                                  const char* no) {
    TAVDialogForm dialog(this, colours_.Config());
    dialog.SetTitle(title);
    dialog.SetMessage(text);
    if (no) {
        dialog.PositiveButton->SetCaption(yes);
        dialog.NegativeButton->SetCaption(no);
    } else {
        dialog.MakeMessage();
        dialog.PositiveButton->SetCaption(yes);
    }
    const int answer = dialog.exec();
    ExitApplication = dialog.ExitApplication;
    if (ExitApplication) ExitButtonClick();
    return answer;
}

void TListSelectionForm::ShowInUseFailure(const std::string& kind) {
    RunDialog("DELETE FAILURE", "YOU CANNOT DELETE THE " + kind + " BECAUSE IT IS BEING USED WITHIN A JOB.", "OK",
              nullptr);
}

void TListSelectionForm::ShowLastEntryFailure(const std::string& kind, const std::string& plural) {
    RunDialog("DELETE FAILURE",
              "DELETING THIS " + kind + " IS NOT ALLOWED AS IT WOULD MEAN THAT THERE WOULD BE NO " + plural +
                  " YOU MUST HAVE AT LEAST ONE " + kind + " WITHIN THE LIST",
              "OK", nullptr);
}

bool TListSelectionForm::ConfirmDelete(const std::string& kind, const std::string& name) {
    // Any answer other than mrYes counts as a refusal.
    return RunDialog("DELETE CONFIRMATION",
                     "YOU ARE ABOUT TO DELETE " + kind + " \"" + name + "\"\nDELETE THIS " + kind + "?", "YES",
                     "NO") == mrYes;
}

// The highlighted line is mapped back to its list entry (a reversed picker
// shows the list last entry first), and the record is deleted from the
// database before it leaves the list: a failed delete keeps both, so the
// product neither vanishes from the screen nor comes back at the next start.
// A deleted product leaves the list box too, so the line highlighted when the
// picker closes is an entry of the list: the opener commits what it shows.
void TListSelectionForm::DeleteButtonClick() {
    const int line = ListBox->currentRow();
    if (line < 0 || line >= ListBox->count()) return;
    CConfigParams* config = colours_.Config();
    if (!config) return;
    // The delete works on the configuration's product list whichever list the picker was given, so
    // AllowDelete belongs to a picker over that list; otherwise the index would point at a
    // different record.
    auto& products = config->Picklists.ProductList;
    const int index = ListIndexOfLine(line);
    if (index < 0 || index >= products.Count()) return;
    CProduct* product = products.Objects(index);
    if (!product) return;
    // A product still referenced must stay, and so must the last one. Both are refused before the
    // user is asked to confirm.
    if (product->RefCount != 0) {
        ShowInUseFailure("PRODUCT");
        return;
    }
    if (products.Count() < 2) {
        ShowLastEntryFailure("PRODUCT", "PRODUCTS");
        return;
    }
    if (!ConfirmDelete("PRODUCT", products.Names(index))) return;
    // RunDialog has already closed the picker as rejected in this case; going on would delete the
    // record and then accept.
    if (ExitApplication) return;
    // Taken before Extract shortens the list, because the choice of the next line needs the old
    // count.
    const int countBefore = products.Count();
    if (!product->Delete(config->Db)) {
        WriteToLogFile("List picker: product \"" + products.Names(index) +
                       "\" could not be deleted from the database; it is kept");
    } else {
        // Extract hands over ownership, so the record outlives its list entry until the reset
        // below.
        std::unique_ptr<CProduct> record = products.Extract(index);
        ScreenClock().Sleep(500);
        record.reset();
        // takeItem only detaches the item; the caller has to delete it.
        delete ListBox->takeItem(line);
        ListBox->setCurrentRow(line >= countBefore - 1 ? line - 1 : line);
    }
    // Reached after a successful and a failed delete alike, whereas a refused or declined one
    // leaves the picker open.
    CancelButtonClick();
}

// ---- keys ------------------------------------------------------------------------------

void TListSelectionForm::FormKeyDown(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(key, keys); };
    auto simulate = [&](WORD vk) {
        ListBox->setFocus();
        PressKey(vk);
        key = 0;
    };
    // Arrow keys keep their code and only bring the focus to the list box; the others are replaced
    // by a simulated key.
    if (one({VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}))
        ListBox->setFocus();
    else if ((!keypad && key == VK_F9) || (keypad && one({'1', 'O', 'Q'})))
        simulate(VK_DOWN);
    else if ((!keypad && key == VK_F8) || (keypad && one({'A', 'J', VK_F12})))
        simulate(VK_UP);
    else if ((!keypad && key == 'J') || (keypad && one({'2', 'G', 'T'})))
        simulate(VK_NEXT);
    else if ((!keypad && key == VK_F3) || (keypad && one({'3', 'B', 'N'})))
        simulate(VK_PRIOR);
    else if (key == VK_SCROLL)
        key = 0;
}

void TListSelectionForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    const WORD pressed = key;
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(pressed, keys); };
    // Asked on each release, before the branches, though its answer counts only if none of the
    // earlier ones takes the key.
    const bool exit = ExitChordCompleted(pressed, shift);
    if (pressed == VK_RETURN || (!keypad && pressed == VK_F5) || (keypad && one({'E', 'L', VK_F11}))) {
        key = 0;
        CancelButtonClick();
    } else if (pressed == VK_ESCAPE || (!keypad && pressed == 'S') || (keypad && one({'I', VK_F10}))) {
        key = 0;
        ExitButtonClick();
    } else if ((keypad && pressed == 'D') || pressed == VK_F6) {
        key = 0;
        // Set before closing, so that the flag is in place when the opener gets control back.
        ReturnToRunScreen = true;
        ExitButtonClick();
    } else if (exit) {
        key = 0;
        ExitApplication = true;
        ExitButtonClick();
    } else if (keypad && pressed == 'U') {
        key = 0;
        if (Shown(CAVButton1)) DeleteButtonClick();
    } else if ((keypad && one({'1', 'A', 'J', 'O', 'Q', 'V', VK_F12, VK_F5})) || pressed == VK_F8 ||
               pressed == VK_F9) {
        // Swallows the release of keys that FormKeyDown already turned into moves, along with a
        // few others, so that it triggers nothing further.
        key = 0;
    }
}
