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
#include "API/Geometry/LogHub.h"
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

int64_t UtcHundredths(const CGPS_GGAPacket& p) { return CFixAssembly::StampHundredths(p); }

// hh:mm:ss.ss of a stamp (hundredths into the day).
std::string StampText(int64_t hundredths) {
    const auto two = [](int64_t v) { return std::string(v < 10 ? "0" : "") + platform::FormatInt(v); };
    return two(hundredths / 360000) + ":" + two(hundredths / 6000 % 60) + ":" + two(hundredths / 100 % 60) + "." +
           two(hundredths % 100);
}

// Compass degrees from b to a, -180..180.
double HeadingApart(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

bool KnownSpeed(double kmh) { return std::isfinite(kmh) && kmh >= 0.0; }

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
    vtgAwaited_ = false;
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
    const int64_t d = CFixAssembly::StampStep(lastFixUtc_, utc);
    if (d > 0 && d <= 1000) epochUs = d * 10000;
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

void CKernel::FixJobZone(CCoordinate& fix) {
    CJobData& header = context_.Job->JobHeader;
    const CZone* zone = fix.GetZone();
    int32_t number = 0;
    uint8_t hemisphere = 0;
    {
        std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
        if (header.ResI1 != 0) number = header.Zone;
        if (header.ResI2 == kHemisphereNorth || header.ResI2 == kHemisphereSouth) hemisphere = header.ResI2;
    }
    if (number == 0 || hemisphere == 0) {
        // Nothing held yet: this fix names the plane. A job stored before
        // the hemisphere was kept has its zone and takes the hemisphere of
        // its first fix now, as every fix of it did then.
        if (!context_.JobStore || !context_.JobStore->IsOpen()) return;
        if (!zone || zone->GetNumber() <= 0) return;  // no zone to fix yet
        if (number == 0) number = zone->GetNumber();
        hemisphere = zone->IsNorth() ? kHemisphereNorth : kHemisphereSouth;
        {
            std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
            header.Zone = number;
            header.ResI1 = 1;
            header.ResI2 = hemisphere;
        }
        if (gps_.Position) gps_.Position->SetUtmZone(number);
        // The header row exists: an update, which writes Zone, ResI1 and ResI2.
        if (!context_.UpdateRecord(header))
            WriteToLogFile("Kernel: the job's zone could not be queued for the job file");
    }
    const bool north = hemisphere == kHemisphereNorth;
    if (zone && (zone->GetNumber() != number || zone->IsNorth() != north)) fix.ForceZone(number, north);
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
    work.SetGpsCommsOk(true);
    context_.ClearAlarm(eai_GPS_NO_COMMS);
    context_.ClearAlarm(eai_GPS_GGA_REFUSED);

    std::optional<CCoordinate> taken = fixes_.TakeCoordinate();
    CCoordinate fix = taken ? std::move(*taken) : PacketCoordinate();
    const int64_t fixUtc = UtcHundredths(*fixes_.Gga());
    const int64_t fixAtUs = context_.GetClock().NowUs();
    const double vtgSpeed = fixes_.Vtg()->SpeedKph;
    const bool courseEmpty = fixes_.Vtg()->CourseEmpty();
    // A fix the machine cannot have reached reaches no record and no
    // guidance: the next good fix goes on from the last good one.
    const EFixStep step = JudgeFix(fix, fixUtc, fixAtUs, vtgSpeed);
    if (step == EFixStep::LeftOut) return;
    if (step == EFixStep::Moved) {
        coverage_->Reset();
        runLines_->Reset();
        runLines_->StartNewLine();
        stripHeld_ = false;
    }
    const double gap = GapSeconds(lastCoordinateUtc_, lastCoordinateAtUs_, fixUtc, fixAtUs);
    const double windowS = static_cast<double>(BridgeWindowUs()) * 1e-6;
    const bool afterLoss = std::exchange(stripHeld_, false) || gap * kBridgeTimeouts > windowS;
    // A VTG without its course tells no heading: the last one stands for it.
    const double heading = courseEmpty ? lastHeading_ : fix.GetHeading();
    if (step == EFixStep::Path && lastCoordinate_ && afterLoss && !BridgesLoss(fix, gap, vtgSpeed, heading)) {
        // The first fix after a loss of the receiver that the machine's own
        // speed and heading cannot carry across: the strip and the run line
        // end at the last good fix.
        runLines_->Reset();
        runLines_->StartNewLine();
        if (coverage_->GetCurrentLine()) {
            EndHeldStrip(gap > windowS
                             ? "no GPS position for " + platform::FormatFixed(gap, 1) + " s"
                             : "no GPS position for " + platform::FormatFixed(gap, 1) +
                                   " s, and the fixes either side disagree with the machine's speed and heading");
        }
    }
    // What the controllers reported up to here lands where this fix says.
    work.MarkAppliedVolumeAtFix();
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
    auto knownHeading = [&work] {
        const double h = work.GetGpsHeading();
        return h >= 0.0 && h <= 360.0 ? h : 0.0;
    };
    work.SetGpsHeading(courseEmpty ? knownHeading() : fix.GetHeading());
    work.SetGroundSpeed(vtgSpeed);
    machinePosition_->Update();
    if (courseEmpty) fix.SetHeading(knownHeading());
    CRigParams* rig = context_.Rig();
    if (rig) rig->VRC8500Params.tGPSSpeed.store(SpeedTenths(vtgSpeed));
    ApplyMapRate();

    const bool accepted = gpsFilter_->AcceptFix(fix);
    SetFixQualityAlarms(fix);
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
    if (lastCoordinate_ && step == EFixStep::Path) {
        const double seconds = SecondsApart(lastCoordinateUtc_, lastCoordinateAtUs_, fixUtc, fixAtUs);
        lastTrackKmh_ = seconds > 0.0 ? GlobeDistanceM(*lastCoordinate_, fix) / seconds * 3.6 : -1.0;
    } else {
        lastTrackKmh_ = -1.0;
    }
    lastCoordinate_ = std::make_unique<CCoordinate>(fix);
    lastCoordinateUtc_ = fixUtc;
    lastCoordinateAtUs_ = fixAtUs;
    lastKmh_ = vtgSpeed;
    lastHeading_ = fix.GetHeading();
}

double CKernel::QualityScatterM(int quality) {
    switch (quality) {
        case 4:  // RTK fixed
            return 1.0;
        case 5:  // RTK float
            return 2.0;
        case 2:  // DGPS, PPS, SBAS
        case 3:
        case 9:
            return 5.0;
        default:  // autonomous, estimated, unknown
            return 10.0;
    }
}

double CKernel::SecondsApart(int64_t utcFrom, int64_t atFrom, int64_t utcTo, int64_t atTo) {
    const double arrival = static_cast<double>(std::max<int64_t>(0, atTo - atFrom)) * 1e-6;
    if (utcFrom <= 0 || utcTo <= 0) return arrival;
    const int64_t step = CFixAssembly::StampStep(utcFrom, utcTo);
    if (step < 0) return -1.0;
    // The receiver's own time apart (the kernel may take queued fixes close
    // together); under one stamp (whole seconds, stamps frozen) up to its
    // resolution.
    const double stamped = step == 0 ? kStampResolutionS : static_cast<double>(step) * 0.01;
    return std::max(stamped, arrival);
}

double CKernel::ReachM(double seconds, double kmhFrom, double kmhTo, int qualityFrom, int qualityTo) const {
    double kmh = -1.0;
    for (double v : {kmhFrom, kmhTo, lastTrackKmh_})
        if (KnownSpeed(v)) kmh = std::max(kmh, v);
    const double moving = kmh < 0.0 ? kTopSpeedKmh : std::min(kTopSpeedKmh, kmh * kSpeedMargin + kSpeedSlackKmh);
    return moving / 3.6 * std::max(0.0, seconds) + std::max(QualityScatterM(qualityFrom), QualityScatterM(qualityTo));
}

CKernel::EFixStep CKernel::JudgeFix(CCoordinate& fix, int64_t utc, int64_t atUs, double kmh) {
    if (!lastCoordinate_ || lastCoordinateAtUs_ < 0) return EFixStep::Path;
    const double seconds = SecondsApart(lastCoordinateUtc_, lastCoordinateAtUs_, utc, atUs);
    const double metres = GlobeDistanceM(*lastCoordinate_, fix);
    const double reach = ReachM(seconds, lastKmh_, kmh, lastCoordinate_->GetQuality(), fix.GetQuality());
    if (seconds >= 0.0 && !(metres > reach)) {
        leftOut_.reset();
        return EFixStep::Path;
    }
    // The fix after one left out that goes on from it: the machine moved
    // (a true jump, the corrections source changed, a new recording).
    if (leftOut_) {
        const double since = SecondsApart(leftOutUtc_, leftOutAtUs_, utc, atUs);
        const double step = GlobeDistanceM(*leftOut_, fix);
        if (since >= 0.0 && !(step > ReachM(since, leftOutKmh_, kmh, leftOut_->GetQuality(), fix.GetQuality()))) {
            leftOut_.reset();
            WriteToLogFile("Kernel: the fix after the one left out goes on from it: the machine is taken " +
                           platform::FormatFixed(metres, 1) + " m from the last good fix; the coverage strip and "
                           "the run line start again there");
            return EFixStep::Moved;
        }
    }
    // One line for each fix or run of fixes left out.
    if (!leftOut_) {
        const std::string why =
            seconds < 0.0 ? "stamped " + StampText(utc) + ", before the last good one's " + StampText(lastCoordinateUtc_) +
                                " other than across midnight (the time apart is not known)"
                          : platform::FormatFixed(metres, 1) + " m from the last good one " +
                                platform::FormatFixed(seconds, 2) + " s after it, farther than the machine goes (" +
                                platform::FormatFixed(KnownSpeed(kmh) ? kmh : -1.0, 1) +
                                " km/h) and its receiver's quality allows (" + platform::FormatFixed(reach, 1) + " m)";
        WriteToLogFile("Kernel: a fix " + why +
                       " is left out of the coverage, run lines, boundary and guidance; the next fix goes on from "
                       "the last good one");
    }
    leftOut_ = std::make_unique<CCoordinate>(fix);
    leftOutUtc_ = utc;
    leftOutAtUs_ = atUs;
    leftOutKmh_ = kmh;
    return EFixStep::LeftOut;
}

double CKernel::GapSeconds(int64_t utcFrom, int64_t atFrom, int64_t utcTo, int64_t atTo) {
    const double arrival = static_cast<double>(std::max<int64_t>(0, atTo - atFrom)) * 1e-6;
    if (utcFrom <= 0 || utcTo <= 0) return arrival;
    const int64_t step = CFixAssembly::StampStep(utcFrom, utcTo);
    if (step < 0) return -1.0;
    if (step == 0) return arrival;  // stamps coarser than the epoch, or frozen
    // A fix held up on the line (a stall, a backlog) was no longer missing
    // than its stamps say.
    const double stamped = static_cast<double>(step) * 0.01;
    return arrival > 0.0 ? std::min(stamped, arrival) : stamped;
}

int64_t CKernel::BridgeWindowUs() const {
    // The time-out of the receiver's usual interval (the long gap itself
    // stretches the watchdog's for one delivery, and a gap the watchdog did
    // not see, the kernel taking the fix before its pass, is judged by it
    // too).
    const int64_t timeoutMs = fixTimes_.Count() < kKnownFixIntervals
                                  ? kGpsTimeoutMaxMs
                                  : std::clamp(fixTimes_.MedianUs() * 5 / 2 / 1000, kGpsTimeoutMs, kGpsTimeoutMaxMs);
    return static_cast<int64_t>(kBridgeTimeouts * static_cast<double>(timeoutMs) * 1000.0);
}

bool CKernel::BridgesLoss(CCoordinate& fix, double seconds, double kmh, double heading) const {
    if (!lastCoordinate_ || seconds < 0.0 || !KnownSpeed(kmh) || !KnownSpeed(lastKmh_)) return false;
    if (seconds * 1e6 > static_cast<double>(BridgeWindowUs())) return false;
    const double metres = GlobeDistanceM(*lastCoordinate_, fix);
    const double scatter = std::max(QualityScatterM(lastCoordinate_->GetQuality()), QualityScatterM(fix.GetQuality()));
    // As far as the machine's own speed at both ends takes it.
    const double expected = (lastKmh_ + kmh) / 2.0 / 3.6 * seconds;
    if (std::fabs(metres - expected) > kBridgeSpeedShare * expected + scatter) return false;
    if (metres <= scatter) return true;  // standing, or no bearing beyond the scatter
    // Along the machine's own course at both ends.
    const double turn = HeadingApart(heading, lastHeading_);
    if (std::fabs(turn) > kBridgeHeadingDeg) return false;
    const double bearing = std::atan2(fix.GetEasting() - lastCoordinate_->GetEasting(),
                                      fix.GetNorthing() - lastCoordinate_->GetNorthing()) *
                           180.0 / 3.14159265358979323846;
    return std::fabs(HeadingApart(bearing, lastHeading_ + turn / 2.0)) <= kBridgeHeadingDeg;
}

void CKernel::EndHeldStrip(const std::string& why) {
    stripHeld_ = false;
    if (coverage_) coverage_->Reset();
    SendDriverNotice("Coverage strip ended: " + why);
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
