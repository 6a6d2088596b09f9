/*
 * Turns fixes into stored boom lines, map updates and a running covered-area total. ProcessFix
 * refreshes the next id and the section mask, then RecordStep decides by distance whether to
 * record. A new line goes through AddCoverageRecord, MakeRecord and Store before AddCoveredArea
 * measures the strip behind it. Between steps current_ owns the last line and lastRecorded_ is a
 * plain pointer to the same object, so the two must change together. The steps below ProcessFix
 * use ctx_.Work and ctx_.Job unchecked and rely on its null tests.
 */
#include "API/Kernel/CoverageLineManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/UpdateManager.h"
#include "API/Mistbox/KV_D70Interface.h"

namespace {

constexpr uint32_t kCoverageColour = 0xFF0000;

// Where TryTruncate refuses a value, a finite positive one becomes the type's maximum and
// everything else zero: NaN, either infinity, and also a large negative, which does not become the
// type's minimum.
template <class I>
I Saturated(double value) {
    I out{};
    if (TryTruncate(value, out)) return out;
    return std::isfinite(value) && value > 0 ? std::numeric_limits<I>::max() : I{};
}

}  // namespace

// The sections pointer is kept but not owned, so the manager behind it must outlive this object.
CCoverageLineManager::CCoverageLineManager(const CKernelContext& context, const CBoomSectionManager* sections)
    : ctx_(context), sections_(sections) {
    LoadSettings();
}

CCoverageLineManager::~CCoverageLineManager() = default;

void CCoverageLineManager::LoadSettings() {
    if (CRigParams* rig = ctx_.Rig())
        sectionCount_ = std::clamp<int>(rig->SectionParams.NumberOfSections, 0, kMaxBoomSections);
}

// lastRecorded_ points into the line current_ owns, so clearing only current_ would leave it
// dangling. The id and mask may stay, since ProcessFix sets both again before recording.
void CCoverageLineManager::Reset() {
    current_.reset();
    lastRecorded_ = nullptr;
}

void CCoverageLineManager::ProcessFix(bool applicationOn) {
    try {
        CRigParams* rig = ctx_.Rig();
        if (rig == nullptr || ctx_.Work == nullptr || ctx_.Job == nullptr) return;
        LoadSettings();
        // Asked afresh at each step, because AddCoverageRecord does not advance the id itself.
        nextId_ = ctx_.Job->NextCoverageId();
        sectionMask_ = kAllCoverageSections;

        bool automatic = false;
        if (applicationOn) {
            CKV_D70Interface* pod = sections_ != nullptr ? sections_->GetPodLink() : nullptr;
            const int32_t type = rig->ControlType.load();
            // A pod link decides alone; the rig's control type counts only without one.
            if (pod != nullptr) automatic = pod->IsAutomatic();
            else if (type == ect_VRC_8000) automatic = rig->VRC8000Params.AutoShutOff;
            else if (type == ect_VRC_8500) automatic = rig->VRC8500Params.AutoShutOff;
        }
        uint16_t applied = 0;
        // With no timed mask to be had, the work state's present mask is used, as it is in manual
        // mode.
        if (automatic && sections_ != nullptr && sections_->AppliedMaskAt(ctx_.GetClock().NowUs(), applied)) {
            sectionMask_ = applied;
        } else {
            sectionMask_ = ctx_.Work->GetSectionMask();
        }
        RecordStep();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CCoverageLineManager::RecordStep() {
    CRigParams* rig = ctx_.Rig();
    if (rig == nullptr) return;
    CMachinePosition position;
    CCoordinate fix;
    {
        // Position and fix are copied under one lock so that they belong together; the rest of the
        // step works on the copies. With no fix in the history the coordinate stays
        // default-constructed.
        std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
        position = ctx_.Work->MachinePosition;
        if (auto* newest = ctx_.Work->FixHistory.GetLast(); newest != nullptr && newest->data != nullptr)
            fix = *newest->data;
    }
    if (current_) {
        CPoint mid;
        current_->GetMidPoint(mid);
        // Straight-line distance from the last recorded line's middle, not the path driven. With a
        // minimum of 1.0, a boom centre 0.8 away records nothing and one exactly 1.0 away does.
        if (mid.DistanceTo(position.BoomCentre) < rig->MinCoverageDistance.load()) return;
    }
    const CPoint left = position.BoomLeft, right = position.BoomRight;
    // The marker takes an id of its own: if the job offers 41, the marker is 41 and the boom line
    // after it 42. It never becomes current_ or lastRecorded_, so the first boom line adds no
    // area.
    if (!current_) {
        CCoverageLine marker(left, right);
        AddStartMarker(marker, fix);
    }
    auto line = std::make_unique<CCoverageLine>(left, right);
    AddCoverageRecord(*line, fix);
    // The previous line stays alive until the strip from it is measured.
    std::unique_ptr<CCoverageLine> previous = std::move(current_);
    current_ = std::move(line);
    AddCoveredArea(*current_);
}

// Call once for each record: the volumes are taken out of the work state, so a second call would
// split one record's amounts.
CCoverageLineManager::SBinColumns CCoverageLineManager::TakeBinColumns() {
    SBinColumns bins;
    for (int bin = 0; bin < 4; ++bin) {
        bins.Rate[bin] = static_cast<float>(ctx_.Work->GetActualRate(bin));
        bins.Volume[bin] = static_cast<float>(ctx_.Work->TakeAppliedVolume(bin));
    }
    // Only a variable-rate rig has bins of its own; a single-bin rig's
    // record repeats bin 1 in the others' columns, as stored jobs always did.
    if (!RigHasOwnBins(ctx_.Rig())) {
        // Bin 1 at rate 120 and volume 3.5 gives those figures in all four columns, so adding the
        // columns up would count the product four times.
        for (int bin = 1; bin < 4; ++bin) {
            bins.Rate[bin] = bins.Rate[0];
            bins.Volume[bin] = bins.Volume[0];
        }
    }
    return bins;
}

// Returns a new record that the caller owns; Store takes it over. The bins are passed in so that
// building a record takes no volumes itself.
CCoverageData* CCoverageLineManager::MakeRecord(const CCoverageLine& line, const CCoordinate& fix, bool marker,
                                                const SBinColumns& bins) const {
    CJobCollection& job = *ctx_.Job;
    auto* r = new CCoverageData(nextId_);
    r->JobId = 1;
    r->LEasting = line.Start.x;
    r->LNorthing = line.Start.y;
    r->REasting = line.End.x;
    r->RNorthing = line.End.y;
    // The kernel's clock: a replay's records carry the drive's own times.
    r->Seconds = Saturated<int32_t>(static_cast<double>(ctx_.GetClock().CalendarSeconds()));
    r->AntennaHeight = static_cast<float>(fix.GetHeight());
    r->HDOP = Saturated<uint8_t>(fix.GetHdop());
    r->GPSQuality = static_cast<int8_t>(fix.GetQuality());
    // The field is a signed byte, so 140 satellites are stored as 127 instead of wrapping to a
    // negative count.
    r->Satelites = static_cast<int8_t>(std::clamp<int32_t>(fix.GetSatellites(), 0, 127));
    r->Bin1Id = static_cast<int32_t>(job.GetBinDataId(1));
    for (int bin = 1; bin <= 4; ++bin) {
        r->SetBinRate(bin, bins.Rate[bin - 1]);
        r->SetBinVolUsed(bin, bins.Volume[bin - 1]);
    }
    r->SectionsStatus = marker ? 0 : sectionMask_;
    const CSectionData* sections = job.GetLatestSectionData();
    const CWeatherData* weather = job.GetLatestWeatherData();
    const CSundryData* sundry = job.GetLatestSundryData();
    r->SectionsId = sections != nullptr ? static_cast<int32_t>(sections->Id) : 0;
    r->WeatherId = weather != nullptr ? static_cast<int32_t>(weather->Id) : 0;
    r->SundryDataId = sundry != nullptr ? static_cast<int32_t>(sundry->Id) : 0;
    r->AutoSteering = ctx_.Work->GetSteeringEnabled() ? 1 : 0;
    r->StatusField = 0;
    return r;
}

// Takes ownership of the record: the job's collection keeps it, or it is deleted here when the
// insert is refused. The grid entry comes last, so the grid gets no id the collection turned down.
void CCoverageLineManager::Store(CCoverageData* record, const CCoverageLine& line) {
    CJobCollection& job = *ctx_.Job;
    ctx_.SaveRecord(*record);
    CPoint mid;
    line.GetMidPoint(mid);
    const uint32_t id = record->Id;
    if (!job.CoverageRecords.TryInsert(id, 0, record)) {
        delete record;
        return;
    }
    // Filed under the midpoint's cell alone, however many cells the boom spans.
    job.CoverageGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), id);
}

bool CCoverageLineManager::AddCoverageRecord(CCoverageLine& line, const CCoordinate& fix) {
    const CSectionData* sections = ctx_.Job->GetLatestSectionData();
    const uint32_t sectionId = sections != nullptr ? sections->Id : 0;

    CUpdatePacket message(static_cast<int32_t>(nextId_), euc_COVERAGE_LINE);
    message.Operation = euo_INSERT;
    message.Point1 = line.Start;
    message.Point2 = line.End;
    message.Tag = 1;
    message.SectionId = static_cast<int32_t>(sectionId);
    message.SectionMask = sectionMask_;
    message.Status = 0;
    for (int bin = 0; bin < 4; ++bin) message.Rates[bin] = static_cast<float>(ctx_.Work->GetActualRate(bin));
    message.Colour = kCoverageColour;

    line.SectionDataId = sectionId;
    line.Flag1 = line.Flag2 = 0;
    line.Colour = kCoverageColour;
    line.SectionMask = sectionMask_;
    line.SetAttribute(1, ctx_.Work->GetActualRate(0));

    Store(MakeRecord(line, fix, false, TakeBinColumns()), line);
    // Posted after Store, so the record is filed before the map hears of its id.
    ctx_.PostUpdate(message);
    return true;
}

void CCoverageLineManager::AddStartMarker(CCoverageLine& line, const CCoordinate& fix) {
    double heading;
    {
        std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
        heading = ctx_.Work->MachinePosition.MachineHeading;
    }
    // Both ends move by the same step, so the marker keeps the boom's length and direction. The
    // angle is not wrapped: heading 350 passes 530.
    line.Start.MoveByHeading(heading + 180.0, kCoverageStartMarkerBack);
    line.End.MoveByHeading(heading + 180.0, kCoverageStartMarkerBack);
    const CSectionData* sections = ctx_.Job->GetLatestSectionData();
    const uint32_t sectionId = sections != nullptr ? sections->Id : 0;

    CUpdatePacket message(static_cast<int32_t>(nextId_), euc_COVERAGE_LINE);
    message.Operation = euo_INSERT;
    message.Point1 = line.Start;
    message.Point2 = line.End;
    message.Tag = 1;
    message.SectionId = static_cast<int32_t>(sectionId);
    message.SectionMask = 0;
    message.Status = kUpdateStatusCovered | kUpdateStatusGap;
    message.Colour = kCoverageColour;

    line.SectionDataId = sectionId;
    line.Flag1 = line.Flag2 = 1;
    line.Colour = kCoverageColour;
    line.SectionMask = 0;
    line.SetAttribute(1, 0.0);

    // Empty bin columns leave the volumes applied so far in the work state for the first real
    // record.
    Store(MakeRecord(line, fix, true, SBinColumns{}), line);
    ctx_.PostUpdate(message);
    ++nextId_;
}

void CCoverageLineManager::AddCoveredArea(const CCoverageLine& line) {
    CJobCollection& job = *ctx_.Job;
    double area = 0.0;
    if (lastRecorded_ != nullptr) {
        area = CoverageStripArea(*lastRecorded_, line, job);
        if (area != 0.0) {
            // The controller link takes the increment and clears it: add under the lock.
            std::lock_guard<std::recursive_mutex> hold(ctx_.Work->GetLock());
            // Added, not assigned: with 5 still waiting and a strip of 3 the link finds 8, or 3 if
            // it has just cleared the increment. The job's total below grows by 3 either way.
            ctx_.Work->SetCoveredAreaIncrement(ctx_.Work->GetCoveredAreaIncrement() + area);
        }
    }
    job.JobHeader.AreaCovered += area;
    job.PublishCoveredArea(job.JobHeader.AreaCovered);
    ctx_.UpdateRecord(job.JobHeader);
    // Moved on only after the strip is measured; from here the caller may let the former line go.
    lastRecorded_ = &line;
}

