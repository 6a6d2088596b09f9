/*
 * Shows a GPS receiver's live fix and raw text and lets the user pick its port and baud rate. Two
 * paths feed the page: a timer on the screen side polls the work state into members that the rows
 * display, while the link's callback puts raw text into pending_, which the same tick drains into
 * the memo. FormCreate builds the rows and subscribes to the link, the first showing starts
 * capture and timer, and FormDestroy undoes this in a fixed order before saving. PAUSE stops only
 * the raw text, not the fix rows.
 */
#include "GUI_2/Setup/GPSSetupForm.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <cmath>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/External/InterfaceBase.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Program/DebugForm.h"
#include "GUI_2/Setup/SetupRules.h"

// Exceptions end here because the caller is the link's thread, which must not be unwound by a
// page. The argument order differs from AppendRawText: the length comes before the text.
void GpsRawCallback(void* form, int32_t code, const char* text) {
    try {
        if (form) static_cast<TGPSSetupForm*>(form)->AppendRawText(text, code);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

std::string TGPSSetupForm::QualityText(int quality, bool atOpening) {
    static const char* const kTexts[] = {"NO FIX", "AUTONOMOUS", "DGPS",   "PPS",        "RTK",
                                         "HP-TSTR", "ESTIMATED", "MANUAL", "SIMULATION", "SBAS"};
    // The quality is used directly as the table index, so 4 gives "RTK". The bound must match the
    // ten entries; 12 gives "NO FIX" at opening and an empty text in a live update.
    if (quality >= 0 && quality <= 9) return kTexts[quality];
    return atOpening ? "NO FIX" : "";
}

TGPSSetupForm::TGPSSetupForm(QWidget* owner, const pages::SPageEnv& env, CInterfaceBase* rawLink)
    : TUIBaseForm(owner, env.Config),
      env_(env),
      app_(env.App),
      config_(env.Config),
      work_(env.Work),
      rig_(env.Config ? env.Config->CurrentRig.Get() : nullptr),
      link_(rawLink) {
    GPSUpdateTimer = new TScreenTimer(this);
    GPSUpdateTimer->SetInterval(200);
    // Stays off until FormShow, so no tick touches the rows before they have been created.
    GPSUpdateTimer->SetEnabled(false);
    GPSUpdateTimer->OnTimer = [this] { GPSUpdateTimerTimer(); };
    pending_.SetCapturing(false);
    terminalPresent_ = work_ && work_->GetRQ9000Present();
    // The numbers as the first tick would read them; the position texts start
    // empty so the first tick fills them.
    ReadFix();
    latitude_.clear();
    longitude_.clear();
    // Marks the numbers as already shown, so the first tick redraws only those that have changed
    // since.
    shownSatellites_ = satellites_, shownHeading_ = heading_, shownHdop_ = hdop_, shownSpeed_ = speed_;
    shownQuality_ = quality_;
}

// Covers a page destroyed without having been closed; after a normal close the destroyed_ flag
// makes this call do nothing.
TGPSSetupForm::~TGPSSetupForm() { FormDestroy(); }

void TGPSSetupForm::ReadFix() {
    // Without a work state the members keep their initial zeros and empty texts.
    if (!work_) return;
    latitude_ = work_->GetLatitudeText();
    longitude_ = work_->GetLongitudeText();
    satellites_ = int(std::trunc(work_->GetSatellites()));
    heading_ = work_->GetGpsHeading();
    hdop_ = work_->GetHdop();
    const double kmh = work_->GetGroundSpeed();
    // The work state's speed is in km/h, so 100 is shown as about 62.1 when US units are on. The
    // row's unit label tests the same flag and has to agree with this.
    speed_ = UseUSUnits ? ConvertUnits(kmh, eut_KMH, eut_MPH) : kmh;
    quality_ = int(std::trunc(work_->GetGpsQuality()));
}

// ---- rows ------------------------------------------------------------------------

void TGPSSetupForm::InitHiddenRow(int n) {
    InitBaseMenuItem(n);
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    item->SetValue("");
    item->hide();
    item->setEnabled(false);
    HelpText[size_t(n - 1)].clear();
}

// Common start of the fix rows: caption only, with no button or help text. Callers add the type
// and value afterwards.
void TGPSSetupForm::InitReadOnlyRow(int n, const std::string& caption) {
    InitBaseMenuItem(n);
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetHasButton(false);
    item->setEnabled(false);
    HelpText[size_t(n - 1)].clear();
}

void TGPSSetupForm::InitMenuItem1() {
    if (!rig_) return InitHiddenRow(1);
    InitBaseMenuItem(1);
    MenuItem1->SetCaption("COMM PORT");
    MenuItem1->SetDescription("");
    MenuItem1->SetValue(rig_->GPSParams.CommsPort.Get());
    // With the terminal controller the link works on "COM2" whatever is set.
    MenuItem1->setEnabled(!terminalPresent_);
    MenuItem1->SetHasButton(!terminalPresent_);
    HelpText[0] = terminalPresent_ ? "" : "SELECT THE GPS COMMUNICATIONS PORT";
}

void TGPSSetupForm::InitMenuItem2() {
    if (!rig_) return InitHiddenRow(2);
    InitBaseMenuItem(2);
    MenuItem2->SetCaption("BAUD RATE");
    MenuItem2->SetDescription("");
    // The record holds an index into the baud rate list, not the rate itself, so it is translated
    // for display here and back again on commit.
    MenuItem2->SetValue(ValueToPicklistName(eplt_BAUD_RATE, rig_->GPSParams.BaudRateEnum.load()));
    HelpText[1] = "SELECT THE GPS COMMUNICATIONS PORTS BAUD RATE";
}

void TGPSSetupForm::InitMenuItem3() {
    InitReadOnlyRow(3, "GPS QUALITY");
    MenuItem3->SetValue(QualityText(quality_, true));
}

void TGPSSetupForm::InitMenuItem5() {
    InitReadOnlyRow(5, "LATITUDE");
    MenuItem5->SetValue(latitude_);
}

void TGPSSetupForm::InitMenuItem6() {
    InitReadOnlyRow(6, "SATELLITES");
    MenuItem6->SetMenuType(emt_INTEGER);
    MenuItem6->SetIntMin(0);
    MenuItem6->SetIntMax(25);
    // The row keeps the address of the member. That is why the timer only has to ask for a redraw
    // after ReadFix has changed it; the heading, HDOP and speed rows work the same way.
    MenuItem6->SetIntValue(&satellites_);
}

void TGPSSetupForm::InitMenuItem7() {
    InitReadOnlyRow(7, "HEADING");
    MenuItem7->SetMenuType(emt_DOUBLE);
    MenuItem7->SetDoubleMin(0);
    MenuItem7->SetDoubleMax(360);
    MenuItem7->SetDecimalPlaces(1);
    MenuItem7->SetDoubleValue(&heading_);
}

void TGPSSetupForm::InitMenuItem9() {
    InitReadOnlyRow(9, "LONGITUDE");
    MenuItem9->SetValue(longitude_);
}

void TGPSSetupForm::InitMenuItem10() {
    InitReadOnlyRow(10, "HDOP");
    MenuItem10->SetMenuType(emt_DOUBLE);
    MenuItem10->SetDoubleMin(0);
    MenuItem10->SetDoubleMax(1000);
    MenuItem10->SetDecimalPlaces(1);
    MenuItem10->SetDoubleValue(&hdop_);
}

void TGPSSetupForm::InitMenuItem11() {
    InitReadOnlyRow(11, "SPEED");
    MenuItem11->SetMenuType(emt_DOUBLE);
    MenuItem11->SetDoubleMin(0);
    MenuItem11->SetDoubleMax(360);
    MenuItem11->SetDecimalPlaces(1);
    MenuItem11->SetUnits(UseUSUnits ? "mph" : "kph");
    MenuItem11->SetDoubleValue(&speed_);
}

// ---- creation, showing, closing ---------------------------------------------------

void TGPSSetupForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    MenuItem1Click();  // nothing is current when the port row is disabled or hidden
    TitlePanel->SetCaption("GPS SETUP");

    // One and a half item heights in whole pixels: an item height of 80 gives 120.
    const int memoHeight = ItemHeight + ItemHeight * 50 / 100;
    CommentsMemo->setGeometry(ColumnLeft1, RowTop4, ColumnLeft3 + ItemWidth - ColumnLeft1, memoHeight);
    StyleRawTextMemo(CommentsMemo, Colors());
    CommentsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A tenth of the memo's height, smaller where the ten lines would not fit.
    TFont font;
    font.Name = "Arial Black";
    // Height left for text once the frame and the document margin are taken off at top and bottom.
    const int room = memoHeight - 2 * CommentsMemo->frameWidth() -
                     2 * int(std::ceil(CommentsMemo->document()->documentMargin()));
    // Tries sizes downwards until eleven line spacings fit. With a memo of 120, a frame of 1 and a
    // margin of 4, the room is 110, so the search starts at 12 px and stops at the first font
    // whose spacing is 10 or less. The lower bound of 1 guarantees one pass, so a height is set
    // even for a tiny memo.
    for (int px = std::max(1, memoHeight * 10 / 100); px >= 1; --px) {
        font.Height = -px;
        // One line spare: the memo scrolls as soon as the last line is not whole.
        if (QFontMetrics(ToQFont(font)).lineSpacing() * int(kRawLines + 1) <= room) break;
    }
    CommentsMemo->setFont(ToQFont(font));

    ToggleButton->SetCaption("PAUSE");
    ShowToggleButton(true);

    // A link passed to the constructor takes precedence over the application's. If neither exists
    // link_ stays null, and the page works without raw text.
    if (!link_ && app_) link_ = app_->GetGpsInterface();
    if (link_) link_->SubscribeRaw(&GpsRawCallback, this);
}

void TGPSSetupForm::showEvent(QShowEvent* e) {
    TUIBaseForm::showEvent(e);
    // Only the first showing starts the view: showing again must not undo
    // a PAUSE.
    if (shownOnce_) return;
    // Exceptions must not travel out through Qt's event dispatch, so they are reported here.
    try {
        FormShow();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TGPSSetupForm::FormShow() {
    shownOnce_ = true;
    pending_.SetCapturing(true);
    ToggleButton->SetCaption("PAUSE");
    GPSUpdateTimer->SetEnabled(true);
}

void TGPSSetupForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    GPSUpdateTimer->SetEnabled(false);
    // Outside every lock of the page: the link may be inside this page's
    // callback right now, holding its observer lock, and removal waits for it.
    if (link_) {
        // The member is cleared before the call, so the page already counts as unsubscribed while
        // the removal waits for a running callback.
        CInterfaceBase* link = link_;
        link_ = nullptr;
        link->UnsubscribeRaw(&GpsRawCallback, this);
    }
    // Only after unsubscribing, since a callback still running could otherwise append again behind
    // the clear.
    pending_.Clear();
    if (rig_ && config_) pages::SaveRecord(this, config_->Db, rig_->GPSParams, "rig " + std::to_string(rig_->Id));
}

// ---- the live view -------------------------------------------------------------------

void TGPSSetupForm::AppendRawText(const char* text, int32_t length) {
    // Also keeps a zero or negative length away from the prefix test and the append.
    if (!text || length <= 0) return;
    // What the link sends is not what it received.
    if (length >= 2 && text[0] == 'T' && text[1] == 'X') return;
    pending_.Append(text, length);
}

void TGPSSetupForm::GPSUpdateTimerTimer() {
    ReadFix();
    if (quality_ != shownQuality_) MenuItem3->SetValue(QualityText(quality_, false));
    if (latitude_ != shownLatitude_) MenuItem5->SetValue(latitude_);
    if (longitude_ != shownLongitude_) MenuItem9->SetValue(longitude_);
    // Number rows read the members through their addresses and need only a redraw, whereas the
    // text rows above hold their own text and must be given the new one.
    if (satellites_ != shownSatellites_) MenuItem6->ForceValueReDraw();
    if (heading_ != shownHeading_) MenuItem7->ForceValueReDraw();
    if (hdop_ != shownHdop_) MenuItem10->ForceValueReDraw();
    if (speed_ != shownSpeed_) MenuItem11->ForceValueReDraw();
    shownQuality_ = quality_;
    shownLatitude_ = latitude_;
    shownLongitude_ = longitude_;
    shownSatellites_ = satellites_;
    shownHeading_ = heading_;
    shownHdop_ = hdop_;
    shownSpeed_ = speed_;

    // Comes after the fix rows, so the early return for no new text, as during a PAUSE, does not
    // hold up their refresh.
    const std::string taken = pending_.Take();
    if (taken.empty()) return;
    lines_.Add(taken);
    ShowRawLines(CommentsMemo, lines_);
}

void TGPSSetupForm::ToggleButtonAction() {
    const bool running = !pending_.Capturing();
    pending_.SetCapturing(running);
    // The caption names what the next press will do, not the present state: while text is being
    // captured it reads "PAUSE".
    ToggleButton->SetCaption(running ? "PAUSE" : "RESUME");
}

// ---- port and baud rate ------------------------------------------------------------------

// Committed with no entry chosen (a stored port the machine does not offer
// now, an unknown baud index) the stored value stays, or the link would go
// dead.
void TGPSSetupForm::MenuItem1ButtonAction() {
    // The first press opens the list and hides the PAUSE button; the second stores the choice,
    // brings the button back and closes the list. The row then shows the port read back from the
    // record, so an unchanged port appears again if nothing was picked.
    if (!rig_ || terminalPresent_) return;
    if (EditState == 0) {
        setup::BeginPickRow(*this, MenuItem1, CommPortPicklist);
        ShowToggleButton(false);
        return;
    }
    if (const auto name = setup::PickedName(PickList, PickListIndex)) rig_->GPSParams.CommsPort.Set(*name);
    ShowToggleButton(true);
    setup::EndPickRow(*this, MenuItem1, rig_->GPSParams.CommsPort.Get());
}

void TGPSSetupForm::MenuItem2ButtonAction() {
    if (!rig_) return;
    if (EditState == 0) return setup::BeginPickRow(*this, MenuItem2, BaudRatePicklist);
    if (const auto name = setup::PickedName(PickList, PickListIndex)) {
        const int32_t index = PicklistNameToValue(eplt_BAUD_RATE, *name);
        // Index 0 is treated as no valid rate and leaves the stored one in place; the row is then
        // refilled from the record either way.
        if (index != 0) rig_->GPSParams.BaudRateEnum.store(index);
    }
    setup::EndPickRow(*this, MenuItem2, ValueToPicklistName(eplt_BAUD_RATE, rig_->GPSParams.BaudRateEnum.load()));
}
