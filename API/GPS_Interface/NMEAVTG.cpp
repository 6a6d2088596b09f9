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
    m_NoKnots = false;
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
    m_NoCourse = p->m_NoCourse;
}

void CGPS_VTGPacket::Restart(int32_t sequenceNumber, std::string_view header) {
    Renew(sequenceNumber);
    SeedHeader(header);
}

bool CGPS_VTGPacket::PutChar(uint8_t b) {
    // The star ends the checksummed part whether or not a mode letter came.
    return PutCharStarIn(b, S_SPEED_KPH_UNIT, S_MODE_INDICATOR);
}

bool CGPS_VTGPacket::StoreNumber(double& value) {
    // Digits and a point as the field is written: an exponent is no course
    // or speed a receiver writes.
    if (!m_FieldText.empty() && !nmea::IsNumberField(m_FieldText, -1, true)) return false;
    return StoreFieldDouble(value);
}

void CGPS_VTGPacket::CourseField(uint8_t b, double& value, int next) {
    NumberField(b, kHeadingChars, next,
                [&] { return StoreNumber(value) && (m_FieldText.empty() || nmea::IsCourse(value)); });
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
            if (b == ',') {
                m_KnotsDecimals = nmea::Decimals(m_FieldText);
                // Left empty, the km/h field says the speed.
                m_NoKnots = m_FieldText.empty();
            }
            NumberField(b, kHeadingChars, S_SPEED_KNOTS_UNIT, [&] {
                return StoreNumber(SpeedKnots) && SpeedKnots >= 0.0 && SpeedKnots <= nmea::kMaxSpeedKnots;
            });
            break;
        case S_SPEED_KNOTS_UNIT:
            UnitField(b, "N", S_SPEED_KPH);
            break;
        case S_SPEED_KPH: {
            if (b == ',' && m_FieldText.empty() && m_NoKnots) {
                // No speed at all; without a course either, the sentence
                // says nothing.
                FailIn(m_NoCourse ? S_TRUE_HEADING : S_SPEED_KNOTS);
                break;
            }
            NumberField(b, kHeadingChars, S_SPEED_KPH_UNIT, [&] {
                // Left empty, the km/h are the knots'; the knots left empty,
                // the knots are the km/h's; both written, they are the same
                // speed or the sentence contradicts itself.
                if (m_FieldText.empty()) {
                    SpeedKph = SpeedKnots * nmea::kKphPerKnot;
                    return true;
                }
                if (!StoreNumber(SpeedKph)) return false;
                if (m_NoKnots) {
                    SpeedKnots = SpeedKph / nmea::kKphPerKnot;
                    return SpeedKph >= 0.0 && SpeedKnots <= nmea::kMaxSpeedKnots;
                }
                return nmea::SpeedsAgree(SpeedKnots, m_KnotsDecimals, SpeedKph, nmea::Decimals(m_FieldText));
            });
            // No course (receivers leave it empty standing and creeping,
            // each below a speed of its own) reads as 0, no heading: the
            // kernel takes the heading from the positions, or keeps the last.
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
