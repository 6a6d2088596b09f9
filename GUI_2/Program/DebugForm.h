#pragma once
// "Comms DIAGNOSTICS": a setup page that shows the raw text the device links
// send and receive, live, in a memo of the newest 30 lines, with the links'
// byte counters in the message bar. PAUSE freezes the text (the counters go
// on). Opened from the system page with the application object:
//
//   TCommsSourceOf<CAgrivueApp> comms(*app);
//   TakeChildFlags(OpenSetupPage<TDebugForm>(this, &comms, config));
//
// The raw text arrives on the link threads (DebugRawCallback), which only
// append to the pending text under its lock; a 200 ms screen timer moves it
// into the memo. Closing unsubscribes first, outside any lock of the page,
// and only then clears the pending text.
#include <cstdint>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Program/CommsSource.h"
#include "GUI_2/Program/DiagnosticsText.h"

class TDebugForm : public TUIBaseForm {
    Q_OBJECT
public:
    TDebugForm(QWidget* owner, ICommsSource* comms, CConfigParams* config = nullptr);
    ~TDebugForm() override;

    TScreenTimer* DebugUpdateTimer;

    void FormCreate() override;
    // Capture on, timer on (also on every show).
    void FormShow();
    // Unsubscribes, stops the timer and drops the pending text; runs once
    // (the destructor calls it too).
    void FormDestroy();
    void DebugUpdateTimerTimer();
    void ToggleButtonAction() override;
    void CancelButtonAction() override {}

    // Link thread: the observer's work.
    void AppendRawText(int32_t count, const char* text);
    bool Capturing() const { return pending_.Capturing(); }
    // The counters line of the message bar.
    std::string CountersText();
    const TDiagnosticsLines& MemoLines() const { return lines_; }
    size_t PendingSize() const { return pending_.PendingSize(); }

    void InitMenuItem1() override { InitHiddenRow(1); }
    void InitMenuItem2() override { InitHiddenRow(2); }
    void InitMenuItem3() override { InitHiddenRow(3); }
    void InitMenuItem4() override { InitHiddenRow(4); }
    void InitMenuItem5() override { InitHiddenRow(5); }
    void InitMenuItem6() override { InitHiddenRow(6); }
    void InitMenuItem7() override { InitHiddenRow(7); }
    void InitMenuItem8() override { InitHiddenRow(8); }
    void InitMenuItem9() override { InitHiddenRow(9); }
    void InitMenuItem10() override { InitHiddenRow(10); }
    void InitMenuItem11() override { InitHiddenRow(11); }
    void InitMenuItem12() override { InitHiddenRow(12); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void InitHiddenRow(int n);

    ICommsSource* comms_;
    bool subscribed_ = false;
    TRawTextPending pending_;
    TDiagnosticsLines lines_;
};

// The raw-text observer registered for the page: form is the TDebugForm,
// count the text's length in bytes.
void DebugRawCallback(void* form, int32_t count, const char* text);

// The raw-text memo of the pages that show link traffic: framed, read-only,
// without focus or wrapping, in the scheme's control colours; shown.
void StyleRawTextMemo(QPlainTextEdit* memo, const CColorDefines& colours);
// The lines into the memo, scrolled to the newest.
void ShowRawLines(QPlainTextEdit* memo, const TDiagnosticsLines& lines);
