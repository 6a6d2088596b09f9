/*
 * Drives one serial line that carries both a variable-rate controller and a switch box. The link
 * thread opens the port, reads in passes and feeds each byte to a state machine; a complete packet
 * goes to a handler of the derived link, then to the observers, and its text goes to the log.
 * Sending hangs on the dispatch timer, which the link thread takes over at its start and which is
 * re-armed at the end of each tick. The two sides meet in atomics and in the port, which is
 * guarded by its own lock. At shutdown the clock must be released before the final message, and
 * the closed flag set after it.
 */
#include "API/VRC/VRCLinkBase.h"

#include <atomic>
#include <cmath>
#include <string>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Mistbox/PodFrames.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/RQ9000/RQ9000Frames.h"
#include "API/SerialComms/SerialPort2.h"

namespace {

constexpr int kVrcReadTimeoutMs = 600;
constexpr int kVrcPassMs = 1200;
// A switch-box reply is recognised by STX followed by these three bytes in this order. The
// receiver consumes them itself, so the switch-box packet starts with the byte after them.
constexpr uint8_t kSwitchStart = 0x55;
constexpr uint8_t kSwitchDestination = 0x70;
constexpr uint8_t kSwitchSource = 0x80;
constexpr uint8_t kAlarmPriority = 1;

std::vector<uint8_t> ToVector(const ctlframe::TxFrame& f) { return std::vector<uint8_t>(f.Data(), f.Data() + f.Length()); }

}  // namespace

// ---------------------------------------------------------------------------

namespace vrclink {

// The data may hold at most 255 bytes, because the length goes out in a single byte. Empty data
// gives a frame of five bytes.
std::vector<uint8_t> BuildFrame(uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() + 5);
    out.push_back(vrcframe::STX);
    out.push_back(type);
    out.push_back(uint8_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    uint8_t x = 0;
    // The check byte covers STX, type, length and data. It is worked out before it is appended, so
    // it does not include itself or ETX.
    for (uint8_t b : out) x ^= b;
    out.push_back(x);
    out.push_back(vrcframe::ETX);
    return out;
}

// High byte first: 300 goes out as 01 2C, 70000 as FF FF and -5 as 00 00.
void Put16(std::vector<uint8_t>& out, int64_t v) {
    if (v < 0 || v > 0xFFFF) {
        // A value the field cannot carry goes out at its nearest end, not
        // wrapped round to some other value; logged once for each new value.
        static std::atomic<int64_t> lastLogged{-1};
        // The remembered value is shared by all callers and fields. Sending 70000, 70000, 80000,
        // 70000 in a row logs three times, since only a direct repeat is suppressed.
        if (lastLogged.exchange(v) != v)
            SendErrorFeedback("API/VRC/VRCLinkBase", "a 16-bit field of " + std::to_string(v) + " sent saturated");
        v = v < 0 ? 0 : 0xFFFF;
    }
    out.push_back(uint8_t((v >> 8) & 0xFF));
    out.push_back(uint8_t(v & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t((v >> 16) & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
    out.push_back(uint8_t(v & 0xFF));
}

// Each half of the byte picks one digit, so 0xA5 appends "A5" and then the separator. Leading
// zeros are kept: 0x07 gives "07".
void AppendHex(std::string& out, uint8_t b, const char* after) {
    static const char* kDigits = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
    out += after;
}

std::string TxLine(const std::vector<uint8_t>& frame) {
    std::string s = "$TX-";
    for (uint8_t b : frame) AppendHex(s, b);
    s += "\n";
    return s;
}

bool PwmNotSent(int t) { return t == 4 || t == 5 || t == 7 || t == 8 || t == 9 || t == 11; }

}  // namespace vrclink

// ---------------------------------------------------------------------------

CVRCWorkEnvironment::CVRCWorkEnvironment(CWorkCollection& work, TIntSource controlType, TIntSource screenBrightness,
                                         TIntSource displayUnits, void* context)
    : m_Work(work),
      m_ControlType(controlType),
      m_ScreenBrightness(screenBrightness),
      m_DisplayUnits(displayUnits),
      m_Context(context) {}

bool CVRCWorkEnvironment::IsRQ9000Present() { return m_Work.GetRQ9000Present(); }
void CVRCWorkEnvironment::AddVrcWheelPulses(int32_t counts) { m_Work.AddVrcWheelPulseTotal(counts); }
void CVRCWorkEnvironment::SetVrcCalibrationCount(int32_t count) { m_Work.SetVrcCalibrationCount(count); }
void CVRCWorkEnvironment::SetPodOnHold(bool onHold) { m_Work.SetPodOnHold(onHold); }
void CVRCWorkEnvironment::AddAppliedVolume(int bin, double amount) { m_Work.AddAppliedVolume(bin, amount); }

// ---------------------------------------------------------------------------

CVRCLinkBase::CVRCLinkBase(uint32_t id, const std::string& name, IVrcLinkEnvironment& env, CDispatchTimer& timer,
                           CAlarmRegistry* alarms, platform::PortMap& portMap,
                           const std::filesystem::path& dataRoot, const char* logFileName, uint32_t cycleMs,
                           int32_t ownControlType, uint8_t liveType)
    : CInterfaceBase(id, name, dataRoot),
      m_Env(env),
      m_Timer(timer),
      m_Alarms(alarms),
      m_PortMap(portMap),
      m_Log(dataRoot / logFileName),
      m_CycleMs(cycleMs),
      m_OwnControlType(ownControlType),
      m_LiveType(liveType) {
    // The receiver builds these two packet kinds whatever the live type is, so they are declared
    // here for both links.
    DeclareKind(emk_VRC_DRIVE_CAL);
    DeclareKind(emk_VRC_PRODUCT_CAL);
    for (auto& r : m_MapRates) r = 0.0;
    for (auto& r : m_TargetRates) r = 0.0;
    for (auto& s : m_RateSources) s = 0;
}

CVRCLinkBase::~CVRCLinkBase() {
    // Derived destructors stop the thread first; this is the backstop.
    TerminateAndWait();
    // This also covers a thread that left through the outer catch of InternalExecute before its
    // own release. The timer's handler captures this object, so it must not stay hooked once the
    // object is gone.
    m_Timer.Release(this);
    std::lock_guard<std::mutex> lock(m_PortLock);
    m_Port.reset();
}

// With the RQ9000 present the port is COM1 whatever the record says, and the record is changed to
// match if the rig is of this link's type. Without it, the record's port is used for the own rig
// and COM2 for any other. The record of another rig type is neither read nor written.
void CVRCLinkBase::ChoosePort(CSharedText& recordPort) {
    const bool ownRig = m_Env.ControlType() == m_OwnControlType;
    std::lock_guard<std::mutex> lock(m_NameLock);
    if (m_Env.IsRQ9000Present()) {
        m_PortName = "COM1";
        m_Baud = BaudRateFromIndex(kBaudIndexTerminal);
        if (ownRig) recordPort.Set("COM1");
    } else {
        m_PortName = "COM2";
        m_Baud = BaudRateFromIndex(kBaudIndexOwn);
        if (ownRig) m_PortName = recordPort.Get();
    }
}

void CVRCLinkBase::Pause() {
    {
        // The flag is set before the base class pauses the thread. A tick that is just ending
        // takes the same lock and either re-arms before this block, which then disables the timer,
        // or sees the flag and leaves the timer off.
        std::lock_guard<std::mutex> lock(m_TimerLock);
        m_TimerPaused = true;
        if (m_Timer.GetOwner() == this) m_Timer.SetEnabled(false);
    }
    CInterfaceBase::Pause();
}

void CVRCLinkBase::Start() {
    {
        std::lock_guard<std::mutex> lock(m_TimerLock);
        m_TimerPaused = false;
        // On the first start the link does not own the timer yet, so nothing is enabled here;
        // InitialiseLink hooks it on the link thread. This line matters when a paused link
        // resumes.
        if (m_Timer.GetOwner() == this) m_Timer.SetEnabled(true);
    }
    CInterfaceBase::Start();
}

void CVRCLinkBase::OnTerminate() {
    // Must not block: a writer holding the lock ends within its bound and the
    // read ends at its own time-out anyway.
    std::unique_lock<std::mutex> lock(m_PortLock, std::try_to_lock);
    if (lock.owns_lock() && m_Port) m_Port->Interrupt();
}

// ---------------------------------------------------------------------------
// Kernel side

void CVRCLinkBase::SetCommPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_NameLock);
    m_PortName = port;
}

std::string CVRCLinkBase::GetPortName() const {
    std::lock_guard<std::mutex> lock(m_NameLock);
    return m_PortName;
}

void CVRCLinkBase::RestartLink() {
    // The clock stops at once; the link thread re-arms it with the receiver
    // cleared, so no tick runs on a half-restarted link.
    m_Timer.Release(this);
    // The request is stored before the thread is woken and its read interrupted, so the pass that
    // follows finds it.
    m_RestartRequested = true;
    Wake();
    std::unique_lock<std::mutex> lock(m_PortLock, std::try_to_lock);
    if (lock.owns_lock() && m_Port) m_Port->Interrupt();
}

bool CVRCLinkBase::IsPortOpen() const {
    std::lock_guard<std::mutex> lock(m_PortLock);
    return m_Port && m_Port->IsOpen();
}

void CVRCLinkBase::SetRateSource(uint8_t source, int bin) {
    if (bin >= 0 && bin < 4) m_RateSources[size_t(bin)] = source;
}
uint8_t CVRCLinkBase::GetRateSource(int bin) const { return bin >= 0 && bin < 4 ? m_RateSources[size_t(bin)].load() : 0; }
void CVRCLinkBase::SetMapRate(double rate, int bin) {
    if (bin >= 0 && bin < 4) m_MapRates[size_t(bin)] = rate;
}
double CVRCLinkBase::GetMapRate(int bin) const { return bin >= 0 && bin < 4 ? m_MapRates[size_t(bin)].load() : 0.0; }
void CVRCLinkBase::SetTargetRate(double rate, int bin) {
    if (bin >= 0 && bin < 4) m_TargetRates[size_t(bin)] = rate;
}
double CVRCLinkBase::GetTargetRate(int bin) const {
    return bin >= 0 && bin < 4 ? m_TargetRates[size_t(bin)].load() : 0.0;
}

std::vector<uint8_t> CVRCLinkBase::GetLastSentFrame() const {
    std::lock_guard<std::mutex> lock(m_PortLock);
    return m_LastFrame;
}

// Runs once in each read pass. A source that is neither bin nor map leaves the target as
// SetTargetRate stored it; with one of those two sources, a target set by hand lasts only until
// the next pass. The sources start at 0, which is the bin's own rate.
void CVRCLinkBase::ApplyRateSources() {
    for (int i = 0; i < 4; ++i) {
        const uint8_t source = m_RateSources[size_t(i)];
        if (source == vrclink::kRateFromBin) m_TargetRates[size_t(i)] = RequiredRate(i);
        else if (source == vrclink::kRateFromMap) m_TargetRates[size_t(i)] = m_MapRates[size_t(i)].load();
    }
}

// Bit 1 of the byte is the request. Each call with the bit set puts the countdown back to 5, and
// each call without it takes one off, stopping at 0. One request followed by three calls without
// the bit therefore leaves 2.
uint8_t CVRCLinkBase::HandleResetRequest(uint8_t auxData, std::atomic<uint32_t>& resetAckCount) {
    if (auxData & 0x02) {
        const uint32_t count = resetAckCount.fetch_add(1) + 1;
        if (count != 0) m_ResetCountdown = 5;
        return 1;
    }
    if (m_ResetCountdown > 0) --m_ResetCountdown;
    return 0;
}

void CVRCLinkBase::RaiseAlarm(uint8_t id) {
    if (m_Alarms) m_Alarms->Raise(id, kAlarmCategoryMeasured, kAlarmPriority);
    else ::RaiseAlarm(id, kAlarmCategoryMeasured, kAlarmPriority);
}

// The leading colons are needed: without them the name would find this member again and the call
// would recurse without end.
void CVRCLinkBase::ClearAlarm(uint8_t id) {
    if (m_Alarms) m_Alarms->Clear(id);
    else ::ClearAlarm(id);
}

bool CVRCLinkBase::IsAlarmActive(uint8_t id) const { return m_Alarms ? m_Alarms->IsActive(id) : ::IsAlarmActive(id); }

// With display units 0 the speed passes unchanged. Otherwise it is converted from km/h to mph, so
// 100 becomes about 62, and bit 7 is set on the result.
uint8_t CVRCLinkBase::TestSpeedByte(uint8_t tenthHaSpeed) {
    if (m_Env.DisplayUnits() == 0) return tenthHaSpeed;
    const double mph = ConvertUnits(double(tenthHaSpeed), eut_KMH, eut_MPH);
    return uint8_t((vrclink::Saturated(mph, 1.0, 255) & 0xFF) | 0x80);
}

// ---------------------------------------------------------------------------
// Transmit (dispatch tick; the final message from the link thread)

void CVRCLinkBase::SendFrame(const std::vector<uint8_t>& frame, const std::string& line, bool onlyWithPort) {
    bool havePort = false;
    {
        // The write happens under the lock, so a frame from the tick and one from the link thread
        // cannot mix on the line, and the port cannot be replaced during the write. The frame is
        // remembered even when there is no port.
        std::lock_guard<std::mutex> lock(m_PortLock);
        if (m_Closed) return;  // nothing follows the final message
        havePort = m_Port != nullptr;
        if (havePort) m_Port->Write(frame.data(), int(frame.size()));
        m_LastFrame = frame;
    }
    if (onlyWithPort && !havePort) return;
    // Observers are told after the lock is released, so one that calls IsPortOpen or
    // GetLastSentFrame does not block on a lock its own thread holds.
    NotifyRaw(line);
    m_Log.Write(line);
}

void CVRCLinkBase::SendBrightnessFrame() {
    const uint8_t level = RQ9000BrightnessLevel(m_Env.ScreenBrightness());
    ctlframe::TxFrame f;
    BuildRQ9000BrightnessFrame(f, kRQ9000BrightnessFromVrc, uint8_t(0x10 | level));
    const auto frame = ToVector(f);
    SendFrame(frame, vrclink::TxLine(frame), true);
}

void CVRCLinkBase::SendSwitchPoll() {
    ctlframe::TxFrame f;
    BuildSwitchPoll(f);
    const auto frame = ToVector(f);
    SendFrame(frame, vrclink::TxLine(frame));
}

void CVRCLinkBase::SendControllerMessage(uint8_t mode) {
    switch (mode) {
        case vrclink::kModeRun: SendRunMessage(); break;
        case vrclink::kModeDriveCalibration: SendDriveCalibrationRequest(); break;
        case vrclink::kModeDriveSetup: SendDriveSetupMessage(); break;
        default: break;
    }
}

// A pending brightness frame uses up the tick but does not touch the alternation, so the message
// that was due follows 20 ms later. With a cycle of 480 ms, a fresh link sends brightness, the
// controller message 20 ms later, the poll after 480 ms and the next controller message after
// another 480 ms. If the current rig is of another type, the controller's turn passes with nothing
// sent, while the poll still goes out.
void CVRCLinkBase::OnDispatchTimer() {
    uint32_t interval = m_CycleMs;
    try {
        // The timer is stopped while the tick works and re-armed at its end, so the interval
        // counts from the end of the tick.
        m_Timer.SetEnabled(false);
        if (m_BrightnessPending.exchange(false)) {
            SendBrightnessFrame();
            interval = kAfterBrightnessMs;
        } else if (m_ControllerNext) {
            m_ControllerNext = false;
            if (m_Env.ControlType() == m_OwnControlType) SendControllerMessage(m_TransmitMode);
        } else {
            m_ControllerNext = true;
            SendSwitchPoll();
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    // A failed tick must not silence the controller; but a pause, restart or
    // stop that came while the tick ran must not be undone by it.
    std::lock_guard<std::mutex> lock(m_TimerLock);
    if (m_TimerPaused || m_Timer.GetOwner() != this) return;
    m_Timer.SetInterval(interval);
    m_Timer.SetEnabled(true);
}

// ---------------------------------------------------------------------------
// Link thread

void CVRCLinkBase::ResetReceive() {
    m_Packet.reset();
    m_Rx = eRx::StxWait;
}

void CVRCLinkBase::InitialiseLink() {
    // The receiver is cleared before the clock is hooked, so a reply to the first poll meets an
    // empty state machine.
    ResetReceive();
    m_Timer.TakeOver(this, [this] { OnDispatchTimer(); }, m_CycleMs);
}

void CVRCLinkBase::ServiceRestart() {
    m_Timer.Release(this);
    {
        std::lock_guard<std::mutex> lock(m_PortLock);
        if (m_Port) {
            m_Port->SetDtr(false);
            m_Port.reset();
        }
    }
    // The port is left empty here. EnsurePort, which comes next in the same pass, opens it again
    // under the current name.
    InitialiseLink();
}

// Called in every pass, and returns at once while name and baud rate still match. This is how a
// new port name takes effect without a restart. The name is copied first, so the name lock is not
// held together with the port lock.
void CVRCLinkBase::EnsurePort() {
    const std::string name = GetPortName();
    std::lock_guard<std::mutex> lock(m_PortLock);
    if (m_Port && m_Port->GetPortName() == name && m_Port->GetBaudRate() == m_Baud) return;
    // The old port closes first: the device is opened exclusively.
    m_Port.reset();
    auto port = std::make_unique<CSerialPort3>(name, kVrcReadTimeoutMs, m_PortMap);
    port->SetBaudRate(m_Baud);
    port->SetDtr(true);
    // The new port is stored only once it is fully set up. If a step before this throws, the
    // member stays empty and the next pass tries again.
    m_Port = std::move(port);
}

// The inner try keeps the loop alive when a single pass fails; the outer one catches failures in
// the start and the shutdown steps.
bool CVRCLinkBase::InternalExecute() {
    try {
        InitialiseLink();
        m_Log.Write("-------------------------------------------------------\n");
        m_Log.Write("---------------- Session Stared -----------------------\n");
        m_Log.Write("-------------------------------------------------------\n");
        while (!IsTerminated()) {
            if (!ParkIfPaused()) break;
            try {
                if (m_RestartRequested.exchange(false)) ServiceRestart();
                EnsurePort();
                m_PortWatch.Update(m_Port.get(), GetName());
                uint8_t buffer[256];
                int count = 0;
                // Only this thread replaces the port, so it reads without the
                // lock that writers take.
                const bool lineHeld = m_Port->ReadPass(buffer, count, int(sizeof buffer), kVrcPassMs);
                m_PortWatch.Update(m_Port.get(), GetName());
                ApplyRateSources();
                ReceiveBytes(buffer, count);
                // The bytes read before the line broke have been handled by now, so frames
                // completed in this pass still count. Only an unfinished frame is dropped, so that
                // bytes arriving after the break are not joined to it.
                if (!lineHeld) ResetReceive();
            } catch (...) {
                AV_REPORT_EXCEPTION();
                WaitForWake(50);  // a failing pass must not spin
            }
        }
        // No tick may run once the final message is on its way.
        m_Timer.Release(this);
        SendFinalMessage();
        std::lock_guard<std::mutex> lock(m_PortLock);
        // Set only after the final message, because SendFrame drops every frame once this is true.
        m_Closed = true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return true;
}

void CVRCLinkBase::ReceiveBytes(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) HandleByte(bytes[i]);
}

// The state outlives the call, so a frame may be spread over several read passes. STX and the byte
// or bytes that select the packet class are consumed here; the packet object gets what follows and
// decides itself when it is finished. A selecting byte that does not fit sends the receiver back
// to waiting for STX.
void CVRCLinkBase::HandleByte(uint8_t b) {
    switch (m_Rx) {
        case eRx::StxWait:
            if (b == vrcframe::STX) m_Rx = eRx::Type;
            break;
        case eRx::Type:
            if (b == kSwitchStart) {
                m_Rx = eRx::SwitchDestination;
            } else if (b == m_LiveType || b == vrcframe::kDriveCalibrationData ||
                       b == vrcframe::kProductCalibrationData) {
                // The number is taken when a frame starts, so a frame that later turns out bad
                // uses one up and leaves a gap. Switch-box packets do not draw from this count.
                const int32_t seq = int32_t(m_PacketSequence++);
                if (b == vrcframe::kDriveCalibrationData) m_Packet = std::make_unique<CVRCDriveCalibrationDataPacket>(seq);
                else if (b == vrcframe::kProductCalibrationData)
                    m_Packet = std::make_unique<CVRCProductCalibrationDataPacket>(seq);
                else if (b == vrcframe::kLive8000) m_Packet = std::make_unique<CVRCLiveDataPacket>(seq);
                else m_Packet = std::make_unique<CVRC8500LiveDataPacket>(seq);
                m_Rx = eRx::Packet;
            } else {
                m_Rx = eRx::StxWait;
            }
            break;
        case eRx::SwitchDestination:
            m_Rx = b == kSwitchDestination ? eRx::SwitchSource : eRx::StxWait;
            break;
        case eRx::SwitchSource:
            if (b == kSwitchSource) {
                m_Packet = std::make_unique<CSwitchBoxPacket>(1);
                m_Rx = eRx::Packet;
            } else {
                m_Rx = eRx::StxWait;
            }
            break;
        case eRx::Packet:
            if (!m_Packet) {
                m_Rx = eRx::StxWait;
                break;
            }
            m_Packet->PutChar(b);
            if (m_Packet->IsFinished()) FinishFrame();
            break;
    }
}

std::string CVRCLinkBase::ReceivedText(const CMessagePacketBase& packet) {
    std::string text = packet.GetRawText();
    if (packet.IsComplete()) text += "-GOOD";
    else text += "-BAD -- " + packet.GetErrorText();
    return text;
}

void CVRCLinkBase::FinishFrame() {
    // The packet is moved out and the state reset before any handler runs, so the receiver is
    // ready for the next frame even if a handler throws. A packet that is not complete reaches no
    // handler and no kind observer, only the raw observers and the log.
    std::unique_ptr<CMessagePacketBase> packet = std::move(m_Packet);
    m_Rx = eRx::StxWait;
    const std::string line = "$RX-" + ReceivedText(*packet) + "\n";
    if (packet->IsComplete()) {
        // A handler's exception ends here, so the observers are still told and the line is still
        // logged.
        try {
            switch (packet->GetKind()) {
                case emk_VRC8000_LIVE:
                case emk_VRC8500_LIVE:
                    // The casts rely on the kind matching the class that HandleByte created.
                    ProcessLiveData(static_cast<CVRCLivePacketBase&>(*packet));
                    break;
                case emk_VRC_DRIVE_CAL:
                    ProcessDriveCalibration(static_cast<const CVRCDriveCalibrationDataPacket&>(*packet));
                    break;
                case emk_VRC_PRODUCT_CAL:
                    ProcessProductCalibration(static_cast<const CVRCProductCalibrationDataPacket&>(*packet));
                    break;
                case emk_SWITCH_BOX:
                    ProcessSwitchBox(*packet);
                    break;
                default:
                    break;
            }
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
        // Told once the packet is counted: whoever copies the bins' totals
        // then sees this packet's amounts too.
        NotifyObservers(packet->GetKind(), packet.get());
    }
    NotifyRaw(line);
    m_Log.Write(line);
}

// ---------------------------------------------------------------------------
// Rules of the live data that take no record

void CVRCLinkBase::FanRule(bool enabled, uint16_t f, uint16_t low, uint16_t high, uint8_t stoppedId, uint8_t slowId,
                           uint8_t fastId) {
    if (!enabled) {
        ClearAlarm(slowId);
        ClearAlarm(fastId);
        ClearAlarm(stoppedId);
        return;
    }
    SetAlarm(slowId, f < low && f != 0 && low != 0);
    SetAlarm(stoppedId, !((low == 0 && high == 0) || f != 0));
    SetAlarm(fastId, f > high && high != 0);
}

// Both comparisons are strict, so a value equal to a limit raises nothing. When disabled, both
// alarms are cleared.
void CVRCLinkBase::LimitRule(bool enabled, double value, double low, double high, uint8_t lowId, uint8_t highId) {
    SetAlarm(lowId, enabled && low != 0.0 && value < low);
    SetAlarm(highId, enabled && high != 0.0 && value > high);
}

// The setting decides which alarm the single input bit drives. The other alarm is cleared each
// time, so changing the setting leaves no old alarm behind. Values other than 0, 1 and 2 change
// neither alarm.
void CVRCLinkBase::AuxRule(int32_t auxAlarm, uint8_t auxData) {
    const bool input = auxData & 0x01;
    switch (auxAlarm) {
        case 0:
            ClearAlarm(eai_VRC_OIL_FILTER);
            ClearAlarm(eai_VRC_LIQUID_PRESSURE);
            break;
        case 1:
            SetAlarm(eai_VRC_OIL_FILTER, input);
            ClearAlarm(eai_VRC_LIQUID_PRESSURE);
            break;
        case 2:
            SetAlarm(eai_VRC_LIQUID_PRESSURE, input);
            ClearAlarm(eai_VRC_OIL_FILTER);
            break;
        default:
            break;
    }
}

void CVRCLinkBase::HoldRule(const CVRCLivePacketBase& p, bool sectionsActive, bool fanLow, bool depthHold) {
    bool allStopped = true;
    for (int i = 0; i < 4; ++i) {
        const uint8_t s = p.GetBinStatus(i);
        // Statuses 0 and 4 count as stopped, so 0, 4, 0, 0 puts the unit on hold, while one bin
        // with status 1 prevents this particular reason.
        if (s != 0 && s != 4) allStopped = false;
    }
    // One of the five reasons is enough for a hold, and the hold ends only when none applies. Bit
    // 1 of the pod state is the reason reported by the packet itself.
    if ((p.GetPodState() & 0x02) || !sectionsActive || fanLow || depthHold || allStopped) {
        RaiseAlarm(eai_VRC_UNIT_ON_HOLD);
        m_Env.SetPodOnHold(true);
    } else {
        ClearAlarm(eai_VRC_UNIT_ON_HOLD);
        m_Env.SetPodOnHold(false);
    }
    m_FanLow = fanLow;
    // A depth hold has already raised the general hold above; this adds its own alarm, so both are
    // active together.
    if (depthHold) {
        RaiseAlarm(eai_VRC_DEPTH_HOLD);
        m_Env.SetPodOnHold(true);
    } else {
        ClearAlarm(eai_VRC_DEPTH_HOLD);
    }
}
