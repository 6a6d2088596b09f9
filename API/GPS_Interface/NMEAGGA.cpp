#include "API/GPS_Interface/NMEAGGA.h"

#include <array>
#include <cmath>
#include <optional>

#include "API/Geometry/LogHub.h"
#include "API/GPS_Interface/NMEAFields.h"

namespace {

constexpr std::array<const char*, CGPS_GGAPacket::S_STATE_COUNT> kGgaStateNames = {
    "IDLE", "UTC TIME", "LATITUDE", "LATITUDE HEMISPHERE", "LONGITUDE", "LONGITUDE HEMISPHERE",
    "QUALITY", "NUM SATS", "HDOP", "ANT HEIGHT", "ANT HEIGHT UNIT", "GEO HEIGHT", "GEO HEIGHT UNIT",
    "DIFF GPS", "DIFF REF STATION", "CHECKSUM", "CR_LF"};

}  // namespace

bool IsGgaHeader(std::string_view header) { return header == "$GPGGA" || header == "$GNGGA"; }

CGPS_GGAPacket::CGPS_GGAPacket(int32_t sequenceNumber, std::string_view header)
    : CNMEASentencePacket(sequenceNumber, emk_GGA) {
    SetStateNames(kGgaStateNames);
    CGPS_GGAPacket::Reset();
    // One allocation per sentence instead of one per doubling.
    m_RawText.reserve(128);
    SeedHeader(header);
}

void CGPS_GGAPacket::Reset() {
    CMessagePacketBase::Reset();
    m_Latitude = 0;
    m_Longitude = 0;
    m_Quality = 0;
    m_Satellites = 0;
    m_Hdop = 1.0;
    m_AntennaHeight = 200.9;
    m_GeoidSeparation = 10.9;
    m_DifferentialAge = -1.0;
    m_DifferentialStation = -1;
    m_UtcTime = 0;
}

void CGPS_GGAPacket::CopyFrom(const CMessagePacketBase& other) {
    const auto* p = dynamic_cast<const CGPS_GGAPacket*>(&other);
    if (p == nullptr || p == this) return;
    CMessagePacketBase::CopyFrom(other);
    m_Latitude = p->m_Latitude;
    m_Longitude = p->m_Longitude;
    m_Quality = p->m_Quality;
    m_Satellites = p->m_Satellites;
    m_Hdop = p->m_Hdop;
    m_AntennaHeight = p->m_AntennaHeight;
    m_GeoidSeparation = p->m_GeoidSeparation;
    m_DifferentialAge = p->m_DifferentialAge;
    m_DifferentialStation = p->m_DifferentialStation;
    m_UtcTime = p->m_UtcTime;
}

void CGPS_GGAPacket::Restart(int32_t sequenceNumber, std::string_view header) {
    Renew(sequenceNumber);
    SeedHeader(header);
}

bool CGPS_GGAPacket::PutChar(uint8_t b) { return PutTextChar(b, S_DIFF_REF_STATION); }

void CGPS_GGAPacket::HemisphereField(uint8_t b, std::string_view letters, char negative, double& value, int next) {
    FieldByte(LetterFieldByte(b, letters), next, [&] {
        // One letter: "SS" or "NS" is no hemisphere.
        if (m_FieldText.size() != 1) return false;
        if (m_FieldText[0] == negative) value = -value;
        return true;
    });
}

bool CGPS_GGAPacket::RunState(int state, uint8_t b) {
    auto toInt = [this](int32_t& out) { return FieldAsInt(out); };
    // An empty field reads 0; a written one has the shape its field is
    // given and a value a receiver can report.
    auto number = [this](double& out, bool signedField, double low, double high) {
        if (!m_FieldText.empty() && !nmea::IsNumberField(m_FieldText, -1, signedField)) return false;
        double v = 0;
        if (!FieldAsDouble(v) || !(v >= low && v <= high)) return false;
        out = v;
        return true;
    };
    auto position = [this](double& out, double limit) {
        double v = 0;
        if (m_FieldText.empty()) return false;  // no fix: empty position
        // "ddmm.mmmm" and "dddmm.mmmm": with other digits the degrees and
        // minutes are not where the reader takes them.
        if (!nmea::IsNumberField(m_FieldText, limit == 90.0 ? 4 : 5) || !FieldAsDouble(v)) return false;
        const std::optional<double> degrees = nmea::ReadDegreesMinutes(v);
        // Beyond the pole or the date line is no place on earth: taken, it
        // would be projected into a zone that does not exist.
        if (!degrees || !nmea::IsPositionInRange(*degrees, limit)) return false;
        out = *degrees;
        return true;
    };
    switch (state) {
        case S_IDLE:
            IdleByte(b, S_UTC_TIME);
            break;
        case S_UTC_TIME:
            NumberField(b, kNumber, S_LATITUDE, [&] {
                double v = 0;
                // "hhmmss" and its decimals: "10003.00" is no 01:00:03.
                if (!m_FieldText.empty() && !nmea::IsNumberField(m_FieldText, 6)) return false;
                if (!FieldAsDouble(v)) return false;
                auto t = nmea::PackUtcTime(m_FieldText, v);
                // An empty field is no time (0); anything else is a time of day.
                if (!t || (!m_FieldText.empty() && !nmea::IsTimeOfDay(*t))) return false;
                m_UtcTime = *t;
                return true;
            });
            break;
        case S_LATITUDE:
            NumberField(b, kNumber, S_LATITUDE_HEMISPHERE, [&] { return position(m_Latitude, 90.0); });
            break;
        case S_LATITUDE_HEMISPHERE:
            HemisphereField(b, "NS", 'S', m_Latitude, S_LONGITUDE);
            break;
        case S_LONGITUDE:
            NumberField(b, kNumber, S_LONGITUDE_HEMISPHERE, [&] { return position(m_Longitude, 180.0); });
            break;
        case S_LONGITUDE_HEMISPHERE:
            HemisphereField(b, "EW", 'W', m_Longitude, S_QUALITY);
            break;
        case S_QUALITY:
            NumberField(b, kDigits, S_NUM_SATS,
                        [&] { return toInt(m_Quality) && m_Quality >= 0 && m_Quality <= nmea::kMaxFixQuality; });
            break;
        case S_NUM_SATS:
            NumberField(b, kDigits, S_HDOP,
                        [&] { return toInt(m_Satellites) && m_Satellites >= 0 && m_Satellites <= nmea::kMaxSatellites; });
            break;
        case S_HDOP:
            NumberField(b, kNumber, S_ANT_HEIGHT, [&] { return number(m_Hdop, false, 0.0, nmea::kMaxHdop); });
            break;
        case S_ANT_HEIGHT:
            NumberField(b, kSignedNumber, S_ANT_HEIGHT_UNIT,
                        [&] { return number(m_AntennaHeight, true, nmea::kMinAltitude, nmea::kMaxAltitude); });
            break;
        case S_ANT_HEIGHT_UNIT:
            UnitField(b, "M", S_GEO_HEIGHT);
            break;
        case S_GEO_HEIGHT:
            NumberField(b, kSignedNumber, S_GEO_HEIGHT_UNIT, [&] {
                return number(m_GeoidSeparation, true, -nmea::kMaxGeoidSeparation, nmea::kMaxGeoidSeparation);
            });
            break;
        case S_GEO_HEIGHT_UNIT:
            UnitField(b, "M", S_DIFF_GPS);
            break;
        case S_DIFF_GPS:
            NumberField(b, kSignedNumber, S_DIFF_REF_STATION,
                        [&] { return number(m_DifferentialAge, false, 0.0, nmea::kMaxCorrectionAge); });
            break;
        case S_DIFF_REF_STATION:
            // The station is the last field: it ends at the "*", never at ",".
            if (b == '*') {
                auto station = nmea::LeadingDigitsToInt32(m_FieldText);
                if (!station) {
                    Fail();
                    break;
                }
                m_DifferentialStation = *station;
                GoToState(S_CHECKSUM);
            } else if (b == ',' || NumericFieldByte(b, kDigits | kUpperAZ) == eFieldByte::Rejected) {
                Fail();
            }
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

bool CGPS_GGAPacket::Initialize(std::string_view text) {
    if (text.empty()) {
        SetRawText(text);
        return false;
    }
    try {
        if (!ReadRecordedLine(text, &IsGgaHeader)) return false;
        m_DifferentialAge = std::trunc(m_DifferentialAge);  // whole seconds
        return true;
    } catch (...) {
        Reset();
        m_Complete = false;
        SendErrorFeedback("CGPS_GGAPacket::Initialize", "Error Initializing packet");
        return false;
    }
}
