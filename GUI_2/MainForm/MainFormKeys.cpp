// The run screen's keys and its AUTO, RESET, MENU, OFF and section commands.
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"

namespace {

using K = TMainForm::EKeyCommand;
using TKeyAction = TMainForm::SKeyAction;

constexpr TShiftState kModifiers = ssShift | ssAlt | ssCtrl;

// Looks at Shift, Alt and Ctrl only; other bits in the shift state do not make a key press less
// plain.
bool IsPlain(TShiftState shift) { return (shift & kModifiers) == 0; }

// The range test relies on the order of the controller constants: one added between the two ends
// would count as a pod type here.
bool IsPodType(int type) {
    return (type >= ect_AUTO_SPRAY_BOOM_6106 && type <= ect_AUTO_SPRAY_BOOM_6109H) || type == ect_AUTO_SPRAY_BOOM_6120;
}
// Both of these are pod types as well, so a caller that treats them differently has to ask this
// before IsPodType.
bool IsFlushCycleType(int type) { return type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120; }
bool IsVrcType(int type) { return type == ect_VRC_8000 || type == ect_VRC_8500; }

TKeyAction Act(K command, bool swallow, bool resetCount = false) { return {command, swallow, resetCount}; }

// The run screen's clock: the form's own, else the process's.
TScreenClock& KeysClockOf(const SMainFormEnv& env) { return env.Clock ? *env.Clock : ScreenClock(); }

bool RateMapLoaded(const CWorkCollection& work) {
    // The lock covers just the question. The answer can be out of date once it is returned, so
    // callers that need one consistent answer keep it in a variable.
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    return work.RateMap.IsLoaded();
}

bool ParallelModeOn(const CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    return work.ParallelMode != 0;
}

// Sets the bits of sections 1 .. count in the mask word, in one hold of the
// work-state lock: the kernel stores masks too.
void SwitchOnSections(CWorkCollection& work, int count) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    uint16_t mask = work.GetSectionMask();
    // Adds bits without clearing others: a count of 6 sets 0x3F, and a count above 15 stops at bit
    // 14.
    for (int i = 0; i < count && i < 15; ++i) mask = static_cast<uint16_t>(mask | (1u << i));
    work.SetSectionMask(mask);
}

}  // namespace

// ---- key tables ----------------------------------------------------------------

TMainForm::SKeyAction TMainForm::KeyDownAction(WORD key, TShiftState shift) {
    // A table without side effects: it only names the command and says whether the key is
    // swallowed; FormKeyDown does the rest. The same key code can mean different things from the
    // keypad and from the keyboard, so many cases split on that first.
    const bool keypad = IsKeypad(shift);
    const bool withShift = (shift & ssShift) != 0;
    switch (key) {
        // Up and down are two-part commands: the press starts here and KeyUpAction supplies the
        // matching release. A key added with one half needs the other there.
        case VK_UP: return Act(K::UpPressed, true);
        case VK_DOWN: return Act(K::DownPressed, true);
        case '1': return Act(keypad ? K::DownPressed : K::None, true);
        case '2':
        case '3':
        case 'G': return Act(keypad ? K::NudgeModeOn : K::None, true);
        case 'B': return Act(keypad ? K::NudgeModeOn : K::None, false);
        case 'A':
            // The release of this pad key is SwapTopBand, which calls UpReleased first and so
            // still ends the press begun here.
            if (keypad) return Act(K::UpPressed, false);
            return Act(withShift ? K::TiltDown : K::TiltUp, true);
        case 'J':
            if (keypad) return Act(K::UpPressed, true);
            break;
        case 'O':
            if (keypad) return Act(K::DownPressed, true);
            break;
        case 'Q':
            if (keypad) return Act(K::DownPressed, false);
            break;
        case 'L':
            if (!keypad) return Act(withShift ? K::EyeNearer : K::EyeFarther, true);
            break;
        case 'X':
            if (!keypad) return Act(withShift ? K::AnchorXDown : K::AnchorXUp, true);
            break;
        case 'Y':
            if (!keypad) return Act(withShift ? K::AnchorYDown : K::AnchorYUp, true);
            break;
        case VK_F6:
            if (!keypad && (shift & ssCtrl) == 0) return Act(K::GuidanceZoomOut, false);
            break;
        case VK_F8:
            // From the keypad this works with Ctrl held as well; from the keyboard Ctrl blocks it.
            if (keypad || (shift & ssCtrl) == 0) return Act(K::ZoomIn, true);
            break;
        case VK_F9:
            if (keypad || (shift & ssCtrl) == 0) return Act(K::ZoomOut, true);
            break;
        case VK_F10:
            if (!keypad) return Act(K::GuidanceZoomIn, true);
            break;
        case VK_F12: return Act(keypad ? K::UpPressed : K::None, true);
        // Swallowed without a command on the way down, so nothing else reacts to the press.
        case VK_F7:
        case VK_F11:
        case VK_SCROLL: return Act(K::None, true);
        default: break;
    }
    // Reached by keys without an entry and by those whose condition failed.
    return {};
}

// Works in three stages: keys handled alike for both sources or split in place, then the keypad's
// own, then keyboard letters. The keypad stage returns in every case, so a pad letter cannot fall
// through to the keyboard meaning of the same code. The count is passed in because the W key
// depends on it.
TMainForm::SKeyAction TMainForm::KeyUpAction(WORD key, TShiftState shift, int exitCount) {
    const bool keypad = IsKeypad(shift);
    const bool plain = IsPlain(shift);
    switch (key) {
        case VK_RETURN: return Act(K::Menu, true);
        case VK_ESCAPE: return Act(K::Off, true);
        case VK_LEFT:
        case VK_RIGHT:
        case VK_F8:
        case VK_F9:
        case VK_SCROLL: return Act(K::None, true);
        case VK_UP: return Act(K::UpReleased, true);
        case VK_DOWN: return Act(K::DownReleased, true);
        case VK_F1: return Act(keypad ? K::MarkPoint : K::None, true);
        // Three outcomes: the keypad marks a point, the bare keyboard key switches the master, and
        // the keyboard key with Shift, Alt or Ctrl is swallowed and does nothing.
        case VK_F2: return Act(keypad ? K::MarkABPoint : plain ? K::MasterSwitch : K::None, true);
        case VK_F3: return Act(keypad ? K::ShowAllRunLines : plain ? K::ToggleDirection : K::None, true);
        // Unlike its neighbours, the keyboard key here ignores modifiers.
        case VK_F4: return Act(keypad ? K::FinishBoundaryOrFindLine : K::ToggleDebugLog, true);
        case VK_F5: return Act(keypad ? K::ToggleDirection : plain ? K::FinishBoundaryOrFindLine : K::None, true);
        case VK_F6: return Act(keypad ? K::ToggleAutoSteer : plain ? K::MarkPoint : K::None, true);
        case VK_F7: return Act(keypad ? K::ToggleGuidanceMode : K::None, true);
        case VK_F10: return Act(keypad ? K::OffOrMasterSwitch : K::None, true);
        default: break;
    }
    if (keypad) {
        switch (key) {
            // In this stage the letters other than W reset the exit count, while digits and
            // function keys leave it. Another pad letter between two presses of W therefore makes
            // the exit start over.
            case '1': return Act(K::DownReleased, true);
            case '2': return Act(K::LeftOrReset, true);
            case '3': return Act(K::RightOrAbs, true);
            case 'A': return Act(K::SwapTopBand, true, true);
            case VK_F12: return Act(K::SwapTopBand, true);
            case 'B': return Act(K::RightOrAbs, false, true);
            case 'C': return Act(K::None, false, true);
            case 'D':
            case 'F': return Act(K::None, true, true);
            case 'E':
            case 'L': return Act(K::NudgeToMachineOrMenu, true, true);
            case 'G': return Act(K::LeftOrReset, false, true);
            case 'H': return Act(K::AutoSteerDeselect, false, true);
            // The reset takes effect before the command runs, so OFF from this key finds a count
            // of 0 and asks for confirmation.
            case 'I': return Act(K::Off, true, true);
            case 'J': return Act(K::UpReleased, true, true);
            case 'K': return Act(K::TankTile, false, true);
            case 'M': return Act(K::LoadTileOrReset, false, true);
            case 'N': return Act(K::RightOrAbs, true, true);
            case 'O':
            case 'Q': return Act(K::DownReleased, true, true);
            case 'P': return Act(K::PressureTile, true, true);
            case 'R': return Act(K::OpenJobPages, false, true);
            case 'S': return Act(K::MasterSwitch, false, true);
            case 'T': return Act(K::LeftOrReset, true, true);
            case 'U': return Act(K::Auto, false, true);
            case 'V': return Act(K::RateTile, true, true);
            // The first W only counts; the second exits, and the count stays
            // so OFF asks nothing.
            case 'W': return exitCount == 0 ? Act(K::CountExitKey, false) : Act(K::Off, true);
            case VK_F11: return Act(K::NudgeToMachineOrMenu, true);
            default: return {};
        }
    }
    switch (key) {
        // Swallowed even with a modifier held, when it does nothing; J, S and Z below are left
        // alone in that case.
        case 'P': return Act(plain ? K::MarkABPoint : K::None, true);
        case 'J':
            if (plain) return Act(K::ShowAllRunLines, true);
            break;
        case 'S':
            if (plain) return Act(K::ToggleAutoSteer, true);
            break;
        case 'Z':
            if (plain) return Act(K::ToggleGuidanceMode, true);
            break;
        default: break;
    }
    return {};
}

// Translates the key, then runs the command. Exceptions are reported here and go no further, so a
// failed command does not leave the key handler.
void TMainForm::FormKeyDown(WORD& key, TShiftState shift) {
    try {
        // Every key stops the manual valve timer first; a command that needs the timer has to
        // start it afterwards.
        ManualValveTimer->SetEnabled(false);
        const SKeyAction a = KeyDownAction(key, shift);
        // A zero key tells the caller that it was used. It is set before the command runs, so it
        // holds even if the command throws.
        if (a.Swallow) key = 0;
        RunKeyCommand(a.Command);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TMainForm::FormKeyUp(WORD& key, TShiftState shift) {
    try {
        ManualValveTimer->SetEnabled(false);
        // The table sees the count as it was before this key; the reset follows, and only then the
        // command runs.
        const SKeyAction a = KeyUpAction(key, shift, ExitKeyPressCount);
        if (a.ResetExitCount) ExitKeyPressCount = 0;
        if (a.Swallow) key = 0;
        RunKeyCommand(a.Command);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// Carries out what the key tables chose. Nudge mode is read once at the start, and the keys with
// two meanings pick by that value.
void TMainForm::RunKeyCommand(EKeyCommand command) {
    const bool nudge = Work().GetNudgeMode();
    switch (command) {
        case K::None: break;
        case K::UpPressed: UpPressed(); break;
        case K::DownPressed: DownPressed(); break;
        case K::NudgeModeOn:
            // Nudging is offered in parallel guidance only, and a repeated key while already
            // nudging changes nothing.
            if (ParallelModeOn(Work()) && !nudge) SetNudgeModeDisplay(true);
            break;
        case K::TiltUp: GuidanceTilt += 0.1; break;
        case K::TiltDown: GuidanceTilt -= 0.1; break;
        case K::EyeFarther:
        case K::EyeNearer:
            if (GuidanceTransform) GuidanceTransform->EyeDistance += command == K::EyeFarther ? 1 : -1;
            break;
        case K::AnchorXUp:
        case K::AnchorXDown:
            if (MapTransform) MapTransform->AnchorX += command == K::AnchorXUp ? 0.01 : -0.01;
            break;
        case K::AnchorYUp:
        case K::AnchorYDown:
            // One press moves the anchor by 0.01, so ten presses take it from 0.40 to 0.50.
            if (MapTransform) MapTransform->AnchorY += command == K::AnchorYUp ? 0.01 : -0.01;
            break;
        case K::GuidanceZoomOut:
            if (GuidanceTransform) GuidanceTransform->ZoomOut();
            break;
        case K::GuidanceZoomIn:
            if (GuidanceTransform) GuidanceTransform->ZoomIn();
            break;
        case K::ZoomIn: ZoomIn(); break;
        case K::ZoomOut: ZoomOut(); break;
        case K::Menu: BButton4Click(); break;
        case K::Off: BButton7Click(); break;
        case K::UpReleased: UpReleased(); break;
        case K::DownReleased: DownReleased(); break;
        case K::LeftOrReset: nudge ? LeftButtonClick() : BButton5Click(); break;
        case K::RightOrAbs: nudge ? RightButtonClick() : BButton6Click(); break;
        case K::SwapTopBand:
            // The key's press was an "up" press, so its release is offered to UpReleased first;
            // the band swaps only when that returns false.
            if (!UpReleased()) {
                // The lightbar and the status panels take turns in the top band.
                const bool statusShown = Panel4->isVisibleTo(this);
                // Panel2 gets the visibility Panel4 had and Panel4 the opposite, so one of them is
                // shown afterwards whatever the state was before.
                Panel2->setVisible(statusShown);
                Panel4->setVisible(!statusShown);
            }
            break;
        case K::NudgeToMachineOrMenu: nudge ? NudgeToMachine() : BButton4Click(); break;
        case K::AutoSteerDeselect:
            ToggleAutoSteer();
            EndValueTileSelection(true);
            break;
        case K::TankTile: ValueControl3Click(); break;
        case K::LoadTileOrReset:
            // The tile click comes first because RESET acts on whichever tile is selected when it
            // runs.
            if (IsVrcType(ControllerType())) VRCControl8Click();
            BButton5Click();
            break;
        case K::PressureTile: ValueControl2Click(); break;
        case K::RateTile: ValueControl1Click(); break;
        case K::MarkABPoint: MarkABPoint(); break;
        case K::OpenJobPages: OpenJobPages(); break;
        case K::MasterSwitch: ToggleMasterSwitch(); break;
        case K::ToggleAutoSteer: ToggleAutoSteer(); break;
        case K::Auto: BButton1Click(); break;
        // Set to 1, not added to: the next W from the keypad then maps to OFF, which skips its
        // question when the count is not 0.
        case K::CountExitKey: ExitKeyPressCount = 1; break;
        case K::ToggleGuidanceMode: ToggleGuidanceMode(); break;
        case K::MarkPoint: MarkPoint(); break;
        case K::ShowAllRunLines: ShowAllRunLines(); break;
        case K::ToggleDirection: ToggleDirection(); break;
        case K::FinishBoundaryOrFindLine: FinishBoundaryOrFindLine(); break;
        case K::ToggleDebugLog:
            if (DebugLogAllowed && env_.HandOver) {
                DebugLogPaused = !DebugLogPaused;
                // An empty path pauses the file log; the remembered file name resumes it.
                env_.HandOver->SetDebugLogFile(DebugLogPaused ? std::filesystem::path() : DebugLogFile);
            }
            break;
        // While nudging, OFF merely leaves nudge mode, so this key cannot close the program from
        // there.
        case K::OffOrMasterSwitch: nudge ? BButton7Click() : ToggleMasterSwitch(); break;
    }
}

// ---- helpers -------------------------------------------------------------------

int TMainForm::ControllerType() const {
    // Returns -1 when there is no rig. The type is loaded once, and callers keep the result, so a
    // whole click works with one type even if the configuration changes meanwhile.
    const CRigParams* rig = Rig();
    return rig ? rig->ControlType.load() : -1;
}

// Stops the manual valve timer along with the selection. The second tile is cleared only on
// request: the menu passes false and leaves it selected.
void TMainForm::EndValueTileSelection(bool pressure) {
    ManualValveTimer->SetEnabled(false);
    ValueControls[0]->SetSelected(false);
    if (pressure) ValueControls[1]->SetSelected(false);
    ValueControls[2]->SetSelected(false);
}

// A loaded rate map shows the legend for any controller. Without one, both the controller type and
// the operator's legend setting have to allow it.
void TMainForm::ShowLegendByRule() {
    const int type = ControllerType();
    const bool legendType = type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_7300 || type == ect_73V1 ||
                            IsVrcType(type) || type == ect_AUTO_SPRAY_BOOM_6120;
    if (RateMapLoaded(Work()) || (legendType && IsCoverageLegendOn()))
        ShowLegendPanel();
    else
        HideLegendPanel();
}

// ---- AUTO ------------------------------------------------------------------------

void TMainForm::BButton1Click() {
    try {
        EndValueTileSelection(true);
        CRigParams* rig = Rig();
        const int type = ControllerType();
        if (!rig || !App) return;
        // Ends the flush in both pod branches: manual mode is cleared, both flush lines go off,
        // and the button hidden at the start of the flush returns.
        auto backToAutomatic = [&](const char* caption) {
            BButton1->SetCaption(caption);
            App->ClearPodManual();
            App->SetPodFlushLine1(false);
            App->SetPodFlushLine2(false);
            BButton6->show();
        };
        // Has to be tested before IsPodType, which is true for these types too and would give them
        // the shorter cycle.
        if (IsFlushCycleType(type)) {
            // The caption is the memory of where the cycle stands. With a second line the presses
            // go Flush-1, Flush-2, Flush-1/2 and back to AUTO; without one, Flush-1 goes straight
            // to AUTO. Changing a caption text means changing the comparisons as well.
            const std::string caption = BButton1->GetCaption();
            if (App->IsPodAuto()) {
                BButton1->SetCaption("Flush-1");
                // Kept before the flush forces the master on; the last step of the cycle puts it
                // back.
                SavedPodMaster = App->IsPodMasterOn();
                App->SetPodManual();
                App->SetPodMaster(true);
                App->SetPodFlushLine1(true);
                App->SetPodFlushLine2(false);
                BButton6->hide();
                // Each flush cycle counts its volume from zero.
                rig->Mistbox6106Params.FlushVolume.store(0.0);
            } else if (caption == "Flush-1" && rig->Mistbox6106Params.SecondLine != 0) {
                BButton1->SetCaption("Flush-2");
                App->SetPodManual();
                App->SetPodMaster(true);
                App->SetPodFlushLine1(false);
                App->SetPodFlushLine2(true);
            } else if (caption == "Flush-2") {
                BButton1->SetCaption("Flush-1/2");
                App->SetPodManual();
                App->SetPodMaster(true);
                App->SetPodFlushLine1(true);
                App->SetPodFlushLine2(true);
            } else {
                backToAutomatic("AUTO");
                // Restored after the manual state has been cleared, so the master is again what it
                // was before the first press.
                App->SetPodMaster(SavedPodMaster);
            }
        } else if (type == ect_SCREEN) {
            BButton1->SetCaption("MASTER");
            if (TKeyboard* keyboard = env_.Keyboard) keyboard->SetScrollLock(!keyboard->IsScrollLockOn());
        } else if (IsPodType(type)) {
            if (App->IsPodAuto()) {
                BButton1->SetCaption("Flush-1");
                App->SetPodManual();
                App->SetPodFlushLine1(true);
                App->SetPodFlushLine2(false);
                BButton6->hide();
            } else {
                backToAutomatic(App->IsApplicationOn() ? "ON" : "OFF");
            }
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// ---- RESET -----------------------------------------------------------------------

void TMainForm::BButton5Click() {
    // What is reset depends on the selected tile: a rate tile goes back to its configured rate,
    // the tank or load tile starts again as freshly filled.
    try {
        CRigParams* rig = Rig();
        const int type = ControllerType();
        if (!rig || !App) return;
        // Mode 2 is used when a rate map is loaded, otherwise 0; AfterJobPages gives 2 to a newly
        // loaded map as well.
        const uint8_t mode = RateMapLoaded(Work()) ? 2 : 0;
        auto restartControls = [this] {
            // Off and on again starts the timer's wait afresh, counted from this press.
            ControlsTimer->SetEnabled(false);
            ControlsTimer->SetEnabled(true);
        };
        if (IsFlushCycleType(type)) {
            CMistbox6106Params& pod = rig->Mistbox6106Params;
            if (ValueControls[0]->GetSelected()) {
                App->SetTargetRate(pod.TargetRate, 0);
                App->SetRateMode(mode, 0);
                UpdatePodTiles();
                restartControls();
            } else if (ValueControls[2]->GetSelected()) {
                // Tank refilled. The header belongs to the kernel thread (it
                // adds the covered area and writes the row): the count goes
                // through its command queue; without a kernel nobody else
                // touches it.
                if (env_.JobStore && env_.JobStore->IsOpen()) {
                    // Plain pointers are copied for the command, which may run later on the kernel
                    // thread. Job and store must therefore outlive the queue; FormClose stops the
                    // kernel before it closes the job.
                    CJobCollection* job = env_.Job;
                    CJobStoreHolder* store = env_.JobStore;
                    auto countTank = [job, store] {
                        job->JobHeader.TankNum += 1;
                        store->Update(&job->JobHeader);
                    };
                    CKernel* kernel = App->GetKernel();
                    // Without a kernel, or when the queue does not take the command, the tank is
                    // counted right here.
                    if (!kernel || !kernel->Commands().Post(countTank)) countTank();
                }
                // The level is refilled even when no job store is open; only the count needs the
                // store.
                pod.TankLevel.store(pod.TankMax);
                pod.TankUsed.store(0.0);
                UpdatePodTiles();
            }
        } else if (IsVrcType(type)) {
            // The first selected of the four bin tiles wins, and -1 means none. The loop ends as
            // soon as a bin is found.
            int bin = -1;
            for (int b = 0; b < 4 && bin < 0; ++b)
                if (VRCControls[size_t(b)]->GetSelected()) bin = b;
            if (bin >= 0) {
                // Tiles and target rates count bins from 0, GetBin from 1: bin 0 here reads
                // GetBin(1).
                const double required = type == ect_VRC_8000 ? rig->VRC8000Params.GetBin(bin + 1)->RequiredRate
                                                             : rig->VRC8500Params.GetBin(bin + 1)->RequiredRate;
                App->SetTargetRate(required, bin);
                App->SetRateMode(mode, bin);
            } else if (VRCControls[7]->GetSelected()) {
                if (type == ect_VRC_8000)
                    rig->VRC8000Params.LoadArea.store(0.0);
                else
                    rig->VRC8500Params.LoadArea.store(0.0);
                // Load area and bin levels start over together, and the alarm asking for that is
                // then cleared.
                App->ResetVrcBinLevels();
                if (env_.Alarms)
                    env_.Alarms->Clear(eai_VRC_RESET_LOAD_AREA);
                else
                    ClearAlarm(eai_VRC_RESET_LOAD_AREA);
            }
            restartControls();
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// ---- MENU ------------------------------------------------------------------------

TMainForm::SJobPagesBefore TMainForm::BeforeJobPages() {
    // Notes the state before the menu opens, for comparison afterwards. The rig pointer is kept
    // only to see whether it has been replaced.
    SJobPagesBefore b;
    b.RateMap = RateMapLoaded(Work());
    for (int bin = 0; bin < 4; ++bin) b.RateModes[size_t(bin)] = App ? App->GetRateMode(bin) : 0;
    b.Rig = Rig();
    b.Type = ControllerType();
    b.JobName = env_.Job ? env_.Job->JobHeader.Name : std::string();
    b.JobsActivated = Work().GetJobsActivated();
    return b;
}

void TMainForm::CatchUpKernelRig(const SJobPagesBefore& before) {
    // The kernel clears the mask when it sees a new controller type, and a
    // new rig gets a link of its own: it sees them now, so the sections
    // switched on and the rate modes set after this stay. Timed out, its
    // later clear leaves the sections off (logged).
    if (App && (Rig() != before.Rig || ControllerType() != before.Type)) App->CheckRigNow();
}

void TMainForm::AfterJobPages(const SJobPagesBefore& before) {
    if (App && Work().GetJobsActivated() != before.JobsActivated) {
        // A job was opened there: it takes its rate source and guidance
        // mode as a job opened at start-up does, not what the last job had.
        App->ApplyJobRunModes();
    } else if (App) {
        // Only a map that was not loaded before switches all the bins to mode 2. If one was
        // already loaded, or none is now, each bin gets back the mode it had before the menu.
        const bool newMap = RateMapLoaded(Work()) && !before.RateMap;
        for (int bin = 0; bin < App->RateModeBins(); ++bin)
            App->SetRateMode(newMap ? 2 : before.RateModes[size_t(bin)], bin);
    }
    // A job with a different name and no boundary yet is given a new one to record into.
    if (App && env_.Job && env_.Job->JobHeader.Name != before.JobName && Work().GetBoundaryCount() == 0)
        App->StartNewBoundary();
    // The units may have been changed in the menu, so they are read again before the screen is
    // laid out.
    UseUSUnits = Config().Globals && Config().Globals->DisplayUnits != 0;
    LayOutScreen();
}

// Order matters: pause the timers, note the state, run the menu, let the kernel see the new rig,
// apply sections and job modes, then restart the timers and refresh the views.
void TMainForm::BButton4Click() {
    try {
        if (Work().GetNudgeMode()) {
            NudgeToMachine();
            return;
        }
        EndValueTileSelection(false);
        // The redraw and alarm timers stop while the menu is open; the
        // switch timer keeps running.
        TScreenTimer* paused[] = {AlarmTimer, ATimer, GTimer, LBTimer};
        uint32_t intervals[4];
        for (size_t i = 0; i < 4; ++i) {
            // Saved because the next line sets the interval to 0; the loop after the menu puts the
            // same values back.
            intervals[i] = paused[i]->GetInterval();
            paused[i]->SetInterval(0);
            paused[i]->SetEnabled(false);
        }
        const SJobPagesBefore before = BeforeJobPages();

        // Declared outside the menu's block so that it outlives the form that holds a pointer to
        // it.
        TNoSetupPages noPages;
        bool exitApplication = false;
        {
            TMainMenuForm menu(nullptr, App.get(), env_.Work, env_.Config, MenuPages ? MenuPages : &noPages);
            menu.exec();
            exitApplication = menu.ExitApplication;
        }

        if (exitApplication) {
            ValueControls[0]->SetSelected(false);
            ValueControls[2]->SetSelected(false);
            for (TScreenTimer* t : {ATimer, GTimer, LBTimer, AlarmTimer}) t->SetEnabled(false);
            // Leaving through the menu counts as the confirmation: with the count above 0, OFF
            // does not ask again. The paused timers stay off.
            ExitKeyPressCount += 1;
            BButton7Click();
            return;
        }

        CRigParams* rig = Rig();
        const int type = ControllerType();
        CatchUpKernelRig(before);
        // A change to this type starts with all configured sections on. It follows
        // CatchUpKernelRig because the kernel clears the mask when it sees a new type.
        if (type != before.Type && type == ect_SCREEN && rig) {
            SwitchOnSections(Work(), rig->SectionParams.NumberOfSections);
            Work().SetPodOnHold(false);
        }
        AfterJobPages(before);
        for (size_t i = 0; i < 4; ++i) {
            paused[i]->SetInterval(intervals[i]);
            paused[i]->SetEnabled(true);
        }
        const bool steering = Work().GetSteeringEnabled();
        // Colour, state and the shown flag are set together; DrawMap recolours only on a
        // difference and would otherwise leave a wrong colour standing.
        SteerBtn->SetButtonColor(steering ? Colours()->OnColor : Colours()->OffColor);
        SteerButtonState = steering ? 1 : 0;
        SteeringEnabledShown = steering;
        SetNudgeModeDisplay(Work().GetNudgeMode());
        ShowLegendByRule();
        if (GuidanceTransform && rig) GuidanceTransform->SetImplementWidth(rig->SectionParams.GetTotalWidth());
        // The layout may have changed with the new settings, so both transforms take the current
        // box sizes.
        if (MapTransform) MapTransform->Resize(CoveragePaintBox->width(), CoveragePaintBox->height());
        if (GuidanceTransform) GuidanceTransform->Resize(GuidancePaintBox->width(), GuidancePaintBox->height());
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// ---- OFF -------------------------------------------------------------------------

void TMainForm::BButton7Click() {
    // In nudge mode OFF just ends the nudging. Otherwise it confirms if needed, switches the
    // application off, gives the links time to send that, and closes the form.
    try {
        ManualValveTimer->SetEnabled(false);
        if (Work().GetNudgeMode()) {
            SetNudgeModeDisplay(false);
            Work().SetNudgeMode(false);
            return;
        }
        // A count above 0 means the exit was already confirmed, by the first W or in the menu.
        if (ExitKeyPressCount == 0) {
            TAVDialogForm dialog(this, env_.Config, Colours());
            dialog.SetTitle("EXIT CONFIRMATION");
            dialog.SetMessage("YOU ARE ABOUT TO \nEXIT THE APPLICATION. \nARE YOU SURE ?");
            const bool yes = dialog.exec() == mrYes;
            // The dialog can agree in two ways, by its result or by its own exit flag; the closing
            // is dropped only when neither is set.
            if (!dialog.ExitApplication && !yes) return;
        }
        // Set before the wait, so DrawMap and DrawGuidanceView return at once from here on.
        Closing = true;
        if (App) App->SetApplicationOn(false, false);
        KeysClockOf(env_).Sleep(500);  // the links send application off
        ValueControls[0]->SetSelected(false);
        ValueControls[2]->SetSelected(false);
        for (TScreenTimer* t : {ATimer, MainSwitchTimer, GTimer, LBTimer, AlarmTimer}) t->SetEnabled(false);
        close();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// ---- sections --------------------------------------------------------------------

void TMainForm::PressSection(int section) {
    try {
        EndValueTileSelection(true);
        // Sections are numbered 1 to 15; the mask and the overrides below use 0 to 14.
        if (section < 1 || section > 15) return;
        const int type = ControllerType();
        const int index = section - 1;
        if (IsPodType(type)) {
            if (!App || Work().GetSwitchBoxPresent()) return;  // the switch box owns the sections
            const uint8_t s = App->GetPodSectionOverride(index);
            uint8_t next;
            // In manual mode or without automatic section control a press goes between 0 and 1,
            // and 2 also falls to 0. With automatic control the presses step through 0, 2, 1 and
            // back to 0.
            if (App->IsPodManual() || !Work().GetAutoSectionControl())
                next = (s == 1 || s == 2) ? 0 : 1;
            else
                next = s == 2 ? 1 : s == 1 ? 0 : 2;
            App->SetPodSectionOverride(index, next);
        } else if (type == ect_SCREEN) {
            // One hold of the lock: a mask the kernel stores between a read
            // and a write would otherwise be lost, or lose this press.
            std::lock_guard<std::recursive_mutex> hold(Work().GetLock());
            // Flips one bit and leaves the others: with mask 7, pressing section 3 toggles bit 2
            // and gives 3.
            Work().SetSectionMask(static_cast<uint16_t>(Work().GetSectionMask() ^ (1u << index)));
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// The handlers hold a pointer to the form, so the buttons must not be clicked after the form is
// gone.
void TMainForm::WireKeysPart() {
    BButton1->OnClick = [this](QWidget*) { BButton1Click(); };
    BButton4->OnClick = [this](QWidget*) { BButton4Click(); };
    BButton5->OnClick = [this](QWidget*) { BButton5Click(); };
    BButton7->OnClick = [this](QWidget*) { BButton7Click(); };
}
