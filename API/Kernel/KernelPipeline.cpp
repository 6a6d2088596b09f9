// The per-fix pipeline: the fix assembly makes the receiver's sentences into
// fixes and says when each runs (FixAssembly.h); each fix runs ProcessFix
// once on the kernel thread.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/GPSFilterManager.h"
#include "API/GPS_Interface/GpsFixUpdate.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Geometry/Alarms.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Interface73V1.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/BoundaryLineManager.h"
#include "API/Kernel/CoverageLineManager.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/MachinePositionManager.h"
#include "API/Kernel/PRunLineManager.h"
#include "API/Kernel/SteeringManager.h"
#include "API/Kernel/RunLineManager.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/Platform/Numbers.h"
#include "API/VRC/VRC8500Interface.h"
#include "API/VRC/VRCInterface.h"

namespace {

constexpr uint8_t kAutosteerSelected = 1;
constexpr int64_t kHundredthsPerDay = 24 * 3600 * 100;

// The GGA's time stamp in hundredths of a second into the day; 0 where it
// has none.
int64_t UtcHundredths(const CGPS_GGAPacket& p) {
    return ((int64_t(p.GetHours()) * 60 + p.GetMinutes()) * 60 + p.GetSeconds()) * 100 + p.GetHundredths();
}

// The talker of a sentence ("GP" of "$GPGGA"); empty where its text has none.
std::string Talker(const CMessagePacketBase& p) {
    const std::string& text = p.RawText();
    const size_t dollar = text.find('$');
    return dollar != std::string::npos && dollar + 3 <= text.size() ? text.substr(dollar + 1, 2) : std::string();
}

// Metres between two fixes on the globe (haversine): the grid of a zone
// cannot measure a jump that leaves it.
double GlobeDistanceM(CCoordinate& a, CCoordinate& b) {
    constexpr double kEarthRadiusM = 6371000.0;
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double lat1 = a.GetLatitude() * kRadians, lat2 = b.GetLatitude() * kRadians;
    const double dLat = lat2 - lat1, dLon = (b.GetLongitude() - a.GetLongitude()) * kRadians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * kEarthRadiusM * std::asin(std::sqrt(std::min(1.0, std::max(0.0, h))));
}

// x 10 into the 16-bit field, saturated (a corrupt speed never wraps).
uint16_t SpeedTenths(double kmh) {
    if (!std::isfinite(kmh) || kmh <= 0.0) return 0;
    const double t = std::trunc(kmh * 10.0);
    return t >= 65535.0 ? uint16_t(65535) : static_cast<uint16_t>(t);
}

// A flag of the work state that the screen thread writes too.
bool Flag(const CWorkCollection& work, const uint8_t& field) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    return field != 0;
}

}  // namespace

// ---- packets ------------------------------------------------------------------------

bool CKernel::AutosteerSelected() const {
    CRigParams* rig = context_.Rig();
    return rig && rig->AutoSteerParams.Type == kAutosteerSelected;
}

CFixAssembly::SSentence CKernel::PacketSentence() {
    CFixAssembly::SSentence s;
    s.AtUs = PacketTimeUs();
    s.QuietUs = packetQuietUs_;
    s.LineTimed = packetLineTimed_;
    s.Coordinate = PacketCoordinate();
    // One median of the fix gaps for both: it is sorted out afresh each time.
    const bool known = fixTimes_.Count() >= kKnownFixIntervals;
    const int64_t median = known ? fixTimes_.MedianUs() : -1;
    s.LossUs = GpsTimeoutMs(median) * 1000;
    if (known) s.EpochUs = median;
    return s;
}

void CKernel::OnGgaPacket(std::unique_ptr<CGPS_GGAPacket> packet) {
    // The same epoch's GGA under another talker (a receiver sending $GPGGA
    // and $GNGGA): the first one the receiver sent makes the fix. A talker
    // stamping several GGAs alike (whole seconds at 5 Hz) keeps them all.
    const int64_t stamp = UtcHundredths(*packet);
    std::string talker = Talker(*packet);
    if (stamp > 0 && stamp == lastGgaStamp_ && !talker.empty() && !lastGgaTalker_.empty() && talker != lastGgaTalker_) {
        otherTalkerGgas_.fetch_add(1);
        return;
    }
    lastGgaStamp_ = stamp;
    lastGgaTalker_ = std::move(talker);
    vtgSupply_.OnGga(PacketTimeUs());
    fixes_.OnGga(std::move(packet), PacketSentence(), AutosteerSelected(), context_.GetClock().NowUs());
}

void CKernel::OnVtgPacket(std::unique_ptr<CGPS_VTGPacket> packet) {
    // The receiver sends VTG; at its GGA's rate or not is the driver's to
    // set right in the receiver (every fix needs both).
    vtgSupply_.OnVtg(PacketTimeUs());
    context_.ClearAlarm(eai_GPS_NO_VTG);
    if (vtgSupply_.VtgSlower()) context_.RaiseAlarm(eai_GPS_VTG_SLOWER_THAN_GGA, kAlarmCategoryLink, 1);
    else context_.ClearAlarm(eai_GPS_VTG_SLOWER_THAN_GGA);
    fixes_.OnVtg(std::move(packet), PacketSentence(), AutosteerSelected(), context_.GetClock().NowUs());
}

void CKernel::FixCompleted(const CGPS_GGAPacket& gga, int64_t atUs, bool silent) {
    receiverOut_ = false;
    MarkReceiverFix(gga, atUs);
    const bool selected = AutosteerSelected();
    // The alarms follow the controller's window too: one that answers every
    // few fixes is neither missing nor flickering.
    if (autosteerHeard_.load() && !silent && !selected) {
        context_.RaiseAlarm(eai_STEERING_NOT_SELECTED, kAlarmCategoryLink, 1);
    } else {
        context_.ClearAlarm(eai_STEERING_NOT_SELECTED);
    }
    if (selected && silent) context_.RaiseAlarm(eai_STEERING_NO_MESSAGES, kAlarmCategoryLink, 1);
    else context_.ClearAlarm(eai_STEERING_NO_MESSAGES);
    // A silent controller: the receiver's fix runs the pipeline, so a
    // failed steering link costs the steering, never the position, the
    // coverage or the section control (alarm 98 stays raised above).
    if (silent) context_.Work->SetAutoSteerCommsOk(false);
}

int64_t CKernel::PacketTimeUs() const { return packetAtUs_ >= 0 ? packetAtUs_ : context_.GetClock().NowUs(); }

CCoordinate CKernel::PacketCoordinate() {
    if (packetPosition_) return std::move(*packetPosition_);
    CCoordinate c;
    if (gps_.Position) gps_.Position->GetCoordinate(c);
    return c;
}

void CKernel::RunFix(bool steered) {
    steerStep_ = SSteerStep{};
    ProcessFix();
    // Without the rig's autosteer nothing waits for the controller.
    if (steered || !AutosteerSelected()) RunSteeringStep();
}

void CKernel::SteerFix() { RunSteeringStep(); }

void CKernel::RunSteeringStep() {
    const SSteerStep step = std::exchange(steerStep_, SSteerStep{});
    CWorkCollection& work = *context_.Work;
    // A set-up step follows the controller's own readings.
    if (step.CentreSetup && work.GetAutoSetupCentreActive()) {
        RunCentreSetupStep();
        if (!work.GetAutoSetupCentreActive()) SendDisengage();
    }
    if (step.ValveSetup && work.GetAutoSetupValveActive()) {
        RunValveSetupStep();
        if (!work.GetAutoSetupValveActive()) SendDisengage();
    }
    // The rig, or whether the controller was heard, may have changed since
    // the fix ran.
    if (!SteeringSelected()) return;
    if (step.Steer) UpdateSteering();
    if (step.Command) SendSteerCommand();
}

void CKernel::OnAutoSteerPacket(std::unique_ptr<CAutoSteerPacket> packet) {
    FollowSteeringReport(packet->HappyFlag);
    packet.reset();
    SetAutosteerHeard();
    const bool selected = AutosteerSelected();
    if (selected) {
        CAutoSteerParams& as = context_.Rig()->AutoSteerParams;
        as.SentenceCount.fetch_add(1);
        CWorkCollection& work = *context_.Work;
        work.SetAutoSteerCommsOk(true);
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        for (int i = 0; i < 5; ++i) work.SetSteerSensorHistory(i, work.GetSteerSensorHistory(i + 1));
        work.SetSteerSensorHistory(5, as.AdcValue.load());
    }
    // It steers the newest fix, or the next one as it runs; it neither
    // ends the coverage run nor holds off the GPS watchdog.
    fixes_.OnControllerSentence(selected, context_.GetClock().NowUs());
}

// ---- the pipeline ---------------------------------------------------------------------

bool CKernel::SteeringSelected() const {
    if (fixes_.IsControllerSilent()) return false;  // no fresh wheel angle to steer on
    CRigParams* rig = context_.Rig();
    return autosteerHeard_.load() && rig && rig->AutoSteerParams.Type == kAutosteerSelected;
}

void CKernel::MarkReceiverFix(const CGPS_GGAPacket& gga, int64_t at) {
    // The receiver's own epoch interval from the GGA time stamps (none
    // where a stamp is missing, stands still or jumps by more than 10 s).
    const int64_t utc = UtcHundredths(gga);
    int64_t epochUs = -1;
    if (utc > 0 && lastFixUtc_ > 0) {
        int64_t d = utc - lastFixUtc_;
        if (d < 0) d += kHundredthsPerDay;  // across midnight
        if (d > 0 && d <= 1000) epochUs = d * 10000;
    }
    lastFixUtc_ = utc;
    const int64_t last = fixTimes_.LastUs();
    const int64_t since = at - last;
    const bool sameDelivery = last >= 0 && (since < kSameDeliveryUs || (epochUs > 0 && since * 2 < epochUs));
    if (sameDelivery) fixTimes_.Continue(at);
    else fixTimes_.Mark(at);
    gpsWatchdog_.Start();
}

void CKernel::SendSpacedDisengage() {
    const int64_t now = runningClock_.GetElapsedUs();
    const int64_t last = lastDisengageUs_.load();
    if (last != 0 && now - last < kDisengageSpacingUs) return;
    SendDisengage();
}

void CKernel::ClosePodSections() {
    CKV_D70Interface* pod = GetPodInterface();
    if (!pod || pod->GetManualSections() || pod->IsManualOverride()) return;
    pod->CloseAllSections();
    context_.Work->SetSectionMask(0);
}

void CKernel::FixJobZone(const CCoordinate& fix) {
    CJobData& header = context_.Job->JobHeader;
    if (header.ResI1 != 0 || !context_.JobStore || !context_.JobStore->IsOpen()) return;
    const CZone* zone = fix.GetZone();
    if (!zone || zone->GetNumber() <= 0) return;  // no zone to fix yet
    const int32_t number = zone->GetNumber();
    {
        std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
        header.Zone = static_cast<uint8_t>(number);
        header.ResI1 = 1;
    }
    if (gps_.Position) gps_.Position->SetUtmZone(number);
    // The header row exists: an update, which writes Zone and ResI1.
    if (!context_.UpdateRecord(header)) WriteToLogFile("Kernel: the job's zone could not be queued for the job file");
}

void CKernel::SetFixQualityAlarms(const CCoordinate& fix) {
    CWorkCollection& work = *context_.Work;
    gpsfix::FixQualityAlarms(context_.Alarms, fix.GetQuality());
    // The filter has just judged this fix's HDOP.
    const bool hdopOk = work.GetGpsHdopOk();
    gpsfix::SetAlarm(context_.Alarms, !hdopOk, eai_GPS_POOR_HDOP, kAlarmCategoryMeasured);
    CRigParams* rig = context_.Rig();
    if (rig && rig->AutoSteerParams.Type == kAutosteerSelected && !hdopOk) {
        context_.RaiseAlarm(eai_HDOP_HIGH_STEERING_DISABLED, kAlarmCategoryMeasured, 1);
        SendDisengage();
    } else {
        context_.ClearAlarm(eai_HDOP_HIGH_STEERING_DISABLED);
    }
    const int32_t minimum = rig ? rig->GPSParams.Sats_Alarm : 0;
    gpsfix::SetAlarm(context_.Alarms, fix.GetSatellites() < minimum, eai_GPS_INSUFFICIENT_SATELLITES,
                     kAlarmCategoryMeasured);
}

void CKernel::ProcessFix() {
    CWorkCollection& work = *context_.Work;
    if (!fixes_.Gga() || !fixes_.Vtg()) {
        coverage_->Reset();
        return;
    }
    const uint64_t disengagesBefore = disengagesSent_.load();
    processedFixes_.fetch_add(1);
    // What the controllers reported up to here lands where this fix says.
    work.MarkAppliedVolumeAtFix();
    work.SetGpsCommsOk(true);
    context_.ClearAlarm(eai_GPS_NO_COMMS);
    context_.ClearAlarm(eai_GPS_GGA_REFUSED);

    std::optional<CCoordinate> taken = fixes_.TakeCoordinate();
    CCoordinate fix = taken ? std::move(*taken) : PacketCoordinate();
    work.SetHdop(fix.GetHdop());
    work.SetSatellites(static_cast<double>(fix.GetSatellites()));
    work.SetGpsQuality(static_cast<double>(fix.GetQuality()));
    work.SetAntennaHeight(fix.GetHeight());
    work.SetGeoidalHeight(fix.GetGeoidSeparation());

    FixJobZone(fix);
    const CZone* zone = fix.GetZone();
    if (work.GetUtmZone() == 0 && zone) work.SetUtmZone(zone->GetNumber());

    work.SetAntennaPoint(CPoint(fix.GetEasting(), fix.GetNorthing()));
    // A VTG without its course (a receiver standing or creeping): the
    // machine's last heading places the antenna, the positions give the
    // heading where they tell one, and the fix carries that heading on
    // (filter history, records), not the 0 that stands for none.
    // Before any heading the machine's is the unset mark, no course.
    const bool courseEmpty = fixes_.Vtg()->CourseEmpty();
    auto knownHeading = [&work] {
        const double h = work.GetGpsHeading();
        return h >= 0.0 && h <= 360.0 ? h : 0.0;
    };
    work.SetGpsHeading(courseEmpty ? knownHeading() : fix.GetHeading());
    const double vtgSpeed = fixes_.Vtg()->SpeedKph;
    work.SetGroundSpeed(vtgSpeed);
    machinePosition_->Update();
    if (courseEmpty) fix.SetHeading(knownHeading());
    CRigParams* rig = context_.Rig();
    if (rig) rig->VRC8500Params.tGPSSpeed.store(SpeedTenths(vtgSpeed));
    ApplyMapRate();

    const bool accepted = gpsFilter_->AcceptFix(fix);
    SetFixQualityAlarms(fix);
    const int64_t fixUtc = UtcHundredths(*fixes_.Gga());
    const int64_t fixAtUs = context_.GetClock().NowUs();
    BreakCoverageAtJump(fix, fixUtc, fixAtUs);
    if (accepted) {
        work.SetHavePosition(true);
        if (CKV_D70Interface* pod = GetPodInterface()) {
            if (pod->GetCommandState().OwnSpeedSensor) {
                work.SetGroundSpeed(pod->GetPodSpeed());
                pod->SetGpsSpeed(kPodOwnSpeedMarker);
            } else {
                pod->SetGpsSpeed(work.GetGroundSpeed());
            }
        } else if (controller_.Vrc8500 && rig && rig->VRC8500Params.SpeedSensing == 1) {
            work.SetGroundSpeed(rig->VRC8500Params.GroundSpeedRaw.load() * 0.1);
        }
        boomSections_->Update();

        const double speed = work.GetGroundSpeed();
        if (work.GetAutoSetupCentreActive()) {
            RunAutoSetupCentre();
        } else if (work.GetAutoSetupValveActive()) {
            RunAutoSetupValve();
        } else if (work.GetAutoSteerDiagnosticsActive()) {
            RunSteeringDiagnostics();
        } else if (Flag(work, work.ApplicationOn)) {
            RunGuidance();
        } else if (speed > kMovingSpeedKmh) {
            guidance_->Update();
            if (Flag(work, work.ParallelMode)) parallelLines_->ProcessFix();
            coverage_->Reset();
            // The steering step comes with the controller's sentence (also
            // its first).
            if (work.GetGpsDifferential()) {
                steerStep_.Steer = true;
            } else if (autosteerHeard_.load() && work.GetSteeringEnabled()) {
                SendSpacedDisengage();
            }
        } else {
            coverage_->Reset();
            if (autosteerHeard_.load() && work.GetSteeringEnabled()) SendDisengage();
        }
    } else {
        ClosePodSections();
        coverage_->Reset();
        if (autosteerHeard_.load()) SendDisengage();
    }

    // The steer sentence comes with the steering step.
    steerStep_.Command = true;
    if (AutosteerSelected() && fixes_.IsControllerSilent() && autosteerHeard_.load() && work.GetSteeringEnabled() &&
        disengagesSent_.load() == disengagesBefore) {
        // Steering last reported engaged by a controller that no longer
        // speaks: it is told to let go on every fix until it answers (a fix
        // it merely did not answer, inside its window, tells it nothing).
        SendDisengage();
    }
    lastCoordinate_ = std::make_unique<CCoordinate>(fix);
    lastCoordinateUtc_ = fixUtc;
    lastCoordinateAtUs_ = fixAtUs;
}

void CKernel::BreakCoverageAtJump(CCoordinate& fix, int64_t utc, int64_t atUs) {
    if (!lastCoordinate_ || lastCoordinateAtUs_ < 0) return;
    // The receiver's own time apart where both fixes carry a stamp (the
    // kernel may take queued fixes close together), else the kernel's.
    double seconds = static_cast<double>(atUs - lastCoordinateAtUs_) * 1e-6;
    if (utc > 0 && lastCoordinateUtc_ > 0) {
        int64_t d = utc - lastCoordinateUtc_;
        if (d < 0) d += kHundredthsPerDay;  // across midnight
        seconds = static_cast<double>(d) * 0.01;
    }
    const double metres = GlobeDistanceM(*lastCoordinate_, fix);
    const double reach = kTopSpeedKmh / 3.6 * std::max(0.0, seconds) + kFixScatterM;
    if (!(metres > reach)) return;
    coverage_->Reset();
    WriteToLogFile("Kernel: a fix " + platform::FormatFixed(metres, 1) + " m from the last one " +
                   platform::FormatFixed(seconds, 2) + " s after it, farther than any machine goes: no coverage " +
                   "strip is laid between them");
}

bool CKernel::IsApplying(eApplyingTest test) const {
    CRigParams* rig = context_.Rig();
    if (!rig) return false;
    CWorkCollection& work = *context_.Work;
    const int32_t type = rig->ControlType.load();
    // A silent controller's last rates are not known to be applied.
    if (vrcSilent_ || podSilent_) return false;
    if (work.GetActualRate(0) < kApplyingRate &&
        (type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120 || type == ect_7300 ||
         type == ect_73V1))
        return false;
    if (test == eApplyingTest::Guidance) {
        auto anyBinApplies = [](const auto& record) {
            for (int n = 1; n <= 4; ++n) {
                const auto* bin = record.GetBin(n);
                if (bin && bin->ActualRate.load() >= kApplyingRate) return true;
            }
            return false;
        };
        if (type == ect_VRC_8000 && !anyBinApplies(rig->VRC8000Params)) return false;
        if (type == ect_VRC_8500 && !anyBinApplies(rig->VRC8500Params)) return false;
    }
    // The manual override keeps sections open by hand: nothing is recorded.
    const bool overrideTested =
        IsPod(type) && !(test == eApplyingTest::CentreSetup && type == ect_AUTO_SPRAY_BOOM_6107);
    if (overrideTested) {
        if (CKV_D70Interface* pod = GetPodInterface(); pod && pod->IsManualOverride()) return false;
    }
    return !work.GetPodOnHold();
}

void CKernel::RunGuidance() {
    CWorkCollection& work = *context_.Work;
    guidance_->Update();
    const double speed = work.GetGroundSpeed();
    const bool moving = speed > kRecordSpeedKmh && machinePosition_->MachinePositionReady();
    if (moving) {
        if (lastCoordinate_) {
            boundaries_->ProcessFix();
            if (IsApplying(eApplyingTest::Guidance)) coverage_->ProcessFix(true);
            else coverage_->Reset();
            if (Flag(work, work.ParallelMode)) parallelLines_->ProcessFix();
            RecordRunLines();
            if (work.GetGpsDifferential()) {
                steerStep_.Steer = true;
            } else if (autosteerHeard_.load() && work.GetSteeringEnabled()) {
                SendDisengage();
            }
        }
    } else {
        ClosePodSections();
    }
    if ((!Flag(work, work.Guiding) || speed < kMovingSpeedKmh) && autosteerHeard_.load() && work.GetSteeringEnabled())
        SendDisengage();
}

void CKernel::RunAutoSetupCentre() {
    if (!lastCoordinate_) return;
    CWorkCollection& work = *context_.Work;
    if (IsApplying(eApplyingTest::CentreSetup)) coverage_->ProcessFix(Flag(work, work.ApplicationOn));
    if (Flag(work, work.ParallelMode)) parallelLines_->ProcessFix();
    steerStep_.CentreSetup = true;
}

void CKernel::RunAutoSetupValve() {
    if (!lastCoordinate_) return;
    CWorkCollection& work = *context_.Work;
    if (IsApplying(eApplyingTest::ValveSetup)) coverage_->ProcessFix(Flag(work, work.ApplicationOn));
    if (Flag(work, work.ParallelMode)) parallelLines_->ProcessFix();
    steerStep_.ValveSetup = true;
}

void CKernel::RunSteeringDiagnostics() {
    if (!lastCoordinate_) return;
    CWorkCollection& work = *context_.Work;
    if (IsApplying(eApplyingTest::ValveSetup)) coverage_->ProcessFix(Flag(work, work.ApplicationOn));
    if (Flag(work, work.ParallelMode)) parallelLines_->ProcessFix();
}

void CKernel::ApplyMapRate() {
    CWorkCollection& work = *context_.Work;
    const SControllerLink& c = controller_;
    if (!c.Pod && !c.Spray7300 && !c.Spray73V1 && !c.Vrc8000 && !c.Vrc8500) return;
    double rates[4] = {0.0, 0.0, 0.0, 0.0};
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        if (work.ApplicationOn != 0 && work.RateMap.IsLoaded()) {
            const CPoint centre = work.MachinePosition.BoomCentre;
            for (int layer = 1; layer <= 4; ++layer) rates[layer - 1] = work.RateMap.GetRateAt(layer, centre);
        }
    }
    if (c.Pod) c.Pod->SetMapRate(rates[0]);
    if (c.Spray7300) c.Spray7300->SetMapRate(rates[0]);
    if (c.Spray73V1) c.Spray73V1->SetMapRate(rates[0]);
    for (int bin = 0; bin < 4; ++bin) {
        if (c.Vrc8000) c.Vrc8000->SetMapRate(rates[bin], bin);
        if (c.Vrc8500) c.Vrc8500->SetMapRate(rates[bin], bin);
    }
}

void CKernel::SendSteerCommand() {
    CRigParams* rig = context_.Rig();
    // A controller told to let go after a loss gets nothing to steer by.
    if (!rig || context_.Work->GetSteeringReleased()) return;
    SendStatus(kSteerIntervalChannel, platform::FormatInt(steerInterval_.GetElapsedMs()));
    steerInterval_.Start();
    SendStatus(kSteerValueChannel, CAutoSteerParams::AutoSteerIntToText(rig->AutoSteerParams.SteerWheelTarget.load()));
    // A command that is not finite or out of range never reaches the wire:
    // the valve is held and the disengage sentence goes instead.
    SendSentence(steering_->CommandSentence());
}

// ---- the run-line recorder and steering --------------------------------------------

void CKernel::RecordRunLines() { runLines_->ProcessFix(); }
void CKernel::UpdateSteering() { steering_->Update(); }
void CKernel::RunCentreSetupStep() { steering_->RunCentreSetup(); }
void CKernel::RunValveSetupStep() { steering_->RunValveSetup(); }
