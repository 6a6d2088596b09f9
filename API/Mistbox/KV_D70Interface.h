#pragma once
// The sprayer pod link. One serial port carries the pod's command frames,
// the switch-box poll and replies, and the terminal controller's brightness
// frame. Periodic frames go out on the dispatch timer's ticks; received pod
// data and switch-box frames become packets for the observers (kernel mask
// 0x90). With SimulatePod it writes nothing and makes pod replies up.
//
//   CKV_D70Interface link(environment, timers.DispatchTimer);
//   link.Subscribe(0x90, &Kernel::QueuePacket, kernel);
//   link.Start();            // thread + dispatch timer
//   ...
//   delete / destroy: sends valve command 4 last and releases the timer.
//
// Everything the link reads of configuration and work state comes through
// IPodLinkEnvironment, so a test supplies its own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "API/External/ControllerFrame.h"
#include "API/External/DispatchTimer.h"
#include "API/External/InterfaceBase.h"
#include "API/Geometry/PrecisionTimer.h"
#include "API/Mistbox/PodFrames.h"
#include "API/Platform/Clock.h"
#include "API/Platform/PortMap.h"
#include "API/SerialComms/PortWatch.h"
#include "API/SerialComms/SerialPort3.h"

// The 6106 record's settings the link sends to the pod (types 2 and 12).
struct TPod6106Settings {
    double TargetRate = 50.0;
    uint8_t LinePriority = 0;
    double PPL = 20.0;
    double Wheel = 800.0;
    double SlowHold = 0.0;
    double SecondLineOn = 10.0;
    double SecondLineOff = 25.0;
    int32_t ValveResponse = 1;
    double PressureOffset = 0.0;
    uint8_t SecondLine = 0;
    uint8_t SecondLineStep = 0;
    uint8_t PressureSensing = 0;
    uint8_t SpeedSensing = 0;
    int32_t MinimumPwm = 1;
    uint8_t SectionValve = 0;
};

// The current rig as the pod link sees it.
struct TPodRigSettings {
    int32_t ControlType = 0;         // 2, 3, 4, 5, 6 or 12 for a pod
    int32_t LightBarBrightness = 7;  // 1 with type 4: the ASCII pod
    std::string PodCommsPort;        // CommsPort of the pod record of the rig's type; empty when none matches
    int32_t NumberOfSections = 1;
    double TotalWidthMetres = 0.0;   // implement width
    TPod6106Settings Pod6106;        // used for types 2 and 12
};

class IPodLinkEnvironment {
public:
    virtual ~IPodLinkEnvironment() = default;
    // Work state.
    virtual bool IsRQ9000Present() = 0;
    virtual bool IsApplicationOn() = 0;
    // Configuration object and global options.
    virtual bool SimulatePod() = 0;
    virtual int32_t ScreenBrightness() = 0;
    // The current rig; false when there is none.
    virtual bool GetRig(TPodRigSettings& out) = 0;
    // Writes the CommsPort of the rig's pod record of its type.
    virtual void SetPodCommsPort(const std::string& port) = 0;
};

struct TPodLinkCounters {
    uint64_t PodFramesSent = 0;
    uint64_t SwitchPollsSent = 0;
    uint64_t GoodFrames = 0;
    uint64_t BadFrames = 0;
    uint64_t PodFramesReceived = 0;
    uint64_t SwitchFramesReceived = 0;
};

// The simulated pod's FLOW field (0.1 L/min): the flow its FLOW PULSES make
// at `pulsesPerLitre` when a reply comes every `intervalMs`; 0 without a
// calibration.
uint16_t SimulatedPodFlow(double pulsesPerLitre, uint32_t intervalMs);

class CKV_D70Interface : public CInterfaceBase {
public:
    static constexpr uint32_t kId = 8001;
    static constexpr uint32_t kCycleMs = 340;
    // FLOW PULSES of each simulated reply.
    static constexpr uint16_t kSimulatedFlowPulses = 255;
    static constexpr uint32_t kAfterPollMs = 140;
    static constexpr uint32_t kAfterBrightnessMs = 20;

    CKV_D70Interface(IPodLinkEnvironment& environment, CDispatchTimer& timer,
                     platform::PortMap& portMap = platform::DefaultPortMap(),
                     const platform::Clock& clock = platform::SystemClock(),
                     const std::filesystem::path& dataRoot = platform::DataRoot());
    ~CKV_D70Interface() override;

    void Pause() override;
    void Start() override;

    // ---- command flags ----
    void SetMaster(bool on);
    bool GetMaster() const;
    void SetManualOverride();
    void ClearManualOverride();
    bool IsManualOverride() const;
    bool IsAutomatic() const;
    void SetControlBit2(bool on);
    void SetManualSections(bool on);
    bool GetManualSections() const;
    void SetLine1(bool on);
    bool GetLine1() const;
    void SetLine2(bool on);
    bool GetLine2() const;
    void SetSectionsClosed(bool on);
    bool GetSectionsClosed() const;

    // ---- values ----
    // Rate x10, held to 0..65535; returns the value stored.
    int SetTargetRate(double rate);
    double GetTargetRate() const;
    int SetPulsesPerLitre(double ppl);
    void SetWheelFactor(uint16_t factor);
    void SetSlowHold(uint16_t value);
    void SetSecondLineOn(uint16_t value);
    void SetSecondLineOff(uint16_t value);
    void SetValveResponse(uint8_t value);
    void SetPressureOffset(uint16_t value);
    void SetActiveWidth(uint16_t mm);
    uint16_t GetActiveWidth() const;
    void SetGpsSpeed(double kmh);
    void SetPodSpeed(double kmh);
    double GetPodSpeed() const;
    int SetSection(int section, bool on);
    // Sections 1..count as SetSection with each one's bit of `mask`, under one lock.
    void SetSections(int count, uint16_t mask);
    bool IsSectionOn(int section) const;
    void CloseAllSections();
    void SetSectionCount(uint8_t count);
    uint8_t GetSectionCount() const;
    void SetSecondLineMode(uint8_t mode);
    void SetSecondLineStep(uint8_t step);
    void SetPressureSensing(uint8_t mode);
    void SetSpeedSensing(uint8_t mode);
    bool SetSwitchState(int index, uint8_t state);
    uint8_t GetSwitchState(int index) const;
    // Every switch's state, read under one lock.
    std::array<uint8_t, kPodSwitchCount> GetSwitchStates() const;
    void SetRateSource(uint8_t source);
    uint8_t GetRateSource() const;
    void SetMapRate(double rate);

    // Runs on the caller's thread.
    void SendValveCommand(uint8_t command);
    void RequestBrightnessUpdate();
    void SetCommPort(const std::string& port);
    // Records a restart; the link's thread re-arms the timer and reopens the port.
    void RestartLink();
    // True in simulation too: the simulated pod needs no port.
    bool IsPortOpen() const;
    // Ports this link has made (start, restarts, new names), counted before
    // the port is published: a count that grew, with the port open, means
    // the latest restart's own port is open (the port holder also reopens
    // a missing port by itself, before a pending restart opens it afresh).
    uint32_t GetPortOpenCount() const { return m_PortOpens.load(); }

    // ---- diagnostics ----
    TPodLinkCounters GetCounters() const;
    TPodCommandState GetCommandState() const;
    std::string GetPortName() const;
    int GetBaudRate() const { return m_Baud; }
    // The dispatch tick (public so the timer's handler and tests reach it).
    void OnDispatchTimer();

protected:
    bool InternalExecute() override;
    bool InternalInit() override { return true; }
    bool DeclareKinds() override;
    void OnTerminate() override;

private:
    int SetSectionHeld(int section, bool on);
    enum class RxState { Idle, Start, Destination, Source, Frame };

    bool IsAsciiVariant();
    void InitialiseLink();
    void ServiceRestart();
    void EnsurePort();
    // A pass of the simulated pod: no port is opened (a real one is closed),
    // one log line says so; the settings still load every pass.
    void SimulatedPass();
    void LoadSettings();
    void UpdateSectionsClosedLocked();
    void UpdateSectionsClosed();
    void ApplyRateSourceLocked(const TPodRigSettings& rig);
    // The end of a tick: the next interval, unless paused or released meanwhile.
    void RearmTimer(uint32_t interval);
    uint16_t WidthFieldLocked(const TPodRigSettings& rig, bool haveRig) const;

    void SendPodMessage();
    void SendSwitchPoll();
    void SendValveFrame(uint8_t command);
    void SendBrightnessFrame();
    void SimulateReply(uint32_t intervalMs);
    // Writes a whole frame under the port lock; nothing in simulation or
    // after the final frame.
    void WriteFrame(const ctlframe::TxFrame& frame);
    void SendStatistics();

    void HandleByte(uint8_t b);
    void HandleAsciiByte(uint8_t b);
    void ReportFinished();
    // Drops a frame in progress (a restart, or a line that broke mid-frame).
    void ResetReceive();

    IPodLinkEnvironment& m_Env;
    CDispatchTimer& m_Timer;
    platform::PortMap& m_PortMap;

    // Command state and everything the ticks, the caller and the link thread share.
    mutable std::mutex m_StateLock;
    TPodCommandState m_State;
    std::string m_PortName;
    CPrecisionTimer m_ValveTimer;
    bool m_ValveTimerStarted = false;
    bool m_SwitchPollTurn = true;
    bool m_BrightnessRequested = false;

    // Whether the kernel paused the link, and the rule that a tick re-arms
    // the timer only while the link owns it and is not paused: a pause or a
    // restart that lands inside a tick must not be undone by its end.
    std::mutex m_TimerLock;
    bool m_TimerPaused = false;

    // The port: replaced only by the link's thread, written by any thread,
    // both under m_PortLock.
    mutable std::mutex m_PortLock;
    std::unique_ptr<CSerialPort3> m_Port;
    bool m_Closed = false;  // the final valve frame is out
    int m_Baud = 19200;
    std::atomic<bool> m_RestartRequested{false};
    std::atomic<uint32_t> m_PortOpens{0};

    // Link thread only: one log line per episode of a port that cannot be
    // opened (the port holder tries it again every 2 s).
    CPortWatch m_PortWatch;
    // Link thread only: the simulated pod was logged (once per episode).
    bool m_SimulationLogged = false;

    // Receive side (link thread only).
    RxState m_RxState = RxState::Idle;
    std::unique_ptr<CMessagePacketBase> m_Packet;
    std::atomic<uint32_t> m_PodSequence{0};
    ctlframe::CAsciiReceiver m_Ascii;

    std::atomic<uint64_t> m_PodFramesSent{0}, m_SwitchPollsSent{0}, m_GoodFrames{0}, m_BadFrames{0},
        m_PodFramesReceived{0}, m_SwitchFramesReceived{0};
};
