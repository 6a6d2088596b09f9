/*
 * Keeps a command state that setters fill, sends it to a pod over a serial port and parses what
 * comes back. A dispatch timer sends pod messages, switch polls and brightness frames, while a
 * link thread opens and reads the port, reloads the rig settings and feeds the bytes to a receive
 * state machine that passes valid packets to observers. State, port and timer have a lock each; a
 * frame is built first and written under the port lock alone. In simulation no port is opened and
 * the timer makes up replies. On leaving, the thread releases the timer, then writes a stop
 * command.
 */
#include "API/Mistbox/KV_D70Interface.h"

#include <algorithm>
#include <cmath>

#include "API/Geometry/LogHub.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/Platform/Numbers.h"
#include "API/RQ9000/RQ9000Frames.h"
#include "API/SerialComms/SerialPort2.h"

namespace {

constexpr int kReadTimeoutMs = 600;
// Serves as the limit given to ReadPass and as the wait of a simulated pass, so it also sets how
// often the settings are reloaded.
constexpr int kPassMs = 1200;
constexpr int kBaudIndex19200 = 8;
constexpr int kBaudIndex9600 = 6;
constexpr uint32_t kLinkStatusChannel = 22;

bool IsPodType(int32_t type) { return (type >= 2 && type <= 6) || type == 12; }
bool Is6106Type(int32_t type) { return type == 2 || type == 12; }
// This one test picks the baud rate, the transmit format, the brightness byte and the receive
// path, and turns the switch poll off.
bool IsAscii(const TPodRigSettings& rig) { return rig.ControlType == 4 && rig.LightBarBrightness == 1; }

// A stored real as the integer a setter takes: truncated toward zero and held
// to the setter's range, so an oversized value never wraps into a small one.
int64_t TruncClamp(double v, int64_t lo, int64_t hi) {
    // NaN would pass both range tests below and reach the integer cast, which is undefined for it,
    // so it is settled first: 0 where the range goes below zero, otherwise the lower end.
    if (std::isnan(v)) return lo < 0 ? 0 : lo;
    const double t = std::trunc(v);
    if (t <= double(lo)) return lo;
    if (t >= double(hi)) return hi;
    return int64_t(t);
}

// ---- setter rules over a command state (the caller holds the lock) ----

uint16_t StoreTargetRate(TPodCommandState& s, double rate) {
    s.TargetRate = SaturatedTenths(rate);
    return s.TargetRate;
}

int StorePulsesPerLitre(TPodCommandState& s, double ppl) {
    // A negative or oversized calibration is refused, never wrapped.
    const int64_t tenths = TruncClamp(ppl * 10.0, -1, 100000);
    // The clamp's ends lie one step outside the accepted range and so mark a refusal. 12.34 stores
    // and returns 123; -5 returns -1 and 20000 returns 100000, both leaving the old calibration in
    // place.
    if (tenths >= 0 && tenths <= 99999) s.PulsesPerLitre = uint32_t(tenths);
    return int(tenths);
}

void StoreWheelFactor(TPodCommandState& s, uint16_t v) {
    if (v <= 9999) s.WheelFactor = v;
}

// Slow hold and the second-line points follow the pressure-sensing mode.
void StorePressurePoint(TPodCommandState& s, uint16_t& field, uint16_t v) {
    // Mode 0 stores the value as it is, mode 1 caps it and any other mode leaves the field alone:
    // 750 stays 750 in mode 0 and becomes 600 in mode 1.
    if (s.PressureSensing == 0) field = v;
    else if (s.PressureSensing == 1) field = v > 600 ? 600 : v;
}

void StoreValveResponse(TPodCommandState& s, uint8_t v) {
    if (v <= 100) s.ValveResponse = v;
}

// An offset too high is capped, while a valve response too high is refused: 700 becomes 600 here,
// but a response of 101 keeps the old one.
void StorePressureOffset(TPodCommandState& s, uint16_t v) { s.PressureOffset = v > 600 ? 600 : v; }

void StoreSectionCount(TPodCommandState& s, uint8_t count) {
    int max = 0;
    switch (s.SecondLineMode) {
        case 0: max = 15; break;
        case 1: max = 14; break;
        case 2: max = 7; break;
        // An unlisted mode forces a count of 1 whatever was asked. In a listed mode a count out of
        // range keeps the old one, so 8 in mode 2 changes nothing.
        default: s.SectionCount = 1; return;
    }
    if (count >= 1 && count <= max) s.SectionCount = count;
}

void UpdateSectionsClosedOf(TPodCommandState& s) {
    // Outside the two manual modes the flag stays as SetSectionsClosed or CloseAllSections left
    // it.
    if ((s.Flags & (kPodFlagManualOverride | kPodFlagManualSections)) == 0) return;
    const unsigned count = s.SectionCount > 16 ? 16 : s.SectionCount;
    // Only sections within the count matter: a count of 3 gives the mask 0b111, so an open section
    // 5 alone still leaves the flag at closed.
    const unsigned mask = (1u << count) - 1u;
    const unsigned sections = unsigned(s.SectionMask1) | (unsigned(s.SectionMask2) << 8);
    const bool lineOn = (s.Flags & (kPodFlagLine1 | kPodFlagLine2)) != 0;
    // An open section counts only while at least one line is on, so switching both lines off reads
    // as closed even with section bits set.
    const bool anyOpen = (sections & mask) != 0 && lineOn;
    if (anyOpen) s.Flags &= uint8_t(~kPodFlagSectionsClosed);
    else s.Flags |= kPodFlagSectionsClosed;
}

void SetBit(uint8_t& byte, uint8_t bit, bool on) {
    if (on) byte |= bit;
    else byte &= uint8_t(~bit);
}

}  // namespace

CKV_D70Interface::CKV_D70Interface(IPodLinkEnvironment& environment, CDispatchTimer& timer,
                                   platform::PortMap& portMap, const platform::Clock& clock,
                                   const std::filesystem::path& dataRoot)
    : CInterfaceBase(kId, "KV_D70Interface", dataRoot),
      m_Env(environment),
      m_Timer(timer),
      m_PortMap(portMap),
      m_ValveTimer(clock) {
    DeclareKinds();
    // Only a timer without an owner is stopped here; one that another object holds keeps running
    // for that object.
    if (m_Timer.GetOwner() == nullptr) m_Timer.SetEnabled(false);
    m_RxState = RxState::Idle;

    TPodRigSettings rig;
    const bool haveRig = m_Env.GetRig(rig);
    if (m_Env.IsRQ9000Present()) {
        m_PortName = "COM1";
        m_Baud = BaudRateFromIndex(kBaudIndex19200);
        // LoadSettings compares the rig's port with the one in use on each pass, so the rig is
        // told of COM1 as well; another name there would restart the link.
        if (haveRig && IsPodType(rig.ControlType)) m_Env.SetPodCommsPort("COM1");
    } else {
        m_PortName = (haveRig && IsPodType(rig.ControlType) && !rig.PodCommsPort.empty()) ? rig.PodCommsPort : "COM2";
        // The baud rate is picked here and EnsurePort uses it again for each port it opens, also
        // after a change of port name.
        m_Baud = BaudRateFromIndex((haveRig && IsAscii(rig)) ? kBaudIndex9600 : kBaudIndex19200);
    }
}

CKV_D70Interface::~CKV_D70Interface() {
    // The thread ends first because it still uses the timer, the port and the state. The timer is
    // released next, since its handler captures this object.
    TerminateAndWait();
    m_Timer.Release(this);
    std::lock_guard<std::mutex> lock(m_PortLock);
    m_Port.reset();
}

bool CKV_D70Interface::DeclareKinds() {
    DeclareKind(emk_POD_DATA);
    return true;
}

void CKV_D70Interface::Pause() {
    {
        std::lock_guard<std::mutex> lock(m_TimerLock);
        // RearmTimer tests this flag under the same lock, so a tick that is just finishing cannot
        // switch the timer on again after the pause.
        m_TimerPaused = true;
        if (m_Timer.GetOwner() == this) m_Timer.SetEnabled(false);
    }
    {
        // End a waiting read so the thread reaches its pause point at once.
        std::unique_lock<std::mutex> lock(m_PortLock, std::try_to_lock);
        // When a writer holds the lock the interrupt is skipped rather than waited for, and the
        // read then ends at its own time limit.
        if (lock.owns_lock() && m_Port) m_Port->Interrupt();
    }
    CInterfaceBase::Pause();
}

void CKV_D70Interface::Start() {
    {
        std::lock_guard<std::mutex> lock(m_TimerLock);
        m_TimerPaused = false;
        // Before the link thread has taken the timer over there is nothing to enable;
        // InitialiseLink arms it then, as the pause flag is already cleared.
        if (m_Timer.GetOwner() == this) m_Timer.SetEnabled(true);
    }
    CInterfaceBase::Start();
}

void CKV_D70Interface::OnTerminate() {
    // Must not block: a writer holding the lock finishes within its bound and
    // the read ends at its own time-out anyway.
    std::unique_lock<std::mutex> lock(m_PortLock, std::try_to_lock);
    if (lock.owns_lock() && m_Port) m_Port->Interrupt();
}

bool CKV_D70Interface::IsAsciiVariant() {
    TPodRigSettings rig;
    return m_Env.GetRig(rig) && IsAscii(rig);
}

// ---------------------------------------------------------------------------
// Command state

void CKV_D70Interface::SetMaster(bool on) {
    // The setters change only the stored state. SendPodMessage holds the same lock while it builds
    // a frame, so a frame cannot carry half a change, and the new value goes out with the next pod
    // message.
    std::lock_guard<std::mutex> lock(m_StateLock);
    SetBit(m_State.Flags, kPodFlagMaster, on);
}
bool CKV_D70Interface::GetMaster() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.Flags & kPodFlagMaster;
}
void CKV_D70Interface::SetManualOverride() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.Flags |= kPodFlagManualOverride;
}
void CKV_D70Interface::ClearManualOverride() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.Flags &= uint8_t(~kPodFlagManualOverride);
}
bool CKV_D70Interface::IsManualOverride() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.Flags & kPodFlagManualOverride;
}
bool CKV_D70Interface::IsAutomatic() const { return !IsManualOverride(); }
void CKV_D70Interface::SetControlBit2(bool on) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    SetBit(m_State.Flags, kPodFlagBit2, on);
}
void CKV_D70Interface::SetManualSections(bool on) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    SetBit(m_State.Flags, kPodFlagManualSections, on);
}
bool CKV_D70Interface::GetManualSections() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.Flags & kPodFlagManualSections;
}
void CKV_D70Interface::SetLine1(bool on) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    SetBit(m_State.Flags, kPodFlagLine1, on);
}
bool CKV_D70Interface::GetLine1() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.Flags & kPodFlagLine1;
}
void CKV_D70Interface::SetLine2(bool on) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    SetBit(m_State.Flags, kPodFlagLine2, on);
}
bool CKV_D70Interface::GetLine2() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.Flags & kPodFlagLine2;
}
void CKV_D70Interface::SetSectionsClosed(bool on) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    SetBit(m_State.Flags, kPodFlagSectionsClosed, on);
}
bool CKV_D70Interface::GetSectionsClosed() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.Flags & kPodFlagSectionsClosed;
}

int CKV_D70Interface::SetTargetRate(double rate) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // The result is the stored value in tenths, not the rate passed in; GetTargetRate turns it
    // back by multiplying by 0.1.
    return StoreTargetRate(m_State, rate);
}
double CKV_D70Interface::GetTargetRate() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.TargetRate * 0.1;
}
int CKV_D70Interface::SetPulsesPerLitre(double ppl) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return StorePulsesPerLitre(m_State, ppl);
}
void CKV_D70Interface::SetWheelFactor(uint16_t factor) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    StoreWheelFactor(m_State, factor);
}
void CKV_D70Interface::SetSlowHold(uint16_t value) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // The field is passed by reference, so the three pressure points share one rule and the mode
    // is read under the lock already held.
    StorePressurePoint(m_State, m_State.SlowHold, value);
}
void CKV_D70Interface::SetSecondLineOn(uint16_t value) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    StorePressurePoint(m_State, m_State.SecondLineOn, value);
}
void CKV_D70Interface::SetSecondLineOff(uint16_t value) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    StorePressurePoint(m_State, m_State.SecondLineOff, value);
}
void CKV_D70Interface::SetValveResponse(uint8_t value) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    StoreValveResponse(m_State, value);
}
void CKV_D70Interface::SetPressureOffset(uint16_t value) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    StorePressureOffset(m_State, value);
}
void CKV_D70Interface::SetActiveWidth(uint16_t mm) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.ActiveWidth = mm;
}
uint16_t CKV_D70Interface::GetActiveWidth() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.ActiveWidth;
}
void CKV_D70Interface::SetGpsSpeed(double kmh) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    if (m_State.OwnSpeedSensor) {
        // 0xFFFF marks that there is no GPS speed to send. SimulateReply turns it back into 0
        // before echoing it.
        m_State.GpsSpeed = 0xFFFF;
        return;
    }
    const double tenths = std::trunc(kmh * 10.0);
    // Tenths of km/h up to 100.0: 12.34 is stored as 123. A speed outside the range, or NaN, which
    // fails both comparisons, keeps the last value.
    if (tenths >= 0.0 && tenths <= 1000.0) m_State.GpsSpeed = uint16_t(tenths);
}
void CKV_D70Interface::SetPodSpeed(double kmh) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    const double tenths = std::trunc(kmh * 10.0);
    if (tenths >= 0.0 && tenths <= 1000.0) m_State.PodSpeed = uint16_t(tenths);
}
double CKV_D70Interface::GetPodSpeed() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    if (m_State.PodSpeed == 0xFFFF) return 0.0;
    // Whole and tenth parts are divided apart: 123 gives 12 plus 0.3.
    return double(m_State.PodSpeed / 10) + double(m_State.PodSpeed % 10) / 10.0;
}

int CKV_D70Interface::SetSection(int section, bool on) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return SetSectionHeld(section, on);
}

void CKV_D70Interface::SetSections(int count, uint16_t mask) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // Bit 0 of the mask is section 1. One lock covers the whole run, so a pod message cannot go
    // out with only some of the sections changed.
    for (int i = 0; i < count; ++i) SetSectionHeld(i + 1, (mask & (1u << i)) != 0);
}

// The caller holds the state lock, which is not recursive. The result is 1 for a section within
// the mode's limit and 0 otherwise; the closed flag is worked out again in both cases.
int CKV_D70Interface::SetSectionHeld(int section, bool on) {
    int max = 0;
    switch (m_State.SecondLineMode) {
        case 0: max = 15; break;
        case 1: max = 14; break;
        case 2: max = 7; break;
        default: max = 0; break;
    }
    int result = 0;
    if (section >= 1 && section <= max) {
        // Without manual override the section's switch decides: state 2 lets the request through,
        // 1 forces the section on and any other value forces it off. With manual override the
        // request stands.
        if ((m_State.Flags & kPodFlagManualOverride) == 0 && m_State.SwitchStates[size_t(section - 1)] != 2)
            on = m_State.SwitchStates[size_t(section - 1)] == 1;
        auto apply = [&](int n) {
            // Sections 1 to 8 are bits 0 to 7 of the first mask and later ones go on in the
            // second, so section 10 is bit 1 of SectionMask2.
            if (n <= 8) SetBit(m_State.SectionMask1, uint8_t(1u << (n - 1)), on);
            else SetBit(m_State.SectionMask2, uint8_t(1u << (n - 9)), on);
        };
        apply(section);
        // Mode 2 repeats each section eight places up: section 3 also sets section 11, bit 2 of
        // the second mask. The limit of 7 keeps the copy within section 15.
        if (m_State.SecondLineMode == 2) apply(section + 8);
        result = 1;
    }
    UpdateSectionsClosedOf(m_State);
    return result;
}

bool CKV_D70Interface::IsSectionOn(int section) const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // This reads the masks alone, so a section can be on here while the closed flag is set, for
    // example with both lines off.
    if (section >= 1 && section <= 8) return (m_State.SectionMask1 >> (section - 1)) & 1;
    if (section >= 9 && section <= 15) return (m_State.SectionMask2 >> (section - 9)) & 1;
    return false;
}

void CKV_D70Interface::CloseAllSections() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // The flag is set directly because UpdateSectionsClosedOf does nothing outside the manual
    // modes. In a manual mode, opening a section with a line on clears it again.
    m_State.Flags |= kPodFlagSectionsClosed;
    m_State.SectionMask1 = m_State.SectionMask2 = 0;
    m_State.Reserved1 = m_State.Reserved2 = 0;
}

void CKV_D70Interface::SetSectionCount(uint8_t count) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    StoreSectionCount(m_State, count);
}
uint8_t CKV_D70Interface::GetSectionCount() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.SectionCount;
}
void CKV_D70Interface::SetSecondLineMode(uint8_t mode) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.SecondLineMode = mode;
}
void CKV_D70Interface::SetSecondLineStep(uint8_t step) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.SecondLineStep = step;
}
void CKV_D70Interface::SetPressureSensing(uint8_t mode) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.PressureSensing = mode;
}
void CKV_D70Interface::SetSpeedSensing(uint8_t mode) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.SpeedSensing = mode;
}
bool CKV_D70Interface::SetSwitchState(int index, uint8_t state) {
    if (index < 0 || index >= kPodSwitchCount) return false;
    std::lock_guard<std::mutex> lock(m_StateLock);
    // Index 0 belongs to section 1. The new state does not move the section by itself; it is
    // applied the next time that section is set.
    m_State.SwitchStates[size_t(index)] = state;
    return true;
}
uint8_t CKV_D70Interface::GetSwitchState(int index) const {
    // An index out of range reads as 2, the state that leaves a section request as it was asked.
    if (index < 0 || index >= kPodSwitchCount) return 2;
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.SwitchStates[size_t(index)];
}
std::array<uint8_t, kPodSwitchCount> CKV_D70Interface::GetSwitchStates() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.SwitchStates;
}
void CKV_D70Interface::SetRateSource(uint8_t source) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_State.RateSource = source;
}
uint8_t CKV_D70Interface::GetRateSource() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State.RateSource;
}
void CKV_D70Interface::SetMapRate(double rate) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // The map rate is only kept here; it becomes the target when ApplyRateSourceLocked runs with
    // rate source 2.
    m_State.MapRate = rate;
}

void CKV_D70Interface::RequestBrightnessUpdate() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // The next live timer tick picks this up ahead of a poll or pod message. Several requests
    // before that tick make one frame.
    m_BrightnessRequested = true;
}

void CKV_D70Interface::SetCommPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_StateLock);
    // Only the name changes here. EnsurePort finds that the open port has another name and
    // replaces it on the link thread.
    m_PortName = port;
}

std::string CKV_D70Interface::GetPortName() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_PortName;
}

void CKV_D70Interface::RestartLink() {
    // The request is set before the wake, so a thread that wakes up finds it. The wake is for a
    // waiting thread and the interrupt below is for one that is reading.
    m_RestartRequested = true;
    Wake();
    std::unique_lock<std::mutex> lock(m_PortLock, std::try_to_lock);
    if (lock.owns_lock() && m_Port) m_Port->Interrupt();
}

bool CKV_D70Interface::IsPortOpen() const {
    // A simulated pod counts as open although no port exists, so callers see a working link.
    if (m_Env.SimulatePod()) return true;
    std::lock_guard<std::mutex> lock(m_PortLock);
    return m_Port && m_Port->IsOpen();
}

TPodLinkCounters CKV_D70Interface::GetCounters() const {
    TPodLinkCounters c;
    // The counters are read one after another without a lock here, so the figures can be a frame
    // apart.
    c.PodFramesSent = m_PodFramesSent;
    c.SwitchPollsSent = m_SwitchPollsSent;
    c.GoodFrames = m_GoodFrames;
    c.BadFrames = m_BadFrames;
    c.PodFramesReceived = m_PodFramesReceived;
    c.SwitchFramesReceived = m_SwitchFramesReceived;
    return c;
}

TPodCommandState CKV_D70Interface::GetCommandState() const {
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_State;
}

void CKV_D70Interface::UpdateSectionsClosed() {
    std::lock_guard<std::mutex> lock(m_StateLock);
    UpdateSectionsClosedOf(m_State);
}

void CKV_D70Interface::ApplyRateSourceLocked(const TPodRigSettings& rig) {
    if (!Is6106Type(rig.ControlType)) return;
    // The caller holds the state lock. Source 0 takes the rig's rate and 2 the last map rate; any
    // other source keeps what SetTargetRate stored.
    if (m_State.RateSource == 0) StoreTargetRate(m_State, rig.Pod6106.TargetRate);
    else if (m_State.RateSource == 2) StoreTargetRate(m_State, m_State.MapRate);
}

// The width is in millimetres: 12.5 m becomes 12500, and anything beyond 65.535 m is held at
// 65535. A rig that could not be read gives the active width. The caller holds the state lock.
uint16_t CKV_D70Interface::WidthFieldLocked(const TPodRigSettings& rig, bool haveRig) const {
    // A bypass section valve keeps the whole boom flowing, so the pod
    // regulates for the implement width. The 6120 takes the setting from the
    // same record its setup page stores it in.
    if (haveRig && Is6106Type(rig.ControlType) && rig.Pod6106.SectionValve != 0)
        return uint16_t(TruncClamp(rig.TotalWidthMetres * 1000.0, 0, 65535));
    return m_State.ActiveWidth;
}

void CKV_D70Interface::LoadSettings() {
    TPodRigSettings rig;
    // A rig that cannot be read leaves all settings as they were; the next pass tries again.
    if (!m_Env.GetRig(rig)) return;
    const bool is6106 = Is6106Type(rig.ControlType);
    std::string portName;
    {
        // One lock covers the whole copy, so a pod message built meanwhile cannot mix old and new
        // settings.
        std::lock_guard<std::mutex> lock(m_StateLock);
        const TPod6106Settings& p = rig.Pod6106;
        if (is6106) {
            ApplyRateSourceLocked(rig);
            m_State.LinePriority = p.LinePriority;
            StorePulsesPerLitre(m_State, p.PPL);
            // The clamp comes before the cast so that the store rule sees an oversized value:
            // 70000 becomes 65535 and is refused, while a plain cast would give 4464 and be
            // accepted.
            StoreWheelFactor(m_State, uint16_t(TruncClamp(p.Wheel, 0, 65535)));
            StorePressurePoint(m_State, m_State.SlowHold, uint16_t(TruncClamp(p.SlowHold, 0, 65535)));
            StorePressurePoint(m_State, m_State.SecondLineOn, uint16_t(TruncClamp(p.SecondLineOn, 0, 65535)));
            StorePressurePoint(m_State, m_State.SecondLineOff, uint16_t(TruncClamp(p.SecondLineOff, 0, 65535)));
            StoreValveResponse(m_State, uint8_t(TruncClamp(p.ValveResponse, 0, 255)));
            StorePressureOffset(m_State, uint16_t(TruncClamp(p.PressureOffset, 0, 65535)));
        }
        StoreSectionCount(m_State, uint8_t(TruncClamp(rig.NumberOfSections, 0, 255)));
        if (is6106) {
            m_State.SecondLineMode = p.SecondLine;
            m_State.SecondLineStep = p.SecondLineStep;
            m_State.PressureSensing = p.PressureSensing;
            // One setting gives two values: 0 gives mode 0 without an own sensor, 1 gives mode 0
            // with one, and 2 gives mode 1 with one.
            m_State.SpeedSensing = p.SpeedSensing == 2 ? 1 : 0;
            m_State.OwnSpeedSensor = p.SpeedSensing != 0;
        }
        // The last byte depends on the type: type 12 carries the minimum PWM held to 0 to 255,
        // type 2 a fixed 1, and other types leave it as it was.
        if (rig.ControlType == 12) m_State.LastByte = uint8_t(TruncClamp(p.MinimumPwm, 0, 255));
        else if (rig.ControlType == 2) m_State.LastByte = 1;
        // The name is copied out because SetCommPort takes this same lock again and may run only
        // after it is released.
        portName = m_PortName;
    }
    // Without the comparison each pass would restart the link. An empty port name in the rig keeps
    // the current port.
    if (IsPodType(rig.ControlType) && !rig.PodCommsPort.empty() && rig.PodCommsPort != portName) {
        SetCommPort(rig.PodCommsPort);
        RestartLink();
    }
}

// ---------------------------------------------------------------------------
// Transmit

void CKV_D70Interface::WriteFrame(const ctlframe::TxFrame& frame) {
    if (m_Env.SimulatePod()) return;
    std::lock_guard<std::mutex> lock(m_PortLock);
    // Once the leaving thread has set m_Closed, a frame from a late tick or caller is dropped, so
    // nothing follows the stop command.
    if (m_Closed || !m_Port) return;
    m_Port->Write(frame.Data(), int(frame.Length()));
}

void CKV_D70Interface::SendStatistics() {
    std::string s = "Tx-P:" + platform::FormatUInt(m_PodFramesSent) + "-S:" + platform::FormatUInt(m_SwitchPollsSent) +
                    " -- Rx-G:" + platform::FormatUInt(m_GoodFrames) + "-B:" + platform::FormatUInt(m_BadFrames) +
                    "-P:" + platform::FormatUInt(m_PodFramesReceived) + "-S:" +
                    platform::FormatUInt(m_SwitchFramesReceived);
    SendFeedbackChannel1(s);
}

void CKV_D70Interface::SendPodMessage() {
    TPodRigSettings rig;
    const bool haveRig = m_Env.GetRig(rig);
    ctlframe::TxFrame frame;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        // The mark is set again at send time because LoadSettings can turn the own sensor on after
        // the last SetGpsSpeed call.
        if (m_State.OwnSpeedSensor) m_State.GpsSpeed = 0xFFFF;
        BuildPodMessage(frame, m_State, WidthFieldLocked(rig, haveRig));
        if (haveRig && IsAscii(rig)) BuildAsciiPodMessage(frame, m_State.SectionMask1, m_State.SectionMask2);
    }
    // The state lock is released by now, so a slow port write does not hold up the setters.
    NotifyRaw(frame.TxText());
    WriteFrame(frame);
    ++m_PodFramesSent;
    SendStatistics();
}

void CKV_D70Interface::SendSwitchPoll() {
    ctlframe::TxFrame frame;
    BuildSwitchPoll(frame);
    NotifyRaw(frame.TxText());
    WriteFrame(frame);
    ++m_SwitchPollsSent;
    SendStatistics();
}

void CKV_D70Interface::SendValveFrame(uint8_t command) {
    ctlframe::TxFrame frame;
    BuildValveCommandFrame(frame, command);
    NotifyRaw(frame.TxText());
    WriteFrame(frame);
    // Valve frames are counted together with the pod messages, as is the final stop frame.
    ++m_PodFramesSent;
    SendStatistics();
}

void CKV_D70Interface::SendBrightnessFrame() {
    const uint8_t level = RQ9000BrightnessLevel(m_Env.ScreenBrightness());
    ctlframe::TxFrame frame;
    // The level is combined with a fixed high part: a level of 5 would give 0x15, or 0x95 for the
    // ASCII variant.
    BuildRQ9000BrightnessFrame(frame, kRQ9000BrightnessFromPod, uint8_t((IsAsciiVariant() ? 0x90 : 0x10) | level));
    WriteFrame(frame);
}

void CKV_D70Interface::SendValveCommand(uint8_t command) {
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        // The command is stored even when the timer below holds its frame back.
        m_State.ValveCommand = command;
        // These two commands go out at once and clear the timer mark, so whatever other command
        // follows them is also sent without a wait.
        if (command == kValveTankCalStart || command == kValveStop) {
            m_ValveTimer.Reset();
            m_ValveTimerStarted = false;
            send = true;
        } else if (!m_ValveTimerStarted) {
            m_ValveTimer.Reset();
            m_ValveTimer.Start();
            m_ValveTimerStarted = true;
            send = true;
        } else if (m_ValveTimer.GetElapsedMs() > 100) {
            m_ValveTimer.Reset();
            m_ValveTimer.Start();
            send = true;
        }
    }
    if (send) SendValveFrame(command);
}

uint16_t SimulatedPodFlow(double pulsesPerLitre, uint32_t intervalMs) {
    // The test is written in the negative so that NaN is refused along with zero and negative
    // calibrations.
    if (!(pulsesPerLitre > 0.0) || intervalMs == 0) return 0;
    // Litres a reply counts, as the kernel counts them: pulses x 0.1 / PPL.
    const double litres = CKV_D70Interface::kSimulatedFlowPulses * 0.1 / pulsesPerLitre;
    // With 100 pulses, 10 pulses per litre and 1000 ms, the reply counts 1 litre, which makes 60
    // litres a minute and a result of 600 tenths.
    const double tenthsPerMinute = litres * 60000.0 / intervalMs * 10.0;
    if (!std::isfinite(tenthsPerMinute)) return 0;
    // The cap comes before the rounding so that the result fits 16 bits.
    return static_cast<uint16_t>(std::lround(std::min(tenthsPerMinute, 65535.0)));
}

void CKV_D70Interface::SimulateReply(uint32_t intervalMs) {
    TPodRigSettings rig;
    const bool haveRig = m_Env.GetRig(rig);
    uint8_t unit = 0;
    uint16_t rate = 0, speed = 0;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        const uint8_t f = m_State.Flags;
        if ((f & kPodFlagManualOverride) == 0) {
            unit = 4;
        } else {
            if (f & kPodFlagLine1) unit |= 4;
            if (f & kPodFlagLine2) unit |= 8;
            if (f & kPodFlagSectionsClosed) unit |= 0x10;
        }
        // The source is applied here as well as in LoadSettings, so a new map rate shows in the
        // next reply without waiting for a pass.
        if (haveRig) ApplyRateSourceLocked(rig);
        rate = m_State.TargetRate;
        // A pod with its own speed sensor has no GPS speed to echo.
        speed = m_State.GpsSpeed == 0xFFFF ? 0 : m_State.GpsSpeed;
    }
    // FLOW is the flow its FLOW PULSES make at the rig's calibration over
    // the reply's interval: the screen's FLOW and the tank's USED come from
    // one made-up reading and must agree.
    const uint16_t flow = haveRig ? SimulatedPodFlow(rig.Pod6106.PPL, intervalMs) : 0;
    ctlframe::TxFrame frame;
    BuildPodDataReply(frame, unit, rate, flow, 169, speed, 18, kSimulatedFlowPulses, 1);
    CKV_D70_PodDataPacket packet(int32_t(++m_PodSequence));
    // The first four bytes are the ones HandleByte uses up itself before it makes a packet, so the
    // parser starts at index 4 here as it does on a live link.
    for (size_t i = 4; i < frame.Length() && !packet.IsFinished(); ++i) packet.PutChar(frame[i]);
    if (packet.IsComplete()) NotifyObservers(packet.GetKind(), &packet);
}

void CKV_D70Interface::RearmTimer(uint32_t interval) {
    std::lock_guard<std::mutex> lock(m_TimerLock);
    // A tick that ends after a pause, or after another owner took the timer, must leave it alone;
    // both are checked under the lock that Pause takes.
    if (m_TimerPaused || m_Timer.GetOwner() != this) return;
    m_Timer.SetInterval(interval);
    m_Timer.SetEnabled(true);
}

void CKV_D70Interface::OnDispatchTimer() {
    uint32_t interval = kCycleMs;
    try {
        // The timer stands still while the tick works, so a slow write cannot pile up ticks. The
        // interval therefore runs from the end of one tick to the start of the next.
        m_Timer.SetEnabled(false);
        if (m_Env.SimulatePod()) {
            // The timer's own interval is passed on so that the simulated flow matches the pulses
            // over the time between two replies.
            SimulateReply(m_Timer.GetInterval());
            // The interval is left as it is in simulation.
            RearmTimer(m_Timer.GetInterval());
            return;
        }
        const bool ascii = IsAsciiVariant();
        enum { None, Brightness, Poll, Message } action = None;
        {
            std::lock_guard<std::mutex> lock(m_StateLock);
            // A brightness request goes first and leaves the turn as it is, so the poll or message
            // it pushed aside comes on the following tick.
            if (m_BrightnessRequested) {
                m_BrightnessRequested = false;
                action = Brightness;
                interval = kAfterBrightnessMs;
            } else if (m_SwitchPollTurn) {
                m_SwitchPollTurn = false;
                // The variant can change after the turn was set. The tick then sends nothing but
                // still uses up the turn, and a message follows.
                action = ascii ? None : Poll;
                interval = kAfterPollMs;
            } else {
                // Other variants alternate between message and poll; the ASCII variant does not
                // set the turn, so message follows message.
                if (!ascii) m_SwitchPollTurn = true;
                action = Message;
                interval = kCycleMs;
            }
        }
        // The frame is sent after the block above has released the state lock, because
        // SendPodMessage takes it again.
        switch (action) {
            case Brightness: SendBrightnessFrame(); break;
            case Poll: SendSwitchPoll(); break;
            case Message: SendPodMessage(); break;
            case None: break;
        }
        RearmTimer(interval);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        // Keep the cycle alive: a lost tick must not silence the pod (but a
        // pause stays a pause).
        try {
            RearmTimer(interval);
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
    }
}

// ---------------------------------------------------------------------------
// Link thread

void CKV_D70Interface::ResetReceive() {
    m_RxState = RxState::Idle;
    // A half-read frame is dropped, so bytes that arrive after a break are not joined to it.
    m_Packet.reset();
    m_Ascii.Clear();
}

void CKV_D70Interface::InitialiseLink() {
    ResetReceive();
    {
        // A restart serviced while a pause is being asked for arms nothing.
        std::lock_guard<std::mutex> lock(m_TimerLock);
        m_Timer.TakeOver(this, [this] { OnDispatchTimer(); }, kCycleMs);
        if (m_TimerPaused) m_Timer.SetEnabled(false);
    }
    SendFeedback(kLinkStatusChannel, std::string());
}

void CKV_D70Interface::ServiceRestart() {
    m_Timer.Release(this);
    InitialiseLink();
    // With the port gone, EnsurePort opens a new one later in the same live pass, even when the
    // name has not changed.
    std::lock_guard<std::mutex> lock(m_PortLock);
    if (m_Port) {
        m_Port->SetDtr(false);
        m_Port.reset();
    }
}

void CKV_D70Interface::EnsurePort() {
    const std::string name = GetPortName();
    std::lock_guard<std::mutex> lock(m_PortLock);
    if (m_Port && m_Port->GetPortName() == name) return;
    // The old port closes first: the device is opened exclusively.
    m_Port.reset();
    // Should this throw, m_Port stays null: writers skip it and the next pass tries again. The
    // port is stored only once it is set up.
    auto port = std::make_unique<CSerialPort3>(name, kReadTimeoutMs, m_PortMap);
    port->SetBaudRate(m_Baud);
    port->SetDtr(true);
    ++m_PortOpens;
    m_Port = std::move(port);
}

void CKV_D70Interface::SimulatedPass() {
    // One log entry is made for each stretch of simulation; a live pass in InternalExecute clears
    // the mark.
    if (!m_SimulationLogged) {
        WriteToLogFile(GetName() + ": the pod is simulated; port " + GetPortName() + " is not opened");
        m_SimulationLogged = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_PortLock);
        m_Port.reset();
    }
    // The wait stands in for the read of a live pass and ends early on a wake, so a restart
    // request is served without the full delay.
    WaitForWake(kPassMs);
    LoadSettings();
    UpdateSectionsClosed();
}

bool CKV_D70Interface::InternalExecute() {
    try {
        InitialiseLink();
        while (!IsTerminated()) {
            if (!ParkIfPaused()) break;
            try {
                // Reading and clearing are one step, so a request that comes in during the restart
                // is kept for the next pass.
                if (m_RestartRequested.exchange(false)) ServiceRestart();
                if (m_Env.SimulatePod()) {
                    SimulatedPass();
                    continue;
                }
                m_SimulationLogged = false;
                EnsurePort();
                m_PortWatch.Update(m_Port.get(), GetName());
                uint8_t buffer[256];
                int count = 0;
                // Only this thread replaces the port, so it reads without the
                // lock that writers take.
                const bool lineHeld = m_Port->ReadPass(buffer, count, int(sizeof buffer), kPassMs);
                m_PortWatch.Update(m_Port.get(), GetName());
                // This runs even when nothing was read. A port change found here takes effect on
                // the next pass, after the bytes already read have been handled.
                LoadSettings();
                UpdateSectionsClosed();
                for (int i = 0; i < count; ++i) {
                    // One failing byte (an observer that throws) must not
                    // drop the rest of what was read.
                    try {
                        HandleByte(buffer[i]);
                    } catch (...) {
                        AV_REPORT_EXCEPTION();
                    }
                }
                // The reset waits until the bytes are handled, so frames completed before the line
                // was lost are still reported and only the unfinished one is dropped.
                if (!lineHeld) ResetReceive();
            } catch (...) {
                AV_REPORT_EXCEPTION();
                WaitForWake(50);  // a failing pass must not spin
            }
        }
        // The timer goes first so that no new tick sends a message after the stop command. A tick
        // already running is shut out by m_Closed, set below under the lock that covers the write.
        m_Timer.Release(this);
        {
            std::lock_guard<std::mutex> lock(m_StateLock);
            m_State.ValveCommand = kValveStop;
        }
        // The stop command is the last frame the pod sees from this link.
        ctlframe::TxFrame frame;
        BuildValveCommandFrame(frame, kValveStop);
        NotifyRaw(frame.TxText());
        if (!m_Env.SimulatePod()) {
            std::lock_guard<std::mutex> lock(m_PortLock);
            if (m_Port && !m_Closed) m_Port->Write(frame.Data(), int(frame.Length()));
            m_Closed = true;
        } else {
            std::lock_guard<std::mutex> lock(m_PortLock);
            m_Closed = true;
        }
        ++m_PodFramesSent;
        SendStatistics();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Receive

void CKV_D70Interface::ReportFinished() {
    // Back to Idle first, so an observer that throws cannot leave a finished
    // packet in place to be reported again.
    std::unique_ptr<CMessagePacketBase> packet = std::move(m_Packet);
    m_RxState = RxState::Idle;
    CMessagePacketBase* p = packet.get();
    const bool valid = p->IsComplete();
    std::string text = "$RX-" + p->GetRawText();
    // The plus binds tighter than the conditional, so the error text is added to a bad frame only.
    text += valid ? "-GOOD" : "-BAD" + p->GetErrorText();
    text += "\n";
    if (valid) ++m_GoodFrames;
    else ++m_BadFrames;
    // Bad frames are counted by kind as well, so the P and S figures together can exceed the good
    // count.
    if (p->GetKind() == emk_POD_DATA) ++m_PodFramesReceived;
    else if (p->GetKind() == emk_SWITCH_BOX) ++m_SwitchFramesReceived;
    NotifyRaw(text);
    // A bad frame shows up in the raw text and the counters but does not reach the packet
    // observers.
    if (valid) NotifyObservers(p->GetKind(), p);
}

void CKV_D70Interface::HandleAsciiByte(uint8_t b) {
    if (!m_Ascii.Put(b)) return;
    // The value stays false when the query throws, so the reading is then reported as 0x11.
    bool applicationOn = false;
    try {
        applicationOn = m_Env.IsApplicationOn();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    CKV_D70_PodDataPacket packet(int32_t(++m_PodSequence));
    // The reading does not come from the message: the first value follows the application state
    // and the rest are fixed. The message itself appears only in the raw text.
    packet.SetReading(applicationOn ? 0x10 : 0x11, 0, 0, 0, 90, 0, 0, 1);
    // Counted first, as a DLE frame is, so an observer that throws cannot
    // lose the count.
    ++m_GoodFrames;
    ++m_PodFramesReceived;
    NotifyRaw("$RX-" + m_Ascii.Message() + "-GOOD\n");
    NotifyObservers(packet.GetKind(), &packet);
}

// Follows a frame byte by byte: STX, the start byte, 0x70, then 0x72 for pod data or 0x80 for the
// switch box. A wrong header byte counts one bad frame and returns to Idle, where bytes before an
// STX are skipped uncounted.
void CKV_D70Interface::HandleByte(uint8_t b) {
    switch (m_RxState) {
        case RxState::Idle:
            // The variant is asked for while idle, so a changed setting does not cut into a frame
            // that is being read.
            if (IsAsciiVariant()) HandleAsciiByte(b);
            else if (b == ctlframe::STX) m_RxState = RxState::Start;
            break;
        case RxState::Start:
            if (b == ctlframe::kStartByte) {
                m_RxState = RxState::Destination;
            } else if (b == 0x44 || b == 0x45) {
                // The terminal controller shares the line: its reply ('E') is
                // parsed; a 'D' frame fails the parser and counts as bad.
                m_Packet = std::make_unique<CRQ9000RxPacket>(1);
                // This parser takes the frame from its STX on, so the two bytes already used are
                // given to it; the other two parsers start after the source byte.
                m_Packet->PutChar(ctlframe::STX);
                m_Packet->PutChar(b);
                m_RxState = RxState::Frame;
                if (m_Packet->IsFinished()) ReportFinished();
            } else {
                ++m_BadFrames;
                m_RxState = RxState::Idle;
            }
            break;
        case RxState::Destination:
            if (b == 0x70) {
                m_RxState = RxState::Source;
            } else {
                ++m_BadFrames;
                m_RxState = RxState::Idle;
            }
            break;
        case RxState::Source:
            if (b == 0x72) {
                m_Packet = std::make_unique<CKV_D70_PodDataPacket>(int32_t(++m_PodSequence));
                m_RxState = RxState::Frame;
            } else if (b == 0x80) {
                m_Packet = std::make_unique<CSwitchBoxPacket>(1);
                m_RxState = RxState::Frame;
            } else {
                ++m_BadFrames;
                m_RxState = RxState::Idle;
            }
            break;
        case RxState::Frame:
            // The parser may be gone while the state still says Frame; this counts one bad frame
            // and goes back to looking for an STX.
            if (!m_Packet) {
                ++m_BadFrames;
                m_RxState = RxState::Idle;
            } else {
                m_Packet->PutChar(b);
                // The parser decides where the frame ends, and ReportFinished then takes the
                // packet and sets the state to Idle.
                if (m_Packet->IsFinished()) ReportFinished();
            }
            SendStatistics();
            break;
    }
}
