#pragma once
// What the autosteer set-up page does with the work state's set-up flags,
// kept apart from the page so the kernel's tests drive the set-up as the
// page does. The page calls Start, Continue and Stop from its button,
// OnTimer from its set-up timer, and shows ProgressText of the record's
// set-up progress from its update timer.
//
//   CAutoSteerSetupFlags flags(work);
//   if (!flags.Start(speed)) ShowMessage(CAutoSteerSetupFlags::SpeedPrompt(usUnits));
//   flags.OnTimer(speed);                 // every tick of the set-up timer
//   if (flags.CentreStageDone()) button = "CONTINUE";
//
// Screen thread; the work state's accessors take its lock.
#include <cstdint>
#include <string>

class CWorkCollection;

class CAutoSteerSetupFlags {
public:
    // The centre stage starts at this speed or above, the valve stage below
    // the other (km/h).
    static constexpr double kCentreStartKmh = 10.0;
    static constexpr double kValveStartKmh = 5.0;

    explicit CAutoSteerSetupFlags(CWorkCollection& work) : work_(work) {}

    // START (and RESTART): at kCentreStartKmh or faster the centre stage
    // starts now (both stages' init flags set, the valve stage cleared) and
    // true is returned; slower, a running stage is stopped (both active
    // flags cleared, both init flags set), the timer waits for the speed and
    // false is returned.
    bool Start(double speedKmh);
    // CONTINUE after the centre stage: the timer starts the valve stage once
    // the machine is slower than kValveStartKmh.
    void Continue();
    // The set-up timer: starts a stage that waits for its speed (the valve
    // stage also waits for the centre stage's flag to go); true when it
    // started one.
    bool OnTimer(double speedKmh);
    // Clears both stages and anything waiting.
    void Stop();

    // A centre stage was started and its flag has gone since: the button
    // reads "CONTINUE".
    bool CentreStageDone() const;
    bool IsWaitingForSpeed() const { return centrePending_ || valvePending_; }

    // "INCREASE SPEED TO GREATER THAN 10 KPH" (6 MPH in US units).
    static std::string SpeedPrompt(bool usUnits);
    // The page's text for a set-up progress code at the page's stage (0
    // ready, 1 waiting for speed, 2 centre stage, 3 waiting for CONTINUE,
    // 4 valve stage); 50 reads by the stage, every code above 109 is a
    // failure.
    static std::string ProgressText(int32_t progress, int stage = 0, bool usUnits = false);

private:
    void StartCentre();

    CWorkCollection& work_;
    bool centrePending_ = false;
    bool valvePending_ = false;
    bool centreStarted_ = false;
};
