// The setup page's editing states, the in-place text editor, the auto-repeat
// of held arrows and the key map.
#include <QString>
#include <QTextCursor>
#include <algorithm>

#include "API/Config_Stuff/ColourScheme.h"
#include "GUI_2/Controls/UIFormBase.h"

namespace {

// The characters the arrows can produce. StepDown and StepUp try the neighbouring code first and
// use this test to notice the gaps between the three ranges.
bool IsDigitCapitalOrSpace(int c) { return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A character's code as the stepping sees it: Latin-1 as signed 8-bit, so
// everything beyond ASCII lies below space.
int StepCode(QChar ch) {
    const int u = ch.unicode();
    // For example É (0xC9) becomes -55 and a character beyond 0xFF becomes -1. Stepping up from
    // either gives a space, stepping down gives Z.
    return u <= 0xFF ? int(int8_t(uint8_t(u))) : -1;
}

// The cycle Z, Y, ..., A, 9, ..., 0, space, Z; characters outside it by
// their code.
int StepDown(int c) {
    // A code in a gap goes to the end of the range below it: '0' - 1 is '/' and gives a space, 'A'
    // - 1 is '@' and gives '9'. From a space or a small letter the result is 'Z'.
    const int d = c - 1;
    if (IsDigitCapitalOrSpace(d)) return d;
    if (d < ' ' || d > 'Z') return 'Z';
    if (d < '0') return ' ';
    return '9';
}

int StepUp(int c) {
    // The mirror of StepDown: ':' after '9' gives 'A', '!' after the space gives '0', and '['
    // after 'Z' starts again at the space.
    const int u = c + 1;
    if (IsDigitCapitalOrSpace(u)) return u;
    if (u < ' ' || u > 'Z') return ' ';
    if (u < '0') return '0';
    return 'A';
}

bool IsLetterOrDigit(WORD key) { return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'); }

// False for a null item, so callers can pass CurrentItem unchecked.
bool NumericRow(const CUIMenuItem* item) {
    return item && (item->GetMenuType() == emt_INTEGER || item->GetMenuType() == emt_DOUBLE);
}

void SetBase(QWidget* w, TColor c) {
    // The palette is a copy, so the change takes effect only once it is set back.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, ToQColor(c));
    w->setPalette(pal);
}

}  // namespace

// ---- arrows -------------------------------------------------------------------------

void TUIBaseForm::DownButtonAction() {
    // EditState decides what an arrow does: 0 moves between the rows, 1 walks through the pick
    // list, 2 steps the character at the caret.
    if (EditState == 0) {
        SelectNextMenuItem();
    } else if (EditState == 1) {
        if (!PickList || !CurrentItem) return;
        const int n = PickList.Count();
        // An empty list offers no choice, so the index becomes -1 and the row goes blank.
        if (n == 0) {
            PickListIndex = -1;
            CurrentItem->SetValue("");
            return;
        }
        // Wraps at the end: with three names, 1 goes to 2 and 2 goes to 0. An index of -1, or one
        // past the end after the list has shrunk, also starts at 0.
        PickListIndex = PickListIndex < 0 || PickListIndex >= n - 1 ? 0 : PickListIndex + 1;
        CurrentItem->SetValue(PickList.Names(PickListIndex));
    } else if (EditState == 2) {
        StepEditCharDown();
    }
}

void TUIBaseForm::UpButtonAction() {
    if (EditState == 0) {
        SelectPreviousMenuItem();
    } else if (EditState == 1) {
        if (!PickList || !CurrentItem) return;
        const int n = PickList.Count();
        if (n == 0) {
            PickListIndex = -1;
            CurrentItem->SetValue("");
            return;
        }
        // With no name chosen yet Up begins at the first name, just as Down does. Otherwise it
        // wraps from 0 to the last name, which also catches an index past the end.
        if (PickListIndex < 0)
            PickListIndex = 0;
        else if (PickListIndex == 0 || PickListIndex >= n)
            PickListIndex = n - 1;
        else
            --PickListIndex;
        CurrentItem->SetValue(PickList.Names(PickListIndex));
    } else if (EditState == 2) {
        StepEditCharUp();
    }
}

void TUIBaseForm::LeftButtonAction() {
    if (EditState == 0)
        SelectLeftMenuItem();
    else if (EditState == 1) {
        // Left multiplies the step by ten, which moves the marked digit one place to the left.
        // Rows that are not numeric ignore the arrow.
        if (NumericRow(CurrentItem)) CurrentItem->IncrementStep();
    } else if (EditState == 2)
        MoveEditCaretLeft();
}

void TUIBaseForm::RightButtonAction() {
    if (EditState == 0)
        SelectRightMenuItem();
    else if (EditState == 1) {
        if (NumericRow(CurrentItem)) CurrentItem->DecrementStep();
    } else if (EditState == 2)
        MoveEditCaretRight();
}

// ---- typing a new entry ---------------------------------------------------------------

void TUIBaseForm::NewButtonAction() {
    // Pressed while an entry is still being typed, the button first commits that entry. The check
    // below goes on only if this has brought the form back to state 1.
    if (EditState == 2) CommitByEnter(false);
    if (EditState != 1 || !CurrentItem || !PickList) return;
    // Must run before the value is blanked below, because it looks up the row's present value in
    // the list to set EditListIndex.
    BeginInPlaceEdit(PickList, CurrentItem);
    NewEntry = true;
    // The editor opens with the row's old value in it, while a new entry starts empty.
    if (EditBox) EditBox->clear();
    CurrentItem->SetValue("");
    EditState = 2;
    CurrentItem->SetMenuState(emss_EDIT);
    ShowAddButton(true);
    ShowUpDownButtons(true);
    ShowLeftRightButtons(true);
}

void TUIBaseForm::AddButtonAction() { NewButtonAction(); }

// Opens the editor over the value part of the row and switches to EditState 2. Without a list or a
// row it does nothing, and EditState stays as it was.
void TUIBaseForm::BeginInPlaceEdit(TPickList list, CUIMenuItem* item) {
    if (!list || !item) return;
    // There is one editor at a time. The text of a former one is dropped here, so a caller who
    // wants it must commit first.
    if (EditBox) EndInPlaceEdit();
    EditBox = new TEditBox(Panel2);
    EditState = 2;
    PlaceEditBox(item);
    EditListIndex = list.IndexOfName(item->GetValue());
}

void TUIBaseForm::PlaceEditBox(CUIMenuItem* item) {
    if (!EditBox || !item) return;
    const TRect r = item->GetClientRectOffsets();
    // The offsets are relative to the row, and the row's x() and y() to its parent. The box lands
    // on the row only if that parent has the same origin as Panel2.
    EditBox->setGeometry(item->x() + r.Left, item->y() + r.Top, r.Width(), r.Height());
    SetBase(EditBox, Colors().BaseControlEditColor);
    EditBox->setFont(ToQFont(item->CaptionFont()));
    EditBox->setFrame(false);
    // The arrows cycle through capitals only. A small 'b' left in the box would jump to 'Z' or to
    // a space instead of going to 'A' or 'C'.
    EditBox->setText(QString::fromStdString(item->GetValue()).toUpper());
    // The handler holds a bare pointer to this form, and EndInPlaceEdit clears it when the box is
    // given up.
    EditBox->OnKeyUp = [this](WORD& key, TShiftState shift) { EditBoxKeyUp(key, shift); };
    EditBox->show();
    EditBox->raise();
    EditBox->setFocus();
}

// Closes the editor and returns its text, or an empty string if none was open. EditState is left
// alone, so the caller has to set the next state.
std::string TUIBaseForm::EndInPlaceEdit() {
    std::string text;
    if (EditBox) {
        text = EditBox->text().toStdString();
        // Later: this may run inside the editor's own key handler.
        EditBox->OnKeyUp = nullptr;
        // deleteLater() takes effect only back in the event loop, so the box is hidden now. The
        // pointer is cleared at once too, so that other methods see no editor.
        EditBox->hide();
        EditBox->deleteLater();
        EditBox = nullptr;
    }
    EditListIndex = -1;
    return text;
}

void TUIBaseForm::EditBoxKeyUp(WORD& key, TShiftState) {
    // Enter in the box counts as the form's Enter button. Setting the key to 0 marks it as used;
    // other keys pass through unchanged.
    if (EditState == 2 && key == VK_RETURN) {
        EnterButtonClick();
        key = 0;
    }
}

// ---- character operations -----------------------------------------------------------------

bool TUIBaseForm::MemoActive() const { return !CommentsMemo->isHidden() && CommentsMemo->isEnabled(); }

namespace {
// One view of the line editor and the memo, so that stepping, caret moves and clearing are written
// once: Read fills it, the method changes it, Write puts it back.
struct TEditorText {
    QString Text;
    int Caret = 0;   // start of the selection
    int SelLength = 0;
};

// The line editor wins when both are given; with no line editor the memo must not be null.
TEditorText Read(QLineEdit* edit, QPlainTextEdit* memo) {
    TEditorText t;
    if (edit) {
        t.Text = edit->text();
        // With a selection the cursor may stand at its far end, so the start is asked for
        // separately.
        t.Caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        t.SelLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    } else {
        t.Text = memo->toPlainText();
        const QTextCursor c = memo->textCursor();
        t.Caret = c.selectionStart();
        t.SelLength = c.selectionEnd() - c.selectionStart();
    }
    return t;
}

void Write(QLineEdit* edit, QPlainTextEdit* memo, const TEditorText& t, bool textChanged) {
    const int n = int(t.Text.size());
    // Callers may pass a caret beyond the text, as MoveEditCaretRight does at the end. The
    // selection is cut to what is left: 5 characters, caret 3 and length 4 select 2.
    const int caret = std::clamp(t.Caret, 0, n);
    const int length = std::clamp(t.SelLength, 0, n - caret);
    if (edit) {
        // setText() moves the cursor to the end, so the text goes in first and the caret after it.
        if (textChanged) edit->setText(t.Text);
        if (length > 0)
            edit->setSelection(caret, length);
        else {
            edit->deselect();
            edit->setCursorPosition(caret);
        }
    } else {
        if (textChanged) memo->setPlainText(t.Text);
        // textCursor() returns a copy, which acts on the memo only through setTextCursor(). The
        // first setPosition() sets the anchor, the second extends the selection from it; length 0
        // leaves a plain caret.
        QTextCursor c = memo->textCursor();
        c.setPosition(caret);
        c.setPosition(caret + length, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
    }
}
}  // namespace

void TUIBaseForm::StepEditChar(bool up) {
    // The in-place editor has priority; the memo is used only when no such editor is open.
    QPlainTextEdit* memo = !EditBox && MemoActive() ? CommentsMemo : nullptr;
    if (!EditBox && !memo) return;
    TEditorText t = Read(EditBox, memo);
    if (t.Caret < t.Text.size()) {
        const int c = StepCode(t.Text[t.Caret]);
        t.Text[t.Caret] = QChar(up ? StepUp(c) : StepDown(c));
    } else {
        // The caret stays in front of the appended character, so the next press steps that one:
        // "AB" becomes "ABA" and then "ABB".
        t.Text.append(up ? 'A' : 'Z');
    }
    Write(EditBox, memo, t, true);
}

void TUIBaseForm::StepEditCharDown() { StepEditChar(false); }
void TUIBaseForm::StepEditCharUp() { StepEditChar(true); }

void TUIBaseForm::MoveEditCaretLeft() {
    QPlainTextEdit* memo = !EditBox && MemoActive() ? CommentsMemo : nullptr;
    if (!EditBox && !memo) return;
    TEditorText t = Read(EditBox, memo);
    // A selection is given up, and the caret goes one place left of its start.
    t.Caret = std::max(0, t.Caret - 1);
    t.SelLength = 0;
    Write(EditBox, memo, t, false);
}

void TUIBaseForm::MoveEditCaretRight() {
    QPlainTextEdit* memo = !EditBox && MemoActive() ? CommentsMemo : nullptr;
    if (!EditBox && !memo) return;
    TEditorText t = Read(EditBox, memo);
    // Counts from the start of a selection, not from its end. Write holds the caret at the end of
    // the text.
    t.Caret = t.Caret + 1;
    t.SelLength = 0;
    Write(EditBox, memo, t, false);
}

void TUIBaseForm::ClearEditText() {
    QPlainTextEdit* memo = !EditBox && MemoActive() ? CommentsMemo : nullptr;
    if (!EditBox && !memo) return;
    Write(EditBox, memo, TEditorText{}, true);
}

// ---- auto-repeat ----------------------------------------------------------------------

void TUIBaseForm::DownButtonPressed() {
    if (ListMode())
        StartButtonRepeat(false);
    else
        StartValueRepeat(false);
}

void TUIBaseForm::UpButtonPressed() {
    if (ListMode())
        StartButtonRepeat(true);
    else
        StartValueRepeat(true);
}

void TUIBaseForm::StartButtonRepeat(bool up) {
    // A further press while a repeat runs is ignored, so a held key's repeated key-downs do not
    // start the timer anew.
    if (ButtonRepeatRunning || ValueRepeatRunning) return;
    ButtonRepeatUp = up;
    // Nothing moves on the press itself: the first click comes after 200 ms, and a shorter press
    // gets its single click from the release.
    Timer2->SetInterval(200);
    Timer2->SetEnabled(true);
    ButtonRepeatRunning = true;
}

void TUIBaseForm::StartValueRepeat(bool up) {
    if (ValueRepeatRunning || EditState != 1) return;
    ValueRepeatUp = up;
    if (!NumericRow(CurrentItem)) return;
    // Unlike in list mode the first step is made on the press, so the release adds none.
    if (up)
        CurrentItem->Increment();
    else
        CurrentItem->Decrement();
    Timer1->SetInterval(250);
    Timer1->SetEnabled(true);
    ValueRepeatRunning = true;
    RepeatStopwatch.Reset();
    RepeatStopwatch.Start();
}

void TUIBaseForm::Timer1Timer() {
    // If the state changes while the arrow is held, the ticks do nothing until the release stops
    // the timer.
    if (EditState != 1) return;
    uint32_t interval = Timer1->GetInterval();
    if (RepeatStopwatch.GetElapsedMs() > 1000) {
        // Each time more than a second has passed, the interval shrinks by 25 ms down to 50 ms, so
        // from 250 ms the full speed is reached after eight cuts. The test against 25 keeps the
        // unsigned subtraction from wrapping.
        interval = std::max<uint32_t>(50, interval > 25 ? interval - 25 : 0);
        RepeatStopwatch.Reset();
        RepeatStopwatch.Start();
    }
    if (interval != Timer1->GetInterval()) Timer1->SetInterval(interval);
    if (!NumericRow(CurrentItem)) return;
    if (ValueRepeatUp)
        CurrentItem->Increment();
    else
        CurrentItem->Decrement();
}

void TUIBaseForm::Timer2Timer() {
    if (ButtonRepeatUp)
        UpButtonClick();
    else
        DownButtonClick();
}

// A release ends whichever repeat runs: the mode may have changed since the
// press (ENTER while a value ran), and a repeat left running would step the
// next row's value with no key held.
void TUIBaseForm::DownButtonReleased(bool click) {
    // StopRepeats stands first so that the timers stop even when the release does not count as a
    // click.
    if (StopRepeats() && click) DownButtonClick();
}

void TUIBaseForm::UpButtonReleased(bool click) {
    if (StopRepeats() && click) UpButtonClick();
}

bool TUIBaseForm::StopRepeats() {
    const bool listMode = ListMode();
    Timer1->SetEnabled(false);
    ValueRepeatRunning = false;
    Timer2->SetEnabled(false);
    ButtonRepeatRunning = false;
    // True means that the release itself makes the step; in value mode the press has made it
    // already.
    return listMode;
}

// ---- keys -------------------------------------------------------------------------------


void TUIBaseForm::FormKeyDown(WORD& key, TShiftState shift) {
    // Only the arrows act on the press, because they repeat while held. The other keys act on
    // their release in FormKeyUp.
    const bool keypad = IsKeypad(shift);
    if (IsUpKey(key, keypad)) {
        UpButtonPressed();
        key = 0;
    } else if (IsDownKey(key, keypad)) {
        DownButtonPressed();
        key = 0;
    } else if (key == VK_F8 || key == VK_F9 || key == VK_SCROLL) {
        key = 0;
    }
}

// Chooses a name by its first letter and relies on the list being sorted. In ALPHA, BETA, DELTA
// the letter B finds BETA, C finds no match and takes BETA, the name before the first larger one,
// and Z takes DELTA.
void TUIBaseForm::LetterJump(WORD key) {
    if (!CurrentItem) return;
    const int n = PickList.Count();
    if (n == 0) {
        PickListIndex = -1;
        CurrentItem->SetValue("");
        return;
    }
    const QString c{QChar(char16_t(key))};
    // Stays in force when every name sorts before the letter.
    int found = n - 1;
    for (int i = 0; i < n; ++i) {
        const QString first = QString::fromStdString(PickList.Names(i)).left(1).toUpper();
        const int cmp = QString::localeAwareCompare(first, c);
        if (cmp >= 0) {
            found = cmp > 0 && i > 0 ? i - 1 : i;
            break;
        }
    }
    PickListIndex = found;
    CurrentItem->SetValue(PickList.Names(found));
}

void TUIBaseForm::LineKey(int line) {
    const int at = IndexOfItem(CurrentItem);
    if (at >= 0 && at % 4 == line - 1)
        RightButtonClick();
    else
        FireItemClick(line - 1);
}

void TUIBaseForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    // This comes before the key map, so in state 1 with a pick list letters and digits from the
    // main keys do not reach the commands below.
    if (!keypad && IsLetterOrDigit(key) && EditState == 1 && PickList) {
        LetterJump(key);  // the key goes on
        return;
    }
    // Keypad keys from A to V break a pair of W presses. W lies outside the range, or the second W
    // would find the count back at 0.
    if (keypad && key >= 'A' && key <= 'V') ExitKeyPressCount = 0;

    auto consume = [&key] { key = 0; };
    if (key == VK_RETURN) {
        // While the memo is active Enter belongs to its text and is not consumed.
        if (!MemoActive()) {
            PressEnterOrCancel();
            consume();
        }
    } else if (key == VK_ESCAPE) {
        PressExitButton();
        consume();
    } else if (key == VK_LEFT) {
        // In state 2 the arrow presses no button but is consumed all the same.
        if (EditState != 2) PressFifthPositionButton();
        consume();
    } else if (key == VK_RIGHT) {
        if (EditState != 2) PressSixthPositionButton();
        consume();
    } else if (IsUpKey(key, keypad)) {
        UpButtonReleased(true);
        consume();
    } else if (IsDownKey(key, keypad)) {
        DownButtonReleased(true);
        consume();
    } else if (key == VK_F8 || key == VK_F9 || key == VK_SCROLL) {
        consume();
    } else if (!keypad) {
        if (key == VK_F3) {
            PressSixthPositionButton();
            consume();
        } else if (key == 'J' && EditState != 2) {
            PressFifthPositionButton();
            consume();
        } else if (key == VK_F5) {
            PressEnterOrCancel();
            consume();
        } else if (key == 'P' && EditState == 1) {
            PressFirstPositionButton();
            // S is also a letter to type, hence the test for the memo.
            consume();
        } else if (key == 'S' && EditState == 0 && !MemoActive()) {
            PressExitButton();
            consume();
        }
    } else if (OneOf(key, {'3', 'B'})) {
        PressSixthPositionButton();
        consume();
    } else if (OneOf(key, {'2', 'G', 'T'})) {
        PressFifthPositionButton();
        consume();
    } else if (OneOf(key, {'E', 'L', VK_F11})) {
        PressEnterOrCancel();
        consume();
    } else if (OneOf(key, {VK_F5, 'U'})) {
        PressFirstPositionButton();
        consume();
    } else if (OneOf(key, {'I', VK_F10})) {
        PressExitButton();
        consume();
    } else if (OneOf(key, {'D', VK_F6})) {
        // Set before the exit button is pressed, so that the flag already holds while the exit is
        // handled.
        ReturnToRunScreen = true;
        PressExitButton();
        consume();
    } else if (key == 'W') {
        // Leaving the application takes two presses. The first is only counted and is not
        // consumed.
        if (ExitKeyPressCount == 0) {
            ExitKeyPressCount = 1;
        } else {
            ExitApplication = true;
            PressExitButton();
            consume();
        }
    } else if (key == 'N') {
        if (Shown(RightButton))
            RightButtonClick();
        else if (Shown(DeleteButton))
            DeleteButtonClick();
        consume();
    } else if (OneOf(key, {'V', 'P', 'K', 'F'})) {
        if (EditState == 0) {
            LineKey(key == 'V' ? 1 : key == 'P' ? 2 : key == 'K' ? 3 : 4);
            consume();
        }
    } else if (key == VK_F1) {
        ClearEditText();
        consume();
    } else if (OneOf(key, {'C', 'H', 'M', 'R', 'S', VK_F2, VK_F4, VK_F7})) {
        consume();
    }
}
