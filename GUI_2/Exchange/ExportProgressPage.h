#pragma once
// The export progress page: writes one export file of one job while it
// shows a title, a wait text, a progress bar and a percentage. It starts
// the work by itself a second after it is shown (WM_EXPORT_START starts the
// timers) and closes 200 ms after the work is over; an answer by key before
// the work starts closes it with nothing exported. The opener reads
// Result() (shown and logged by the export page) and ExitApplication.
//
//   TDoExportDataForm page(eedt_JOB, jobFile, baseFolder, options, nullptr, config);
//   page.exec();
//   if (!page.Result().Ok && page.WorkDone()) ... show page.Result().Error ...
#include <filesystem>
#include <string>

#include "API/Exchange/ExportWriter.h"
#include "GUI_2/Pages/ProgressPage.h"
#include "GUI_2/Platform/ScreenTimer.h"

class CConfigParams;

class TDoExportDataForm : public TProgressPage {
    Q_OBJECT
public:
    static constexpr uint32_t kStartDelayMs = 1000;
    static constexpr uint32_t kCloseCheckMs = 200;

    // options: units, unit names and an EXP ALL batch; its clock and
    // progress call are the page's own. config: colours (may be null).
    TDoExportDataForm(uint8_t dataType, std::filesystem::path jobFile, std::filesystem::path baseFolder,
                      exchange::SExportOptions options, QWidget* owner = nullptr, CConfigParams* config = nullptr);
    ~TDoExportDataForm() override;

    TScreenTimer* Timer1;  // the work, once
    TScreenTimer* Timer2;  // closes the page once the work is done
    bool ExitApplication = false;

    // The export's outcome; meaningful once WorkDone().
    const exchange::SExportResult& Result() const { return result_; }
    bool WorkDone() const { return done_; }
    uint32_t Total() const { return total_; }
    uint32_t Done() const { return doneCount_; }

    // Progress as the work reports it: bar and percentage, then one pass of
    // the message queue so the screen repaints.
    void UpdateProgress(uint32_t done, uint32_t total);
    void StartWork() override;
    void Timer1Timer();
    void Timer2Timer();
    void NegativeButtonClick();
    void PositiveButtonClick();
    void FormKeyUp(WORD& key, TShiftState shift) override;

private:
    // Closes with the answer, or once the work returned when it is running.
    void Answer(int result);

    uint8_t dataType_;
    std::filesystem::path jobFile_;
    std::filesystem::path baseFolder_;
    exchange::SExportOptions options_;
    exchange::SExportResult result_;
    bool working_ = false;
    bool done_ = false;
    int pendingAnswer_ = 0;
    uint32_t total_ = 0;
    uint32_t doneCount_ = 0;
};
