// The rig's controller link as the kernel drives it: made, replaced and
// stopped as the rig's controller type changes, its packets turned into
// work-state values, alarms and job records, rate and test commands passed
// on, and the terminal controller's brightness frame.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/Geometry/Alarms.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Interface73V1.h"
#include "API/Interfaces/Packets73V1.h"
#include "API/Interfaces/Rate7300Packet.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/CoverageLineManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/RQ9000/RQ9000Frames.h"
#include "API/SerialComms/SerialPort2.h"
#include "API/VRC/VRC8500Interface.h"
#include "API/VRC/VRCInterface.h"
#include "API/VRC/VRCPackets.h"

namespace {

// Alarms raised by packet content.
constexpr uint8_t kContentCategory = 3;
// Bounds the search for the first switch that reads 0, which ends the list of fitted switches in
// OnSwitchBox.
constexpr int kMaxSwitches = 59;
// Slow hold, the rate, pressure and tank alarms, and most of the settings in LoadPodSettings apply
// to these two types only; for another pod type those alarms are kept cleared.
bool IsRatePod(int32_t type) { return type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120; }

// Atomic updates of the tank totals: a refill typed on the screen meanwhile
// is never overwritten.
void AtomicAdd(std::atomic<double>& a, double delta) {
    // A failed exchange reloads v, so the next try works on the newest figure. If 10 becomes 50
    // while 2 is being added, the result is 52, not 12.
    double v = a.load();
    while (!a.compare_exchange_weak(v, v + delta)) {
    }
}
// Stops at zero: a level of 3 lowered by 5 becomes 0, not -2.
void AtomicLower(std::atomic<double>& a, double delta) {
    double v = a.load();
    while (!a.compare_exchange_weak(v, std::max(0.0, v - delta))) {
    }
}

// Bit i - 1 for each section i = 1 .. count that is on.
template <class F>
uint16_t SectionMask(int count, F&& isOn) {
    // Sections 1 and 3 on give binary 101, that is 5. Sections above 15 are left out, and a count
    // of zero or less gives an empty mask.
    uint16_t mask = 0;
    for (int i = 1; i <= std::min(count, 15); ++i)
        if (isOn(i)) mask = static_cast<uint16_t>(mask | (1u << (i - 1)));
    return mask;
}

}  // namespace

// ---- reconfiguration -------------------------------------------------------------------

void CKernel::Reconfigure() {
    // Compares the rig in use with what the last call remembered (name, steering selection,
    // control type, ASCII variant, rig pointer) and acts on the differences. Without a rig it
    // returns before changing anything, so the present link and the remembered values stay as they
    // are.
    CRigParams* rig = context_.Rig();
    if (!rig) return;
    const int32_t type = rig->ControlType.load();
    const std::string name = rig->Name.Get();
    if (name != rigName_ && gps_.Control) gps_.Control->RefreshAutoSteerParams();
    ForceJobZone();
    rigName_ = name;

    // Steering leaves with the autosteer selection.
    const bool selected = rig->AutoSteerParams.Type == 1;
    // Acts on the change from selected to not selected, so the disengage goes out once and not on
    // each later call.
    if (steeringWasSelected_ && !selected && context_.Work->GetSteeringEnabled()) SendDisengage();
    steeringWasSelected_ = selected;

    // controlType_ still holds the type from the previous call here; it is overwritten further
    // down, so the comparisons have to come first.
    const bool wasPod = IsPod(controlType_);
    const bool isPod = IsPod(type);
    // Two pod models share the pod link, but the ASCII 6110 talks at another
    // baud rate, which the link takes only when it is made.
    const bool ascii = rig->IsAsciiPodVariant();
    const bool asciiChanged = wasPod && isPod && ascii != podAscii_;
    podAscii_ = ascii;
    // A link works on the records of the rig it was made for: another rig,
    // even of the same type, gets a link of its own before the next frame.
    const eControllerLink kind = ControllerLinkFor(type);
    // With no link, or with boom status arriving over the GPS link, there is no controller link
    // tied to a rig's records, so a change of rig alone needs no rebuild.
    const bool ownLink = kind != eControllerLink::None && kind != eControllerLink::BoomStatusOnGps;
    const bool rigChanged = ownLink && rig != linkRig_;
    linkRig_ = rig;
    // A change from one pod type to another keeps the running link unless the ASCII variant or the
    // rig changed as well. Any other change of type rebuilds it.
    if ((type != controlType_ && !(wasPod && isPod)) || asciiChanged || rigChanged) {
        // The old link goes as the type it was made for.
        if (rowlinkSubscribed_ && gps_.Link) {
            gps_.Link->Unsubscribe(kRowlinkMask, &CKernel::KernelPacketObserver, this);
            rowlinkSubscribed_ = false;
        }
        StopControllerLink();
        if (ControllerLinkFor(type) == eControllerLink::BoomStatusOnGps) {
            if (gps_.Link) {
                gps_.Link->Subscribe(kRowlinkMask, &CKernel::KernelPacketObserver, this);
                rowlinkSubscribed_ = true;
            }
        } else {
            // Remembered even when the link cannot be made (reported): the
            // next pass does not try again until the type changes.
            controlType_ = static_cast<uint8_t>(type);
            try {
                if (ControllerLinkFor(type) != eControllerLink::None) CreateControllerLink(type);
            } catch (...) {
                AV_REPORT_KERNEL_EXCEPTION();
            }
        }
        // The section mask and the application state came from the link that was just stopped.
        // They are cleared so that its last report does not count as current until the new source
        // reports.
        context_.Work->SetSectionMask(0);
        context_.Work->SetApplicationOn(false);
    }
    // Also covers the paths that skip the assignment above: a change between pod types that keeps
    // its link, and boom status over GPS.
    controlType_ = static_cast<uint8_t>(type);
}

void CKernel::ForceJobZone() {
    const CJobData& header = context_.Job->JobHeader;
    int32_t zone = 0;
    {
        // The header is read under the work-state lock, but the zone is copied out and applied
        // after the lock is released. A zone of 0, which is also what remains when ResI1 is 0,
        // leaves the position's zone alone.
        std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
        if (header.ResI1 != 0) zone = header.Zone;
    }
    if (zone > 0 && gps_.Position) gps_.Position->SetUtmZone(zone);
}

void CKernel::CreateControllerLink(int32_t type) {
    // The order matters: the link is installed, given its starting settings and its watchdog
    // restarted before Start, so it does not begin with unset values. When the factory gives no
    // link, nothing is installed and the watchdog is not touched.
    SControllerLink link = linkFactory_.CreateControllerLink(type);
    if (!link.Link) return;
    // These pointers are taken out before link is moved into InstallControllerLink. The shared_ptr
    // copy keeps the object alive until Start has returned.
    CKV_D70Interface* pod = link.Pod;
    CInterface7300* c7300 = link.Spray7300;
    CInterface73V1* c73v1 = link.Spray73V1;
    std::shared_ptr<CInterfaceBase> held = link.Link;
    InstallControllerLink(std::move(link));
    if (pod) LoadPodSettings(*pod);
    if (c7300) c7300->SetTargetRate(0);
    if (c73v1) c73v1->SetTargetRate(0.0);
    RestartControllerWatchdog();
    held->Start();
}

void CKernel::LoadPodSettings(CKV_D70Interface& pod) {
    // Puts the pod in a known state: the master, both lines and the manual modes are off before
    // any rig value is loaded. Both ways out of this method close the sections and only then give
    // the pod to the boom section manager, so the manager takes over a closed boom.
    pod.SetMaster(false);
    pod.ClearManualOverride();
    pod.SetControlBit2(false);
    pod.SetManualSections(false);
    pod.SetLine1(false);
    pod.SetLine2(false);
    pod.SetSectionsClosed(false);
    CRigParams* rig = context_.Rig();
    if (!rig) {
        pod.CloseAllSections();
        boomSections_->SetPodLink(&pod);
        return;
    }
    const int32_t type = rig->ControlType.load();
    const CMistbox6106Params& p = rig->Mistbox6106Params;
    // Drops the fraction, so 12.9 becomes 12. A value that does not fit 16 bits, such as 70000 or
    // -1, is logged and 0 is returned.
    auto u16 = [](double v, const char* what) {
        uint16_t out = 0;
        CheckedTruncate(v, out, what);
        return out;
    };
    if (IsRatePod(type)) {
        pod.SetTargetRate(p.TargetRate);
        pod.SetPulsesPerLitre(p.PPL);
        pod.SetWheelFactor(u16(p.Wheel, "pod wheel factor"));
        pod.SetSlowHold(u16(p.SlowHoldPoint, "pod slow hold"));
        pod.SetSecondLineOn(u16(p.SecondLineOn, "pod second line on"));
        pod.SetSecondLineOff(u16(p.SecondLineOff, "pod second line off"));
        // Clamped before the cast, because a plain cast to 8 bits wraps: 300 would become 44
        // instead of 255.
        pod.SetValveResponse(static_cast<uint8_t>(std::clamp(p.ValveResponse.load(), 0, 255)));
        pod.SetPressureOffset(u16(p.PressureOffset, "pod pressure offset"));
    }
    pod.SetActiveWidth(0);
    pod.SetGpsSpeed(0);
    pod.SetSectionCount(static_cast<uint8_t>(std::clamp(rig->SectionParams.NumberOfSections.load(), 0, 255)));
    if (IsRatePod(type)) {
        pod.SetSecondLineMode(p.SecondLine);
        pod.SetSecondLineStep(p.SecondLineStep);
        pod.SetPressureSensing(p.PressureSensing);
        pod.SetSpeedSensing(p.SpeedSensing != 0 ? 1 : 0);
        pod.SendValveCommand(4);
    }
    pod.CloseAllSections();
    boomSections_->SetPodLink(&pod);
}

// ---- controller packets --------------------------------------------------------------

void CKernel::OnPodData(std::unique_ptr<CKV_D70_PodDataPacket> packet) {
    CWorkCollection& work = *context_.Work;
    CRigParams* rig = context_.Rig();
    // Comes before the rig check, since a packet shows that the link is alive even when no rig is
    // loaded.
    PodLinkAnswered();
    if (!rig) return;
    const int32_t type = rig->ControlType.load();
    CMistbox6106Params& p = rig->Mistbox6106Params;
    CKV_D70Interface* pod = GetPodInterface();
    auto setAlarm = [&](uint8_t id, bool raised) {
        if (raised) context_.RaiseAlarm(id, kContentCategory, 1);
        else context_.ClearAlarm(id);
    };

    const uint8_t state = packet->GetUnitState();
    const bool onHold = (state & 0x01) != 0;
    work.SetPodOnHold(onHold);
    setAlarm(eai_MISTBOX_ON_HOLD, onHold);
    // For pods other than the two rate types the bit is ignored, which also clears the slow hold
    // alarm.
    const bool slowHold = IsRatePod(type) && (state & 0x02) != 0;
    work.SetPodSlowHold(slowHold);
    setAlarm(eai_MISTBOX_SLOW_HOLD, slowHold);
    work.SetLine1On((state & 0x04) != 0);
    work.SetLine2On((state & 0x08) != 0);
    work.SetPodStatusBit4((state & 0x10) != 0);

    if (IsRatePod(type) && pod) pod->SetPodSpeed(packet->GetSpeed());

    bool applicationOn;
    {
        // ApplicationOn is read once under the lock, and that copy decides both the rate alarm and
        // the volume, so one packet cannot be judged by two different states.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        applicationOn = work.ApplicationOn != 0;
    }
    if (applicationOn) {
        const double actual = packet->GetRate();
        work.SetActualRate(0, actual);
        // RateAlarm is a percentage of the rig's target rate. With a target of 100 and an alarm of
        // 10 the band is 10 wide on each side, so 90 to 110 raises nothing. The centre of the band
        // comes from the link's target, not from the rig's record.
        const double band = p.TargetRate * p.RateAlarm * 0.01;
        const double target = GetTargetRate(0);
        const bool inBand = actual >= target - band && actual <= target + band;
        // A pod on hold raises no rate alarm, because its rate is expected to be off target.
        setAlarm(eai_MISTBOX_RATE_ALARM, !inBand && IsRatePod(type) && !onHold);
    } else {
        work.SetActualRate(0, 0.0);
        context_.ClearAlarm(eai_MISTBOX_RATE_ALARM);
    }

    work.SetFlowRate(packet->GetFlow());
    const int32_t pressure = packet->GetPressure();
    work.SetPressure(pressure);
    const bool low = p.PressureSensing != 0 && IsRatePod(type) && pressure < p.PressureLow;
    // Excluding low keeps the two pressure alarms from being raised together, even if the limits
    // are set the wrong way round.
    const bool high = p.PressureSensing != 0 && IsRatePod(type) && !low && pressure > p.PressureHigh;
    setAlarm(eai_MISTBOX_PRESSURE_LOW, low);
    setAlarm(eai_MISTBOX_PRESSURE_HIGH, high);

    const int32_t wheelPulses = packet->GetWheelPulses();
    // The packet counts flow in tenths of a pulse. This whole number loses the remainder (57
    // becomes 5), so the volume below starts again from the packet's own figure and uses 5.7.
    const int32_t flowPulses = static_cast<int32_t>(packet->GetFlowPulses() * 0.1);
    work.SetPodWheelPulses(wheelPulses);
    work.SetPodFlowPulses(flowPulses);

    // Volume of this packet.
    double fraction = 1.0;
    bool widthFlag = false;
    // The 6120 keeps its valve type in the 6106 record, where its setup page
    // stores it and the pod link reads it.
    if (type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120) widthFlag = p.SectionValve == 1;
    // The share of the boom that is open: an active width of 6000 over a total of 12 gives 0.5. A
    // total width of zero gives infinity or not-a-number, which the next two lines turn into 1 or
    // 0.
    if (widthFlag && pod) fraction = pod->GetActiveWidth() * 0.001 / rig->SectionParams.GetTotalWidth();
    if (!(fraction >= 0.0)) fraction = 0.0;  // negative or not a number
    if (fraction > 1.0) fraction = 1.0;
    // 500 tenths are 50 pulses; at 25 pulses per litre that is 2 litres, and with half the boom
    // open 1 litre is booked. A PPL of 0 books nothing instead of dividing by zero.
    const double litres = p.PPL != 0.0 ? packet->GetFlowPulses() * 0.1 / p.PPL : 0.0;
    double volume = fraction * litres;
    // Flow reported on hold counts only under manual override. The finite check matters because
    // the totals are running sums: one infinite or not-a-number volume would spoil them for good.
    if (!applicationOn || (onHold && !(pod && pod->IsManualOverride())) || !std::isfinite(volume)) volume = 0.0;
    if (volume != 0.0) {
        // Into the work state and the tank in one step: the tank figure
        // saver reads both under this lock to tell which litres of the tank
        // the job's records hold.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        work.AddAppliedVolume(0, volume);
        AtomicAdd(p.FlushVolume, volume);
        AtomicAdd(p.TankUsed, volume);
        AtomicLower(p.TankLevel, volume);
    }
    // The tank alarm uses TankMax less TankUsed, not TankLevel. With a maximum of 1000 and an
    // alarm at 20 percent it is raised once more than 800 has been used.
    const double remaining = std::max(0.0, p.TankMax - p.TankUsed.load());
    setAlarm(eai_MISTBOX_TANK_LOW, IsRatePod(type) && p.TankMax * p.TankAlarm * 0.01 > remaining);

    work.AddPodWheelPulseTotal(wheelPulses);
    work.AddPodFlowPulseTotal(flowPulses);
    work.SetCoveredAreaIncrement(0.0);
}

void CKernel::OnSwitchBox(std::unique_ptr<CSwitchBoxPacket> packet) {
    CWorkCollection& work = *context_.Work;
    work.SetSwitchBoxPresent(true);
    RestartSwitchBoxWatchdog();
    CKV_D70Interface* pod = GetPodInterface();
    // Without a pod there are no section switches to pass on. Only the two VRC types use the box
    // then, and only its master switch.
    if (!pod) {
        const int32_t type = CurrentControlType();
        if (type == ect_VRC_8000 || type == ect_VRC_8500) work.SetSwitchBoxMasterOn(packet->IsMasterOn());
        return;
    }
    work.SetSwitchBoxMasterOn(packet->IsMasterOn());
    int n = 0;
    while (n < kMaxSwitches && packet->GetSwitch(n + 1) != 0) ++n;
    const int s = pod->GetSectionCount();
    // Switches count from 1 and a reading of 0 means not fitted, so a fitted switch's state is its
    // reading less one. The pod's own section index starts at 0.
    auto stateOf = [&](int sw) { return static_cast<uint8_t>(packet->GetSwitch(sw) - 1); };
    if (n == 0) {
        // A box that reports no switches counts as absent, which takes back the mark set at the
        // top.
        work.SetSwitchBoxPresent(false);
    } else if (n >= s) {
        // With at least as many switches as sections they pair off one to one, and the surplus
        // switches are ignored.
        for (int j = 0; j < s; ++j) pod->SetSwitchState(j, stateOf(j + 1));
    } else {
        // The sections left over go to the middle switches.
        const int q = s / n, r = s % n, first = (n - r) / 2 + 1;
        int section = 0, extras = 0;
        for (int k = 1; k <= n; ++k) {
            int count = q;
            if (r > 0 && k >= first && extras < r) {
                ++count;
                ++extras;
            }
            for (int c = 0; c < count; ++c) pod->SetSwitchState(section++, stateOf(k));
        }
    }
}

void CKernel::OnRowlinkStatus(std::unique_ptr<CRL_NG_Packet> packet) {
    // Restarted for a status packet whatever the rig's type; the alarm and the work state change
    // only when the rig is set to this controller.
    RestartRowlinkWatchdog();
    CRigParams* rig = context_.Rig();
    if (!rig || rig->ControlType.load() != ect_ROWLINK_NG_6300) return;
    context_.ClearAlarm(eai_NG_NO_COMMS);
    const uint16_t mask =
        SectionMask(rig->SectionParams.NumberOfSections, [&](int i) { return packet->GetSectionState(i); });
    context_.Work->SetSectionMask(mask);
    context_.Work->SetRowlinkMasterOn(packet->IsMasterOn());
}

void CKernel::On7300Rate(std::unique_ptr<CRate7300Packet> packet) {
    CWorkCollection& work = *context_.Work;
    PodLinkAnswered();
    CRigParams* rig = context_.Rig();
    // Without a rig the count is 0, so the mask is empty and the controller is treated as on hold.
    const int count = rig ? rig->SectionParams.NumberOfSections.load() : 0;
    const uint16_t mask = SectionMask(count, [&](int i) { return packet->IsSectionOn(i); });
    work.SetSectionMask(mask);
    // Hold is worked out from the sections here: none on means hold, and any one on means that
    // application is running.
    const bool onHold = mask == 0;
    work.SetPodOnHold(onHold);
    if (onHold) context_.RaiseAlarm(eai_MISTBOX_ON_HOLD, kContentCategory, 1);
    else context_.ClearAlarm(eai_MISTBOX_ON_HOLD);
    work.SetLine1On(mask != 0);
    work.SetLine2On(packet->IsSecondLineOn());
    work.SetPodStatusBit4(false);
    work.SetApplicationOn(!onHold);
    work.SetActualRate(0, packet->Rate);
    work.SetFlowRate(packet->Flow);
    work.SetCoveredAreaIncrement(0.0);
}

void CKernel::On73V1Frame(std::unique_ptr<C73V1PacketBase> packet) {
    // The content is not used; the frame only shows that the controller still answers.
    packet.reset();
    PodLinkAnswered();
}

// Shared by the pod, 7300 and 73V1 handlers. Marking the link as good, clearing the alarm and
// restarting the watchdog belong together: without the restart the watchdog would run on although
// the controller had answered.
void CKernel::PodLinkAnswered() {
    context_.Work->SetPodCommsOk(true);
    podSilent_ = false;
    context_.ClearAlarm(eai_MISTBOX_NO_COMMS);
    RestartControllerWatchdog();
}

void CKernel::On73V1RunState(std::unique_ptr<CRunStatePacket> packet) {
    CWorkCollection& work = *context_.Work;
    PodLinkAnswered();
    // Hold comes from the packet itself, unlike the 7300, so an empty section mask alone does not
    // stop application here.
    const bool onHold = packet->IsOnHold();
    work.SetLine1On(packet->GetLine1());
    work.SetLine2On(packet->GetLine2());
    work.SetPodOnHold(onHold);
    if (onHold) context_.RaiseAlarm(eai_MISTBOX_ON_HOLD, kContentCategory, 1);
    else context_.ClearAlarm(eai_MISTBOX_ON_HOLD);
    CRigParams* rig = context_.Rig();
    const int count = rig ? rig->SectionParams.NumberOfSections.load() : 0;
    work.SetSectionMask(SectionMask(count, [&](int i) { return packet->IsSectionOn(i); }));
    work.SetApplicationOn(!onHold);
    work.SetActualRate(0, packet->GetActualRate());
    work.SetCoveredAreaIncrement(0.0);
}

namespace {

// The work state takes the bins' applied rates (what the coverage records and
// colours; without them a variable-rate job's coverage reads 0 everywhere),
// the job's bin records the controller's bin weights and areas.
template <class Record>
void CopyBinsToJob(const CKernelContext& ctx, const CRigParams& rig, const Record& record) {
    // Bins count from 1 in the record and from 0 in the work state. A bin the record does not have
    // is skipped and keeps its earlier rate.
    for (int n = 1; n <= 4; ++n)
        if (const auto* bin = record.GetBin(n)) ctx.Work->SetActualRate(n - 1, bin->ActualRate.load());
    CopyControllerBinsToJob(rig, *ctx.Job, *ctx.Work, ctx.JobStore);
}

}  // namespace

void CKernel::OnVrcLiveData(std::unique_ptr<CVRCLiveDataPacket> packet) {
    // The rates are read from the rig's VRC8000Params, not from the packet, which can therefore be
    // freed at once.
    packet.reset();
    context_.Work->SetVrcCommsOk(true);
    vrcSilent_ = false;
    context_.ClearAlarm(eai_VRC_NO_COMMS);
    RestartControllerWatchdog();
    if (CRigParams* rig = context_.Rig()) {
        CopyBinsToJob(context_, *rig, rig->VRC8000Params);
    }
}

void CKernel::OnVrc8500LiveData(std::unique_ptr<CVRC8500LiveDataPacket> packet) {
    // Works as the VRC 8000 handler does, but copies the bins from VRC8500Params.
    packet.reset();
    context_.Work->SetVrcCommsOk(true);
    vrcSilent_ = false;
    context_.ClearAlarm(eai_VRC_NO_COMMS);
    RestartControllerWatchdog();
    if (CRigParams* rig = context_.Rig()) {
        CopyBinsToJob(context_, *rig, rig->VRC8500Params);
    }
}

void CKernel::OnVrcCalibration(std::unique_ptr<CVRCPacketBase> packet) {
    // Counts as a sign of life only: no bin rates or job records are copied for a calibration
    // packet.
    packet.reset();
    context_.Work->SetVrcCommsOk(true);
    vrcSilent_ = false;
    context_.ClearAlarm(eai_VRC_NO_COMMS);
    RestartControllerWatchdog();
}

// ---- what the kernel's other steps ask of the controller -------------------------------

void CKernel::UpdateBoomSections() {
    if (boomSections_) boomSections_->Update();
}

void CKernel::ResetCoverageRecording() {
    if (coverage_) coverage_->Reset();
}

void CKernel::CloseControllerSections() {
    CKV_D70Interface* pod = GetPodInterface();
    // Sections under manual control or manual override belong to the operator, so an automatic
    // close leaves them alone.
    if (pod && !pod->GetManualSections() && !pod->IsManualOverride()) pod->CloseAllSections();
}

void CKernel::SetVrcSectionsActive(bool active) {
    // Reads controller_ directly, whereas the rate and test commands below, which may come from
    // any thread, take a ControllerView first.
    const SControllerLink& c = controller_;
    if (c.Vrc8000) active ? c.Vrc8000->SetSectionsActive() : c.Vrc8000->SetSectionsInactive();
    if (c.Vrc8500) active ? c.Vrc8500->SetSectionsActive() : c.Vrc8500->SetSectionsInactive();
}

// ---- rate and test commands (any thread) ----------------------------------------------

void CKernel::SetTargetRate(double rate, int bin) {
    // One view is taken and used throughout, so the choice of link and the call go to the same
    // controller. The pod has a single rate, so bin matters for the VRC links only.
    const SControllerView v = ControllerView();
    if (v.Pod) v.Pod->SetTargetRate(rate);
    else if (v.Vrc8000) v.Vrc8000->SetTargetRate(rate, bin);
    else if (v.Vrc8500) v.Vrc8500->SetTargetRate(rate, bin);
}

double CKernel::GetTargetRate(int bin) const {
    const SControllerView v = ControllerView();
    if (v.Pod) return v.Pod->GetTargetRate();
    if (v.Vrc8000) return v.Vrc8000->GetTargetRate(bin);
    if (v.Vrc8500) return v.Vrc8500->GetTargetRate(bin);
    // Reached when the view holds neither a pod nor a VRC link.
    return 0.0;
}

void CKernel::SetRateMode(uint8_t mode, int bin) {
    // Unlike the target rate, the rate source is passed to all five kinds of controller; bin is
    // again used by the VRC links only.
    const SControllerView v = ControllerView();
    if (v.Pod) v.Pod->SetRateSource(mode);
    else if (v.Spray73V1) v.Spray73V1->SetRateSource(mode);
    else if (v.Spray7300) v.Spray7300->SetRateSource(mode);
    else if (v.Vrc8000) v.Vrc8000->SetRateSource(mode, bin);
    else if (v.Vrc8500) v.Vrc8500->SetRateSource(mode, bin);
}

uint8_t CKernel::GetRateMode(int bin) const {
    const SControllerView v = ControllerView();
    if (v.Pod) return v.Pod->GetRateSource();
    if (v.Spray73V1) return v.Spray73V1->GetRateSource();
    if (v.Spray7300) return v.Spray7300->GetRateSource();
    if (v.Vrc8000) return v.Vrc8000->GetRateSource(bin);
    if (v.Vrc8500) return v.Vrc8500->GetRateSource(bin);
    return 0;
}

void CKernel::StartVrcPrime() {
    const SControllerView v = ControllerView();
    if (v.Vrc8000) v.Vrc8000->StartPrime();
    else if (v.Vrc8500) v.Vrc8500->StartPrime();
}

void CKernel::StopVrcTest() {
    const SControllerView v = ControllerView();
    // Ends a test by selecting the run message again.
    if (v.Vrc8000) v.Vrc8000->SelectRunMessage();
    else if (v.Vrc8500) v.Vrc8500->SelectRunMessage();
}

void CKernel::StartVrcDriveTest(int bin) {
    const SControllerView v = ControllerView();
    if (v.Vrc8000) v.Vrc8000->RequestDriveCalibration(bin);
    else if (v.Vrc8500) v.Vrc8500->RequestDriveCalibration(bin);
}

void CKernel::StartVrcCalibrationTest(int bin) {
    const SControllerView v = ControllerView();
    if (v.Vrc8000) v.Vrc8000->SendDriveSetup(bin);
    else if (v.Vrc8500) v.Vrc8500->SendDriveSetup(bin);
}

void CKernel::ResetVrcBinLevels() {
    const SControllerView v = ControllerView();
    if (v.Vrc8000) v.Vrc8000->ResetBinLevels();
    else if (v.Vrc8500) v.Vrc8500->ResetBinLevels();
}

// ---- brightness ---------------------------------------------------------------------------

void CKernel::SendPendingBrightness() {
    CWorkCollection& work = *context_.Work;
    if (!work.GetBrightnessUpdatePending()) return;
    // Cleared first: a request made while this one goes out is kept.
    work.SetBrightnessUpdatePending(false);
    const SControllerLink& c = controller_;
    if (c.Pod) c.Pod->RequestBrightnessUpdate();
    else if (c.Vrc8000) c.Vrc8000->RequestBrightnessUpdate();
    else if (c.Vrc8500) c.Vrc8500->RequestBrightnessUpdate();
    else if (!c.Link) WriteBrightnessFrame();  // the 7300 and 73V1 links take none
}

std::vector<uint8_t> CKernel::BrightnessFrame(int32_t screenBrightness) {
    ctlframe::TxFrame f;
    // Only the low four bits of the brightness are kept, and bit 4 is set on top: 10 becomes 0x1A.
    // A value above 15 wraps, so 18 is sent as 2.
    BuildRQ9000BrightnessFrame(f, kRQ9000BrightnessFromPod, static_cast<uint8_t>((screenBrightness & 0x0F) | 0x10));
    // Copied out because f is a local buffer that ends with this call.
    return std::vector<uint8_t>(f.Data(), f.Data() + f.Length());
}

bool CKernel::WriteBrightnessFrame() {
    // Only a terminal controller found at start-up listens on COM1.
    if (!context_.Work->GetRQ9000Present()) return false;
    const CConfigGlobals* globals = context_.GetGlobals();
    // Falls back to a brightness of 10 when there are no global options.
    const std::vector<uint8_t> frame = BrightnessFrame(globals ? globals->ScreenBrightness.load() : 10);
    platform::PortMap& ports = options_.PortMap ? *options_.PortMap : platform::DefaultPortMap();
    // The port is opened anew for each frame and the object lives for this call only. The caller
    // has already cleared the request, so a frame dropped here is not sent again until brightness
    // is next requested.
    CSerialPort2 port(kTerminalPort, kTerminalBaud, 0, ports);
    if (!port.IsOpen()) return false;  // not there, or busy: dropped
    return port.Write(frame.data(), static_cast<int>(frame.size()));
}
