#include "API/GPS_Interface/GPSInterface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/GpsFixUpdate.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"

namespace {

// The longest header collected before it is given up ("$GPGGA" is six).
constexpr size_t kMaxHeaderLength = 6;
constexpr uint64_t kTimingLogCap = 8u * 1024u * 1024u;

// End of the previous autosteer timing line, for the whole program run.
std::atomic<int64_t> g_PreviousTimingT2{0};

}  // namespace

namespace {

void AppendInt(std::string& out, long value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}

}  // namespace

std::string FormatPositionText(double angle) {
    std::string text;
    FormatPositionText(angle, text);
    return text;
}

void FormatPositionText(double angle, std::string& out) {
    out.clear();
    // Beyond one turn either way (or not a number) the parts below mean
    // nothing: no text rather than a made-up position.
    if (!(angle >= -360.0 && angle <= 360.0)) return;
    // Ten-thousandths of a second, rounded but never "10000".
    long fraction = std::lround(AngleSecondsFraction(angle) * 10000.0);
    if (fraction > 9999) fraction = 9999;
    if (fraction < 0) fraction = 0;
    // The degrees carry the sign; below one degree they are 0 and cannot, so
    // a position just west of Greenwich (or south of the equator) would read
    // as east (north) without it.
    const int degrees = AngleDegreesPart(angle);
    const double wrapped = angle > 180.0 ? angle - 360.0 : angle < -180.0 ? angle + 360.0 : angle;
    if (degrees == 0 && wrapped < 0) out += "-0";
    else AppendInt(out, degrees);
    out += "\xC2\xB0";  // degree sign
    AppendInt(out, AngleMinutesPart(angle));
    out += "'";
    AppendInt(out, AngleSecondsPart(angle));
    out += ".";
    char digits[4] = {'0', '0', '0', '0'};
    for (int i = 3; i >= 0 && fraction > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    out.append(digits, 4);
    out += "\"";
}

std::function<bool(CGPSParams&)> GpsParamsSaver(DBConnection& db) {
    return [&db](CGPSParams& params) {
        auto lock = db.Lock();
        return params.Save(&db);
    };
}

namespace Agrivue {

CGPS_Interface::CGPS_Interface(uint32_t id, const std::string& name, const TGpsLinkSetup& setup)
    : CInterfaceBase(id, name, setup.DataRoot.empty() ? platform::DataRoot() : setup.DataRoot),
      m_Setup(setup),
      m_PortMap(setup.PortMap ? *setup.PortMap : platform::DefaultPortMap()),
      m_DataRoot(setup.DataRoot.empty() ? platform::DataRoot() : setup.DataRoot),
      m_Stopwatch(setup.Clock ? *setup.Clock : platform::SystemClock()) {
    if (m_Setup.Work == nullptr || m_Setup.GpsParams == nullptr)
        throw std::invalid_argument("CGPS_Interface needs the work state and the GPS record");
    m_Stopwatch.Start();
    // With the terminal controller the receiver is on the second port.
    if (m_Setup.Work->GetRQ9000Present()) m_Setup.GpsParams->CommsPort = kTerminalGpsPort;
    LoadGpsParams();
    RefreshAutoSteerParams();
    DeclareKinds();
}

CGPS_Interface::~CGPS_Interface() {
    TerminateAndWait();
    SaveGpsParams();
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Port.reset();
}

bool CGPS_Interface::DeclareKinds() {
    DeclareKind(emk_GGA);
    DeclareKind(emk_VTG);
    DeclareKind(emk_RL_NG);
    DeclareKind(emk_AUTOSTEER);
    return true;
}

int32_t CGPS_Interface::GetRxCount() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return 0;
}

int32_t CGPS_Interface::GetTxCount() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return 0;
}

void CGPS_Interface::SendData(const uint8_t* data, int length) {
    if (data == nullptr || length <= 0) return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Port) m_Port->Write(data, length);
}

void CGPS_Interface::LoadGpsParams() {
    const bool terminal = m_Setup.Work->GetRQ9000Present();
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The terminal controller wires the receiver to its second port at a
    // fixed rate; the stored values are kept for a machine without it.
    m_PortName = terminal ? std::string(kTerminalGpsPort) : m_Setup.GpsParams->CommsPort.Get();
    m_BaudIndex = terminal ? kTerminalGpsBaudIndex : m_Setup.GpsParams->BaudRateEnum.load();
}

bool CGPS_Interface::SaveGpsParams() {
    try {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_Setup.SaveGpsParams) return false;
        return m_Setup.SaveGpsParams(*m_Setup.GpsParams);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

void CGPS_Interface::SetCommPort(const std::string& name) {
    if (m_Setup.Work->GetRQ9000Present()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_PortName = name;
    }
    ResetLink();
}

void CGPS_Interface::SetBaudRateIndex(int32_t index) {
    if (m_Setup.Work->GetRQ9000Present()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_BaudIndex = index;
    }
    ResetLink();
}

void CGPS_Interface::ResetLink() { m_ResetRequested.store(true); }

void CGPS_Interface::RefreshAutoSteerParams() {
    CAutoSteerParams* params = m_Setup.AutoSteer ? m_Setup.AutoSteer() : nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_AutoSteer = params;
}

bool CGPS_Interface::IsPortOpen() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Port && m_Port->IsOpen();
}

void CGPS_Interface::GetCoordinate(CCoordinate& out) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    out = m_Coordinate;
}

void CGPS_Interface::SetUtmZone(int32_t zone) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_ForcedZone = zone;
}

std::string CGPS_Interface::GetPortName() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_PortName;
}

int32_t CGPS_Interface::GetBaudRateIndex() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_BaudIndex;
}

void CGPS_Interface::OnTerminate() {
    // Must not block: a holder of the lock may be inside its reply pauses.
    std::unique_lock<std::recursive_mutex> lock(m_Lock, std::try_to_lock);
    if (lock.owns_lock() && m_Port) m_Port->Interrupt();
}

// The kernel parks the link without waiting out a whole read pass.
void CGPS_Interface::OnPauseRequested() { OnTerminate(); }

void CGPS_Interface::RaiseAlarm(uint8_t id, uint8_t category, uint8_t priority) {
    gpsfix::RaiseAlarm(m_Setup.Alarms, id, category, priority);
}

void CGPS_Interface::ClearAlarm(uint8_t id) { gpsfix::ClearAlarm(m_Setup.Alarms, id); }

// ---------------------------------------------------------------------------
// Thread

bool CGPS_Interface::InternalInit() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Packet = nullptr;
    m_GgaCount = m_VtgCount = m_NgCount = m_AutoSteerCount = 0;
    m_HeaderLength = 0;
    m_Collecting = false;
    m_RxState = RxState::Header;
    return true;
}

void CGPS_Interface::ApplyReset() {
    ForgetLineTiming();
    // The device may be another (a hang-up, a new port): its pace is learned afresh.
    m_PortFast = false;
    m_Packet = nullptr;
    m_HeaderLength = 0;
    m_Collecting = false;
    m_RxState = RxState::Header;
}

bool CGPS_Interface::EnsurePort() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const int baud = BaudRateFromIndex(m_BaudIndex);
    if (baud == 0) {
        // A rate index from the database that is outside the table: no port
        // rather than a guessed rate, and one log line per bad value.
        m_Port.reset();
        if (m_LoggedBadBaudIndex != m_BaudIndex) {
            m_LoggedBadBaudIndex = m_BaudIndex;
            WriteToLogFile(GetName() + ": baud rate index " + platform::FormatInt(m_BaudIndex) +
                           " is outside the table; port " + m_PortName + " not opened");
        }
        return false;
    }
    m_LoggedBadBaudIndex = INT32_MIN;
    if (m_Port && m_Port->GetBaudRate() == baud && m_Port->GetPortName() == m_PortName) return true;
    // The old port closes first: devices are opened exclusively.
    m_Port.reset();
    ForgetLineTiming();
    m_PortFast = false;
    m_PacedBytes = 0;
    m_ByteUs = 10'000'000 / baud;  // start, eight data bits, stop
    auto port = std::make_unique<CSerialPort3>(m_PortName, kReadTimeoutMs, m_PortMap);
    port->SetBaudRate(baud);
    m_Port = std::move(port);
    return true;
}

bool CGPS_Interface::InternalExecute() {
    while (!IsTerminated()) {
        if (!ParkIfPaused()) break;
        try {
            if (m_ResetRequested.exchange(false)) ApplyReset();
            if (!EnsurePort()) {
                WaitForWake(kPassMs);
                continue;
            }
            WatchPort();
            uint8_t buffer[kReadBufferBytes];
            int count = 0;
            // Only this thread replaces the port, so it reads without the
            // lock that the writers take. A port that is not there (yet) is
            // tried again by the pass itself.
            const int64_t listenFromUs = m_LineClock.NowUs();
            const bool lineHeld = m_Port->ReadPass(buffer, count, static_cast<int>(sizeof buffer), kPassMs);
            const int64_t readAtUs = m_LineClock.NowUs();
            WatchPort();
            // Bytes there at once after the thread was away from the port
            // (a reply's pauses, a slow observer) may have waited any time.
            const bool waited = m_ReadAtUs >= 0 && listenFromUs - m_ReadAtUs > kAwayUs &&
                                readAtUs - listenFromUs < kAtOnceUs;
            ReceiveBytes(buffer, count, readAtUs, !waited);
            if (!lineHeld) ApplyReset();
        } catch (...) {
            AV_REPORT_EXCEPTION();
            WaitForWake(50);  // a failing pass must not spin
        }
    }
    // The alarm belongs to this link's port; the next link reports its own.
    if (m_PortWatch.IsMissing()) ClearAlarm(eai_GPS_PORT_OPEN_FAILED);
    return true;
}

void CGPS_Interface::ReceiveBytes(const uint8_t* bytes, int count) { ReceiveBytes(bytes, count, -1, false); }

void CGPS_Interface::ReceiveBytes(const uint8_t* bytes, int count, int64_t readAtUs, bool timed) {
    if (count <= 0) {
        // A read that found nothing: the line was quiet up to its end, and
        // the next read's bytes came after it (not after an older one).
        if (readAtUs >= 0) {
            // Before the receiver's first sentence (since the port opened or
            // the line was reset) its line was idle up to when this read
            // began waiting: no sentence of its ended meanwhile, or it
            // would have come. So its first sentence has a known quiet,
            // whatever the pace of the reads that bring it.
            if (m_ReadAtUs >= 0 && !m_SentenceOpen && (m_ReceiverEndUs < 0 || m_ReceiverEndIdle)) {
                m_ReceiverEndUs = m_ReadAtUs;
                m_ReceiverEndTimed = m_ReceiverEndIdle = true;
                m_ForeignUs = 0;
                m_ForeignTimed = true;
                m_LongestIdleUs = 0;
                m_IdleSinceKnown = true;
            }
            m_PreviousReadAtUs = m_ReadAtUs;
            m_ReadAtUs = readAtUs;
            m_ReadCount = 0;
            m_PreviousReadFull = false;
        }
        return;
    }
    CheckReadPace(count, readAtUs, timed);
    m_PreviousReadAtUs = m_ReadAtUs;
    m_ReadAtUs = readAtUs;
    m_ReadCount = count;
    m_ReadTimed = timed && readAtUs >= 0;
    int i = 0;
    while (i < count) {
        // A plain load first: the exchange writes, and a write per byte costs
        // more than the rest of the byte's handling.
        if (m_ResetRequested.load(std::memory_order_relaxed) && m_ResetRequested.exchange(false)) ApplyReset();
        if (m_RxState == RxState::Header && !m_Collecting) {
            // The LF of a sentence's CR LF ends the same line: no byte of
            // the receiver's other traffic.
            if (m_EndedAtCr) {
                m_EndedAtCr = false;
                if (bytes[i] == '\n') {
                    m_ReadIndex = i;
                    m_ReceiverEndUs = LineTimeOfByte(i++);
                    m_ReceiverEndTimed = m_ReadTimed;
                    m_ReceiverEndIdle = false;
                    continue;
                }
            }
            // No byte up to the next "$" is read; but a sentence the link
            // does not read ends at its line end (LF or CR), and what
            // follows it is the receiver's other traffic (binary frames),
            // after its own pause.
            const void* dollar = std::memchr(bytes + i, '$', static_cast<size_t>(count - i));
            const int end = dollar ? static_cast<int>(static_cast<const uint8_t*>(dollar) - bytes) : count;
            if (m_SentenceOpen && !m_OutsideRun) {
                int lineEnd = i;
                while (lineEnd < end && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\r') ++lineEnd;
                if (lineEnd < end) {
                    i = lineEnd;
                    LineItemEnds(i);
                    m_EndedAtCr = bytes[i++] == '\r' && !m_SentenceForeign;
                    continue;
                }
            }
            if (!m_SentenceOpen && i < end) OutsideBytesStart(i);
            if (dollar == nullptr) break;
            i = end;
        }
        m_ReadIndex = i;
        HandleByte(bytes[i++]);
    }
    // The rest of the read belongs to what is on the line.
    if (m_SentenceOpen) {
        m_SentenceLastUs = LineTimeOfByte(count - 1);
        m_SentenceLastTimed = m_ReadTimed;
    }
    m_PreviousReadFull = count >= kReadBufferBytes;
}

void CGPS_Interface::CheckReadPace(int count, int64_t readAtUs, bool timed) {
    // Bytes that came while the thread listened arrived after the last read
    // returned (it had taken all there was); more of them than the baud
    // carries in that time came faster than the line. Only after a read
    // that brought bytes: after a quiet line (an empty read) a link that
    // hands on each sentence whole (a bridge, a controller forwarding the
    // receiver's stream) gives a sentence whose first bytes were on the
    // line before that read returned.
    // A read's time may be late (its thread held up after the bytes came):
    // the read after it then looks fast on its own. So a read is fast only
    // when it is so also together with the read before it, since the read
    // before that returned (where there was one): no single late time
    // shortens both spans.
    const bool judged = timed && readAtUs >= 0 && m_ReadAtUs >= 0 && m_ReadCount > 0 && !m_PreviousReadFull;
    if (!judged) return;
    auto faster = [&](int bytes, int64_t sinceUs) {
        return int64_t(bytes - 1) * m_ByteUs > readAtUs - sinceUs + kFastMarginUs;
    };
    const bool fast = count >= kFastReadBytes && faster(count, m_ReadAtUs) &&
                      (m_PreviousReadAtUs < 0 || faster(count + m_ReadCount, m_PreviousReadAtUs));
    if (fast) {
        m_PacedBytes = 0;
        if (m_PortFast) return;
        m_PortFast = true;
        WriteToLogFile(GetName() + ": port " + m_PortName + " delivers " + platform::FormatInt(count) +
                       " bytes in " + platform::FormatInt((readAtUs - m_ReadAtUs) / 1000) +
                       " ms, faster than its baud: its sentences are timed by their arrival");
        return;
    }
    // The pace is judged as the line goes on: a port that has brought
    // kPacedBytes at its baud since it last came faster (a thread held up
    // on a loaded machine makes one read look fast) is timed at its baud
    // again.
    if (!m_PortFast) return;
    m_PacedBytes += count;
    if (m_PacedBytes < kPacedBytes) return;
    m_PortFast = false;
    m_PacedBytes = 0;
    WriteToLogFile(GetName() + ": port " + m_PortName + " delivers at its baud again: its sentences are timed at " +
                   platform::FormatInt(BaudRateFromIndex(m_BaudIndex)) + " baud");
}

void CGPS_Interface::WatchPort() {
    switch (m_PortWatch.Update(m_Port.get(), GetName())) {
        case CPortWatch::EChange::Missing:
            RaiseAlarm(eai_GPS_PORT_OPEN_FAILED, kAlarmCategoryLink, 1);
            break;
        case CPortWatch::EChange::Back:
            ClearAlarm(eai_GPS_PORT_OPEN_FAILED);
            break;
        case CPortWatch::EChange::None:
            break;
    }
}

void CGPS_Interface::HandleByte(uint8_t b) {
    if (m_RxState == RxState::Header) HeaderByte(b);
    else BodyByte(b);
}

int64_t CGPS_Interface::LineTimeOfByte(int index) const {
    if (m_ReadAtUs < 0) return -1;
    // A port faster than its baud: the bytes' time is their arrival.
    if (m_PortFast) return m_ReadAtUs;
    // The read's bytes came back to back up to its end, none before the
    // read before it had returned.
    const int64_t us = m_ReadAtUs - int64_t(m_ReadCount - 1 - index) * m_ByteUs;
    return m_PreviousReadAtUs >= 0 ? std::max(us, m_PreviousReadAtUs) : us;
}

void CGPS_Interface::ForgetLineTiming() {
    m_SentenceOpen = m_OutsideRun = m_SentenceForeign = m_EndedAtCr = false;
    m_SentenceFirstUs = m_SentenceLastUs = m_ReceiverEndUs = -1;
    m_SentenceFirstTimed = m_SentenceLastTimed = m_ReceiverEndTimed = m_ReceiverEndIdle = false;
    m_ForeignUs = 0;
    m_ForeignTimed = true;
    m_SentenceHandedOn = false;
    m_LongestIdleUs = 0;
    m_IdleSinceKnown = false;
}

int64_t CGPS_Interface::QuietBeforeSentence() const {
    const bool known = m_SentenceFirstTimed && m_ReceiverEndTimed && m_ForeignTimed && m_SentenceFirstUs >= 0 &&
                       m_ReceiverEndUs >= 0;
    return known ? std::max<int64_t>(0, m_SentenceFirstUs - m_ReceiverEndUs - m_ForeignUs) : -1;
}

void CGPS_Interface::NoteReceiverIdle(int64_t quietUs) {
    if (quietUs < 0) m_IdleSinceKnown = false;
    else m_LongestIdleUs = std::max(m_LongestIdleUs, quietUs);
}

void CGPS_Interface::SentenceStarts() {
    LineItemEnds(m_ReadIndex - 1);
    m_SentenceOpen = true;
    m_OutsideRun = false;
    m_SentenceForeign = false;
    m_SentenceHandedOn = false;
    m_SentenceFirstUs = LineTimeOfByte();
    m_SentenceFirstTimed = m_ReadTimed;
}

void CGPS_Interface::OutsideBytesStart(int index) {
    m_SentenceOpen = true;
    m_OutsideRun = true;
    m_SentenceForeign = false;
    m_SentenceHandedOn = false;
    m_SentenceFirstUs = LineTimeOfByte(index);
    m_SentenceFirstTimed = m_ReadTimed;
}

void CGPS_Interface::LineItemEnds(int index) {
    if (m_SentenceOpen) {
        const bool inRead = index >= 0;
        const int64_t lastUs = inRead ? LineTimeOfByte(index) : m_SentenceLastUs;
        const bool lastTimed = inRead ? m_ReadTimed : m_SentenceLastTimed;
        if (m_SentenceForeign) {
            // Another device's sentence is no quiet of the receiver's (the
            // controller forwards the receiver's stream around its own).
            if (lastTimed && m_SentenceFirstTimed && lastUs >= 0 && m_SentenceFirstUs >= 0)
                m_ForeignUs += std::max<int64_t>(0, lastUs - m_SentenceFirstUs) + (m_PortFast ? 0 : m_ByteUs);
            else
                m_ForeignTimed = false;
        } else {
            // Any sentence of the receiver's, read or not: the idle before
            // it (unless handed on with it) and its last byte.
            if (!m_SentenceHandedOn) NoteReceiverIdle(QuietBeforeSentence());
            m_ReceiverEndUs = lastUs;
            m_ReceiverEndTimed = lastTimed;
            m_ReceiverEndIdle = false;
            m_ForeignUs = 0;
            m_ForeignTimed = true;
        }
    }
    m_SentenceOpen = m_OutsideRun = false;
}

void CGPS_Interface::HeaderByte(uint8_t b) {
    if (b == '$') {
        // A "$" starts a sentence wherever it stands: after a binary frame
        // whose last byte is "$", or inside a header cut short.
        SentenceStarts();
        m_Collecting = true;
        m_HeaderLength = 0;
    }
    if (!m_Collecting) return;
    m_Header[m_HeaderLength++] = static_cast<char>(b);
    const size_t length = m_HeaderLength;
    const std::string_view header(m_Header, length);
    // Every header taken is five or six characters long and ends in "A"
    // (GGA), "G" (VTG, "$MWNG") or "1" ("$PMJW1").
    const char last = m_Header[length - 1];
    if ((length == 5 || length == 6) && (last == 'A' || last == 'G' || last == '1')) {
        CMessagePacketBase* packet = nullptr;
        if (IsGgaHeader(header)) {
            if (!m_GgaPacket) m_GgaPacket = std::make_unique<CGPS_GGAPacket>(++m_GgaCount, header);
            else m_GgaPacket->Restart(++m_GgaCount, header);
            packet = m_GgaPacket.get();
        } else if (IsVtgHeader(header)) {
            if (!m_VtgPacket) m_VtgPacket = std::make_unique<CGPS_VTGPacket>(++m_VtgCount, header);
            else m_VtgPacket->Restart(++m_VtgCount, header);
            packet = m_VtgPacket.get();
        } else if (header == "$MWNG") {
            m_OtherPacket = std::make_unique<CRL_NG_Packet>(++m_NgCount);
            packet = m_OtherPacket.get();
            m_SentenceForeign = true;
        } else if (header == "$PMJW1") {
            m_OtherPacket = std::make_unique<CAutoSteerPacket>(++m_AutoSteerCount);
            packet = m_OtherPacket.get();
            m_SentenceForeign = true;
        }
        if (packet) {
            m_Packet = packet;
            m_HeaderLength = 0;
            m_RxState = RxState::Body;
            return;
        }
    }
    // Another sentence's header: its bytes are not read.
    if (length > kMaxHeaderLength) {
        m_Collecting = false;
        m_HeaderLength = 0;
    }
}

void CGPS_Interface::BodyByte(uint8_t b) {
    if (!m_Packet) {
        m_RxState = RxState::Header;
        ++m_FailedCount;
        return;
    }
    if (b == '$') {
        // The next sentence started before this one ended (a cut line, a
        // port opened mid-sentence): this one fails alone, counted, and the
        // "$" starts the next.
        m_Packet->Cut();
        FinishSentence();
        HeaderByte(b);
        return;
    }
    m_Packet->PutChar(b);
    if (m_Packet->IsFinished()) {
        const bool foreign = m_SentenceForeign;
        FinishSentence();
        // The sentence ends here (at its line end, or where it failed): what
        // follows before the next "$" is the receiver's other traffic.
        LineItemEnds(m_ReadIndex);
        m_EndedAtCr = b == '\r' && !foreign;
    }
}

void CGPS_Interface::FinishSentence() {
    try {
        // None of the packets of this port has a raw or error text of its own.
        std::string& text = m_RawLine;
        text.assign(m_Packet->RawText());
        const int kind = m_Packet->GetKind();
        if (m_Packet->IsComplete()) {
            int64_t quietUs = QuietBeforeSentence();
            if (kind == emk_GGA || kind == emk_VTG) {
                // The longest idle of the receiver's since the last GGA or
                // VTG: its epoch's pause wherever it lies among the sentences
                // the program does not read.
                NoteReceiverIdle(quietUs);
                quietUs = m_IdleSinceKnown ? m_LongestIdleUs : -1;
                m_LongestIdleUs = 0;
                m_IdleSinceKnown = true;
                m_SentenceHandedOn = true;
            }
            if (m_SentenceFirstUs >= 0)
                m_Packet->SetLineTiming(std::max<int64_t>(0, m_LineClock.NowUs() - m_SentenceFirstUs), quietUs);
            text += "-GOOD";
            ClearAlarm(eai_GPS_NO_COMMS);
            if (kind == emk_GGA) NoteGga(*m_Packet, true);
            if (kind == emk_GGA) GgaUpdate(static_cast<const CGPS_GGAPacket&>(*m_Packet));
            else if (kind == emk_VTG) VtgUpdate(static_cast<const CGPS_VTGPacket&>(*m_Packet));
            else if (kind == emk_AUTOSTEER) AutoSteerReply(static_cast<const CAutoSteerPacket&>(*m_Packet));
            NotifyObservers(kind, m_Packet);
        } else {
            text += "-BAD";
            m_Packet->AppendErrorText(text);
            ++m_FailedCount;
            if (kind == emk_GGA) NoteGga(*m_Packet, false);
        }
        text += "\n";
        NotifyRaw(text);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    // Whatever happened, the next sentence starts from its header.
    m_Packet = nullptr;
    m_OtherPacket.reset();
    m_RxState = RxState::Header;
    m_HeaderLength = 0;
    m_Collecting = false;
}

void CGPS_Interface::NoteGga(const CMessagePacketBase& packet, bool read) {
    std::string line;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (read) {
            // Said once the run of refusals the log told of ends.
            if (m_RefusalLogged)
                line = GetName() + ": GGA read again after " + platform::FormatInt(m_RefusedGgas) + " refused";
            m_RefusedGgas = 0;
            m_RefusalLogged = false;
        } else {
            ++m_RefusedGgas;
            m_GgaRefusal = packet.GetErrorText();
            m_GgaRefusedAtUs = m_LineClock.NowUs();
            if (m_RefusedGgas >= kRefusedGgasToTell && !m_RefusalLogged) {
                // A receiver whose every GGA is refused makes no fix while it
                // talks: what is refused and why, once a run.
                m_RefusalLogged = true;
                std::string sentence(packet.RawText());
                while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r')) sentence.pop_back();
                line = GetName() + ": every GGA refused (" + platform::FormatInt(m_RefusedGgas) +
                       " in a row), the latest for " + m_GgaRefusal + ": " + sentence;
            }
        }
    }
    if (!line.empty()) WriteToLogFile(line);
}

bool CGPS_Interface::RefusesEveryGga(int64_t withinUs, std::string& why) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_RefusedGgas < kRefusedGgasToTell || m_GgaRefusedAtUs < 0) return false;
    if (m_LineClock.NowUs() - m_GgaRefusedAtUs > withinUs) return false;
    why = m_GgaRefusal;
    return true;
}

void CGPS_Interface::GgaUpdate(const CGPS_GGAPacket& p) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    CCoordinate c = gpsfix::CoordinateFromGga(p, ++m_GgaCount, m_ForcedZone, *m_Setup.Work, m_LatitudeText,
                                              m_LongitudeText);
    c.SetGeoidSeparation(p.GetGeoidHeight());
    // The fix-quality alarms follow the fixes the kernel processes, not
    // every GGA (one that never becomes a fix has no verdict).
    m_Coordinate = c;
}

void CGPS_Interface::VtgUpdate(const CGPS_VTGPacket& p) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    gpsfix::ApplyVtg(m_Coordinate, p);
}

void CGPS_Interface::AutoSteerReply(const CAutoSteerPacket& p) {
    const int64_t t1 = m_Stopwatch.GetElapsedUs();
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_AutoSteer == nullptr) return;
        TAutoSteerReplyTargets targets = AutoSteerReplyTargets(
            *m_Setup.Work, [this](const char* data, size_t length) {
                SendData(reinterpret_cast<const uint8_t*>(data), static_cast<int>(length));
            });
        if (m_Setup.ReplyPause) targets.Pause = m_Setup.ReplyPause;
        ProcessAutoSteerReply(p, *m_AutoSteer, targets);
    }
    const int64_t t2 = m_Stopwatch.GetElapsedUs();
    WriteTimingLine(t1, t2);
}

void CGPS_Interface::WriteTimingLine(int64_t t1, int64_t t2) {
    const std::filesystem::path folder = m_DataRoot / "LGS";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    const int64_t previous = g_PreviousTimingT2.exchange(t2);
    std::string line = platform::FormatInt(t2 - previous);
    line += ",";
    line += platform::FormatInt(t2 - t1);
    line += ",";
    line += platform::FormatInt(m_FailedCount.load());
    line += "\n";
    platform::AppendToFileCapped(folder / "GPS.Log", line, kTimingLogCap);
}

}  // namespace Agrivue
