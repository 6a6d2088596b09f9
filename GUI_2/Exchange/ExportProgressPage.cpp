/*
 * Runs one export behind a modal progress window and closes itself when the export is over. The
 * start message leads to StartWork, which starts two timers: the first runs the export once on the
 * screen thread, the second watches for its end. Progress reports let the screen handle events, so
 * buttons and keys work during the export, but an answer given then is held until the export
 * returns. The result stays in the page for its caller to read.
 */
#include "GUI_2/Exchange/ExportProgressPage.h"

#include <QApplication>
#include <algorithm>

#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Platform/Messages.h"

namespace {

struct TTexts {
    const char* Title;
    const char* Text;
};

// An unknown type gives empty texts, not null ones, so the constructor can test the first
// character and leave the message empty.
TTexts TextsOf(uint8_t dataType) {
    switch (dataType) {
        case exchange::eedt_JOB: return {"EXPORTING JOB", "PLEASE WAIT WHILE THE CURRENT \n JOB IS EXPORTED.\n\n"};
        case exchange::eedt_RUNLINE:
            return {"EXPORTING RUNLINES", "PLEASE WAIT WHILE THE CURRENT \n JOBS RUNLINES ARE EXPORTED.\n\n"};
        case exchange::eedt_BOUNDARY:
            return {"EXPORTING BOUNDARY", "PLEASE WAIT WHILE THE CURRENT \n JOBS BOUNDARY IS EXPORTED.\n\n"};
        case exchange::eedt_OBSTACLE:
            return {"EXPORTING OBSTACLES", "PLEASE WAIT WHILE THE CURRENT \n JOBS OBSTACLES ARE EXPORTED.\n\n"};
        default: return {"", ""};
    }
}

}  // namespace

TDoExportDataForm::TDoExportDataForm(uint8_t dataType, std::filesystem::path jobFile, std::filesystem::path baseFolder,
                                     exchange::SExportOptions options, QWidget* owner, CConfigParams* config)
    : TProgressPage(owner, config),
      dataType_(dataType),
      jobFile_(std::move(jobFile)),
      baseFolder_(std::move(baseFolder)),
      options_(std::move(options)) {
    PlaceBarAtFoot();
    StartOnFirstShow(WM_EXPORT_START);
    // No percent until the export reports its first line.
    PercentPanel->SetCaption("");
    PositiveButton->OnClick = [this](QWidget*) { PositiveButtonClick(); };
    NegativeButton->OnClick = [this](QWidget*) { NegativeButtonClick(); };
    // Both timers are created stopped; StartWork starts them, so nothing runs before the page is
    // on screen.
    Timer1 = new TScreenTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(kStartDelayMs);
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2 = new TScreenTimer(this);
    Timer2->SetEnabled(false);
    Timer2->SetInterval(kCloseCheckMs);
    Timer2->OnTimer = [this] { Timer2Timer(); };
    const TTexts texts = TextsOf(dataType_);
    SetTitle(texts.Title);
    SetMessage(std::string(texts.Text) + (*texts.Text ? "THIS MAY TAKE A FEW SECONDS" : ""));
}

// The timer callbacks hold this, so they are stopped before the page goes away.
TDoExportDataForm::~TDoExportDataForm() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
}

void TDoExportDataForm::StartWork() {
    // Answered before the message arrived: nothing starts.
    if (pendingAnswer_ != 0 || !isVisible()) return;
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
}

void TDoExportDataForm::UpdateProgress(uint32_t done, uint32_t total) {
    doneCount_ = done;
    total_ = total;
    // The line count passes the total on the boundary files' two passes;
    // without a total yet the bar stands empty.
    const int max = total > 0 ? static_cast<int>(std::min<uint32_t>(total, INT32_MAX)) : 100;
    // The position is held within the bar: 150 lines done of 100 shows 100.
    ShowProgress(max, total > 0 ? static_cast<int>(std::min<uint32_t>(std::min(done, total), uint32_t(max))) : 0);
    // Lets clicks, keys and timers through while ExportJob is still running, so the handlers here
    // can be entered in the middle of an export.
    QApplication::processEvents();
}

void TDoExportDataForm::Timer1Timer() {
    // Stopped before the work starts, because UpdateProgress processes events and a second tick
    // would start the export again inside itself.
    Timer1->SetEnabled(false);
    if (done_ || pendingAnswer_ != 0) return;
    working_ = true;
    try {
        exchange::SExportOptions options = options_;
        options.Clock = &ScreenClock().Clock();
        options.OnProgress = [this](uint32_t done, uint32_t total) { UpdateProgress(done, total); };
        result_ = exchange::ExportJob(dataType_, jobFile_, baseFolder_, options);
    } catch (...) {
        // A fresh result drops anything left from before, so the caller sees only the error.
        result_ = exchange::SExportResult{};
        result_.Error = "EXPORT STOPPED BY AN ERROR";
        result_.Detail = AV_REPORT_EXCEPTION();
    }
    // Must be cleared before the held answer is given, or Answer would just store it again and the
    // page would stay open.
    working_ = false;
    done_ = true;
    if (pendingAnswer_ != 0) Answer(pendingAnswer_);
}

void TDoExportDataForm::Timer2Timer() {
    // Ticks during the export end here, as done_ is set only after it has returned or thrown.
    if (!done_) return;
    Timer2->SetEnabled(false);
    done(QDialog::Accepted);
}

// While the export runs, the answer is only noted; it does not interrupt the work. Otherwise the
// timers stop first, so neither can start work or close the page a second time.
void TDoExportDataForm::Answer(int answer) {
    if (working_) {
        pendingAnswer_ = answer;
        return;
    }
    pendingAnswer_ = answer;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    done(answer);
}

void TDoExportDataForm::NegativeButtonClick() { Answer(mrNo); }

void TDoExportDataForm::PositiveButtonClick() { Answer(mrYes); }

// Handled keys are set to 0 so that they go no further. The exit chord is tested first, since its
// keys could also match a later case. F5 depends on the source: NO from the keypad, YES from a
// keyboard.
void TDoExportDataForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    const WORD pressed = key;
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(pressed, keys); };
    if (ExitChordCompleted(pressed, shift)) {
        ExitApplication = true;
        key = 0;
        NegativeButtonClick();
    } else if (pressed == VK_RETURN || pressed == VK_ESCAPE || (keypad && one({'D', 'E', 'I', 'L', VK_F10, VK_F11})) ||
               (!keypad && pressed == VK_F5) || (!keypad && pressed == 'S')) {
        key = 0;
        PositiveButtonClick();
    } else if ((keypad && one({'U', VK_F5})) || (!keypad && pressed == 'P')) {
        key = 0;
        NegativeButtonClick();
    } else if (one({VK_F8, VK_F9, VK_SCROLL})) {
        key = 0;
    }
}
