#pragma once
// "GPS SETUP": the serial port and baud rate of the current rig's GPS
// receiver, the receiver's live fix (quality, position, satellites, HDOP,
// heading, speed) and the last ten raw sentences the GPS link received, with
// PAUSE and RESUME. Opened from the system menu:
//
//   TakeChildFlags(OpenSetupPage<TGPSSetupForm>(nullptr, env));
//
// A committed port or baud rate is in the rig's record at once (the kernel
// hands it to the link on its next pass) and is saved when the page closes.
// With the terminal controller present the link works on "COM2" and the port
// row is disabled. Without a current rig the port rows are hidden and
// nothing is saved.
//
// The raw text arrives on the GPS link's thread (GpsRawCallback), which only
// appends to the pending text under that text's own lock; a 200 ms screen
// timer moves it into the memo. Closing unsubscribes first, outside every
// lock of the page, so a notification running into the page is waited out.
#include <cstdint>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Program/DiagnosticsText.h"

class CAgrivueApp;
class CInterfaceBase;
class CRigParams;
class CWorkCollection;

class TGPSSetupForm : public TUIBaseForm {
    Q_OBJECT
public:
    static constexpr size_t kRawLines = 10;

    // rawLink: the link whose raw text the page shows; null: the application
    // object's GPS link (none without a kernel or during a replay).
    TGPSSetupForm(QWidget* owner, const pages::SPageEnv& env, CInterfaceBase* rawLink = nullptr);
    ~TGPSSetupForm() override;

    TScreenTimer* GPSUpdateTimer;

    void FormCreate() override;
    // Live view on, timer on (the first showing).
    void FormShow();
    // Unsubscribes, stops the timer, drops the pending text and saves the
    // rig's GPS record; runs once (the destructor calls it too).
    void FormDestroy() override;
    void GPSUpdateTimerTimer();
    void ToggleButtonAction() override;

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem4() override { InitHiddenRow(4); }
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem8() override { InitHiddenRow(8); }
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void InitMenuItem12() override { InitHiddenRow(12); }
    void MenuItem1ButtonAction() override;
    void MenuItem2ButtonAction() override;

    // Link thread: the observer's work. "TX" text is dropped.
    void AppendRawText(const char* text, int32_t length);
    bool LiveFeedRunning() const { return pending_.Capturing(); }
    const TDiagnosticsLines& RawLines() const { return lines_; }
    size_t PendingSize() const { return pending_.PendingSize(); }
    bool Subscribed() const { return link_ != nullptr; }
    CRigParams* Rig() const { return rig_; }

    // The fix-quality text of a GGA quality indicator; `atOpening` gives
    // "NO FIX" for an unknown code, a live update an empty text.
    static std::string QualityText(int quality, bool atOpening);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void InitHiddenRow(int n);
    void InitReadOnlyRow(int n, const std::string& caption);
    void ReadFix();

    pages::SPageEnv env_;
    CAgrivueApp* app_;
    CConfigParams* config_;
    CWorkCollection* work_;
    CRigParams* rig_;
    CInterfaceBase* link_ = nullptr;
    bool destroyed_ = false;
    bool shownOnce_ = false;
    bool terminalPresent_ = false;

    std::string latitude_, longitude_;
    int satellites_ = 0;
    double heading_ = 0.0, hdop_ = 0.0, speed_ = 0.0;
    int quality_ = 0;
    std::string shownLatitude_, shownLongitude_;
    int shownSatellites_ = 0, shownQuality_ = 0;
    double shownHeading_ = 0.0, shownHdop_ = 0.0, shownSpeed_ = 0.0;

    TRawTextPending pending_;
    TDiagnosticsLines lines_{kRawLines};
};

// The raw-text observer registered for the page: form is the TGPSSetupForm,
// code the text's length in bytes.
void GpsRawCallback(void* form, int32_t code, const char* text);
