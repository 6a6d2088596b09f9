#pragma once
// Steering: on every fix, the wheel angle that brings the machine onto its
// guide path (pure pursuit towards a look-ahead point), turned into a valve
// value, an on-time and a direction through the rig's hydraulic table. The
// command goes into the run-time fields of the rig's autosteer record, from
// which the kernel builds the steer sentence after every processed fix. The
// same class runs the automatic set-up of the wheel-angle sensor and the
// valve, and keeps the sensor centre adjusted while the machine drives
// straight along a line.
//
//   CSteeringManager steering(context);
//   steering.Update();                         // kernel thread, once per fix
//   steering.RunCentreSetup();                 // instead, while a set-up stage runs
//   kernel.SendSentence(steering.CommandSentence());
//
// CommandSentence checks every command field first: a command that is not
// finite or out of range (a bad sensor scale, a damaged table or record)
// never reaches the controller; the valve is held and the disengage
// sentence goes instead, logged once per episode.
//
// Headings are compass degrees, distances metres, speeds km/h; wheel angles
// are degrees, positive to the right. Kernel thread only.
#include <array>
#include <cstdint>
#include <string>

#include "API/Geometry/MachinePosition.h"
#include "API/Geometry/Point.h"
#include "API/Kernel/KernelContext.h"

class CAutoSteerParams;
class CHydTableParams;
class CRigParams;

// ---- steering formulas (degrees, metres) -----------------------------------

// tan(|a|) / wheelbase with the sign of a; 0 for a = 0. A wheelbase of 0
// counts as 1.
double CurvatureFromWheelAngle(double angle, double wheelbase);
// 1 / |k|; 0 for k = 0.
double RadiusFromCurvature(double k);
// atan(wheelbase x k) in degrees; a wheelbase of 0 counts as 1.
double WheelAngleFromCurvature(double k, double wheelbase);
// (1 - t) a + t b.
double Blend(double t, double a, double b);
// Curvature of the arc from the vehicle point v, heading `heading`, through
// the target: 2 x' / d^2, x' the target's offset to the right of the
// heading and d its distance; 0 when both points coincide.
double PurePursuitCurvature(const CPoint& v, const CPoint& target, double heading);

class CSteeringManager {
public:
    // Feedback channels of the set-up: stage flags, commanded sensor value,
    // values per degree.
    static constexpr uint32_t kSetupFlagsChannel = 36;
    static constexpr uint32_t kSetupTargetChannel = 60;
    static constexpr uint32_t kValuesPerDegreeChannel = 61;
    // The controller's wheel sensor reads 0..1023 (a 10-bit converter).
    static constexpr int32_t kSensorLowest = 0;
    static constexpr int32_t kSensorHighest = 1023;
    // Valve values up to this are always valid commands; a table or default
    // that goes higher raises the limit to its own top.
    static constexpr double kValveScale = 1000.0;

    // The set-up states, in the order of the state table.
    enum eSetupState : int {
        ess_CENTRE_START, ess_CENTRE_STEER_LEFT, ess_CENTRE_STEER_RIGHT, ess_CENTRE_FIND_CENTRE,
        ess_CENTRE_WAIT, ess_CENTRE_VALUES_PER_DEGREE, ess_VALVE_START, ess_VALVE_FIND_MIN_VALVE,
        ess_VALVE_FIND_MAX_VALVE, ess_VALVE_FIND_LEFT_LOCK, ess_VALVE_FIND_RIGHT_LOCK, ess_VALVE_WAIT,
        ess_VALVE_FIND_MIN_SHOT, ess_FINISH, ess_STATE_COUNT
    };

    // Set-up progress codes that mark a failed state.
    enum eSetupFailure : int32_t {
        esf_STEER_LEFT = 101, esf_STEER_RIGHT = 102, esf_FIND_CENTRE = 103, esf_VALUES_PER_DEGREE = 104,
        esf_MIN_VALVE = 105, esf_LEFT_LOCK = 106, esf_RIGHT_LOCK = 107, esf_MAX_VALVE = 108,
        esf_MIN_SHOT = 109, esf_CENTRE_WAIT = 110
    };

    // Both set-up machines at their start states; RefreshSettings once.
    explicit CSteeringManager(const CKernelContext& context);
    CSteeringManager(const CSteeringManager&) = delete;
    CSteeringManager& operator=(const CSteeringManager&) = delete;

    // One steering step for the current fix. Never throws.
    void Update();
    // Takes the current rig's autosteer record, then adjusts the sensor
    // centre (when the record asks for it).
    void RefreshSettings();
    // One step of the centre stage / the valve stage of the set-up (restarted
    // first when the work state's init flag of the stage is set). Never throw.
    void RunCentreSetup();
    void RunValveSetup();

    // Checks the command fields of the current rig's record (finite, in
    // range) and whether the last step could compute its command. On a
    // failure the valve is held (valve value 0, direction 0), the first
    // failure of an episode is logged, and false is returned.
    bool CheckCommand();
    // The steer sentence when CheckCommand passes, else the disengage
    // sentence; empty without a rig.
    std::string CommandSentence();

    // ---- state shown to tests and the set-up page -----------------------------
    double GetAngleStep() const { return angleStep_; }
    double GetCentreAccumulator() const { return centreAccumulator_; }
    int GetDynamicCentreCount() const { return dynamicCount_; }
    eSetupState GetCentreState() const { return centre_.Current; }
    eSetupState GetValveState() const { return valve_.Current; }
    bool IsSetupHalted() const { return halted_; }
    double GetMinimumValve() const { return minValve_; }
    double GetMaximumValve() const { return maxValve_; }
    int32_t GetLeftLock() const { return leftLock_; }
    int32_t GetRightLock() const { return rightLock_; }
    int GetBaseline() const { return baseline_; }
    // Look-ahead time (seconds) for the current fix's errors.
    double LookAheadTime() const;

    // Exposed for the formula tests: the four-step path prediction from
    // `point` with heading MH; point and heading are replaced.
    void PredictPath(CPoint& point, double& heading) const;
    // The driven arc through the three sample points as a wheel angle.
    double MeasureDrivenAngle() const;
    void SetSamplePoints(const CPoint& p1, const CPoint& p2, const CPoint& p3);

private:
    using TState = void (CSteeringManager::*)();
    struct SMachine {
        eSetupState Current;
        eSetupState Next;
    };
    // What one step reads of the work state.
    struct SFix {
        CMachinePosition Position;
        bool Parallel = false;
        bool Guiding = false;
        bool SteeringEnabled = false;
        uint8_t TurnState = 1;
        double CrossTrack = 0.0;
        double HeadingError = 0.0;
        double GuidanceHeading = 0.0;
        CPoint GuidancePoint;
        CPoint SteeringPoint;
    };

    void ReadFix();
    void AdjustSensorCentre();
    void SteerRunLines();
    void SteerParallelLines();
    double WheelAngleToGuidancePoint(const CPoint& v) const;
    double WheelAngleToSteeringPoint(const CPoint& v) const;
    void CommandWheelAngle(double angle);
    void CommandWheelAngleSmoothed(double angle);
    void CommandFrom(double angle, double reference);
    void SetValveCommand(double d);
    void HoldValve();
    void SetTargetWheelAngle(double angle);
    double WheelBase() const;

    // ---- set-up ----------------------------------------------------------------
    void RunSetup(SMachine& machine, bool (CWorkCollection::*getInit)() const,
                  void (CWorkCollection::*setInit)(bool), eSetupState start);
    void CentreSetupStart();
    void CentreSetupSteerLeft();
    void CentreSetupSteerRight();
    void CentreSetupFindCentre();
    void CentreSetupWait();
    void CentreSetupValuesPerDegree();
    void ValveSetupStart();
    void ValveSetupFindMinValve();
    void ValveSetupFindMaxValve();
    void ValveSetupFindLeftLock();
    void ValveSetupFindRightLock();
    void ValveSetupWait();
    void ValveSetupFindMinShot();
    void FinishSetup();

    // The left or the right steering lock (mirrors of one search).
    void FindLock(bool left);
    // False (and the failure code set) when steering is not enabled.
    bool SetupSteeringEnabled(int32_t failureCode);
    void WaitForCentre();
    void SetSetupTarget(int32_t n);
    void Sample();
    double SensorToAngle(double x) const;
    int32_t Progress() const;
    void SetProgress(int32_t v);
    void AddProgressUpTo(int32_t limit);
    // trunc(E) inside int32 (E stays far inside it; a runaway gives the limit).
    int32_t Estimate() const;
    // trunc(ValuesPerDegree x 0.5); 0 for a value that is not finite.
    int32_t HalfDegreeCounts() const;
    void Goto(eSetupState current, eSetupState next);
    // Refuses a result: failure code, valve held, the stage stops.
    void Refuse(int32_t failureCode);

    // trunc(v) held inside int32; 0 for a value that is not a number.
    static int32_t TruncTo32(double v);

    static const std::array<TState, ess_STATE_COUNT> kStateTable;

    CKernelContext context_;
    CWorkCollection& work_;
    CRigParams* rig_ = nullptr;
    CAutoSteerParams* steer_ = nullptr;
    SFix fix_;

    int dynamicCount_ = 0;
    double previousCrossTrack_ = 0.0;
    double centreAccumulator_ = 0.0;
    double angleStep_ = 0.0;
    // False when the last step could not compute a command (no usable wheel
    // angle, a value that is not finite).
    bool commandComputed_ = true;
    bool faultLogged_ = false;

    // Set-up.
    SMachine centre_{ess_CENTRE_START, ess_CENTRE_START};
    SMachine valve_{ess_VALVE_START, ess_VALVE_START};
    SMachine* running_ = &centre_;
    double estimate_ = 0.0;
    int samples_ = 0;
    CPoint samplePoints_[3];
    double rightAngle_ = 0.0;
    bool waiting_ = false;
    // A refused result stops the stage (valve held) until its restart.
    bool halted_ = false;
    int32_t oldCentre_ = 0;
    bool firstSide_ = true;
    bool reached_ = false;
    double sum_ = 0.0;
    int index_ = 0;
    int tick_ = 0;
    int32_t lastSensor_ = 0;
    double lastAngle_ = 0.0;
    double minValve_ = 0.0;
    double maxValve_ = 0.0;
    int32_t leftLock_ = 900;
    int32_t rightLock_ = 0;
    int baseline_ = 0;
    std::array<int, 19> travelTimes_{};
};
