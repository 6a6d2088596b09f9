#pragma once
// The shared live work state: the kernel writes the machine position,
// guidance and steering results, the device links write what the receiver
// and the controllers report, and the screens' timers read it all. It also
// holds the working copies of the open job's geometry (run lines, parallel
// lines, coverage lines, marked points, boundaries, obstacles, rate map and
// two grid indexes).
//
// One re-entrant lock guards all of it. Every accessor takes it for its own
// read or write; code that walks a tree or reads several members together
// (the kernel's managers, the map layers, the job loader) holds it itself
// (GetLock / Lock / Unlock). Lock order: the work-state lock, then a
// container's own lock; the work-state lock, then the alarm registry's.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "API/Geometry/ApplicationMap.h"
#include "API/Geometry/AvlTree.h"
#include "API/Geometry/Coordinate.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LList.h"
#include "API/Geometry/Line.h"
#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/Polygon.h"
#include "API/Geometry/SectionLayout.h"
#include "API/Geometry/Shapes.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/LineCollection.h"

class CAlarmRegistry;

class CWorkCollection : public ISectionLayoutSource {
public:
    // Alarms of Reset go to `alarms`, or to the program-wide registry when
    // it is null.
    explicit CWorkCollection(CAlarmRegistry* alarms = nullptr);
    ~CWorkCollection() override;
    CWorkCollection(const CWorkCollection&) = delete;
    CWorkCollection& operator=(const CWorkCollection&) = delete;

    std::recursive_mutex& GetLock() const { return lock_; }
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

    // ---- Members used directly (hold the lock) ----------------------------

    // The run-line manager's crossing test and its copies of the result.
    CLine TurnLineBefore, TurnLineAfter, TurnProbeBefore, TurnProbeAfter;
    // Latest fixes by a running number (the GPS filter keeps at most 6).
    CAvlTree<CCoordinate*> FixHistory;
    CLineCollection RunLines;
    CAvlTree<CLine*> ParallelRunLines;         // by line number
    CAvlTree<CCoverageLine*> CoverageLines;    // by record Id
    CAvlTree<CSectionData*> SectionRecords;    // copies of the job's section records, by Id
    CAvlTree<CMarkedPoint*> MarkedPoints;      // by record Id
    CApplicationMap RateMap;
    CAVLGridMap<uint32_t> CoverageGrid;        // coverage Ids by 10 m cell of the midpoint
    CAVLGridMap<uint32_t> RunLineGrid;         // run-line numbers by 10 m cell
    // Delay lines of section masks; the boom-section logic reads the heads.
    CLList<uint16_t> SectionOnQueue;
    CLList<uint16_t> SectionOffQueue;
    // Point obstacles (Points), obstacle outlines (Polygons) and the job's
    // boundary polygons (Boundaries). Prefer the obstacle and boundary
    // operations below: they never touch the other kind.
    CShapes Shapes;

    // Job extent (ExtendExtents widens it).
    double MinEasting = 1000000.0;
    double MaxEasting = 0.0;
    double MinNorthing = 10000000.0;
    double MaxNorthing = 0.0;

    double CrossTrackError = 0.0;      // metres, signed
    uint8_t Guiding = 0;
    int32_t ActiveRunLineId = -1;      // -1: none
    uint8_t ApplicationOn = 0;
    uint16_t SectionMask = 0x7fff;     // bit i = section i + 1
    int32_t SectionOnLookAhead = 1;    // entries in the on queue
    int32_t SectionOffLookAhead = 1;   // entries in the off queue
    uint8_t ParallelMode = 0;
    CMachinePosition MachinePosition;
    double KernelValue = -1.0;
    uint8_t TurnState = 1;             // 0 turning left, 1 straight, 2 turning right
    int32_t SteerValveValue = 0;       // 200 = full
    CPoint PreviousGuidancePoint;
    double MachineHeadingChange = 0.0;
    double GpsHeadingChange = 0.0;
    double AntennaHeight = 0.0;
    double GeoidalHeight = 0.0;
    double SmoothedHeading = 0.0;
    int32_t KernelInts[3] = {};
    std::string AutoSteerDataText;
    int32_t KernelInts2[4] = {};
    double KernelValues[10] = {};
    uint8_t KernelFlag = 0;
    // Degrees; the kernel computes it from the autosteer sensor with every fix.
    double SteerAngle = 0.0;

    // ---- Lifecycle --------------------------------------------------------

    // Every member to its reset value, one 0x7fff entry appended to each
    // look-ahead queue, and the six start-up alarms raised (GPS autonomous,
    // no comms, no valid position, insufficient satellites, pod and VRC no
    // comms). The terminal-present flag stays.
    void Reset();
    // Empties all job data, then Reset.
    void Clear();
    // Deletes every line held in `tree` and empties it.
    template <class T>
    void ClearLineTree(CAvlTree<T*>& tree);

    // Rebuilds both look-ahead queues: trunc(seconds x 5 + 1) entries each,
    // holding the current section mask (at least 1, at most 1000 entries).
    void SetSectionLookAhead(double onSeconds, double offSeconds);

    // ---- Boundaries and obstacles ----------------------------------------

    // Inside any boundary polygon.
    bool IsPointInBoundary(const CPoint& p) const;
    // The boundary manager's test: the polygon added last (the one being
    // recorded) is never tested.
    bool IsPointInBoundaryExceptLast(const CPoint& p) const;
    // Appends copies of the points, obstacle polygons and boundary polygons
    // of the index-th set (0-based, key order); each goes under the next
    // free key of its tree. Nothing when the index is past the end.
    void LoadShapeSet(int index, CAvlTree<CShapes*>& sets);
    // Takes ownership; false (and the polygon deleted) when the key is taken.
    bool AddObstaclePolygon(uint32_t key, CPolygon* polygon);
    bool AddObstaclePoint(uint32_t key, CPoint* point);
    bool AddBoundaryPolygon(uint32_t key, CPolygon* polygon);
    // Deletes the point obstacles and obstacle outlines; boundaries stay.
    void ClearObstacles();
    // Deletes the boundary polygons; obstacles stay.
    void ClearBoundaries();
    int32_t GetBoundaryCount() const;
    // Walks under the lock in key order: f(key, const CPolygon&) or
    // f(key, const CPoint&).
    template <class F>
    void ForEachObstaclePoint(F f) const;
    template <class F>
    void ForEachObstaclePolygon(F f) const;
    template <class F>
    void ForEachBoundary(F f) const;

    // Moves both ends of every parallel run line offset / 1000 m at right
    // angles to the line (heading + 90; negative: the other way).
    void NudgeParallelRunLines(int32_t offsetMm);
    void ExtendExtents(const CPoint& p);
    void ExtendExtentsByLine(const CLine& line);

    // Layout of the section record copy with that Id (coverage lines).
    bool FindSectionLayout(uint32_t sectionDataId, SSectionLayout& out) const override;

    // ---- Accessors --------------------------------------------------------

    bool GetBoundaryRecording() const;
    void SetBoundaryRecording(bool v);
    bool GetHavePosition() const;
    void SetHavePosition(bool v);
    bool GetMapViewInitialised() const;
    void SetMapViewInitialised(bool v);
    // How many jobs were activated (ActivateLoadedJob) since the work state
    // was made; Clear keeps it. The run screen tells by it whether the job
    // pages opened a job, also the same one again.
    uint64_t GetJobsActivated() const;
    void NoteJobActivated();
    void SetCrossTrackError(double v);
    void SetGuiding(bool v);
    void SetActiveRunLineId(int32_t v);
    void SetApplicationOn(bool v);
    bool GetSwitchBoxMasterOn() const;
    void SetSwitchBoxMasterOn(bool v);
    bool GetRowlinkMasterOn() const;
    void SetRowlinkMasterOn(bool v);
    void SetSectionMask(uint16_t v);
    uint16_t GetSectionMask() const;
    void SetParallelMode(bool v);
    void SetTurnState(uint8_t v);

    // Machine position (stored in MachinePosition).
    CMachinePosition GetMachinePosition() const;
    void SetAntennaPoint(const CPoint& p);
    void SetGpsHeading(double v);
    double GetGpsHeading() const;
    void SetGroundSpeed(double v);
    double GetGroundSpeed() const;
    void SetMachineHeading(double v);
    void SetForwardPoint(const CPoint& p);
    void SetHitchPoint(const CPoint& p);
    void SetImplementAxlePoint(const CPoint& p);
    void SetBoomCentrePoint(const CPoint& p);
    void SetBoomLeftPoint(const CPoint& p);
    void SetBoomRightPoint(const CPoint& p);
    double GetSteerAngle() const;
    void SetSteerAngle(double v);

    int32_t GetPodWheelPulseTotal() const;
    void SetPodWheelPulseTotal(int32_t v);
    int32_t GetPodFlowPulseTotal() const;
    void SetPodFlowPulseTotal(int32_t v);
    int32_t GetVrcWheelPulseTotal() const;
    void SetVrcWheelPulseTotal(int32_t v);
    // Add to a running total under one hold of the lock, so a reset made
    // meanwhile (a calibration's CAL) is never overwritten with the old
    // total. The totals wrap like the counters they are. Return the new total.
    int32_t AddPodWheelPulseTotal(int32_t add);
    int32_t AddPodFlowPulseTotal(int32_t add);
    int32_t AddVrcWheelPulseTotal(int32_t add);
    int32_t GetVrcCalibrationCount() const;
    void SetVrcCalibrationCount(int32_t v);
    std::string GetLatitudeText() const;
    void SetLatitudeText(const std::string& v);
    std::string GetLongitudeText() const;
    void SetLongitudeText(const std::string& v);
    void SetSteerValveFlag(uint8_t v);
    void SetSteerValveValue(int32_t v);
    bool GetNudgeMode() const;
    void SetNudgeMode(bool v);
    bool GetAutoSectionControl() const;
    void SetAutoSectionControl(bool v);
    bool GetSwitchBoxPresent() const;
    void SetSwitchBoxPresent(bool v);
    CPoint GetGuidancePoint() const;
    void SetGuidancePoint(const CPoint& p);
    CPoint GetSteeringPoint() const;
    void SetSteeringPoint(const CPoint& p);
    void SetPreviousGuidancePoint(const CPoint& p);
    double GetGuidanceHeading() const;
    void SetGuidanceHeading(double v);
    bool GetWithLineDirection() const;
    void SetWithLineDirection(bool v);
    double GetLineHeading() const;
    void SetLineHeading(double v);
    double GetHeadingError() const;
    void SetHeadingError(double v);

    bool GetPodOnHold() const;
    void SetPodOnHold(bool v);
    bool GetPodSlowHold() const;
    void SetPodSlowHold(bool v);
    bool GetLine1On() const;
    void SetLine1On(bool v);
    bool GetLine2On() const;
    void SetLine2On(bool v);
    bool GetPodStatusBit4() const;
    void SetPodStatusBit4(bool v);
    double GetFlowRate() const;
    void SetFlowRate(double v);
    int32_t GetPressure() const;
    void SetPressure(int32_t v);
    int32_t GetPodWheelPulses() const;
    void SetPodWheelPulses(int32_t v);
    int32_t GetPodFlowPulses() const;
    void SetPodFlowPulses(int32_t v);

    bool GetGpsDifferential() const;
    void SetGpsDifferential(bool v);
    bool GetGpsCommsOk() const;
    void SetGpsCommsOk(bool v);
    bool GetGpsHaveFix() const;
    void SetGpsHaveFix(bool v);
    bool GetGpsEnoughSatellites() const;
    void SetGpsEnoughSatellites(bool v);
    bool GetGpsHdopOk() const;
    void SetGpsHdopOk(bool v);
    bool GetPodCommsOk() const;
    void SetPodCommsOk(bool v);
    bool GetAutoSteerCommsOk() const;
    void SetAutoSteerCommsOk(bool v);
    bool GetVrcCommsOk() const;
    void SetVrcCommsOk(bool v);

    bool GetAutoSetupCentreActive() const;
    void SetAutoSetupCentreActive(bool v);
    bool GetAutoSetupStage3Active() const;
    void SetAutoSetupStage3Active(bool v);
    bool GetAutoSetupValveActive() const;
    void SetAutoSetupValveActive(bool v);
    bool GetAutoSetupCentreInit() const;
    void SetAutoSetupCentreInit(bool v);
    bool GetAutoSetupStage3Init() const;
    void SetAutoSetupStage3Init(bool v);
    bool GetAutoSetupValveInit() const;
    void SetAutoSetupValveInit(bool v);
    bool GetAutoSteerDiagnosticsActive() const;
    void SetAutoSteerDiagnosticsActive(bool v);

    void SetMachineHeadingChange(double v);
    void SetGpsHeadingChange(double v);
    double GetHdop() const;
    void SetHdop(double v);
    double GetSatellites() const;
    void SetSatellites(double v);
    double GetGpsQuality() const;
    void SetGpsQuality(double v);
    void SetAntennaHeight(double v);
    void SetGeoidalHeight(double v);
    double GetCoveredAreaIncrement() const;
    void SetCoveredAreaIncrement(double v);
    int32_t GetUtmZone() const;
    void SetUtmZone(int32_t v);
    double GetAverageHeadingChange() const;
    void SetAverageHeadingChange(double v);
    double GetSteerFactor() const;
    void SetSteerFactor(double v);
    void SetSmoothedHeading(double v);
    void SetAutoSteerDataText(const std::string& v);

    // Bins 0..3, heading changes 0..4, sensor readings 0..5: a getter out
    // of range gives 0, a setter out of range does nothing.
    double GetActualRate(int bin) const;
    void SetActualRate(int bin, double v);
    // What was applied for the bin since a coverage record last took it:
    // the controller links add each packet's amount, the coverage takes it
    // whole, so every packet lands on exactly one record.
    double GetAppliedVolume(int bin) const;
    void SetAppliedVolume(int bin, double v);
    void AddAppliedVolume(int bin, double v);
    // The amount and 0 left behind, in one step.
    double TakeAppliedVolume(int bin);
    // The kernel marks each processed fix: what was applied up to it was
    // applied where the machine was known to be.
    void MarkAppliedVolumeAtFix();
    // What was applied up to the newest marked fix; `afterFix` gets what
    // came after it (where the machine was, nobody knows). Both left 0.
    double TakeAppliedVolumeToFix(int bin, double& afterFix);
    // The volume (litres) of bin 1 that the open job's coverage records
    // hold, or will once the store commits them and the coverage takes
    // what was applied since (as a record stores it, a float): the file's
    // own when the store opened it (set by the store, with the file), plus
    // what was applied since, less what no record takes. The kernel adds a
    // pod's litres here and to the tank under this state's lock, so read
    // with the tank's figures under it, it says which litres of the tank
    // the job's records hold (the tank figure saver's note).
    void SetRecordedVolume(const std::filesystem::path& jobFile, double litres);
    // False when it counts no job or another one than `jobFile`.
    bool GetRecordedVolume(const std::filesystem::path& jobFile, double& litres) const;
    double GetHeadingChangeHistory(int index) const;
    void SetHeadingChangeHistory(int index, double v);
    // All five at once (as SetHeadingChangeHistory 0..4) with their mean
    // (SetAverageHeadingChange), under one lock.
    void SetHeadingChanges(const double (&changes)[5], double average);
    int32_t GetSteerSensorHistory(int index) const;
    void SetSteerSensorHistory(int index, int32_t v);

    // Steering as the kernel holds it and the screens show it: the
    // controller's report, but not enabled while steering is released.
    bool GetSteeringEnabled() const;
    // The autosteer controller's own report (its last reply).
    void SetSteeringEnabled(bool v);
    bool GetSteeringReported() const;
    // Released: the kernel told the controller to let go after the receiver
    // was lost, and the driver has not engaged again since.
    bool GetSteeringReleased() const;
    void SetSteeringReleased(bool v);
    bool GetRQ9000Present() const;
    void SetRQ9000Present(bool v);
    bool GetBrightnessUpdatePending() const;
    void SetBrightnessUpdatePending(bool v);

private:
    using Guard = std::lock_guard<std::recursive_mutex>;

    void RaiseStartupAlarm(uint8_t id, uint8_t category);
    template <class T>
    static void DeleteAll(CAvlTree<T*>& tree);

    CAlarmRegistry* alarms_;
    mutable std::recursive_mutex lock_;

    uint8_t boundaryRecording_ = 0;
    uint8_t havePosition_ = 0;
    uint8_t mapViewInitialised_ = 0;
    uint64_t jobsActivated_ = 0;
    uint8_t switchBoxMasterOn_ = 0;
    uint8_t rowlinkMasterOn_ = 0;
    int32_t podWheelPulseTotal_ = 0;
    int32_t podFlowPulseTotal_ = 0;
    int32_t vrcWheelPulseTotal_ = 0;
    int32_t vrcCalibrationCount_ = 0;
    std::string latitudeText_;
    std::string longitudeText_;
    uint8_t steerValveFlag_ = 0;
    uint8_t nudgeMode_ = 0;
    uint8_t autoSectionControl_ = 1;
    uint8_t switchBoxPresent_ = 0;
    CPoint guidancePoint_;
    CPoint steeringPoint_;
    double guidanceHeading_ = 0.0;
    uint8_t withLineDirection_ = 1;
    double lineHeading_ = 0.0;
    double headingError_ = 0.0;
    uint8_t podOnHold_ = 0;
    uint8_t podSlowHold_ = 0;
    uint8_t line1On_ = 1;
    uint8_t line2On_ = 0;
    uint8_t podStatusBit4_ = 0;
    double flowRate_ = 0.0;
    int32_t pressure_ = 0;
    int32_t podWheelPulses_ = 0;
    int32_t podFlowPulses_ = 0;
    uint8_t gpsDifferential_ = 0;
    uint8_t gpsCommsOk_ = 0;
    uint8_t gpsHaveFix_ = 0;
    uint8_t gpsEnoughSatellites_ = 0;
    uint8_t gpsHdopOk_ = 0;
    uint8_t podCommsOk_ = 0;
    uint8_t autoSteerCommsOk_ = 0;
    uint8_t vrcCommsOk_ = 0;
    uint8_t autoSetupCentreActive_ = 0;
    uint8_t autoSetupStage3Active_ = 0;
    uint8_t autoSetupValveActive_ = 0;
    uint8_t autoSetupCentreInit_ = 0;
    uint8_t autoSetupStage3Init_ = 0;
    uint8_t autoSetupValveInit_ = 0;
    uint8_t autoSteerDiagnosticsActive_ = 0;
    double hdop_ = 0.0;
    double satellites_ = 0.0;
    double gpsQuality_ = 0.0;
    double coveredAreaIncrement_ = 0.0;
    uint8_t utmZone_ = 0;
    double averageHeadingChange_ = 0.0;
    double steerFactor_ = 0.0;
    double actualRate_[4] = {};
    double appliedVolume_[4] = {};
    double appliedAtFix_[4] = {};  // appliedVolume_ as the newest fix found it
    std::filesystem::path recordedJob_;  // the job file recordedVolume_ counts; empty: none
    double recordedVolume_ = 0.0;
    double headingChangeHistory_[5] = {};
    int32_t steerSensorHistory_[6] = {500, 500, 500, 500, 500, 500};
    uint8_t steeringEnabled_ = 0;
    uint8_t steeringReleased_ = 0;
    uint8_t rq9000Present_ = 0;
    uint8_t brightnessUpdatePending_ = 0;
};

template <class T>
void CWorkCollection::DeleteAll(CAvlTree<T*>& tree) {
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) delete n->data;
    tree.Clear();
}

template <class T>
void CWorkCollection::ClearLineTree(CAvlTree<T*>& tree) {
    Guard g(lock_);
    DeleteAll(tree);
}

template <class F>
void CWorkCollection::ForEachObstaclePoint(F f) const {
    Guard g(lock_);
    auto& tree = const_cast<CAvlTree<CPoint*>&>(Shapes.Points);
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        if (n->data) f(n->key1, static_cast<const CPoint&>(*n->data));
}

template <class F>
void CWorkCollection::ForEachObstaclePolygon(F f) const {
    Guard g(lock_);
    auto& tree = const_cast<CAvlTree<CPolygon*>&>(Shapes.Polygons);
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        if (n->data) f(n->key1, static_cast<const CPolygon&>(*n->data));
}

template <class F>
void CWorkCollection::ForEachBoundary(F f) const {
    Guard g(lock_);
    auto& tree = const_cast<CAvlTree<CPolygon*>&>(Shapes.Boundaries);
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        if (n->data) f(n->key1, static_cast<const CPolygon&>(*n->data));
}

// The program's one work state. Null until main creates it (before the open
// job and the configuration); classes that use it take a pointer, so tests
// build their own.
extern CWorkCollection* WorkCollection;
CWorkCollection* CreateWorkCollection(CAlarmRegistry* alarms = nullptr);
void FreeWorkCollection();
