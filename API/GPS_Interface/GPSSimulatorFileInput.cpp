#include "API/GPS_Interface/GPSSimulatorFileInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/GpsFixUpdate.h"
#include "API/GPS_Interface/NMEAFields.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/GPS_Interface/RecordedSentences.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"

namespace {

std::string_view Prefix(const std::string& line) { return std::string_view(line).substr(0, 6); }

// Fields 2 to 5 of a GGA line (latitude, hemisphere, longitude, hemisphere)
// all hold something. A receiver without a fix leaves them empty, and the
// live link refuses such a sentence; the replay must not make a position
// of 0, 0 out of it.
bool HasPosition(const std::string& line) {
    size_t start = 0;
    for (int field = 0; field <= 5; ++field) {
        const size_t comma = line.find(',', start);
        const size_t end = comma == std::string::npos ? line.size() : comma;
        if (field >= 2) {
            bool any = false;
            for (size_t i = start; i < end; ++i)
                if (line[i] != ' ' && line[i] != '\r' && line[i] != '\n' && line[i] != '*') any = true;
            if (!any) return false;
        }
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
    return true;
}

bool ReadGga(const std::string& line, int32_t seq, CGPS_GGAPacket& packet) {
    // A half-read or corrupted line would become the coordinate (and be
    // painted as coverage): not readable.
    // The byte states refuse what the link refuses (an empty or impossible
    // position, a checksum that does not match, among it).
    return packet.Initialize(platform::FormatInt(seq) + "," + line);
}

// A whole GGA of a receiver without a fix: checksum and fields in order,
// the position fields empty. A fix without a position, not a damaged line.
bool IsGgaWithoutPosition(const std::string& line, int32_t seq, CGPS_GGAPacket& packet) {
    if (HasPosition(line) || line.find('*') == std::string::npos || !nmea::LineChecksumMatches(line)) return false;
    // Refused where the position begins, as the link refuses it.
    packet.Initialize(platform::FormatInt(seq) + "," + line);
    const int failed = packet.GetStateIndex();
    return failed >= CGPS_GGAPacket::S_LATITUDE && failed <= CGPS_GGAPacket::S_LONGITUDE_HEMISPHERE;
}

bool ReadVtg(const std::string& line, int32_t seq, CGPS_VTGPacket& packet) {
    return packet.Initialize(platform::FormatInt(seq) + "," + line);
}

std::string Hex2(uint8_t v) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[v >> 4], digits[v & 0x0F]};
}

// The epoch a sentence is stamped with, in hundredths of a second into the
// day: the time field of an RMC, GGA or ZDA (field 1) or a GLL (field 5), of
// any talker; -1 for other sentences and a missing or unreadable time.
int64_t EpochOf(const std::string& line) {
    if (line.size() < 7 || line[0] != '$') return -1;
    const std::string_view kind = std::string_view(line).substr(3, 3);
    int field = 0;
    if (kind == "RMC" || kind == "GGA" || kind == "ZDA") field = 1;
    else if (kind == "GLL") field = 5;
    else return -1;
    size_t start = 0;
    for (int f = 0; f < field; ++f) {
        start = line.find(',', start);
        if (start == std::string::npos) return -1;
        ++start;
    }
    const size_t end = std::min(line.find_first_of(",*\r\n", start), line.size());
    const std::string_view t = std::string_view(line).substr(start, end - start);
    if (t.size() < 6) return -1;
    int64_t v[3] = {0, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        if (t[i] < '0' || t[i] > '9') return -1;
        v[i / 2] = v[i / 2] * 10 + (t[i] - '0');
    }
    int64_t hundredths = 0;
    if (t.size() > 6) {
        if (t[6] != '.') return -1;
        int64_t scale = 10;
        for (size_t i = 7; i < t.size() && scale > 0; ++i, scale /= 10) {
            if (t[i] < '0' || t[i] > '9') return -1;
            hundredths += (t[i] - '0') * scale;
        }
    }
    return ((v[0] * 60 + v[1]) * 60 + v[2]) * 100 + hundredths;
}

std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

namespace Agrivue {

bool GPSSimulatorFileInput::IsReadableGga(const std::string& line) {
    CGPS_GGAPacket packet(1, Prefix(line));
    return ReadGga(line, 1, packet);
}

bool GPSSimulatorFileInput::IsReadableVtg(const std::string& line) {
    CGPS_VTGPacket packet(1, Prefix(line));
    return ReadVtg(line, 1, packet);
}

GPSSimulatorFileInput::EFileFix GPSSimulatorFileInput::CheckFile(const std::string& fileName,
                                                                  const std::function<bool()>& stop,
                                                                  std::string* ggaRefusal) {
    if (ggaRefusal) ggaRefusal->clear();
    std::string refusal;
    CRecordedSentences in(stop);
    if (!in.Open(fileName)) return EFileFix::NoFix;
    // Read as the replay reads. A fix is a readable GGA beside a readable
    // VTG (either first); a file of readable GGAs without any VTG is told
    // apart, as the receiver's set-up is what lacks.
    bool readableGga = false, anyVtg = false;
    enum class ELast { None, Gga, Vtg } last = ELast::None;
    for (SRecordedItem item; in.Next(item);) {
        if (!item.Sentence) continue;
        const std::string_view header = Prefix(item.Text);
        if (IsGgaHeader(header)) {
            CGPS_GGAPacket packet(1, header);
            const bool readable = ReadGga(item.Text, 1, packet);
            if (readable && last == ELast::Vtg) return EFileFix::Fix;
            // A GGA without a position is a receiver without a fix, not a
            // refused field.
            if (!readable && !IsGgaWithoutPosition(item.Text, 1, packet))
                refusal = nmea::LineChecksumMatches(item.Text) ? packet.GetErrorText() : "CHECKSUM ERROR";
            readableGga = readableGga || readable;
            last = readable ? ELast::Gga : ELast::None;
        } else if (IsVtgHeader(header)) {
            anyVtg = true;
            const bool readable = IsReadableVtg(item.Text);
            if (readable && last == ELast::Gga) return EFileFix::Fix;
            last = readable ? ELast::Vtg : ELast::None;
        }
    }
    if (in.Stopped()) return EFileFix::Stopped;
    if (readableGga && !anyVtg) return EFileFix::NoVtg;
    if (ggaRefusal && !readableGga) *ggaRefusal = refusal;
    return EFileFix::NoFix;
}

bool GPSSimulatorFileInput::HasReadableFix(const std::string& fileName) {
    return CheckFile(fileName, {}) == EFileFix::Fix;
}

std::string GPSSimulatorFileInput::BoomStatusSentence(int f) {
    // Sections 1, 2, 3, 4 and 5 off in turn (section 4 is bit 5, section 5
    // bit 4), then all five on; status 2 has the master bit (3) set.
    static const uint8_t kStatus1[5] = {0x36, 0x35, 0x33, 0x17, 0x27};
    const uint8_t s1 = (f >= 0 && f < 5) ? kStatus1[f] : 0x37;
    const uint8_t s2 = 0x88;
    // The line end of the whole-line reader: LF then CR.
    return "$MWNG," + Hex2(s1) + "," + Hex2(s2) + "," + Hex2(static_cast<uint8_t>(s1 ^ s2)) + "\n\r";
}

GPSSimulatorFileInput::GPSSimulatorFileInput(uint32_t id, const std::string& name, const std::string& fileName,
                                             const TGpsReplaySetup& setup)
    : CInterfaceBase(id, name, setup.DataRoot.empty() ? platform::DataRoot() : setup.DataRoot),
      m_FileName(fileName),
      m_Setup(setup),
      m_Reader([this] { return IsTerminated(); }) {
    if (m_Setup.Work == nullptr) throw std::invalid_argument("GPSSimulatorFileInput needs the work state");
    DeclareKind(emk_GGA);
    DeclareKind(emk_VTG);
}

GPSSimulatorFileInput::~GPSSimulatorFileInput() {
    TerminateAndWait();
    m_Reader.Close();
}

void GPSSimulatorFileInput::GetCoordinate(CCoordinate& out) {
    std::lock_guard<std::mutex> lock(m_Lock);
    out = m_Coordinate;
}

void GPSSimulatorFileInput::SetUtmZone(int32_t zone) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ForcedZone = zone;
}

void GPSSimulatorFileInput::RaiseAlarm(uint8_t id, uint8_t category, uint8_t priority) {
    gpsfix::RaiseAlarm(m_Setup.Alarms, id, category, priority);
}

void GPSSimulatorFileInput::ClearAlarm(uint8_t id) { gpsfix::ClearAlarm(m_Setup.Alarms, id); }

bool GPSSimulatorFileInput::InternalInit() {
    try {
        m_Reader.Open(m_FileName);
        return true;
    } catch (const std::exception& e) {
        SendErrorFeedback("GPSSimulatorFileInput::InternalInit", e.what());
        throw std::runtime_error(std::string("GPSSimulatorFileInput::InternalInit [ERROR] ") + e.what());
    }
}

bool GPSSimulatorFileInput::ReadLine(std::string& line) {
    SRecordedItem item;
    for (;;) {
        if (!m_Reader.Next(item)) return false;
        // Bytes that are no sentence, and a piece of one the next "$" cut
        // short, cost no pass (a flood of "$" would cost one each); a cut
        // GGA or VTG is read (good once its checksum matched, else counted).
        if (!item.Sentence) continue;
        if (item.Cut && !IsGgaHeader(Prefix(item.Text)) && !IsVtgHeader(Prefix(item.Text))) continue;
        break;
    }
    line.swap(item.Text);
    return true;
}

std::string GPSSimulatorFileInput::OrderText(EOrder order) {
    switch (order) {
        case EOrder::VtgFirst: return "each VTG with the GGA after it";
        case EOrder::GgaFirst: return "each GGA with the VTG after it";
        default: return std::string();
    }
}

void GPSSimulatorFileInput::TellEnd(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_EndText = text;
    }
    // On the run screen's message bar and in the log, as the program
    // without screens says it.
    SendDriverNotice(GetName() + ": " + text);
}

std::string GPSSimulatorFileInput::GetEndText() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_EndText;
}

bool GPSSimulatorFileInput::InternalExecute() {
    // Reopened from the start on the thread that reads it.
    if (!m_Reader.Open(m_FileName)) {
        const int error = errno;
        TellEnd("the GPS file \"" + m_FileName + "\" " +
                (error == ENOENT ? std::string("does not exist") : "cannot be read: " + std::string(std::strerror(error))));
        return true;  // nothing to replay: the thread ends
    }
    // The receiver's order as the file's first GGA or VTG shows it, and
    // whether a pairing went by it.
    enum class EFirst { Unknown, Gga, Vtg } first = EFirst::Unknown;
    bool guessed = false;
    // Another sentence's time stamp (RMC, ZDA, GLL) was met: the stamps
    // tell which epoch a VTG belongs to. Without one only the order of the
    // two in the file can.
    bool stampsTell = false;
    try {
        std::string line;
        std::string next;
        // A line met while looking for the previous GGA's VTG: the next pass's line.
        bool haveNext = false;
        // The epoch of the latest time-stamped sentence, and a VTG no GGA
        // was waiting for with the epoch it came in.
        int64_t epoch = -1;
        std::string leadVtg;
        int64_t leadVtgEpoch = -1;
        // The last GGA's epoch. A VTG stamped before by an epoch that is
        // done is the first sentence of the next epoch (VTG, GGA, GLL, RMC,
        // ZDA): it is the next GGA's unless a sentence of another epoch
        // comes between. Once a VTG before its GGA was paired by the
        // stamps, the receiver's VTG leads: a GGA without one before it has
        // lost it, and the VTG after it is the next epoch's.
        int64_t lastGgaEpoch = -1;
        bool leadVtgNext = false;
        bool vtgLeads = false;
        while (!IsTerminated()) {
            if (!ParkIfPaused()) break;
            if (haveNext) {
                line.swap(next);
                haveNext = false;
            } else if (!ReadLine(line)) {
                break;  // end of the file
            }
            if (IsVtgHeader(Prefix(line))) {
                m_VtgSeen = true;
                if (first == EFirst::Unknown) first = EFirst::Vtg;
                // Sent before its GGA (RMC, VTG, GGA): it belongs to the
                // epoch stamped before it and waits for that epoch's GGA.
                // The epoch stamped before it is done when its GGA has come
                // or a VTG of it waits (its GGA lost).
                const bool epochHasVtg = !leadVtg.empty() && !leadVtgNext && leadVtgEpoch == epoch;
                leadVtg = line;
                leadVtgEpoch = epoch;
                leadVtgNext = epoch >= 0 && (epoch == lastGgaEpoch || epochHasVtg);
            } else if (IsGgaHeader(Prefix(line))) {
                if (first == EFirst::Unknown) first = EFirst::Gga;
                if (m_Setup.OnGgaLine) m_Setup.OnGgaLine(line);
                const bool haveFix = HandleGga(line);
                const int64_t own = EpochOf(line);
                epoch = own;
                if (own >= 0) lastGgaEpoch = own;
                if (stampsTell && !leadVtg.empty() && own >= 0 && (leadVtgEpoch == own || leadVtgNext)) {
                    vtgLeads = true;
                    DeliverVtg(haveFix, leadVtg);
                } else if (stampsTell && vtgLeads) {
                    // Its VTG, sent before it, was lost: the one after it is
                    // the next epoch's.
                } else if (!stampsTell && first == EFirst::Vtg) {
                    // A VTG-first receiver: the VTG before it is its own (or
                    // was lost); the one after it is the next epoch's.
                    guessed = true;
                    if (!leadVtg.empty()) DeliverVtg(haveFix, leadVtg);
                } else {
                    guessed = guessed || !stampsTell;
                    // Its VTG is the next one before the next GGA or the next
                    // epoch's time stamp: a receiver puts other sentences
                    // (GLL, GSA, GSV, RMC) between the two.
                    while (ReadLine(next)) {
                        if (IsVtgHeader(Prefix(next))) {
                            m_VtgSeen = true;
                            DeliverVtg(haveFix, next);
                            break;
                        }
                        const int64_t stamped = EpochOf(next);
                        const bool gga = IsGgaHeader(Prefix(next));
                        stampsTell = stampsTell || (stamped >= 0 && !gga);
                        if (gga || (stamped >= 0 && own >= 0 && stamped != own)) {
                            haveNext = true;  // this GGA has no VTG after it
                            break;
                        }
                        // Anything else in between is passed over.
                    }
                }
                leadVtg.clear();
                leadVtgNext = false;
            } else if (const int64_t stamped = EpochOf(line); stamped >= 0) {
                epoch = stamped;
                stampsTell = true;
                // The VTG before it is of this epoch, whose GGA was lost.
                if (leadVtgNext && stamped != lastGgaEpoch) {
                    leadVtgEpoch = stamped;
                    leadVtgNext = false;
                }
            }
            Pace();
        }
    } catch (const std::exception& e) {
        SendErrorFeedback("GPSSimulatorFileInput::InternalExecute", e.what());
        AV_REPORT_EXCEPTION();
    }
    m_Reader.Close();
    if (!m_FixDelivered && !IsTerminated()) {
        // The receiver was never heard: the driver is told why, not only
        // that the GPS is silent.
        TellEnd(m_GgaDelivered && !m_VtgSeen
                    ? "no GPS fix in \"" + m_FileName +
                          "\": the receiver sends no VTG (course and speed), which every fix needs; set the "
                          "receiver to send VTG"
                    : "no GPS fix in \"" + m_FileName + "\"");
    }
    // Said once the file is read: what its stamps could not tell.
    if (guessed && !stampsTell) {
        const EOrder order = first == EFirst::Vtg ? EOrder::VtgFirst : EOrder::GgaFirst;
        m_GuessedOrder.store(order);
        WriteToLogFile(GetName() + ": the file's time stamps do not tell which epoch a VTG belongs to; " +
                       OrderText(order) + " was taken, as the file's first GGA or VTG is a " +
                       (order == EOrder::VtgFirst ? "VTG" : "GGA"));
    }
    return true;
}

void GPSSimulatorFileInput::Pace() {
    if (m_Setup.Sleep) m_Setup.Sleep(kLinePeriodMs);
    else WaitForWake(kLinePeriodMs);
}

void GPSSimulatorFileInput::SkipLine(const std::string& line, const CMessagePacketBase* packet) {
    ++m_SkippedCount;
    // Why, as the link says it: the field refused, or the checksum.
    std::string why;
    if (!nmea::LineChecksumMatches(line)) why = " (CHECKSUM ERROR)";
    else if (packet != nullptr && packet->GetStateIndex() >= 0) why = " (" + packet->GetErrorText() + ")";
    WriteToLogFile(GetName() + ": line not readable" + why + ", skipped: " + WithoutLineEnd(line));
}

bool GPSSimulatorFileInput::HandleGga(const std::string& line) {
    const int32_t seq = ++m_LineCount;
    CGPS_GGAPacket packet(seq, Prefix(line));
    if (!ReadGga(line, seq, packet)) {
        if (IsGgaWithoutPosition(line, seq, packet)) {
            ++m_NoPositionCount;
            WriteToLogFile(GetName() + ": GGA without a position, skipped: " + WithoutLineEnd(line));
            return false;
        }
        SkipLine(line, &packet);
        return false;
    }
    GgaUpdate(packet);
    NotifyObservers(emk_GGA, &packet);
    m_GgaDelivered = true;
    return true;
}

bool GPSSimulatorFileInput::HandleVtg(const std::string& line) {
    const int32_t seq = ++m_LineCount;
    CGPS_VTGPacket packet(seq, Prefix(line));
    if (!ReadVtg(line, seq, packet)) {
        SkipLine(line, &packet);
        return false;
    }
    VtgUpdate(packet);
    NotifyObservers(emk_VTG, &packet);
    return true;
}

void GPSSimulatorFileInput::DeliverVtg(bool haveFix, const std::string& line) {
    // The VTG of a fix that could not be read belongs to no fix: delivered
    // alone it would move the old one.
    const bool delivered = haveFix && HandleVtg(line);
    m_FixDelivered = m_FixDelivered || delivered;
    if (delivered && m_Setup.ControlType && m_Setup.ControlType() == kRowlinkControlType) InjectBoomStatus();
}

void GPSSimulatorFileInput::InjectBoomStatus() {
    const int f = m_LineCount.load() % 25;
    const int32_t seq = ++m_LineCount;
    CRL_NG_Packet packet(seq);
    const std::string sentence = BoomStatusSentence(f);
    if (!packet.Initialize(platform::FormatInt(seq) + "," + sentence)) {
        SkipLine(sentence, nullptr);
        return;
    }
    NotifyObservers(emk_RL_NG, &packet);
}

void GPSSimulatorFileInput::GgaUpdate(const CGPS_GGAPacket& p) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The fix-quality alarms are the kernel's, from the fixes it processes.
    CCoordinate c = gpsfix::CoordinateFromGga(p, 1, m_ForcedZone, *m_Setup.Work);
    // Without a VTG after it, speed and heading come from the previous fix.
    if (m_Coordinate.GetFixStatus() != -1) {
        c.SetSpeed(m_Coordinate.SpeedTo(c));
        c.SetHeading(m_Coordinate.BearingTo(c));
    }
    m_Coordinate = c;
}

void GPSSimulatorFileInput::VtgUpdate(const CGPS_VTGPacket& p) {
    std::lock_guard<std::mutex> lock(m_Lock);
    gpsfix::ApplyVtg(m_Coordinate, p);
}

}  // namespace Agrivue
