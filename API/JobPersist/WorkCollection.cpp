/*
 * Holds the live state of the job being worked: recorded sections, run lines, boundaries and
 * obstacles, machine position, pod, GPS and steering values, and the litres applied. Threads share
 * it through one re-entrant lock, lock_, which methods take themselves and may take again when
 * they call each other. Clear frees the job's objects and then calls Reset, which puts the scalar
 * values back to their start and raises the start-up alarms. Litres collect in bins until a take
 * method hands them over for a record, while recordedVolume_ keeps a matching count for bin 0. One
 * global instance is created and freed at the end.
 */
#include "API/JobPersist/WorkCollection.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"

namespace {

// Entries of a look-ahead queue for a time in seconds: five per second plus
// one. A bad setting must neither leave the queue without a head (the boom
// logic reads it) nor allocate without bound.
int32_t LookAheadLength(double seconds) {
    // Truncated, not rounded: 1.5 s gives 7.5 + 1 = 8.5, so 8 entries, and 0 s gives 1.
    const double n = std::trunc(seconds * 10.0 * 0.5 + 1.0);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // one entry, like a negative time.
    if (!(n >= 1.0)) return 1;
    // Must come before the cast: converting a double that does not fit into int32_t is undefined.
    // 300 s would give 1501 and is held at 1000.
    if (n > 1000.0) return 1000;
    return static_cast<int32_t>(n);
}

// Gives the key after the highest one in use, or 0 for an empty tree. Gaps lower down are not
// reused: keys 0, 1 and 5 give 6. The caller must hold the lock until it has inserted, or two
// threads could get the same key.
template <class T>
uint32_t NextFreeKey(CAvlTree<T*>& tree) {
    auto* last = tree.GetLast();
    return last ? last->key1 + 1u : 0u;
}

// Takes ownership of the object whatever the result. When the key is already taken the object is
// deleted here, so after a false return the caller must neither use nor delete it.
template <class T>
bool InsertOwned(CAvlTree<T*>& tree, uint32_t key, T* object) {
    if (!object) return false;
    if (!tree.TryInsert(key, 0, object)) {
        delete object;
        return false;
    }
    return true;
}

}  // namespace

CWorkCollection::CWorkCollection(CAlarmRegistry* alarms) : alarms_(alarms) {}

CWorkCollection::~CWorkCollection() {
    // An exception that leaves a destructor ends the program, so a failure while locking or
    // freeing is reported and goes no further.
    try {
        Guard g(lock_);
        DeleteAll(SectionRecords);
        DeleteAll(FixHistory);
        RunLines.Clear();
        DeleteAll(ParallelRunLines);
        DeleteAll(CoverageLines);
        DeleteAll(MarkedPoints);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// Uses the registry given to the constructor, and the global RaiseAlarm when that was null.
void CWorkCollection::RaiseStartupAlarm(uint8_t id, uint8_t category) {
    if (alarms_) alarms_->Raise(id, category, 1);
    else RaiseAlarm(id, category, 1);
}

// Sets values only and frees no objects; that is Clear's part. jobsActivated_, steeringReleased_,
// rq9000Present_ and recordedJob_ are left as they are, so they outlast a change of job.
void CWorkCollection::Reset() {
    Guard g(lock_);
    TurnLineBefore = CLine();
    TurnLineAfter = CLine();
    TurnProbeBefore = CLine();
    TurnProbeAfter = CLine();
    boundaryRecording_ = 0;
    // The extents start inside out, minimum above maximum, so the first point passed to
    // ExtendExtents sets both ends. A first easting of 500000 is below 1000000 and above 0, and so
    // becomes both minimum and maximum.
    MinEasting = 1000000.0;
    MaxEasting = 0.0;
    MinNorthing = 10000000.0;
    MaxNorthing = 0.0;
    havePosition_ = 0;
    mapViewInitialised_ = 0;
    CrossTrackError = 0.0;
    Guiding = 0;
    ActiveRunLineId = -1;
    ApplicationOn = 0;
    switchBoxMasterOn_ = 0;
    rowlinkMasterOn_ = 0;
    // The low 15 bits set, one per section; the queue entries added further down start with the
    // same mask.
    SectionMask = 0x7fff;
    SectionOnLookAhead = 1;
    SectionOffLookAhead = 1;
    ParallelMode = 0;
    MachinePosition.Reset();
    KernelValue = -1.0;
    TurnState = 1;
    podWheelPulseTotal_ = 0;
    podFlowPulseTotal_ = 0;
    vrcWheelPulseTotal_ = 0;
    vrcCalibrationCount_ = 0;
    latitudeText_.clear();
    longitudeText_.clear();
    steerValveFlag_ = 0;
    SteerValveValue = 0;
    nudgeMode_ = 0;
    autoSectionControl_ = 1;
    switchBoxPresent_ = 0;
    guidancePoint_ = CPoint();
    steeringPoint_ = CPoint();
    PreviousGuidancePoint = CPoint();
    guidanceHeading_ = 0.0;
    withLineDirection_ = 1;
    lineHeading_ = 0.0;
    headingError_ = 0.0;
    podOnHold_ = 0;
    podSlowHold_ = 0;
    line1On_ = 1;
    line2On_ = 0;
    podStatusBit4_ = 0;
    flowRate_ = 0.0;
    pressure_ = 0;
    podWheelPulses_ = 0;
    podFlowPulses_ = 0;
    gpsDifferential_ = gpsCommsOk_ = gpsHaveFix_ = gpsEnoughSatellites_ = gpsHdopOk_ = 0;
    podCommsOk_ = autoSteerCommsOk_ = vrcCommsOk_ = 0;
    autoSetupCentreActive_ = autoSetupStage3Active_ = autoSetupValveActive_ = 0;
    autoSetupCentreInit_ = autoSetupStage3Init_ = autoSetupValveInit_ = 0;
    autoSteerDiagnosticsActive_ = 0;
    MachineHeadingChange = 0.0;
    GpsHeadingChange = 0.0;
    hdop_ = satellites_ = gpsQuality_ = 0.0;
    AntennaHeight = 0.0;
    GeoidalHeight = 0.0;
    coveredAreaIncrement_ = 0.0;
    utmZone_ = 0;
    averageHeadingChange_ = 0.0;
    steerFactor_ = 0.0;
    SmoothedHeading = 0.0;
    for (auto& v : KernelInts) v = 0;
    AutoSteerDataText.clear();
    for (auto& v : KernelInts2) v = 0;
    for (auto& v : actualRate_) v = 0.0;
    // The count includes what is still waiting in bin 0, and that amount is dropped here without
    // reaching a record. With 120 counted and 5 waiting, 115 remain. This must run before the next
    // line zeroes the bin.
    recordedVolume_ -= appliedVolume_[0];
    for (auto& v : appliedVolume_) v = 0.0;
    for (auto& v : appliedAtFix_) v = 0.0;
    for (auto& v : headingChangeHistory_) v = 0.0;
    for (auto& v : steerSensorHistory_) v = 500;
    for (auto& v : KernelValues) v = 0.0;
    steeringEnabled_ = 0;
    brightnessUpdatePending_ = 0;
    KernelFlag = 0;
    SteerAngle = 0.0;

    // One entry in each queue, to match the look-ahead lengths of 1 set above. Clear empties both
    // queues before it calls this method.
    SectionOnQueue.Add(0, 0x7fff);
    SectionOffQueue.Add(0, 0x7fff);

    // The fix and link flags were set to 0 above, and these alarms say the same to the driver.
    // They are raised with lock_ still held.
    RaiseStartupAlarm(eai_GPS_AUTONOMOUS, kAlarmCategoryNoFix);
    RaiseStartupAlarm(eai_GPS_NO_COMMS, kAlarmCategoryLink);
    RaiseStartupAlarm(eai_GPS_NO_VALID_POSITION, kAlarmCategoryLink);
    RaiseStartupAlarm(eai_GPS_INSUFFICIENT_SATELLITES, kAlarmCategoryMeasured);
    RaiseStartupAlarm(eai_MISTBOX_NO_COMMS, kAlarmCategoryLink);
    RaiseStartupAlarm(eai_VRC_NO_COMMS, kAlarmCategoryLink);
}

// Everything happens under one hold of the lock, so another thread that locks sees either the old
// job or the empty state. Pointers into the freed trees are invalid afterwards. A look-ahead set
// earlier is lost too, as Reset puts both lengths back to 1, so SetSectionLookAhead has to be
// called again.
void CWorkCollection::Clear() {
    Guard g(lock_);
    DeleteAll(SectionRecords);
    DeleteAll(FixHistory);
    RunLines.Clear();
    DeleteAll(ParallelRunLines);
    DeleteAll(CoverageLines);
    DeleteAll(MarkedPoints);
    SectionOnQueue.Clear();
    SectionOffQueue.Clear();
    CoverageGrid.Clear();
    RunLineGrid.Clear();
    Shapes.Clear();
    RateMap.Clear();
    Reset();
}

// Both queues are emptied and refilled under one hold of the lock, so a thread that locks never
// finds one without a head. The old entries are dropped and each new one gets the present
// SectionMask: 1 s on-time gives six entries, keys 0 to 5.
void CWorkCollection::SetSectionLookAhead(double onSeconds, double offSeconds) {
    Guard g(lock_);
    SectionOnQueue.Clear();
    SectionOffQueue.Clear();
    SectionOnLookAhead = LookAheadLength(onSeconds);
    SectionOffLookAhead = LookAheadLength(offSeconds);
    for (int32_t i = 0; i < SectionOnLookAhead; ++i) SectionOnQueue.Add(i, SectionMask);
    for (int32_t i = 0; i < SectionOffLookAhead; ++i) SectionOffQueue.Add(i, SectionMask);
}

bool CWorkCollection::IsPointInBoundary(const CPoint& p) const {
    Guard g(lock_);
    // The tree's walking methods are not const, hence the cast; the tree is only read here. With
    // no boundaries the answer is false.
    auto& tree = const_cast<CAvlTree<CPolygon*>&>(Shapes.Boundaries);
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        if (n->data && n->data->Contains(p)) return true;
    return false;
}

bool CWorkCollection::IsPointInBoundaryExceptLast(const CPoint& p) const {
    Guard g(lock_);
    auto& tree = const_cast<CAvlTree<CPolygon*>&>(Shapes.Boundaries);
    // The last polygon is the one with the highest key, which is the newest only if keys were
    // given in rising order. With one boundary or none the loop checks nothing and the answer is
    // false.
    auto* last = tree.GetLast();
    for (auto* n = tree.GetFirst(); n != nullptr && n != last; n = tree.GetNext(n))
        if (n->data && n->data->Contains(p)) return true;
    return false;
}

// Adds copies of one shape set to the job's shapes. The index is a position in key order, not a
// key, and one past the end does nothing. What is already there stays, so loading the same set
// twice leaves its shapes in twice.
void CWorkCollection::LoadShapeSet(int index, CAvlTree<CShapes*>& sets) {
    if (index < 0) return;
    Guard g(lock_);
    // Taken after lock_. Code that needs both locks must take them in this order, or two threads
    // can block each other for good.
    std::lock_guard<std::recursive_mutex> gs(sets.GetLock());
    auto* n = sets.GetFirst();
    for (int i = 0; n != nullptr && i < index; ++i) n = sets.GetNext(n);
    if (n == nullptr || n->data == nullptr) return;
    CShapes& set = *n->data;
    // Each shape is copied, so the set keeps its own objects and the job can delete its copies
    // freely. The copies get fresh keys after the highest in use, so they cannot clash with shapes
    // added earlier.
    for (auto* p = set.Points.GetFirst(); p != nullptr; p = set.Points.GetNext(p))
        if (p->data) InsertOwned(Shapes.Points, NextFreeKey(Shapes.Points), new CPoint(*p->data));
    for (auto* p = set.Polygons.GetFirst(); p != nullptr; p = set.Polygons.GetNext(p))
        if (p->data) InsertOwned(Shapes.Polygons, NextFreeKey(Shapes.Polygons), new CPolygon(*p->data));
    for (auto* p = set.Boundaries.GetFirst(); p != nullptr; p = set.Boundaries.GetNext(p))
        if (p->data) InsertOwned(Shapes.Boundaries, NextFreeKey(Shapes.Boundaries), new CPolygon(*p->data));
}

// The polygon belongs to the collection from the call on, even when false comes back for a key in
// use; see InsertOwned. The two methods after this one work the same way.
bool CWorkCollection::AddObstaclePolygon(uint32_t key, CPolygon* polygon) {
    Guard g(lock_);
    return InsertOwned(Shapes.Polygons, key, polygon);
}

bool CWorkCollection::AddObstaclePoint(uint32_t key, CPoint* point) {
    Guard g(lock_);
    return InsertOwned(Shapes.Points, key, point);
}

bool CWorkCollection::AddBoundaryPolygon(uint32_t key, CPolygon* polygon) {
    Guard g(lock_);
    return InsertOwned(Shapes.Boundaries, key, polygon);
}

// Deletes the objects as well as the entries, so a pointer kept from an earlier look-up is dead
// afterwards. Boundaries are kept; ClearBoundaries removes those.
void CWorkCollection::ClearObstacles() {
    Guard g(lock_);
    DeleteAll(Shapes.Points);
    DeleteAll(Shapes.Polygons);
}

void CWorkCollection::ClearBoundaries() {
    Guard g(lock_);
    DeleteAll(Shapes.Boundaries);
}

int32_t CWorkCollection::GetBoundaryCount() const {
    Guard g(lock_);
    return Shapes.Boundaries.GetCount();
}

// Shifts the parallel lines sideways, at 90 degrees to their heading; a negative offset goes to
// the other side. An offset of 250 moves them 0.25 m. Nudges add up, since the stored ends
// themselves are moved, and RunLines is not touched.
void CWorkCollection::NudgeParallelRunLines(int32_t offsetMm) {
    Guard g(lock_);
    const double distance = offsetMm / 1000.0;
    for (auto* n = ParallelRunLines.GetFirst(); n != nullptr; n = ParallelRunLines.GetNext(n)) {
        CLine* line = n->data;
        if (!line) continue;
        // Read once, before either end moves. After Start has moved alone the line points
        // elsewhere, and End would then be shifted in a different direction.
        const double heading = line->GetHeading() + 90.0;
        line->Start.MoveByHeading(heading, distance);
        line->End.MoveByHeading(heading, distance);
    }
}

void CWorkCollection::ExtendExtents(const CPoint& p) {
    Guard g(lock_);
    if (p.x < MinEasting) MinEasting = p.x;
    if (p.x > MaxEasting) MaxEasting = p.x;
    if (p.y < MinNorthing) MinNorthing = p.y;
    if (p.y > MaxNorthing) MaxNorthing = p.y;
}

// Holds the lock across both calls, which lock again, so no other thread sees the extents with
// just one end included.
void CWorkCollection::ExtendExtentsByLine(const CLine& line) {
    Guard g(lock_);
    ExtendExtents(line.Start);
    ExtendExtents(line.End);
}

// Copies the layout out under the lock, so the caller need not keep a pointer to a record that
// Clear may delete. When the id is unknown, out is left unchanged.
bool CWorkCollection::FindSectionLayout(uint32_t sectionDataId, SSectionLayout& out) const {
    Guard g(lock_);
    CSectionData* s = SectionRecords.Find(sectionDataId, 0);
    if (!s) return false;
    out = s->GetLayout();
    return true;
}

// ---- Plain accessors: each takes the lock for one read or write.

#define WC_GET(Type, Name, expr)             \
    Type CWorkCollection::Get##Name() const { \
        Guard g(lock_);                       \
        return expr;                          \
    }
// The statement passed in must name the new value v, as that is the parameter's name in the
// generated setter.
#define WC_SET(Type, Name, stmt)         \
    void CWorkCollection::Set##Name(Type v) { \
        Guard g(lock_);                   \
        stmt;                             \
    }
// The member is an integer and the interface a bool: any non-zero value reads as true, and the
// setter stores just 1 or 0.
#define WC_FLAG(Name, member)              \
    WC_GET(bool, Name, member != 0)        \
    WC_SET(bool, Name, member = v ? 1 : 0)
#define WC_VALUE(Type, Name, member) \
    WC_GET(Type, Name, member)       \
    WC_SET(Type, Name, member = v)

// Since the lock covers one access, two getters called in a row may return values from different
// moments. GetMachinePosition below returns the whole position in one call for readers that need
// its points to belong together.
WC_FLAG(BoundaryRecording, boundaryRecording_)
WC_FLAG(HavePosition, havePosition_)
WC_FLAG(MapViewInitialised, mapViewInitialised_)
WC_GET(uint64_t, JobsActivated, jobsActivated_)
void CWorkCollection::NoteJobActivated() {
    // Neither Reset nor Clear touches this count, so a reader can compare two readings to learn
    // that a job was activated in between.
    Guard g(lock_);
    ++jobsActivated_;
}
WC_SET(double, CrossTrackError, CrossTrackError = v)
WC_SET(bool, Guiding, Guiding = v ? 1 : 0)
WC_SET(int32_t, ActiveRunLineId, ActiveRunLineId = v)
WC_SET(bool, ApplicationOn, ApplicationOn = v ? 1 : 0)
WC_FLAG(SwitchBoxMasterOn, switchBoxMasterOn_)
WC_FLAG(RowlinkMasterOn, rowlinkMasterOn_)
WC_VALUE(uint16_t, SectionMask, SectionMask)
WC_SET(bool, ParallelMode, ParallelMode = v ? 1 : 0)
WC_SET(uint8_t, TurnState, TurnState = v)

WC_GET(CMachinePosition, MachinePosition, MachinePosition)
WC_SET(const CPoint&, AntennaPoint, MachinePosition.Antenna = v)
WC_VALUE(double, GpsHeading, MachinePosition.GpsHeading)
WC_VALUE(double, GroundSpeed, MachinePosition.GroundSpeed)
WC_SET(double, MachineHeading, MachinePosition.MachineHeading = v)
WC_SET(const CPoint&, ForwardPoint, MachinePosition.ForwardPoint = v)
WC_SET(const CPoint&, HitchPoint, MachinePosition.Hitch = v)
WC_SET(const CPoint&, ImplementAxlePoint, MachinePosition.ImplementAxle = v)
WC_SET(const CPoint&, BoomCentrePoint, MachinePosition.BoomCentre = v)
WC_SET(const CPoint&, BoomLeftPoint, MachinePosition.BoomLeft = v)
WC_SET(const CPoint&, BoomRightPoint, MachinePosition.BoomRight = v)
WC_VALUE(double, SteerAngle, SteerAngle)

WC_VALUE(int32_t, PodWheelPulseTotal, podWheelPulseTotal_)
WC_VALUE(int32_t, PodFlowPulseTotal, podFlowPulseTotal_)
WC_VALUE(int32_t, VrcWheelPulseTotal, vrcWheelPulseTotal_)
WC_VALUE(int32_t, VrcCalibrationCount, vrcCalibrationCount_)

namespace {
// Signed overflow is undefined in C++, so the sum is made in unsigned arithmetic and wraps:
// 2147483647 plus 1 becomes -2147483648. Readers should work with differences taken the same way.
int32_t WrappedAdd(int32_t& total, int32_t add) {
    total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(add));
    return total;
}
}  // namespace

// Adds and returns the new total in one hold of the lock. A Get followed by a Set could lose
// pulses that another thread added in between.
int32_t CWorkCollection::AddPodWheelPulseTotal(int32_t add) {
    Guard g(lock_);
    return WrappedAdd(podWheelPulseTotal_, add);
}
int32_t CWorkCollection::AddPodFlowPulseTotal(int32_t add) {
    Guard g(lock_);
    return WrappedAdd(podFlowPulseTotal_, add);
}
int32_t CWorkCollection::AddVrcWheelPulseTotal(int32_t add) {
    Guard g(lock_);
    return WrappedAdd(vrcWheelPulseTotal_, add);
}
// Texts are returned by value, copied while the lock is held. Further down, GetSteeringEnabled is
// true only while steering is enabled and not released, whereas GetSteeringReported ignores the
// release.
WC_GET(std::string, LatitudeText, latitudeText_)
WC_SET(const std::string&, LatitudeText, latitudeText_ = v)
WC_GET(std::string, LongitudeText, longitudeText_)
WC_SET(const std::string&, LongitudeText, longitudeText_ = v)
WC_SET(uint8_t, SteerValveFlag, steerValveFlag_ = v)
WC_SET(int32_t, SteerValveValue, SteerValveValue = v)
WC_FLAG(NudgeMode, nudgeMode_)
WC_FLAG(AutoSectionControl, autoSectionControl_)
WC_FLAG(SwitchBoxPresent, switchBoxPresent_)
WC_GET(CPoint, GuidancePoint, guidancePoint_)
WC_SET(const CPoint&, GuidancePoint, guidancePoint_ = v)
WC_GET(CPoint, SteeringPoint, steeringPoint_)
WC_SET(const CPoint&, SteeringPoint, steeringPoint_ = v)
WC_SET(const CPoint&, PreviousGuidancePoint, PreviousGuidancePoint = v)
WC_VALUE(double, GuidanceHeading, guidanceHeading_)
WC_FLAG(WithLineDirection, withLineDirection_)
WC_VALUE(double, LineHeading, lineHeading_)
WC_VALUE(double, HeadingError, headingError_)

WC_FLAG(PodOnHold, podOnHold_)
WC_FLAG(PodSlowHold, podSlowHold_)
WC_FLAG(Line1On, line1On_)
WC_FLAG(Line2On, line2On_)
WC_FLAG(PodStatusBit4, podStatusBit4_)
WC_VALUE(double, FlowRate, flowRate_)
WC_VALUE(int32_t, Pressure, pressure_)
WC_VALUE(int32_t, PodWheelPulses, podWheelPulses_)
WC_VALUE(int32_t, PodFlowPulses, podFlowPulses_)

WC_FLAG(GpsDifferential, gpsDifferential_)
WC_FLAG(GpsCommsOk, gpsCommsOk_)
WC_FLAG(GpsHaveFix, gpsHaveFix_)
WC_FLAG(GpsEnoughSatellites, gpsEnoughSatellites_)
WC_FLAG(GpsHdopOk, gpsHdopOk_)
WC_FLAG(PodCommsOk, podCommsOk_)
WC_FLAG(AutoSteerCommsOk, autoSteerCommsOk_)
WC_FLAG(VrcCommsOk, vrcCommsOk_)

WC_FLAG(AutoSetupCentreActive, autoSetupCentreActive_)
WC_FLAG(AutoSetupStage3Active, autoSetupStage3Active_)
WC_FLAG(AutoSetupValveActive, autoSetupValveActive_)
WC_FLAG(AutoSetupCentreInit, autoSetupCentreInit_)
WC_FLAG(AutoSetupStage3Init, autoSetupStage3Init_)
WC_FLAG(AutoSetupValveInit, autoSetupValveInit_)
WC_FLAG(AutoSteerDiagnosticsActive, autoSteerDiagnosticsActive_)

WC_SET(double, MachineHeadingChange, MachineHeadingChange = v)
WC_SET(double, GpsHeadingChange, GpsHeadingChange = v)
WC_VALUE(double, Hdop, hdop_)
WC_VALUE(double, Satellites, satellites_)
WC_VALUE(double, GpsQuality, gpsQuality_)
WC_SET(double, AntennaHeight, AntennaHeight = v)
WC_SET(double, GeoidalHeight, GeoidalHeight = v)
WC_VALUE(double, CoveredAreaIncrement, coveredAreaIncrement_)
WC_GET(int32_t, UtmZone, utmZone_)
WC_SET(int32_t, UtmZone, utmZone_ = static_cast<uint8_t>(v))
WC_VALUE(double, AverageHeadingChange, averageHeadingChange_)
WC_VALUE(double, SteerFactor, steerFactor_)
WC_SET(double, SmoothedHeading, SmoothedHeading = v)
WC_SET(const std::string&, AutoSteerDataText, AutoSteerDataText = v)

WC_GET(bool, SteeringEnabled, steeringEnabled_ != 0 && steeringReleased_ == 0)
WC_SET(bool, SteeringEnabled, steeringEnabled_ = v ? 1 : 0)
WC_GET(bool, SteeringReported, steeringEnabled_ != 0)
WC_FLAG(SteeringReleased, steeringReleased_)
WC_FLAG(RQ9000Present, rq9000Present_)
WC_FLAG(BrightnessUpdatePending, brightnessUpdatePending_)

double CWorkCollection::GetActualRate(int bin) const {
    Guard g(lock_);
    // A bin outside 0 to 3 reads as 0 and is ignored on writing; the volume methods below keep the
    // same range.
    return bin >= 0 && bin < 4 ? actualRate_[bin] : 0.0;
}
void CWorkCollection::SetActualRate(int bin, double v) {
    Guard g(lock_);
    if (bin >= 0 && bin < 4) actualRate_[bin] = v;
}
double CWorkCollection::GetAppliedVolume(int bin) const {
    Guard g(lock_);
    return bin >= 0 && bin < 4 ? appliedVolume_[bin] : 0.0;
}
void CWorkCollection::SetAppliedVolume(int bin, double v) {
    Guard g(lock_);
    if (bin < 0 || bin >= 4) return;
    // The count moves by the difference, because the old amount is already in it. With 100 counted
    // and 4 in the bin, setting 10 gives 106.
    if (bin == 0) recordedVolume_ += v - appliedVolume_[0];
    appliedVolume_[bin] = v;
}
void CWorkCollection::AddAppliedVolume(int bin, double v) {
    Guard g(lock_);
    if (bin < 0 || bin >= 4) return;
    // Litres are counted as they come in, not when they are filed, so the take methods only have
    // to correct the count.
    if (bin == 0) recordedVolume_ += v;
    appliedVolume_[bin] += v;
}
// Empties the bin and returns what it held. The amount is in the count already, so only the
// difference made by rounding to float is added, which keeps the count equal to the sum of the
// filed values. The mark is cleared as well, or it would be applied to litres collected later.
double CWorkCollection::TakeAppliedVolume(int bin) {
    Guard g(lock_);
    if (bin < 0 || bin >= 4) return 0.0;
    const double v = appliedVolume_[bin];
    appliedVolume_[bin] = 0.0;
    appliedAtFix_[bin] = 0.0;
    // The record holds it as a float.
    if (bin == 0) recordedVolume_ += static_cast<double>(static_cast<float>(v)) - v;
    return v;
}
// Remembers how much each bin held at this fix, so that TakeAppliedVolumeToFix can later separate
// it from flow that came in afterwards.
void CWorkCollection::MarkAppliedVolumeAtFix() {
    Guard g(lock_);
    for (int bin = 0; bin < 4; ++bin) appliedAtFix_[bin] = appliedVolume_[bin];
}
// Splits a bin at the last mark and empties it. Marked at 3.0 and now at 3.5, it returns 3.0 and
// sets afterFix to 0.5. That 0.5 leaves both the bin and the count, so the caller must add it
// again with AddAppliedVolume if it is to be kept. Without a mark since the last take, 0 is
// returned and the whole amount is in afterFix. If the bin was set to 1.0 after a mark of 3.0, all
// of the 1.0 is returned.
double CWorkCollection::TakeAppliedVolumeToFix(int bin, double& afterFix) {
    Guard g(lock_);
    afterFix = 0.0;
    if (bin < 0 || bin >= 4) return 0.0;
    const double whole = appliedVolume_[bin];
    // Set by hand below the mark: the whole is what is known.
    const double atFix = std::abs(appliedAtFix_[bin]) <= std::abs(whole) ? appliedAtFix_[bin] : whole;
    afterFix = whole - atFix;
    appliedVolume_[bin] = 0.0;
    appliedAtFix_[bin] = 0.0;
    // Only what came up to the fix is filed (as a float).
    if (bin == 0) recordedVolume_ += static_cast<double>(static_cast<float>(atFix)) - whole;
    return atFix;
}
// Replaces count and file together, so the litres always belong to the named job. The figure has
// to include what bin 0 holds at that moment, because a later take treats that amount as already
// counted.
void CWorkCollection::SetRecordedVolume(const std::filesystem::path& jobFile, double litres) {
    Guard g(lock_);
    recordedJob_ = jobFile;
    recordedVolume_ = litres;
}
bool CWorkCollection::GetRecordedVolume(const std::filesystem::path& jobFile, double& litres) const {
    Guard g(lock_);
    // The empty check keeps an empty path from matching before a job was set. Paths are compared
    // as written, so another spelling of the same file does not match. On false, litres is left
    // unchanged.
    if (recordedJob_.empty() || recordedJob_ != jobFile) return false;
    litres = recordedVolume_;
    return true;
}
double CWorkCollection::GetHeadingChangeHistory(int index) const {
    Guard g(lock_);
    return index >= 0 && index < 5 ? headingChangeHistory_[index] : 0.0;
}
void CWorkCollection::SetHeadingChangeHistory(int index, double v) {
    Guard g(lock_);
    if (index >= 0 && index < 5) headingChangeHistory_[index] = v;
}
// Stores the five changes and their average in one hold of the lock, so another writer cannot get
// in between. The array reference makes a wrong length a compile error.
void CWorkCollection::SetHeadingChanges(const double (&changes)[5], double average) {
    Guard g(lock_);
    std::copy(std::begin(changes), std::end(changes), headingChangeHistory_);
    averageHeadingChange_ = average;
}
int32_t CWorkCollection::GetSteerSensorHistory(int index) const {
    Guard g(lock_);
    return index >= 0 && index < 6 ? steerSensorHistory_[index] : 0;
}
void CWorkCollection::SetSteerSensorHistory(int index, int32_t v) {
    Guard g(lock_);
    if (index >= 0 && index < 6) steerSensorHistory_[index] = v;
}

CWorkCollection* WorkCollection = nullptr;

// A second call returns the existing object and ignores its argument. No lock guards the global
// pointer, so create and free it while no other thread uses it.
CWorkCollection* CreateWorkCollection(CAlarmRegistry* alarms) {
    if (!WorkCollection) WorkCollection = new CWorkCollection(alarms);
    return WorkCollection;
}

void FreeWorkCollection() {
    // Deleting null does nothing, so a repeated call is harmless. Copies of the pointer held
    // elsewhere are invalid from here on.
    delete WorkCollection;
    WorkCollection = nullptr;
}
