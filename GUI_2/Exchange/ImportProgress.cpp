/*
 * Runs a text-file import behind a progress page, using two timers that StartWork switches on
 * together. Timer1 fires once after a second and does the whole import inside its handler, while
 * Timer2 polls DoneFlag five times a second and closes the page once the flag is set. During the
 * import UpdateProgress pumps the event queue, so keys and timer ticks are still handled in the
 * middle of the work. Closing by key goes through Answer, whose answered_ flag keeps the timers
 * from starting an unneeded import or closing the page twice.
 */
#include "GUI_2/Exchange/ImportProgress.h"

#include <QApplication>
#include <QShowEvent>
#include <filesystem>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Platform/Messages.h"

namespace {

struct STitles {
    const char* title;
    const char* text;
};

// An unknown data type gives empty strings, not null pointers, so the constructor can test the
// first character of the title.
STitles TitlesOf(uint8_t dataType) {
    switch (dataType) {
    case exchange::eik_RUNLINE:
        return {"IMPORTING RUNLINES", "PLEASE WAIT WHILE THE SELECTED \n RUNLINES ARE IMPORTED.\n\n"};
    case exchange::eik_BOUNDARY:
        return {"IMPORTING BOUNDARY", "PLEASE WAIT WHILE THE SELECTED \n BOUNDARY IS IMPORTED.\n\n"};
    case exchange::eik_OBSTACLE:
        return {"IMPORTING OBSTACLES", "PLEASE WAIT WHILE THE SELECTED \n OBSTACLES ARE IMPORTED.\n\n"};
    case exchange::eik_RATE_MAP:
        return {"IMPORTING RATE MAP", "PLEASE WAIT WHILE THE SELECTED \n RATE MAP IS IMPORTED.\n\n"};
    default:
        return {"", ""};
    }
}

}  // namespace

TDoImportDataForm::TDoImportDataForm(uint8_t dataType, int32_t fieldId, const std::string& filePath,
                                     CConfigParams* config, QWidget* owner)
    : TProgressPage(owner, config), DataType(dataType), FieldId(fieldId), FilePath(filePath), config_(config) {
    StartOnFirstShow(WM_IMPORT_START);
    Timer1 = new TScreenTimer(this);
    // Both timers stay off until StartWork, so the one-second delay counts from the start of the
    // work and not from construction.
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2 = new TScreenTimer(this);
    Timer2->SetEnabled(false);
    Timer2->SetInterval(200);
    Timer2->OnTimer = [this] { Timer2Timer(); };
    const STitles t = TitlesOf(dataType);
    SetTitle(t.title);
    // Without a title the message stays empty too; otherwise the closing sentence would stand
    // alone on the page.
    SetMessage(*t.title ? std::string(t.text) + "THIS MAY TAKE A FEW SECONDS" : std::string());
    ShowReport = [this](const std::string& title, const std::string& text) {
        TAVDialogForm dialog(this, config_);
        dialog.SetTitle(title);
        dialog.SetMessage(text);
        dialog.MakeMessage();
        dialog.PositiveButton->SetCaption("OK");
        dialog.exec();
        // The flag is raised here but not lowered, so an exit asked for earlier survives a dialog
        // that was closed with OK.
        if (dialog.ExitApplication) ExitApplication = true;
    };
}

TDoImportDataForm::~TDoImportDataForm() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
}

void TDoImportDataForm::StartWork() {
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
}

// Does the import in one go. The timer is switched off first because the progress repaint and the
// report dialog both run the event loop, where another tick would start a second import inside
// this one.
void TDoImportDataForm::Timer1Timer() {
    Timer1->SetEnabled(false);
    try {
        // An answer in the first second closes the page before anything is read.
        if (!answered_ && config_) {
            // UpdateProgress measures from here, so its first repaint comes more than 200 ms into
            // the import.
            stopwatch_.Start();
            exchange::SMasterImportOptions options;
            options.OnProgress = [this](uint32_t done, uint32_t total) { UpdateProgress(done, total); };
            Result = exchange::ImportToMaster(*config_, config_->DataRoot(), DataType, FieldId, FilePath, options);
            Done = Result.Records;
            // UpdateProgress drops calls that come too soon, possibly the last one, so the final
            // count is drawn once more from the result.
            ShowProgress(static_cast<int>(Total), static_cast<int>(Done));
            Report = exchange::ImportReport(Result);
            if (!Report.empty()) ShowReport(Result.Ok ? "IMPORT DATA" : "ERROR MESSAGE", Report);
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
        // The driver must not take a broken import for a finished one.
        Result.Ok = false;
        Result.Line = 0;
        Result.Reason = "STOPPED BY AN ERROR";
        ShowReport("ERROR MESSAGE", "IMPORT STOPPED BY AN ERROR");
    }
    // Set last and on every path, after an exception or an early answer as well. Timer2 keeps
    // ticking while the report dialog is open, and the flag still being false is what holds the
    // page open beneath it.
    DoneFlag = true;
}

void TDoImportDataForm::Timer2Timer() {
    if (!DoneFlag) return;
    Timer2->SetEnabled(false);
    // After an answer by key the page has already been closed with its own result, so done must
    // not run again.
    if (!answered_) done(ExitApplication ? kProgressNo : kProgressYes);
}

// Total changes only for a nonzero value, so a call that does not know the total keeps the last
// known one. Both counts are stored before the time check: with calls at 150 ms and 210 ms, the
// first only stores and the second also draws.
void TDoImportDataForm::UpdateProgress(uint32_t done, uint32_t total) {
    Done = done;
    if (total) Total = total;
    if (stopwatch_.GetElapsedMs() <= 200) return;
    ShowProgress(static_cast<int>(Total), static_cast<int>(Done));
    QApplication::processEvents();
    // Restarted after the events are handled, so time spent on them does not count towards the
    // next 200 ms.
    stopwatch_.Start();
}

// The flag goes up before the page closes, so a timer tick that follows already sees the answer.
void TDoImportDataForm::Answer(int result) {
    answered_ = true;
    done(result);
}

void TDoImportDataForm::FormKeyDown(WORD& key, TShiftState) {
    if (key == VK_F8 || key == VK_F9 || key == VK_SCROLL) key = 0;
}

// The key is copied and then zeroed, so it counts as handled whatever it was. The exit chord is
// tested before the single keys, since one of its keys could also be an answer. The same key can
// differ by device: F5 answers no on the keypad and yes on a keyboard.
void TDoImportDataForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    const WORD k = key;
    key = 0;
    if (ExitChordCompleted(k, shift)) {
        ExitApplication = true;
        Answer(kProgressNo);
    } else if (k == VK_RETURN || k == VK_ESCAPE || (keypad && OneOf(k, {'D', 'E', 'I', 'L', VK_F10, VK_F11})) ||
               (!keypad && OneOf(k, {VK_F5, 'S'}))) {
        Answer(kProgressYes);
    } else if ((keypad && OneOf(k, {'U', VK_F5})) || (!keypad && k == 'P')) {
        Answer(kProgressNo);
    }
}
