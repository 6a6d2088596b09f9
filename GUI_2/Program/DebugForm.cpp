/*
 * Shows the raw text of the device links on a setup page. Link threads append to a locked buffer,
 * and a timer on the screen thread moves that text into the memo and refreshes the byte counters.
 * FormCreate builds the page and subscribes, each show turns capture and the timer on, and
 * FormDestroy unsubscribes before it empties the buffer. The two memo helpers use no page state,
 * so another page can call them.
 */
#include "GUI_2/Program/DebugForm.h"

#include <QScrollBar>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Geometry/LogHub.h"

// Exceptions end here, so none unwinds into the link code that made the call.
void DebugRawCallback(void* form, int32_t count, const char* text) {
    try {
        if (form) static_cast<TDebugForm*>(form)->AppendRawText(count, text);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

TDebugForm::TDebugForm(QWidget* owner, ICommsSource* comms, CConfigParams* config)
    : TUIBaseForm(owner, config), comms_(comms) {
    DebugUpdateTimer = new TScreenTimer(this);
    DebugUpdateTimer->SetInterval(200);
    DebugUpdateTimer->SetEnabled(false);
    DebugUpdateTimer->OnTimer = [this] { DebugUpdateTimerTimer(); };
}

// Runs while the members are still alive, so a callback that arrives before the removal finds a
// whole object. The comms source must therefore outlive the page.
TDebugForm::~TDebugForm() { FormDestroy(); }

void TDebugForm::InitHiddenRow(int n) {
    InitBaseMenuItem(n);
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    item->SetValue("");
    item->hide();
    item->setEnabled(false);
    ApplyMenuItemColours(item);
}

void TDebugForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    MenuItemClick(1);  // every row is hidden: stays without a current row
    TitlePanel->SetCaption("Comms DIAGNOSTICS");

    const int memoHeight = ItemHeight * 460 / 100;
    CommentsMemo->setGeometry(ColumnLeft1, RowTop1, ColumnLeft3 + ItemWidth - ColumnLeft1, memoHeight);
    TFont font;
    font.Name = "Arial Black";
    font.Style = fsBold;
    // With an ItemHeight of 100 the memo is 460 high and the font about 16; std::max keeps the
    // size at 1 or more on a very small screen.
    font.Height = -std::max(1, PercentOf(memoHeight, 3.5));
    CommentsMemo->setFont(ToQFont(font));
    StyleRawTextMemo(CommentsMemo, Colors());

    ToggleButton->SetCaption("PAUSE");
    ShowToggleButton(true);
    ShowUpDownButtons(false);
    ShowEnterButton(false);
    ShowLeftRightButtons(false);
    ShowCancelButton(true);

    // Subscribing comes last, as text can arrive on a link thread from here on. subscribed_ lets
    // FormDestroy remove just what was added.
    if (comms_) {
        comms_->AddRawObserver(&DebugRawCallback, this);
        subscribed_ = true;
    }
}

void TDebugForm::showEvent(QShowEvent* e) {
    TUIBaseForm::showEvent(e);
    try {
        FormShow();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// A PAUSE left from an earlier show is undone here, caption included.
void TDebugForm::FormShow() {
    pending_.SetCapturing(true);
    ToggleButton->SetCaption("PAUSE");
    DebugUpdateTimer->SetEnabled(true);
}

void TDebugForm::FormDestroy() {
    DebugUpdateTimer->SetEnabled(false);
    // Outside every lock of the page: the link may be inside this page's
    // callback right now, holding its observer lock, and removal waits for it.
    if (subscribed_ && comms_) {
        // Lowered before the removal, so a second run of FormDestroy skips it.
        subscribed_ = false;
        comms_->RemoveRawObserver(&DebugRawCallback, this);
    }
    pending_.Clear();
}

void TDebugForm::AppendRawText(int32_t count, const char* text) { pending_.Append(text, count); }

std::string TDebugForm::CountersText() {
    if (!comms_) return "GPS-Tx:0-Rx:0-Interface-Tx:0-Rx:0-GPS-Bad:0";
    return "GPS-Tx:" + std::to_string(comms_->GetGpsTxCount()) + "-Rx:" + std::to_string(comms_->GetGpsRxCount()) +
           "-Interface-Tx:" + std::to_string(comms_->GetInterfaceTxCount()) +
           "-Rx:" + std::to_string(comms_->GetInterfaceRxCount()) +
           "-GPS-Bad:" + std::to_string(comms_->GetGpsBadCount());
}

void TDebugForm::DebugUpdateTimerTimer() {
    MessageBar1->SetCaption(CountersText());
    const std::string taken = pending_.Take();
    // Without new text the memo is left alone instead of being rebuilt and scrolled five times a
    // second.
    if (taken.empty()) return;
    lines_.Add(taken);
    ShowRawLines(CommentsMemo, lines_);
}

void StyleRawTextMemo(QPlainTextEdit* memo, const CColorDefines& colours) {
    memo->setFrameShape(QFrame::Panel);
    memo->setFrameShadow(QFrame::Sunken);
    memo->setLineWidth(1);
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, ToQColor(colours.BaseControlColor));
    pal.setColor(QPalette::Text, ToQColor(colours.ControlTextColor));
    memo->setPalette(pal);
    memo->show();
}

// The whole text is replaced, since old lines may have dropped off the front.
void ShowRawLines(QPlainTextEdit* memo, const TDiagnosticsLines& lines) {
    const std::string text = lines.Text();
    memo->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

// Pausing stops only Append: text already pending still reaches the memo at the next tick.
void TDebugForm::ToggleButtonAction() {
    const bool capturing = !pending_.Capturing();
    pending_.SetCapturing(capturing);
    ToggleButton->SetCaption(capturing ? "PAUSE" : "RESUME");
}
