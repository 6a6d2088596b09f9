// Creation of the run screen, its deferred set-up and its message dispatch.
#include "GUI_2/MainForm/MainForm.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <utility>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/ClippingEngine.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Messages.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"

// ---- paint box -------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the box before a paint, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held, and OnMouseMove would miss a
    // free pointer.
    setMouseTracking(true);
}

void TPaintBox::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    // repaint() paints before it returns, where update() would wait for the event loop and could
    // merge several pictures into one.
    repaint();
}

void TPaintBox::paintEvent(QPaintEvent*) {
    // The box is opaque: every pixel is painted, or the screen shows what
    // was there before.
    QPainter p(this);
    const QColor back = ToQColor(Background ? Background() : clBlack);
    const int pw = picture_.isNull() ? 0 : picture_.width(), ph = picture_.isNull() ? 0 : picture_.height();
    // A 300x200 picture in a 400x250 box leaves a right strip 100 wide over the full height and a
    // bottom strip 300 wide and 50 high. With no picture pw is 0, so this first fill covers the
    // whole box and the second has no width.
    if (pw < width()) p.fillRect(pw, 0, width() - pw, height(), back);
    if (ph < height()) p.fillRect(0, ph, std::min(pw, width()), height() - ph, back);
    if (!picture_.isNull()) p.drawImage(0, 0, picture_);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // A double touch is one click and one double click: the release that
    // ends it is no second click.
    if (std::exchange(afterDoubleClick_, false)) return;
    // The box that took the press also gets the release, even one outside it; sliding off before
    // letting go therefore cancels the click.
    if (rect().contains(e->position().toPoint()) && OnClick) OnClick();
}

// Qt sends press, release, double click, release, so OnClick has already run once by the time
// OnDblClick is called.
void TPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Set before the handler runs, because a handler with its own event loop can receive the
    // closing release inside the call.
    afterDoubleClick_ = true;
    if (OnDblClick) OnDblClick();
}

void TPaintBox::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(e->position().toPoint().x(), e->position().toPoint().y());
}

// ---- the form ----------------------------------------------------------------

TMainForm::TMainForm(SMainFormEnv env, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), env_(std::move(env)) {
    // Must exist before any part can paint: the paint boxes' Background functions reach the
    // colours through it.
    scheme_ = std::make_unique<TSchemeSource>(env_.Config);
    if (env_.Work) applier_ = std::make_unique<CMapUpdateApplier>(*env_.Work, TestLines);
    // The stopwatches run on the screen clock, so tests drive them by hand.
    const platform::Clock& clock = FormClock().Clock();
    RunStopwatch = CPrecisionTimer(clock);
    MapDrawStopwatch = CPrecisionTimer(clock);
    TankToggleStopwatch = CPrecisionTimer(clock);
    PrimeStopwatch = CPrecisionTimer(clock);
    // Alarms raised from here on are recorded.
    if (CAlarmRegistry* alarms = Alarms()) alarms->Enable();
    // -1 is none of the button states 0 to 3, so the first state shown counts as a change and sets
    // the colour.
    ButtonStates.fill(-1);
    // The wiring calls below connect events of the parts, whose pointers are null until this has
    // run.
    CreateParts();
    WireDrawPart();
    WirePanelsPart();
    WireKeysPart();
    WireSwitchesPart();
    WireMarksPart();
    WireRatePart();
    WireNudgePart();
    WireVrcPart();
}

TMainForm::~TMainForm() {
    // A form destroyed without its close event still shuts down in order.
    try {
        // Members and child widgets still exist while the destructor's body runs, so the shut-down
        // can use them. An exception leaving a destructor would end the program, hence the catch.
        FormClose();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

CRigParams* TMainForm::Rig() const { return env_.Config ? env_.Config->CurrentRig.Get() : nullptr; }

const CColorDefines* TMainForm::Colours() const { return &scheme_->Colors(); }

CAlarmRegistry* TMainForm::Alarms() const { return env_.Alarms ? env_.Alarms : AlarmRegistry(); }

TScreenClock& TMainForm::FormClock() const { return env_.Clock ? *env_.Clock : ScreenClock(); }

TKeyboard* TMainForm::FormKeyboard() const { return env_.Keyboard ? env_.Keyboard : Keyboard(); }

// Every part gets a Qt parent, which deletes it, so the raw pointers in the form are never deleted
// by hand. No part is placed here; LayOutScreen does that later.
void TMainForm::CreateParts() {
    auto panel = [](QWidget* parent) { return new TFormPanel(parent); };
    Band1 = panel(this);
    Panel2 = panel(Band1);
    LightBar = new TLightBar(Panel2);
    Panel4 = panel(Band1);
    Panel4->hide();
    for (auto& p : DisplayPanels) p = new TDisplayPanel(Panel4);

    MainPanel = panel(this);
    LegendPanel = panel(MainPanel);
    LegendPanel->hide();
    for (auto& p : LPanels) p = panel(LegendPanel);
    // Kept in a local variable first because Splitter1 is declared as a plain QWidget, which has
    // no Background to set.
    auto* splitter = new TPaintBox(MainPanel);
    splitter->Background = [this] { return BandBackground(); };
    Splitter1 = splitter;
    Panel1 = panel(MainPanel);
    GuidancePaintBox = new TPaintBox(Panel1);
    // The colour is looked up at each paint instead of being fixed here, so a changed scheme shows
    // with the next paint.
    GuidancePaintBox->Background = [this] { return TColor(Colours()->GuideBGColor); };
    Panel3 = panel(MainPanel);
    CoveragePaintBox = new TPaintBox(Panel3);
    CoveragePaintBox->Background = [this] { return TColor(Colours()->CoverageBGColor); };
    VRCMainPanel = panel(MainPanel);
    VRCLPanel = panel(VRCMainPanel);
    VRCMPanel = panel(VRCMainPanel);
    VRCRPanel = panel(VRCMainPanel);
    for (size_t i = 0; i < VRCControls.size(); ++i) {
        // Four tiles go to each column: indexes 0-3 left, 4-7 middle, 8-11 right. VRCControl8 is
        // index 7, the last of the middle column.
        QWidget* column = i < 4 ? VRCLPanel : (i < 8 ? VRCMPanel : VRCRPanel);
        VRCControls[i] = new TStraightValueControlWide(column);
    }

    LBand = panel(this);
    for (auto& c : ValueControls) {
        c = new TStraightValueControl(LBand);
        // Every change repaints at once: a unit switched beside a number
        // that stays the same shows at once too.
        c->SetAutoPaint(true);
    }
    MessageBar1 = new TMessageBar(this);

    Band4 = panel(this);
    for (auto& b : SprayBtns) b = new CAVButton(Band4);
    Line1Btn = MakeBandButton(Band4, "L1");
    Line2Btn = MakeBandButton(Band4, "L2");
    SteerBtn = MakeBandButton(Band4, "STEER");

    Band6 = panel(this);
    BButton1 = MakeBandButton(Band6, "AUTO");
    BButton2 = MakeBandButton(Band6, "", ebt_DOWN);
    BButton3 = MakeBandButton(Band6, "", ebt_UP);
    BButton4 = MakeBandButton(Band6, "MENU");
    BButton5 = MakeBandButton(Band6, "RESET");
    BButton6 = MakeBandButton(Band6, "ABS");
    BButton7 = MakeBandButton(Band6, "OFF");
    LeftButton = MakeBandButton(Band6, "", ebt_LEFT);
    RightButton = MakeBandButton(Band6, "", ebt_RIGHT);
    LeftButton->hide();
    RightButton->hide();

    TScreenClock* clock = env_.Clock;
    auto timer = [this, clock](uint32_t ms, std::function<void()> tick) {
        auto* t = new TScreenTimer(this, clock);
        // Off until someone enables it: the map and guidance ticks need the transforms and layers
        // that DeferredSetUp makes.
        t->SetEnabled(false);
        t->SetInterval(ms);
        t->OnTimer = std::move(tick);
        return t;
    };
    ATimer = timer(200, [this] { ATimerTimer(); });
    GTimer = timer(200, [this] { GTimerTimer(); });
    LBTimer = timer(200, [this] { LBTimerTimer(); });
    MainSwitchTimer = timer(200, [this] { MainSwitchTimerTimer(); });
    ToggleTimer = timer(200, [this] { ToggleTimerTimer(); });
    ManualValveTimer = timer(200, [this] { ManualValveTimerTimer(); });
    PrimeTimer = timer(200, [this] { PrimeTimerTimer(); });
    ControlsTimer = timer(2000, [this] { ControlsTimerTimer(); });
    PrimeStopTimer = timer(1000, [this] { PrimeStopTimerTimer(); });
    AlarmTimer = timer(2500, [this] { AlarmTimerTimer(); });
    // The one timer started here; it ticks every 2500 ms until DeferredSetUp shortens the interval
    // to 200 ms.
    AlarmTimer->SetEnabled(true);
}

namespace {

// "ddmmyyhhnnss" of a local time.
std::string DebugLogStamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // Six two-digit fields give 12 characters, 13 with the closing null, so 16 is enough. A wider
    // format needs a larger buffer.
    char text[16];
    std::strftime(text, sizeof text, "%d%m%y%H%M%S", &local);
    return text;
}

}  // namespace

void TMainForm::FormCreate() {
    // A handler like any other: a failure is reported, the screen stays.
    try {
        CConfigParams& config = Config();
        UseUSUnits = config.Globals && config.Globals->DisplayUnits != 0;
        // The master switch starts off.
        if (TKeyboard* keyboard = FormKeyboard()) keyboard->SetScrollLock(false);

        // The command line, compared exactly; the last GPS file wins.
        for (const std::string& arg : env_.Args) {
            if (arg == "-d") {
                const std::time_t now = env_.WallTime ? env_.WallTime() : std::time(nullptr);
                const std::filesystem::path folder =
                    env_.WorkingFolder.empty() ? std::filesystem::current_path() : env_.WorkingFolder;
                DebugLogFile = folder / ("AV_Debug_" + DebugLogStamp(now) + ".LOG");
                if (env_.HandOver) env_.HandOver->SetDebugLogFile(DebugLogFile);
                SetErrorFeedbackCallback(MainFormDebugLogCallback);
                DebugLogAllowed = true;
            } else if (arg == "-s") {
                config.SimulatePod = true;
            } else {
                // Anything other than "-d" and "-s" ends up here, so "-D" is taken as a file name.
                // Whether the file exists is not checked at this point.
                config.GPSFileName = arg;
                config.ReplayGPSFile = true;
            }
        }

        // The callbacks reach the screen through the hand-over object.
        if (env_.HandOver) InstallRunScreenHandOver(env_.HandOver);
        // Set after the hand-over object is installed, since another thread may report a status
        // text as soon as the callback is known.
        SetFeedbackCallback(MainFormStatusCallback);

        const TScreenSize screen = ScreenSize();
        resize(screen.W, screen.H);
        move(0, 0);
        // Needs the form's new size, and has to come before DeferredSetUp, which builds the
        // transforms from the paint boxes' sizes.
        LayOutScreen();

        // The links clear these once they hear from their devices.
        if (CAlarmRegistry* alarms = Alarms()) {
            alarms->Raise(eai_GPS_NO_COMMS, 1, 1);
            alarms->Raise(eai_MISTBOX_NO_COMMS, 1, 1);
        }

        // Without a factory App stays null, and DeferredSetUp tests for that before each use.
        if (env_.AppFactory) App = env_.AppFactory();

        const int barHeight = static_cast<int>(screen.H * 0.05);
        MessageBar1->resize(MessageBar1->width(), barHeight);
        const CColorDefines* colours = Colours();
        MessageBar1->SetColor(colours->ButtonMajorColor);
        // This is a copy; the changes below take effect only through SetFont.
        TFont font = MessageBar1->GetFont();
        font.Name = "Arial";
        // Multiplying first matters in whole numbers, as 70 / 100 alone would be 0. On a screen
        // 768 high the bar is 38 (38.4 cut off) and the font height -(2660 / 100) = -26.
        font.Height = -(barHeight * 70 / 100);
        font.Color = colours->ButtonMinorColor;
        MessageBar1->SetFont(font);
        MessageBar1->SetCaption("");
        MessageBar1->show();
        // Called directly once the bar has its colours and font, so that it need not wait for
        // AlarmTimer's first tick.
        ShowNextAlarm();

        RunStopwatch.Start();
        InitCoverageLegend(config.Globals ? config.Globals->ResF1 : 0.0);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TMainForm::FormShow() {
    // The set-up runs once, after the first show has reached the screen.
    if (DeferredSetUpDone) return;
    // Posted, not called, so the show event finishes first. A second show before delivery posts a
    // second message, which DeferredSetUp's own flag turns away.
    PostAppMessage(QPointer<QObject>(this), WM_MAINFORM_INIT);
}

void TMainForm::DeferredSetUp() {
    // The second test covers a form shut down while the message was still waiting: it must not
    // start a kernel any more.
    if (DeferredSetUpDone || ShutDownDone) return;
    // Set before the work, so a set-up that throws halfway is reported by event() and not tried
    // again at the next show.
    DeferredSetUpDone = true;
    CConfigParams& config = Config();
    CWorkCollection& work = Work();

    PointTolerance.store(kRunPointTolerance);

    CRigParams* rig = Rig();
    if (!rig) {
        ImplementWidth = 12.0;
        StartViewWidth = 1.0;
    } else {
        ImplementWidth = rig->SectionParams.GetTotalWidth();
        StartViewWidth = config.Globals ? std::min(config.Globals->ViewPortWidth, 20000.0) : 1.0;
    }

    // The layers and the guidance view are handed raw pointers to these transforms. Both are
    // declared after them in the class and so are destroyed before them; keep that order.
    MapTransform = std::make_unique<CMappingTransformationEngine>(CoveragePaintBox->width(),
                                                                  CoveragePaintBox->height(), ImplementWidth, false);
    // A width of 1.0 stands for "none given". With a 36 m implement a view width of 200 is
    // applied, while 20 or exactly 36 is ignored, so the map does not start narrower than the
    // machine; 30000 was already cut to 20000 above.
    if (StartViewWidth != 1.0 && StartViewWidth > ImplementWidth) MapTransform->SetViewWidth(StartViewWidth);
    GuidanceTransform = std::make_unique<CMappingTransformationEngine3D>(GuidancePaintBox->width(),
                                                                         GuidancePaintBox->height(), ImplementWidth);

    if (App) {
        // A failure is only logged: the rest of the set-up still runs and the screen stays usable
        // for the operator.
        if (!App->CreateKernel()) WriteToLogFile("GUI_2/MainForm/MainForm: the kernel could not be created");
        // Registered before StartKernel, so the first updates of the running kernel are not
        // missed.
        App->AddUpdateObserver(MainFormMapUpdateCallback);
    }

    TMapSources sources = MapSourcesOf(&work, env_.Config);
    sources.Colours = [this]() { return Colours(); };
    CMappingTransformationEngine* t = MapTransform.get();
    Layers.clear();
    // The keys decide the drawing order, not the order of these lines: coverage (1) is drawn
    // first, boundaries (4) over the run lines (2 and 3), and the application map (10) last.
    Layers[4] = std::make_unique<CUI_BoundaryLines>(0x008000, t, sources);
    Layers[8] = std::make_unique<CUI_Obstacles>(0x0000FF, t, sources);
    Layers[1] = std::make_unique<CUI_CoverageLines>(0, t, sources);
    Layers[2] = std::make_unique<CUI_RunLines>(0xFF0000, t, sources);
    Layers[3] = std::make_unique<CUI_PRunLines>(0xFF0000, t, sources);
    auto testLines = std::make_unique<CUI_TestLines>(0x0000FF, t, sources);
    // Done before the move into Layers, because the map holds the layers by their base type.
    testLines->SetTestLines(&TestLines);
    Layers[7] = std::move(testLines);
    Layers[9] = std::make_unique<CUI_MarkedPoints>(0x0000FF, t, sources);
    Layers[10] = std::make_unique<CUI_ApplicationMap>(0x0000FF, t, sources);

    TGuidanceSources guidanceSources = GuidanceSourcesOf(&work, env_.Config);
    guidanceSources.Colours = [this]() { return Colours(); };
    GuidanceView = std::make_unique<CUI_Guidance>(0, GuidanceTransform.get(), guidanceSources);

    GuidanceTilt = 40.0;
    ABLineIdle = true;

    // From here on the kernel thread may change the work state, so the layers, the view and the
    // observer are in place first.
    if (App) App->StartKernel();

    if (App && App->HasPodInterface()) {
        if (config.ReplayGPSFile) {
            // A replay starts with the master on, reversing the off state set by FormCreate; a
            // live start switches application off instead. The pause holds up the screen thread,
            // but runs on the form's clock.
            if (TKeyboard* keyboard = FormKeyboard()) keyboard->SetScrollLock(true);
            FormClock().Sleep(500);
        } else {
            App->SetApplicationOn(false, false);
        }
    } else {
        const int sections = rig ? std::clamp(rig->SectionParams.NumberOfSections.load(), 0, 15) : 0;
        uint16_t mask = work.GetSectionMask();
        // Without a pod the rig's sections all start switched on. Five sections set bits 0 to 4
        // (0x001F) and bits already set stay; the limit of 15 matches the section buttons and fits
        // the 16-bit mask.
        for (int s = 0; s < sections; ++s) mask = static_cast<uint16_t>(mask | (1u << s));
        work.SetSectionMask(mask);
    }

    // Both views are drawn once by hand, so they are not blank until the first timer tick.
    DrawMap();
    DrawGuidanceView();

    // The toggle, valve, prime and controls timers are left off here; they belong to actions that
    // start later.
    for (TScreenTimer* timer : {ATimer, GTimer, LBTimer, MainSwitchTimer}) timer->SetEnabled(true);
    AlarmTimer->SetInterval(200);
    AlarmTimer->SetEnabled(true);
    if (CAlarmRegistry* alarms = Alarms()) alarms->SetAlarmTimerEnabled(true);

    bool rateMapLoaded;
    {
        // The kernel thread shares this state, so the lock is held for the read alone and released
        // before the legend panel is touched.
        std::lock_guard<std::recursive_mutex> hold(work.GetLock());
        rateMapLoaded = work.RateMap.IsLoaded();
    }
    const int32_t type = rig ? rig->ControlType.load() : ect_SCREEN;
    // A loaded rate map is enough by itself; otherwise the controller type must have a legend and
    // the legend must be switched on.
    if (rateMapLoaded || (ControlTypeHasRateLegend(type) && IsCoverageLegendOn())) ShowLegendPanel();
    else HideLegendPanel();

    Splitter1Moved();
    // 22% of the screen width, cut to whole pixels: 225 of 1024. This moves the border between map
    // and guidance, so both transforms need their sizes again afterwards.
    Panel1->resize(static_cast<int>(ScreenSize().W * 0.22), Panel1->height());
    Splitter1Moved();

    const CColorDefines* colours = Colours();
    const bool steering = work.GetSteeringEnabled();
    SteerBtn->SetButtonColor(steering ? colours->OnColor : colours->OffColor);
    // Recorded together with the colour, so later updates compare against what the button really
    // shows.
    SteerButtonState = steering ? 1 : 0;
    SteeringEnabledShown = steering;

    if (App) App->ApplyJobRunModes();
}

void TMainForm::LayOutScreen() {
    // Stops a valve repeat in progress before the parts are placed anew.
    ManualValveTimer->SetEnabled(false);
    LayOutStatusBand();
    LayOutButtonBand();
    LayOutValueTiles();
    LayOutVrcPanels();
    LayOutSectionBand();
}

void TMainForm::FormResize() {
    // The run screen stays at the screen's origin.
    if (pos() != QPoint(0, 0)) move(0, 0);
}

void TMainForm::Splitter1Moved() {
    // Layout changes can come before DeferredSetUp has made the transforms, hence the null tests.
    if (MapTransform) MapTransform->Resize(CoveragePaintBox->width(), CoveragePaintBox->height());
    if (GuidanceTransform) GuidanceTransform->Resize(GuidancePaintBox->width(), GuidancePaintBox->height());
}

bool TMainForm::event(QEvent* e) {
    const int message = AppMessageOffset(e);
    // A negative offset marks an ordinary Qt event. The base class must get those, as it passes on
    // the show, close and resize events handled below.
    if (message < 0) return QWidget::event(e);
    try {
        if (message == WM_MAINFORM_STATUS) DrainStatusQueue();
        else if (message == WM_MAINFORM_MAPUPDATE) DrainMapUpdates();
        else if (message == WM_MAINFORM_INIT) DeferredSetUp();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    // Reported as handled even after a failure or for an unknown number, so Qt does not look
    // further for a receiver.
    return true;
}

void TMainForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    try {
        // Qt also sends a show event when a minimised window is restored, so FormShow has to cope
        // with repeated calls.
        FormShow();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TMainForm::closeEvent(QCloseEvent* e) {
    try {
        FormClose();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    // Reached after a failed shut-down too, so an error cannot keep the window open. Closing hides
    // the form; unless Qt is told to delete it on close, the destructor runs later and calls
    // FormClose again.
    e->accept();
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    try {
        FormResize();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
