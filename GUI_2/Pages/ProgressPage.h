#pragma once
// The progress page of a long step (loading a job, an export, an import): a
// title band, a centred message, a percent read-out and a bar over the
// client area; NO and YES wait hidden at button positions 1 and 7 for a page
// that asks something. The keypad and keyboard do nothing here.
//
//   TProgressPage page(nullptr, config);
//   page.SetTitle("LOADING JOB");
//   page.SetMessage("PLEASE WAIT ...");
//   page.ShowProgress(total, done);        // "63.50%", the bar clamped to 0..total
//
// The export's look: PlaceBarAtFoot() puts the bar across the whole page on
// the button band, the percent at the foot of an unframed message panel.
#include <QLabel>
#include <QProgressBar>
#include <string>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Platform/Keys.h"

class CColorDefines;
class CConfigParams;

// What NO and YES end the page with.
inline constexpr int kProgressYes = 6;
inline constexpr int kProgressNo = 7;

class TProgressPage : public TFramedPage, public IKeyPreview {
    Q_OBJECT
public:
    explicit TProgressPage(QWidget* owner = nullptr, CConfigParams* config = nullptr);

    TFormPanel* Panel2;
    QLabel* Label1;  // spacer above the message
    QLabel* Label2;  // the message
    TFormPanel* PercentPanel;
    TFormPanel* ProgressPanel;
    QProgressBar* ProgressBar1;
    CAVButton* NegativeButton;  // "NO", position 1
    CAVButton* PositiveButton;  // "YES", position 7
    TButtonGrid Grid;

    void SetTitle(const std::string& title) { TitlePanel->SetCaption(title); }
    void SetMessage(const std::string& text) { Label2->setText(QString::fromStdString(text)); }
    // The bar at done of total (clamped into 0..total), the percent shown as
    // "0.00%" (0 while total is 0).
    void ShowProgress(int total, int done);
    static std::string PercentText(int total, int done);
    // The bar across the page's foot, above the button band; the message
    // panel without its frame, the percent at its foot.
    void PlaceBarAtFoot();

    // Sizes and colours from the screen and the scheme (run by the
    // constructor; again after SetColorScheme).
    void FormCreate();
    void SetColorScheme(const CColorDefines* scheme) {
        colours_.Set(scheme);
        FormCreate();
    }
    const CColorDefines& Colors() const { return colours_.Colors(); }

    void FormKeyDown(WORD& key, TShiftState) override { key = 0; }
    void FormKeyUp(WORD& key, TShiftState) override { key = 0; }

protected:
    void AlignControls() override;
    void keyPressEvent(QKeyEvent* e) override;
    // The page's work starts once, from the event loop after its first show
    // (shown again after a dialog, it does not start twice): `offset` is the
    // page's start message, StartWork the work.
    void StartOnFirstShow(int offset) { startMessage_ = offset; }
    virtual void StartWork() {}
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    TSchemeSource colours_;
    bool barAtFoot_ = false;
    int startMessage_ = -1;
    bool startPosted_ = false;
};
