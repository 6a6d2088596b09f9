#pragma once
// The import progress page: about a second after it is shown it reads the
// chosen text file into a master file of the field (exchange::ImportToMaster),
// showing the records stored so far, tells the driver when the import failed
// (the line and why) or left rate-map polygons out, and closes itself.
//
//   TDoImportDataForm page(dataType, fieldId, path, config);
//   page.exec();
//   ExitApplication = page.ExitApplication;
#include <cstdint>
#include <string>

#include "API/Exchange/MasterImport.h"
#include "API/Geometry/PrecisionTimer.h"
#include "GUI_2/Pages/ProgressPage.h"
#include "GUI_2/Platform/ScreenTimer.h"

class TDoImportDataForm : public TProgressPage {
    Q_OBJECT
public:
    TDoImportDataForm(uint8_t dataType, int32_t fieldId, const std::string& filePath, CConfigParams* config,
                      QWidget* owner = nullptr);
    ~TDoImportDataForm() override;

    uint8_t DataType;
    int32_t FieldId;
    std::string FilePath;
    uint32_t Total = 0;
    uint32_t Done = 0;
    bool DoneFlag = false;
    bool ExitApplication = false;
    TScreenTimer* Timer1;
    TScreenTimer* Timer2;
    // What the import gave (Ok false until it ran).
    exchange::SMasterImportResult Result;
    // The driver's report of the import, empty when there was nothing to say.
    std::string Report;
    // Test seam: shows the report (title, text); a message dialog by default.
    std::function<void(const std::string& title, const std::string& text)> ShowReport;

    void StartWork() override;
    void Timer1Timer();
    void Timer2Timer();
    // At most every 200 ms: the bar and percent, then the screen repaints.
    void UpdateProgress(uint32_t done, uint32_t total);

    void FormKeyDown(WORD& key, TShiftState shift) override;
    void FormKeyUp(WORD& key, TShiftState shift) override;

private:
    void Answer(int result);

    CConfigParams* config_;
    CPrecisionTimer stopwatch_;
    bool answered_ = false;
};
