#include "API/GPS_Interface/NMEAVTG.h"

#include <array>

#include "API/GPS_Interface/NMEAFields.h"

namespace {

constexpr std::array<const char*, CGPS_VTGPacket::S_STATE_COUNT> kVtgStateNames = {
    "IDLE", "TRUE HEADING", "TRUE HEADING UNIT", "MAGNETIC HEADING", "MAGNETIC HEADING UNIT",
    "SPEED KNOTS", "SPEED KNOTS UNIT", "SPEED KPH", "SPEED KPH UNIT", "MODE INDICATOR",
    "CHECKSUM", "CR LF"};

constexpr unsigned kHeadingChars = 1u | 2u | 4u;  // digits, ". E e", "-"

}  // namespace

bool IsVtgHeader(std::string_view header) { return header == "$GPVTG" || header == "$GNVTG"; }

CGPS_VTGPacket::CGPS_VTGPacket(int32_t sequenceNumber, std::string_view header)
    : CNMEASentencePacket(sequenceNumber, emk_VTG) {
    static_assert(kHeadingChars == (kDigits | kDecimal | kMinus));
    SetStateNames(kVtgStateNames);
    CGPS_VTGPacket::Reset();
    // One allocation per sentence instead of one per doubling.
    m_RawText.reserve(128);
    SeedHeader(header);
}

void CGPS_VTGPacket::FailIn(int state) {
    m_StateIndex = state;
    Fail();
}

void CGPS_VTGPacket::Reset() {
    CMessagePacketBase::Reset();
    m_NoCourse = false;
    m_ZeroCourse = false;
    m_KnotsDecimals = 0;
    TrueHeading = 0;
    MagneticHeading = 0;
    SpeedKnots = 0;
    SpeedKph = 0;
}

void CGPS_VTGPacket::CopyFrom(const CMessagePacketBase& other) {
    const auto* p = dynamic_cast<const CGPS_VTGPacket*>(&other);
    if (p == nullptr || p == this) return;
    CMessagePacketBase::CopyFrom(other);
    TrueHeading = p->TrueHeading;
    MagneticHeading = p->MagneticHeading;
    SpeedKnots = p->SpeedKnots;
    SpeedKph = p->SpeedKph;
}

void CGPS_VTGPacket::Restart(int32_t sequenceNumber, std::string_view header) {
    Renew(sequenceNumber);
    SeedHeader(header);
}

bool CGPS_VTGPacket::PutChar(uint8_t b) {
    // The star ends the checksummed part whether or not a mode letter came.
    return PutCharStarIn(b, S_SPEED_KPH_UNIT, S_MODE_INDICATOR);
}

void CGPS_VTGPacket::CourseField(uint8_t b, double& value, int next) {
    NumberField(b, kHeadingChars, next, [&] {
        return StoreFieldDouble(value) && (m_FieldText.empty() || nmea::IsCourse(value));
    });
}

bool CGPS_VTGPacket::RunState(int state, uint8_t b) {
    switch (state) {
        case S_IDLE:
            if (b == ',')
                GoToState(S_TRUE_HEADING);
            else
                Fail();
            break;
        case S_TRUE_HEADING: {
            // Receivers leave the course empty while standing: whether that
            // is allowed is decided once the speed is known.
            const bool empty = b == ',' && m_FieldText.empty();
            CourseField(b, TrueHeading, S_TRUE_HEADING_UNIT);
            if (m_State != S_TRUE_HEADING_UNIT) break;
            m_NoCourse = empty;
            // Consumers take 0 as "no heading yet"; the receiver's 0 is north.
            m_ZeroCourse = !empty && TrueHeading == 0.0;
            if (m_ZeroCourse) TrueHeading = 360.0;
            break;
        }
        case S_TRUE_HEADING_UNIT:
            UnitField(b, "T", S_MAGNETIC_HEADING);
            break;
        case S_MAGNETIC_HEADING:
            CourseField(b, MagneticHeading, S_MAGNETIC_HEADING_UNIT);
            break;
        case S_MAGNETIC_HEADING_UNIT:
            UnitField(b, "M", S_SPEED_KNOTS);
            break;
        case S_SPEED_KNOTS:
            // Neither course nor speed: the course is what is missing.
            if (m_NoCourse && b == ',' && m_FieldText.empty()) {
                FailIn(S_TRUE_HEADING);
                break;
            }
            if (b == ',') m_KnotsDecimals = nmea::Decimals(m_FieldText);
            NumberField(b, kHeadingChars, S_SPEED_KNOTS_UNIT, [&] {
                return StoreFieldDouble(SpeedKnots, true) && SpeedKnots >= 0.0 && SpeedKnots <= nmea::kMaxSpeedKnots;
            });
            break;
        case S_SPEED_KNOTS_UNIT:
            UnitField(b, "N", S_SPEED_KPH);
            break;
        case S_SPEED_KPH: {
            NumberField(b, kHeadingChars, S_SPEED_KPH_UNIT, [&] {
                // Left empty, the km/h are the knots'; written, they are the
                // same speed or the sentence contradicts itself.
                if (m_FieldText.empty()) {
                    SpeedKph = SpeedKnots * nmea::kKphPerKnot;
                    return true;
                }
                return StoreFieldDouble(SpeedKph) &&
                       nmea::SpeedsAgree(SpeedKnots, m_KnotsDecimals, SpeedKph, nmea::Decimals(m_FieldText));
            });
            if (m_State != S_SPEED_KPH_UNIT || !m_NoCourse) break;
            // No course is only normal while standing: it then reads as 0
            // (no heading), and the kernel keeps the machine's heading.
            if (!(SpeedKph < kStandingKph)) FailIn(S_TRUE_HEADING);
            break;
        }
        case S_SPEED_KPH_UNIT:
            if (b == '*')
                GoToState(S_CHECKSUM);  // no mode letter follows
            else
                UnitField(b, "K", S_MODE_INDICATOR);
            break;
        case S_MODE_INDICATOR:
            if (b == '*')
                GoToState(S_CHECKSUM);  // the letter is not stored
            else if (b >= 'A' && b <= 'Z')
                m_FieldText.push_back(static_cast<char>(b));
            else
                Fail();
            break;
        case S_CHECKSUM:
            SentenceChecksumByte(b, S_CR_LF);
            break;
        case S_CR_LF:
            SentenceEndByte(b);
            break;
        default:
            Fail();
            break;
    }
    return true;
}

bool CGPS_VTGPacket::Initialize(std::string_view text) {
    if (text.empty()) {
        SetRawText(text);
        return false;
    }
    try {
        if (!ReadRecordedLine(text, &IsVtgHeader)) return false;
        if (m_ZeroCourse) TrueHeading = 0.0;  // a recorded 0 stays 0
        return true;
    } catch (...) {
        Reset();
        m_Complete = false;
        return false;
    }
}
