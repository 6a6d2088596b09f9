#pragma once
// The run screen: the program's main form, shown full-screen while the
// program runs. It owns the map and guidance pictures, the bands of status
// panels, tiles and buttons, the redraw and control timers and the
// application object; other threads reach it only through the hand-over
// object (status texts, map updates, debug lines), which start-up owns and
// which outlives every thread.
//
//   SMainFormEnv env = ...;                  // start-up's objects, or a test's
//   auto* form = new TMainForm(env);         // constructor, then FormCreate
//   form->FormCreate();
//   form->show();                            // FormShow posts WM_MAINFORM_INIT
//   ...                                      // DeferredSetUp: kernel, layers, timers
//
// The code is split by subject; each file implements the methods listed in
// its section below. Everything runs on the screen thread.
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/PrecisionTimer.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/Platform/Canvas.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/RunScreen/MapUpdateApplier.h"

class CAgrivueApp;
class CAlarmRegistry;
class CAVButton;
class CColorDefines;
class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CMappingTransformationEngine;
class CMappingTransformationEngine3D;
class CRigParams;
class CRunScreenHandOver;
class CUI_Guidance;
class CWorkCollection;
class IMainMenuPages;
class TDisplayPanel;
class TFormPanel;
class TLightBar;
class TMessageBar;
class TSchemeSource;
class TScreenClock;
class TScreenTimer;
class TStraightValueControl;
class TStraightValueControlWide;

// What the run screen works with: start-up's objects, or a test's own.
struct SMainFormEnv {
    CConfigParams* Config = nullptr;       // required
    CWorkCollection* Work = nullptr;       // required
    CJobCollection* Job = nullptr;         // required
    CJobStoreHolder* JobStore = nullptr;   // may be null
    CAlarmRegistry* Alarms = nullptr;      // null: the program-wide registry
    TKeyboard* Keyboard = nullptr;         // null: no Scroll Lock, keys only by direct call
    TScreenClock* Clock = nullptr;         // null: ScreenClock()
    CRunScreenHandOver* HandOver = nullptr;  // required; outlives the form and every thread
    // Makes the application object (no kernel yet). Called by FormCreate
    // after the command line has set the configuration's flags.
    std::function<std::unique_ptr<CAgrivueApp>()> AppFactory;
    // The command line after the program name.
    std::vector<std::string> Args;
    // The working folder: the "-d" debug log and "LGS/MainForm.Log" go here
    // (empty: the process's current folder).
    std::filesystem::path WorkingFolder;
    // Local wall-clock time for the debug log's name; null: the system's.
    std::function<std::time_t()> WallTime;
};

// A paint box that keeps its last picture and paints only that; drawing
// happens on timer ticks into an off-screen picture handed to SetPicture.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    // Takes the picture and repaints at once.
    void SetPicture(QImage picture);
    const QImage& Picture() const { return picture_; }
    // The colour of whatever the picture leaves uncovered (no picture yet,
    // or the box grew since it was drawn); black when unset.
    std::function<TColor()> Background;
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(int x, int y)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QImage picture_;
    bool afterDoubleClick_ = false;
};

class TMainForm : public QWidget, public IKeyPreview {
    Q_OBJECT
public:
    explicit TMainForm(SMainFormEnv env, QWidget* owner = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    const SMainFormEnv& Env() const { return env_; }
    CConfigParams& Config() const { return *env_.Config; }
    CWorkCollection& Work() const { return *env_.Work; }
    // The current rig, colour scheme and global options; null when none.
    CRigParams* Rig() const;
    const CColorDefines* Colours() const;
    // The alarm registry, screen clock and keyboard in use (env's, else the
    // program's; the keyboard may be null).
    CAlarmRegistry* Alarms() const;
    TScreenClock& FormClock() const;
    TKeyboard* FormKeyboard() const;

    // ---- parts of the form ---------------------------------------------------
    TFormPanel* Band1 = nullptr;             // top: lightbar, or the ten status panels
    TFormPanel* Panel2 = nullptr;
    TLightBar* LightBar = nullptr;
    TFormPanel* Panel4 = nullptr;            // hidden at first
    std::array<TDisplayPanel*, 10> DisplayPanels{};  // DisplayPanel1 .. DisplayPanel10
    TFormPanel* MainPanel = nullptr;         // client
    TFormPanel* LegendPanel = nullptr;       // hidden at first; right-aligned
    std::array<TFormPanel*, 16> LPanels{};   // LPanel0 (bottom) .. LPanel15
    QWidget* Splitter1 = nullptr;
    TFormPanel* Panel1 = nullptr;            // right: the guidance view
    TPaintBox* GuidancePaintBox = nullptr;
    TFormPanel* Panel3 = nullptr;            // client: the coverage map
    TPaintBox* CoveragePaintBox = nullptr;
    TFormPanel* VRCMainPanel = nullptr;
    TFormPanel* VRCLPanel = nullptr;
    TFormPanel* VRCMPanel = nullptr;
    TFormPanel* VRCRPanel = nullptr;
    std::array<TStraightValueControlWide*, 12> VRCControls{};  // VRCControl1 .. VRCControl12
    TFormPanel* LBand = nullptr;             // left: value tiles
    std::array<TStraightValueControl*, 4> ValueControls{};    // StraightValueControl1 .. 4
    TMessageBar* MessageBar1 = nullptr;      // bottom: alarm texts
    TFormPanel* Band4 = nullptr;             // bottom: section and line buttons
    std::array<CAVButton*, 15> SprayBtns{};  // SprayBtn1 .. SprayBtn15
    CAVButton* Line1Btn = nullptr;           // "L1"
    CAVButton* Line2Btn = nullptr;           // "L2"
    CAVButton* SteerBtn = nullptr;           // "STEER"
    TFormPanel* Band6 = nullptr;             // bottom: command buttons
    CAVButton* BButton1 = nullptr;           // "AUTO"
    CAVButton* BButton2 = nullptr;           // down arrow
    CAVButton* BButton3 = nullptr;           // up arrow
    CAVButton* BButton4 = nullptr;           // "MENU"
    CAVButton* BButton5 = nullptr;           // "RESET"
    CAVButton* BButton6 = nullptr;           // "ABS"
    CAVButton* BButton7 = nullptr;           // "OFF"
    CAVButton* LeftButton = nullptr;         // hidden
    CAVButton* RightButton = nullptr;        // hidden

    TScreenTimer* ATimer = nullptr;          // 200 ms: the map
    TScreenTimer* GTimer = nullptr;          // 200 ms: the guidance view
    TScreenTimer* LBTimer = nullptr;         // 200 ms: the lightbar
    TScreenTimer* MainSwitchTimer = nullptr; // 200 ms
    TScreenTimer* ToggleTimer = nullptr;     // 200 ms
    TScreenTimer* ManualValveTimer = nullptr;// 200 ms
    TScreenTimer* PrimeTimer = nullptr;      // 200 ms
    TScreenTimer* ControlsTimer = nullptr;   // 2000 ms
    TScreenTimer* PrimeStopTimer = nullptr;  // interval set before each use
    TScreenTimer* AlarmTimer = nullptr;      // 2500 ms, enabled at creation

    // ---- fields ----------------------------------------------------------------
    std::unique_ptr<CAgrivueApp> App;
    bool UseUSUnits = false;
    std::unique_ptr<CMappingTransformationEngine> MapTransform;
    std::unique_ptr<CMappingTransformationEngine3D> GuidanceTransform;
    // The map layers by key, drawn in ascending key order.
    std::map<int, std::unique_ptr<CUI_ItemsBase>> Layers;
    std::unique_ptr<CUI_Guidance> GuidanceView;
    TTestLineList TestLines;
    CPoint LastMapCentre{-1.0, -1.0};
    std::array<std::string, 4> StatusTexts;  // StatusText0 .. StatusText3
    // The latest driver notice (the kernel's kDriverNoticeChannel): on the
    // message bar for kNoticeTicks alarm ticks, taking turns with alarms.
    static constexpr int kNoticeTicks = 7;
    std::string NoticeText;
    int NoticeTicksLeft = 0;
    bool NoticeShownLast = false;
    CPrecisionTimer RunStopwatch;
    CPrecisionTimer MapDrawStopwatch;
    CPrecisionTimer TankToggleStopwatch;
    CPrecisionTimer PrimeStopwatch;
    int PanelUpdateCount = 0;
    std::array<int, 15> ButtonStates;
    int Line1State = -1;
    int Line2State = -1;
    int AutoButtonState = -1;
    int SteerButtonState = 0;
    bool SteeringEnabledShown = false;
    bool SavedPodMaster = false;
    uint8_t ManualValveCommand = 0;
    bool ShowFlow = false;
    bool ShowTankUsed = false;
    bool TankToggleActive = false;
    bool TankToggleEditsLevel = false;
    bool TankToggleEditsUsed = false;
    bool TankToggleUp = false;
    double TankToggleValue = 0.0;
    double TankToggleMin = 0.0;
    double TankToggleMax = 10000.0;
    int TankToggleTicks = 0;
    int TankToggleStep = 1;
    double GuidanceTilt = 0.0;
    bool ABLineIdle = false;
    bool Closing = false;
    bool VrcTilesExpanded = false;
    int LastMapPointerY = 0;
    bool GuidanceViewWide = false;

    // ==== creation, deferred set-up, messages (MainForm.cpp) ====================
    void FormCreate();
    void FormShow();
    void DeferredSetUp();
    void LayOutScreen();
    void FormResize();
    void Splitter1Moved();
    // Implement and view width the map starts with (12 m and 1.0 without a rig).
    double ImplementWidth = 12.0;
    double StartViewWidth = 1.0;
    // "-d": the debug log (empty when not asked for).
    std::filesystem::path DebugLogFile;
    bool DebugLogAllowed = false;
    bool DeferredSetUpDone = false;

    // ==== closing and the map-update drain (MainFormClose.cpp) ==================
    void DrainMapUpdates();
    // The close event: runs the orderly shut-down once (also run by the
    // destructor when the form was never closed).
    void FormClose();
    bool ShutDownDone = false;

    // ==== drawing and redraw timers (MainFormDraw.cpp) ==========================
    void DrawMap();
    void DrawGuidancePoint(TCanvas& canvas);
    void DrawGuidanceView();
    void ATimerTimer();
    void GTimerTimer();
    // What one map drawing reads of the work state, copied under its lock.
    struct SMapTick {
        CMachinePosition Position;
        bool Parallel = false;
        bool SteeringEnabled = false;
        bool HavePosition = false;
        bool MapViewInitialised = false;
        bool NudgeMode = false;
        double MinEasting = 0.0, MaxEasting = 0.0, MinNorthing = 0.0, MaxNorthing = 0.0;
    };
    SMapTick CopyMapTick() const;
    // The map picture of one drawing onto any canvas of the map's size.
    void DrawMapPicture(TCanvas& canvas, int w, int h, const SMapTick& tick);
    // The machine, its boom sections and the next-pass marker; also the
    // boundary area and the panel and tile refresh that follow each drawing.
    void DrawMachine(TCanvas* canvas, const SMapTick& tick);
    // The largest text height (-9 .. -96) at which text still fits width.
    static int FitTextFontHeight(TCanvas& canvas, int width, const std::string& text);
    // The redraw rules: the next interval after a drawing of elapsedMs.
    static uint32_t NextMapInterval(uint32_t interval, int64_t elapsedMs);
    static uint32_t NextGuidanceInterval(uint32_t interval, int64_t elapsedMs);
    // One line of "LGS/MainForm.Log" (only when that folder exists).
    void AppendRedrawLogLine(const std::string& tickText, int64_t nowUs);
    // The next-pass marker's circle radius for a view width in metres.
    static int MarkerRadius(int viewWidthMetres);
    struct TDrawState;
    std::shared_ptr<TDrawState> DrawState;

    // ==== bands, panels, tiles, alarms, status texts (MainFormPanels.cpp) =======
    void LayOutStatusBand();
    void LayOutButtonBand();
    void LayOutValueTiles();
    void LayOutVrcPanels();
    void LayOutSectionBand();
    void UpdateStatusPanels();
    void UpdatePodTiles();
    void LBTimerTimer();
    void ShowNotice(const std::string& text);
    void ShowNextAlarm();
    void AlarmTimerTimer();
    void DrainStatusQueue();
    void StyleButton(CAVButton* button);
    void UpdateRateTile();
    void UpdatePressureTile();
    void UpdateTankTile();
    // Starts or stops AlarmTimer and tells the alarm registry (the sound).
    void SetAlarmTimerRunning(bool on);
    // Places every docked part again at once (the layout does it by itself
    // when a part is shown, hidden or resized).
    void AlignParts();
    // Bands and buttons: black at night, amber by day.
    TColor BandBackground() const;
    bool NightColours() const;
    // "33°30'00.0000\" S" from a latitude (or longitude) in degrees.
    static std::string FormatDegrees(double value, bool latitude);
    static std::string GpsQualityText(int quality);
    // The open job's covered area (ha) as the last status refresh copied it.
    double CoveredAreaForLightbar = 0.0;
    class TPartDocking;
    std::shared_ptr<TPartDocking> Docking;

    // ==== keys, AUTO, RESET, MENU, OFF, sections (MainFormKeys.cpp) =============
    void FormKeyDown(WORD& key, TShiftState shift) override;
    void FormKeyUp(WORD& key, TShiftState shift) override;
    void BButton1Click();
    void BButton4Click();
    void BButton5Click();
    void BButton7Click();
    void PressSection(int section);
    // What a key does, from the key tables: the command, whether the key is
    // consumed, and whether the exit count is reset first. Conditions on the
    // work state (nudge mode, parallel mode) and the controller type are
    // checked when the command runs.
    enum class EKeyCommand {
        None,
        UpPressed, DownPressed, NudgeModeOn, TiltUp, TiltDown, EyeFarther, EyeNearer,
        AnchorXUp, AnchorXDown, AnchorYUp, AnchorYDown, GuidanceZoomOut, ZoomIn, ZoomOut, GuidanceZoomIn,
        Menu, Off, UpReleased, DownReleased, LeftOrReset, RightOrAbs, SwapTopBand, NudgeToMachineOrMenu,
        AutoSteerDeselect, TankTile, LoadTileOrReset, PressureTile, RateTile, MarkABPoint, OpenJobPages,
        MasterSwitch, ToggleAutoSteer, Auto, CountExitKey, ToggleGuidanceMode, MarkPoint, ShowAllRunLines,
        ToggleDirection, FinishBoundaryOrFindLine, ToggleDebugLog, OffOrMasterSwitch,
    };
    struct SKeyAction {
        EKeyCommand Command = EKeyCommand::None;
        bool Swallow = false;
        bool ResetExitCount = false;
    };
    static SKeyAction KeyDownAction(WORD key, TShiftState shift);
    // exitCount: ExitKeyPressCount before the key (keypad W counts or exits).
    static SKeyAction KeyUpAction(WORD key, TShiftState shift, int exitCount);
    void RunKeyCommand(EKeyCommand command);
    // The pages the main menu opens; null: none (the menu's pages are not built yet).
    IMainMenuPages* MenuPages = nullptr;
    // The current rig's controller type; -1 without a rig.
    int ControllerType() const;
    // Stops the manual valve repeat and deselects RATE, TANK LEVEL and, with
    // pressure, PRESSURE.
    void EndValueTileSelection(bool pressure);
    void ShowLegendByRule();
    // F4 pauses and resumes the "-d" debug log.
    bool DebugLogPaused = false;

    // ==== master switch, section and line buttons, STEER, ABS (MainFormSwitches.cpp)
    void BButton6Click();
    void Line1BtnClick();
    void Line2BtnClick();
    void SteerBtnClick();
    void ToggleAutoSteer();
    void MainSwitchTimerTimer();
    void ToggleMasterSwitch();
    void UpdateMasterSwitch();
    // SprayBtn1Click .. SprayBtn15Click: the section press of that button.
    void SprayBtnClick(int section);
    // What one master-switch tick reads of the kernel's state, under the
    // work-state lock once: the kernel thread writes both at any time.
    struct SSwitchInputs {
        uint16_t SectionMask = 0;
        bool Guiding = false;
    };
    SSwitchInputs ReadSwitchInputs() const;
    // Application on or off from a master input (switch box, boom status,
    // Scroll Lock), and the keyboard's Scroll Lock following a device's master.
    void ApplyMasterRule(bool masterOn);
    void MirrorToScrollLock(bool masterOn);
    void ApplyScrollLockMaster();
    void ApplySwitchBoxOrScrollLockMaster();
    bool IsScrollLockOn() const;
    void SetScrollLock(bool on);
    void UpdatePodMaster();
    void UpdatePodSectionButtons();
    void UpdateSingleLinePodSectionButtons();
    void UpdateScreenSectionButtons(uint16_t mask);
    void UpdateRowlinkSectionButtons(uint16_t mask);
    void UpdateSprayControllerSectionButtons(uint16_t mask);
    void UpdateVrcMaster();
    void UpdateVrcSectionButtons(uint16_t mask);
    // Button colour states (0 off, 1 on, 2 automatic, 3 on hold): a button's
    // colour is set only when its state changes. The AUTO button follows the
    // wanted colour at every tick instead (a scheme change shows at once).
    TColor StateColour(int state) const;
    void ShowSectionState(int index, int state);
    void ShowLineState(CAVButton* button, int& shown, int state);
    void ShowAutoColour();
    // Sections 1..NumberOfSections (at most 15) of the current rig.
    int SectionCount() const;

    // ==== marks, new lines, zoom, job buttons (MainFormMarks.cpp) ===============
    void MarkPoint();
    void MarkABPoint();
    void ToggleGuidanceMode();
    void ToggleDirection();
    void ShowAllRunLines();
    void FinishBoundaryOrFindLine();
    void ZoomIn();
    void ZoomOut();
    void OpenJobPages();
    // What MENU and the job pages do after them: a job opened there takes
    // its rate source and guidance mode (CAgrivueApp::ApplyJobRunModes);
    // otherwise every bin's rate mode comes back (a rate map new since
    // `before` selects it). Then a new boundary for another job without
    // one, the units and the layout. CatchUpKernelRig comes first: the
    // kernel takes a rig or controller type chosen there.
    struct SJobPagesBefore {
        bool RateMap = false;
        std::array<uint8_t, 4> RateModes{};
        CRigParams* Rig = nullptr;
        int32_t Type = -1;  // the rig's controller type (-1: no rig)
        std::string JobName;
        uint64_t JobsActivated = 0;  // CWorkCollection::GetJobsActivated
    };
    SJobPagesBefore BeforeJobPages();
    void CatchUpKernelRig(const SJobPagesBefore& before);
    void AfterJobPages(const SJobPagesBefore& before);
    void CoveragePaintBoxClick();
    void CoveragePaintBoxDblClick();
    // Touches on the guidance view widen and narrow it in turn.
    void GuidancePaintBoxClick();
    void LightBarClick();
    void DisplayPanelClick();
    // Stops the screen's timers and ends the program through OFF without its
    // question (a page or dialog came back with its exit flag set).
    void ForcedExit();
    // Seconds since 1970 for marked points; replaceable for tests.
    std::function<int64_t()> WallSeconds;

    // ==== rate, pressure and valve controls (MainFormRate.cpp) ==================
    // Arrow presses (pod types 2 and 12): true when RATE is selected, the pod
    // is in manual mode or TANK LEVEL is selected.
    bool UpPressed();
    bool DownPressed();
    // Arrow releases: the rate step, then the valve repeat and the held tank
    // change end. UpReleased's false lets the keypad swap the top band.
    bool UpReleased();
    bool DownReleased();
    void ManualValveTimerTimer();
    void ToggleTimerTimer();
    void ControlsTimerTimer();
    void ValueControl1Click();  // RATE
    void ValueControl2Click();  // PRESSURE
    void ValueControl3Click();  // TANK LEVEL
    // Starts a held change of TankLevel or TankUsed of the pod record; does
    // nothing while one is active.
    void StartTankToggle(bool up, double max, double min);
    // Pointer movement elsewhere ends the valve repeat; the map's handler
    // also keeps the pointer's Y.
    void StopManualValve();
    void CoveragePaintBoxMouseMove(int x, int y);
    // The shared steps of both arrows (command 1 up/open, 2 down/close).
    bool ArrowPressed(uint8_t command, bool up);
    bool ArrowReleased(bool up);
    // Ends the valve repeat and the held tank change (any release).
    void EndArrowHold();
    // ControlsTimer off and on again, keeping its interval.
    void RestartControlsTimer();

    // ==== nudge and legend (MainFormNudge.cpp) ==================================
    void SetNudgeModeDisplay(bool on);
    void LeftButtonClick();
    void RightButtonClick();
    void NudgeToMachine();
    void ShowLegendPanel();
    void HideLegendPanel();
    // Moves the parallel lines offsetMm sideways, on screen and in the kernel.
    void NudgeLines(int offsetMm);

    // ==== variable-rate tiles and priming (MainFormVrc.cpp) =====================
    // What one bin tile shows, filled anew for each bin before it is painted.
    struct VRCControlConfig {
        bool DriveEnabled = false;
        bool DriveTypeMissing = false;
        bool BinSetUp = false;
        bool ProductCalibrated = false;
        bool ApplicationOn = false;
        double Weight = 0.0;        // tonnes
        double Area = 0.0;          // hectares
        std::string ProductName;
        double LiveRate = 0.0;
        double RequiredRate = 0.0;
        double TargetRate = 0.0;
        double BinMax = 0.0;
        double BinLevel = 0.0;      // thousandths of BinMax's unit
        int DriveState = 0;         // 2: priming
        bool ControllerSilent = false;  // no live rate is known
    };
    VRCControlConfig VrcBinTileData;
    // Only on rigs of types 9 and 11: bins 1-4, then the read-out tiles.
    void UpdateVrcTiles();
    void UpdateVrcBinTile(int bin);
    void PaintVrcBinTile(TStraightValueControlWide* tile);
    void UpdateVrcFan1Tile();
    void UpdateVrcFan2Tile();
    void UpdateVrcLoadTile();
    void UpdateVrcAir1Tile();
    void UpdateVrcAir2Tile();
    // Bin tiles 1-4 and the LOAD tile: selection.
    void VRCControl1Click();
    void VRCControl2Click();
    void VRCControl3Click();
    void VRCControl4Click();
    void VRCControl8Click();
    void SelectVrcBinTile(int bin);
    // AUTO held for priming.
    void BButton1MouseDown();
    void BButton1MouseUp();
    void PrimeTimerTimer();
    void PrimeStopTimerTimer();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Creates the parts (MainForm.cpp); the layout places them.
    void CreateParts();
    // Each subject connects the parts' events to its handlers (in its own file).
    void WireDrawPart();
    void WirePanelsPart();
    void WireKeysPart();
    void WireSwitchesPart();
    void WireMarksPart();
    void WireRatePart();
    void WireNudgePart();
    void WireVrcPart();

    SMainFormEnv env_;
    std::unique_ptr<TSchemeSource> scheme_;
    std::unique_ptr<CMapUpdateApplier> applier_;
};
