#pragma once
// What the VRC8000 and VRC8500 links share: the port and its read loop, the
// five-state receiver (controller frames and the switch box's replies on
// one line), the dispatch-timer alternation of controller message and
// switch-box poll, the brightness frame, the rate sources and the comms log.
// The two links add their records, messages and alarm rules.
//
//   CVRCInterface link(env, rig.VRC8000, timers.DispatchTimer);
//   link.Subscribe(0x3880, &Kernel::QueuePacket, kernel);
//   link.Start();                 // thread; its start hooks the dispatch timer
//   ...                           // ticks send brightness / controller message / poll
//   destroy: the clock is released, then the final run message (hold) goes out.
//
// Threads: the link thread reads, decodes and updates the records; the
// dispatch tick (screen thread) builds and writes the frames; the kernel
// calls the setters. Frames go out whole under the port lock; the setters'
// values are atomics.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "API/Config_Stuff/SharedFields.h"
#include "API/External/ControllerFrame.h"
#include "API/External/DispatchTimer.h"
#include "API/External/InterfaceBase.h"
#include "API/Platform/PortMap.h"
#include "API/SerialComms/PortWatch.h"
#include "API/SerialComms/SerialPort3.h"
#include "API/VRC/VRCCommsLog.h"
#include "API/VRC/VRCPackets.h"

class CAlarmRegistry;
class CWorkCollection;

// What a variable-rate link reads and writes outside its own records.
class IVrcLinkEnvironment {
public:
    virtual ~IVrcLinkEnvironment() = default;
    // Work state.
    virtual bool IsRQ9000Present() = 0;
    // Adds to the wheel-pulse total in one step (a reset is never undone).
    virtual void AddVrcWheelPulses(int32_t counts) = 0;
    virtual void SetVrcCalibrationCount(int32_t count) = 0;
    virtual void SetPodOnHold(bool onHold) = 0;
    // A packet's amount for bin 0..3, which the next coverage record takes.
    virtual void AddAppliedVolume(int bin, double amount) = 0;
    // The current rig's controller type (eControlType).
    virtual int32_t ControlType() = 0;
    // Global options.
    virtual int32_t ScreenBrightness() = 0;
    virtual int32_t DisplayUnits() = 0;
};

// The environment over the work state; the rig's controller type and the
// two global options come from callbacks of the caller.
class CVRCWorkEnvironment : public IVrcLinkEnvironment {
public:
    using TIntSource = int32_t (*)(void* context);
    CVRCWorkEnvironment(CWorkCollection& work, TIntSource controlType, TIntSource screenBrightness,
                        TIntSource displayUnits, void* context);
    bool IsRQ9000Present() override;
    void AddVrcWheelPulses(int32_t counts) override;
    void SetVrcCalibrationCount(int32_t count) override;
    void SetPodOnHold(bool onHold) override;
    void AddAppliedVolume(int bin, double amount) override;
    int32_t ControlType() override { return m_ControlType(m_Context); }
    int32_t ScreenBrightness() override { return m_ScreenBrightness(m_Context); }
    int32_t DisplayUnits() override { return m_DisplayUnits(m_Context); }

private:
    CWorkCollection& m_Work;
    TIntSource m_ControlType, m_ScreenBrightness, m_DisplayUnits;
    void* m_Context;
};

namespace vrclink {
// eControlType of the two rigs.
constexpr int32_t kControlTypeVRC8000 = 9;
constexpr int32_t kControlTypeVRC8500 = 11;
// Transmit modes.
constexpr uint8_t kModeRun = 0;
constexpr uint8_t kModeDriveCalibration = 1;
constexpr uint8_t kModeDriveSetup = 2;
// Rate sources.
constexpr uint8_t kRateFromBin = 0;
constexpr uint8_t kRateFromMap = 2;

// STX type LEN data XOR ETX.
std::vector<uint8_t> BuildFrame(uint8_t type, const std::vector<uint8_t>& data);
using ctlframe::Saturated;
// Big-endian; a value outside 0..65535 is saturated and logged.
void Put16(std::vector<uint8_t>& out, int64_t v);
void Put32(std::vector<uint8_t>& out, uint32_t v);
// "%02X" and the separator.
void AppendHex(std::string& out, uint8_t b, const char* after = "-");
// "$TX-" and "%02X-" per byte, "\n".
std::string TxLine(const std::vector<uint8_t>& frame);
// The drive types whose PWM byte goes out as 0.
bool PwmNotSent(int driveType);
}  // namespace vrclink

class CVRCLinkBase : public CInterfaceBase {
public:
    static constexpr uint32_t kAfterBrightnessMs = 20;
    static constexpr int kBaudIndexTerminal = 8;  // 19200
    static constexpr int kBaudIndexOwn = 6;       // 9600

    ~CVRCLinkBase() override;

    void Pause() override;
    void Start() override;

    // ---- kernel ----
    // Used from the next read-loop pass on.
    void SetCommPort(const std::string& port);
    // Stops the clock at once; the link thread then drops DTR and the port,
    // clears the receiver (an open frame is lost), re-arms the clock and
    // reopens the port at its next pass.
    void RestartLink();
    bool IsPortOpen() const;
    void SelectRunMessage() { m_TransmitMode = vrclink::kModeRun; }
    void ResetBinLevels() { m_ResetLevels = true; }
    // Bins 0 to 3; others ignored (getters: 0).
    void SetRateSource(uint8_t source, int bin);
    uint8_t GetRateSource(int bin) const;
    void SetMapRate(double rate, int bin);
    void SetTargetRate(double rate, int bin);
    double GetTargetRate(int bin) const;
    void RequestBrightnessUpdate() { m_BrightnessPending = true; }

    // The dispatch tick (public so the timer's handler and tests reach it).
    void OnDispatchTimer();
    // The receive step: every byte through the receiver, in order. Runs on
    // the link thread (tests call it on a link that was never started).
    void ReceiveBytes(const uint8_t* bytes, int count);

    // ---- diagnostics ----
    std::string GetPortName() const;
    int GetBaudRate() const { return m_Baud; }
    uint8_t GetTransmitMode() const { return m_TransmitMode; }
    int32_t GetResetCountdown() const { return m_ResetCountdown; }
    bool IsFanLow() const { return m_FanLow; }
    double GetMapRate(int bin) const;
    // The last frame handed to the port (or that would have been, without one).
    std::vector<uint8_t> GetLastSentFrame() const;
    const std::filesystem::path& GetCommsLogPath() const { return m_Log.Path(); }

protected:
    CVRCLinkBase(uint32_t id, const std::string& name, IVrcLinkEnvironment& env, CDispatchTimer& timer,
                 CAlarmRegistry* alarms, platform::PortMap& portMap, const std::filesystem::path& dataRoot,
                 const char* logFileName, uint32_t cycleMs, int32_t ownControlType, uint8_t liveType);

    bool InternalExecute() override;
    bool InternalInit() override { return true; }
    void OnTerminate() override;
    void OnPauseRequested() override { OnTerminate(); }

    // Port and baud by the terminal controller and the record's port.
    void ChoosePort(CSharedText& recordPort);

    // ---- what each link adds ----
    // The controller messages of the three transmit modes (tick, screen thread).
    virtual void SendRunMessage() = 0;
    virtual void SendDriveCalibrationRequest() = 0;
    virtual void SendDriveSetupMessage() = 0;
    // After the loop: hold, then the last run message.
    virtual void SendFinalMessage() = 0;
    // The bin's RequiredRate (bin 0 to 3).
    virtual double RequiredRate(int bin) const = 0;
    virtual void ProcessLiveData(CVRCLivePacketBase& packet) = 0;
    virtual void ProcessDriveCalibration(const CVRCDriveCalibrationDataPacket& packet) = 0;
    virtual void ProcessProductCalibration(const CVRCProductCalibrationDataPacket& packet) = 0;
    virtual void ProcessSwitchBox(const CMessagePacketBase& packet) = 0;
    // The text of a received line between "$RX-" and "\n".
    virtual std::string ReceivedText(const CMessagePacketBase& packet);

    // ---- shared steps ----
    // The message of the transmit mode.
    void SendControllerMessage(uint8_t mode);
    // Writes the frame (when a port exists), keeps it as the last frame, and
    // logs `line` (raw observers and comms log) unless onlyWithPort and
    // there is no port.
    void SendFrame(const std::vector<uint8_t>& frame, const std::string& line, bool onlyWithPort = false);
    // A comms-log entry that raw observers do not see.
    void LogOnly(const std::string& text) { m_Log.Write(text); }
    void ApplyRateSources();
    // Reset-request bit of AUX DATA: the acknowledgement byte to store and the
    // countdown; resetAckCount counts the requests.
    uint8_t HandleResetRequest(uint8_t auxData, std::atomic<uint32_t>& resetAckCount);
    void RaiseAlarm(uint8_t id);
    void ClearAlarm(uint8_t id);
    void SetAlarm(uint8_t id, bool raised) { raised ? RaiseAlarm(id) : ClearAlarm(id); }
    bool IsAlarmActive(uint8_t id) const;
    // Test speed byte of the 2/10-ha test.
    uint8_t TestSpeedByte(uint8_t tenthHaSpeed);

    // ---- alarm and counter rules both links share (VRCLinkRules.h) ----
    // Bin i (0 to 3); the caller decides whether the rule runs.
    template <class Bin>
    void RateAlarmRule(int i, Bin& bin, const CVRCLivePacketBase& p, bool sectionsActive);
    template <class Bin>
    void BinLowRule(int i, Bin& bin, const CVRCLivePacketBase& p);
    template <class Bin>
    void RatioRule(int i, Bin& bin, const CVRCLivePacketBase& p, bool quiet);
    template <class Bin>
    void NoFeedbackRule(int i, Bin& bin, const CVRCLivePacketBase& p);
    // Stopped, slow and fast alarms of one RPM input.
    void FanRule(bool enabled, uint16_t rpm, uint16_t low, uint16_t high, uint8_t stoppedId, uint8_t slowId,
                 uint8_t fastId);
    // A low and a high limit; a limit of 0 is off.
    void LimitRule(bool enabled, double value, double low, double high, uint8_t lowId, uint8_t highId);
    void AuxRule(int32_t auxAlarm, uint8_t auxData);
    template <class Record>
    void AreaRule(Record& r, uint32_t area, const CVRCLivePacketBase& p);
    template <class Record, class TankAlarm>
    void BinContentRule(Record& r, TankAlarm tankAlarm, const CVRCLivePacketBase& p);
    // The unit-on-hold and depth-hold alarms and the pod's hold state; keeps
    // fanLow for the run state.
    void HoldRule(const CVRCLivePacketBase& p, bool sectionsActive, bool fanLow, bool depthHold);

    // ---- record steps both links share (VRCLinkRules.h) ----
    // The live values both models report, into the record and its bins.
    template <class Record>
    void StoreLiveData(Record& r, const CVRCLivePacketBase& p);
    // The run-state byte: a pending prime or test starts (and is logged)
    // unless held; idle is the state when nothing runs.
    template <class Record>
    uint8_t RunStateRule(Record& r, bool free, uint8_t idle);
    // Run message: drive types, PWM and motor factors, product calibrations
    // and ratio alarm points of the four bins.
    template <class Record>
    static void PutBinSettings(std::vector<uint8_t>& d, const Record& r);
    // Run message: drive states, target rates, prime timer and the test
    // speed; a pending prime or test request is taken.
    template <class Record>
    void PutRunControls(std::vector<uint8_t>& d, Record& r);
    // A drive runs while its switch is on, it is enabled and has a type.
    template <class Record>
    static void SwitchBoxRule(Record& r, const CMessagePacketBase& packet);

    IVrcLinkEnvironment& m_Env;
    CDispatchTimer& m_Timer;
    CAlarmRegistry* m_Alarms;

    std::array<std::atomic<double>, 4> m_MapRates{};
    std::array<std::atomic<double>, 4> m_TargetRates{};
    std::array<std::atomic<uint8_t>, 4> m_RateSources{};
    std::array<int32_t, 4> m_PreviousBinLow{};  // live-data lock
    std::atomic<bool> m_ControllerNext{true};
    std::atomic<bool> m_FanLow{false};
    std::atomic<bool> m_ResetLevels{false};
    std::atomic<bool> m_BrightnessPending{true};
    std::atomic<uint8_t> m_TransmitMode{vrclink::kModeRun};
    std::atomic<int32_t> m_ResetCountdown{0};
    std::mutex m_LiveLock;
    // Pause and the end of a tick: a tick re-arms the clock only while the
    // link owns it and is not paused.
    std::mutex m_TimerLock;
    bool m_TimerPaused = false;

private:
    enum class eRx { StxWait = 1, Type, SwitchDestination, SwitchSource, Packet };

    void InitialiseLink();
    // Drops a frame in progress (a restart, or a line that broke mid-frame).
    void ResetReceive();
    void ServiceRestart();
    void EnsurePort();
    void HandleByte(uint8_t b);
    void FinishFrame();
    void SendBrightnessFrame();
    void SendSwitchPoll();

    platform::PortMap& m_PortMap;
    CVRCCommsLog m_Log;
    // Link thread only: one log line per episode of a port that cannot be
    // opened (the port holder tries it again every 2 s).
    CPortWatch m_PortWatch;
    const uint32_t m_CycleMs;
    const int32_t m_OwnControlType;
    const uint8_t m_LiveType;

    mutable std::mutex m_NameLock;
    std::string m_PortName;
    int m_Baud = 9600;

    // Replaced only by the link thread; written by any thread; both under the lock.
    mutable std::mutex m_PortLock;
    std::unique_ptr<CSerialPort3> m_Port;
    bool m_Closed = false;  // the final message is out
    std::vector<uint8_t> m_LastFrame;
    std::atomic<bool> m_RestartRequested{false};

    // Receiver (link thread only).
    eRx m_Rx = eRx::StxWait;
    std::unique_ptr<CMessagePacketBase> m_Packet;
    uint32_t m_PacketSequence = 0;  // of the next received packet
};
