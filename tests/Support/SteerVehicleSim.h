#pragma once
// A tractor with hydraulic autosteer, as the autosteer controller and the
// receiver present it to the kernel, for closed-loop steering tests.
//
//   testsupport::SteerVehicleSim sim;                  // Options: see below
//   sim.PlaceAntenna({x, y}, 10.0);                     // heading 10 degrees
//   sim.Receive(steerSentenceText);                     // what the product wrote
//   sim.Step();                                         // one fix period
//   reply = sim.ReplySentence();  sim.Antenna();  sim.Course();  sim.SpeedKmh();
//
// Body: a kinematic bicycle about the rear (drive) axle, the antenna ahead
// of it on the centre line. Steering: the wheels turn at a rate (degrees
// per second) that the sim's own valve table gives for the commanded valve
// value, scaled by the on-time out of 200 (nothing below the shortest shot
// that opens the valve); with a sensor target other than 0 the
// controller's own position loop drives the wheel to that sensor value
// instead. End stops at the lock angle. The wheel-angle sensor has a
// hidden centre and counts per degree, optional play (dead band) and noise,
// and reads 0..1023.
//
// The sim reads sentence text (checksum checked, numbers parsed
// locale-free), never the product's record, so what is tested is what goes
// on the wire. A sentence it cannot read is counted and ignored; a "nan"
// or "inf" anywhere is counted too. SignError reads the direction field the
// other way round (a valve plumbed the wrong way).
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "API/Geometry/Point.h"

namespace testsupport {

class SteerVehicleSim {
public:
    struct Options {
        double WheelBase = 3.0;        // m, rear axle to front axle
        double AntennaAhead = 3.0;     // m, antenna ahead of the rear axle
        double FixHz = 10.0;
        double SpeedKmh = 10.0;
        // Sensor: counts = centre + counts per degree x angle.
        double TrueCentre = 508.0;
        double TrueCountsPerDegree = 11.0;
        // Counts per degree right of centre when the linkage is not linear
        // (0: the same as to the left).
        double RightCountsPerDegree = 0.0;
        double SensorNoise = 0.0;      // counts, standard deviation
        double SensorDeadBand = 0.0;   // degrees of play
        double LockAngle = 35.0;       // end stops, degrees either side
        // Valve value -> wheel rate in degrees per second (straight lines
        // between the points, flat beyond the last); 0 below the first
        // non-zero rate (the valve's dead zone).
        std::vector<std::pair<double, double>> ValveRates = {{0.0, 0.0}, {180.0, 0.0}, {181.0, 2.0},
                                                             {650.0, 40.0}, {1000.0, 40.0}};
        int MinShot = 40;              // pulses shorter than this open nothing (200 is continuous)
        int PositionBand = 1;          // counts: the position loop stops within
        bool SignError = false;
        // The body drives straight whatever the wheels do (wheels on ice, a
        // broken linkage behind the sensor).
        bool Skid = false;
        uint32_t Seed = 7;
    };

    SteerVehicleSim();
    explicit SteerVehicleSim(const Options& options);

    Options& Settings() { return options_; }

    // The antenna at p, the body along `heading`, wheels straight.
    void PlaceAntenna(const CPoint& p, double heading);
    // Turns the wheels (and the sensor with them) to this angle at once.
    void SetWheelAngle(double degrees);
    // One fix period (in 1 ms steps) with the command in force.
    void Step();

    // Reads one sentence the product sent; false when it could not.
    bool Receive(const std::string& sentence);

    CPoint Antenna() const;
    CPoint RearAxle() const { return rear_; }
    double Heading() const { return heading_; }
    // Direction of travel of the antenna (the receiver's course).
    double Course() const;
    double SpeedKmh() const { return options_.SpeedKmh; }
    double WheelAngle() const { return wheel_; }
    // The sensor's reading now (noise drawn per call).
    int32_t SensorReading();
    // The controller's status sentence with the sensor reading; `enabled`
    // is the steering-enabled flag it reports, `askSetUp` asks for the
    // orientation and configuration sentences.
    std::string ReplySentence(bool enabled = true, bool askSetUp = false);

    // What the sim has read.
    int SteerSentences() const { return steerSentences_; }
    int Disengages() const { return disengages_; }
    int BadSentences() const { return badSentences_; }
    int NonNumbers() const { return nonNumbers_; }
    std::string LastBadSentence() const { return lastBad_; }
    // Fields of the last steer sentence.
    int32_t Target() const { return target_; }
    int32_t OnTime() const { return onTime_; }
    double Valve() const { return valve_; }
    int32_t Direction() const { return direction_; }
    double Travelled() const { return travelled_; }

    // The rate the valve table gives (degrees per second).
    double RateFor(double valve) const;

private:
    double CountsPerDegree(double angle) const;
    double Counts() const { return options_.TrueCentre + CountsPerDegree(sensed_) * sensed_; }
    void MoveWheel(double dt);

    Options options_;
    std::mt19937 random_;
    CPoint rear_{0.0, 0.0};
    double heading_ = 0.0;
    double wheel_ = 0.0;
    double sensed_ = 0.0;
    double travelled_ = 0.0;
    // The command in force.
    int32_t target_ = 0;
    int32_t onTime_ = 0;
    double valve_ = 0.0;
    int32_t direction_ = 0;
    int steerSentences_ = 0;
    int disengages_ = 0;
    int badSentences_ = 0;
    int nonNumbers_ = 0;
    std::string lastBad_;
};

}  // namespace testsupport
