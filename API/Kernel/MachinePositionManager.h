#pragma once
// Turns the antenna position of each fix into the points the rest of the
// kernel works with: corrected antenna, travel and machine headings, hitch,
// implement axle, boom centre and ends, a forward point for guidance and the
// steered-wheel angle. The results go into the work state's machine
// position, where guidance, steering, the recorders and the section logic
// read them. Kernel thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/ImplementPlacement.h"
#include "API/Kernel/KernelContext.h"
#include "API/Kernel/MotionTrack.h"

class CRigParams;

class CMachinePositionManager {
public:
    // Feedback channel of the turn text ("LEFT", "STRAIGHT", "RIGHT").
    static constexpr uint32_t kTurnTextChannel = 32;
    static constexpr int kHistorySize = 100;

    // Uses the context's work state and rig (looked up on every fix).
    explicit CMachinePositionManager(const CKernelContext& context);
    CMachinePositionManager(const CMachinePositionManager&) = delete;
    CMachinePositionManager& operator=(const CMachinePositionManager&) = delete;

    // One step per fix, after the kernel stored the fix's antenna, heading
    // and speed in the machine position. Never throws.
    void Update();
    // Refreshes the layout copy from the current rig; keeps the old copy
    // while there is none.
    void LoadLayout();

    // 0 the machine has not moved yet, 1 first placement pending, 2 tracking.
    uint8_t GetImplementPlacementState() const { return implementPlacementState_; }
    // Set with the first placement; guidance waits for it.
    bool MachinePositionReady() const { return machinePositionReady_; }

private:
    // Each works on the live machine position; the caller holds the
    // work-state lock.
    void ApplyAntennaTilt(CMachinePosition& mp, const CRigParams& rig);
    void UpdateTravelHeading(CMachinePosition& mp);
    void UpdateWheelAngle(CMachinePosition& mp, const CRigParams& rig);
    // The median of the last few intervals between fixes into FixInterval.
    void ReadFixInterval(CMachinePosition& mp);
    // The antenna track's motion, at the antenna's present place.
    void ReadAntennaMotion(CMachinePosition& mp);
    double UpdateImplementPoints(CMachinePosition& mp, const CPoint& antenna, const CPoint& previousAntenna,
                                 double g);
    // The work of one fix; returns the turn text to send.
    std::string Step();

    // Ahead of the antenna by 4 m less the implement distance d, behind it
    // for an implement ahead; the antenna itself at 4 m or more.
    static double ForwardDistance(double d);
    double ImplementDistance() const { return layout_.FixedBoom ? layout_.AntToBoom : layout_.AntToHitch; }

    CKernelContext context_;
    CWorkCollection& work_;
    std::array<CPoint, kHistorySize> antennaHistory_{};  // oldest first
    // The antenna's path over the distance travelled (the travel heading
    // reads it; fitted only for the look-ahead on a turn, see
    // ReadAntennaMotion) and the boom centre's, read once a fix into the
    // machine position's motions.
    CMotionTrack antennaTrack_{false};
    CMotionTrack boomTrack_;
    CPoint antennaFitted_;  // the antenna track's newest place at its last fit
    SPathMotion antennaSinceChange_;  // read at that fit
    // The antenna track's newest place at its last scatter reading, and
    // that reading.
    CPoint antennaScattered_;
    double antennaScatter_ = 0.0, antennaPlaceScatter_ = 0.0;
    // The antenna track's travel (SPathMotion::Travelled) when its window
    // last held a headland turn; below 0 while it held none.
    double headlandAt_ = -1.0;
    // Whether the window held that turn at the last fix; the heading of the
    // antenna's chord over the window as it first held it; and whether the
    // turn it last held brought the machine round (kTurnedRound).
    bool holdingTurn_ = false, turnedRound_ = false;
    double headingBeforeTurn_ = UNSET_HEADING;
    // The scatter of the antenna track's last fits past that turn (a ring).
    std::array<double, CMotionTrack::kMinSamples> headlandScatter_{};
    size_t headlandFits_ = 0;
    static constexpr size_t kFixIntervals = 5;
    std::deque<int64_t> fixIntervals_;  // microseconds, oldest first
    int64_t lastFixUs_ = -1;
    SImplementLayout layout_;
    double antennaOffset_ = 0.0;  // m to the right of the centre line
    uint64_t lastSentenceCount_ = 0;
    uint8_t implementPlacementState_ = 0;
    bool machinePositionReady_ = false;
};
