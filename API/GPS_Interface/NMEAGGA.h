#pragma once
// The receiver's fix sentence (GGA): time, position, fix quality,
// satellites, HDOP, antenna height, geoid separation, differential fields.
// Fed byte by byte by the GPS link after it matched the header, or filled
// from a whole recorded line by Initialize (replay). A field no receiver
// sends fails the sentence: a number not written as its field is (an
// exponent, a time without its six digits "hhmmss", a latitude without
// "ddmm" or a longitude without "dddmm" before the point), a hemisphere or
// unit of more than one letter, a time that is no time of day, minutes of
// 60 or more, a position off the globe, a quality above 9 (9: SBAS, read
// as differential), more than 99 satellites, an HDOP above 99.99, an
// altitude outside -1000..18000 m, a geoid separation beyond 200 m, a
// correction age below 0 or above 9999 s (an empty field still reads 0).
#include <cstdint>
#include <string>
#include <string_view>

#include "API/GPS_Interface/NMEASentencePacket.h"

// The GGA headers taken as the fix: GPS-only receivers send "$GPGGA",
// multi-constellation receivers "$GNGGA". Other talkers (GA, GL, IN, ...)
// are not the fix and are not taken.
bool IsGgaHeader(std::string_view header);

class CGPS_GGAPacket : public CNMEASentencePacket {
public:
    // The running checksum is seeded from the header actually received.
    explicit CGPS_GGAPacket(int32_t sequenceNumber, std::string_view header = "$GPGGA");

    // Ready for the next sentence under this header, as a new packet would
    // be; the link reuses one packet per kind.
    void Restart(int32_t sequenceNumber, std::string_view header);

    bool PutChar(uint8_t b) override;
    // All fields and the raw text.
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    // Whole line "sequence,$GPGGA,...*hh" + line end, read by the byte
    // states (the same fields are refused). The checksum is not compared
    // here; true when the line is whole and every field readable.
    bool Initialize(std::string_view text);

    double GetLatitude() const { return m_Latitude; }
    double GetLongitude() const { return m_Longitude; }
    int32_t GetQuality() const { return m_Quality; }
    int32_t GetSatellites() const { return m_Satellites; }
    double GetHdop() const { return m_Hdop; }
    double GetAntennaHeight() const { return m_AntennaHeight; }
    double GetGeoidHeight() const { return m_GeoidSeparation; }
    double GetDifferentialAge() const { return m_DifferentialAge; }
    int32_t GetDifferentialStation() const { return m_DifferentialStation; }
    int64_t GetUtcTime() const { return m_UtcTime; }
    int32_t GetHours() const { return static_cast<int32_t>(m_UtcTime >> 24); }
    int32_t GetMinutes() const { return static_cast<int32_t>((m_UtcTime >> 16) & 0xFF); }
    int32_t GetSeconds() const { return static_cast<int32_t>((m_UtcTime >> 8) & 0xFF); }
    int32_t GetHundredths() const { return static_cast<int32_t>(m_UtcTime & 0xFF); }

    enum eState {
        S_IDLE, S_UTC_TIME, S_LATITUDE, S_LATITUDE_HEMISPHERE, S_LONGITUDE, S_LONGITUDE_HEMISPHERE,
        S_QUALITY, S_NUM_SATS, S_HDOP, S_ANT_HEIGHT, S_ANT_HEIGHT_UNIT, S_GEO_HEIGHT, S_GEO_HEIGHT_UNIT,
        S_DIFF_GPS, S_DIFF_REF_STATION, S_CHECKSUM, S_CR_LF, S_STATE_COUNT
    };

protected:
    bool RunState(int state, uint8_t b) override;

private:
    void HemisphereField(uint8_t b, std::string_view letters, char negative, double& value, int next);

    double m_Latitude = 0;
    double m_Longitude = 0;
    int32_t m_Quality = 0;
    int32_t m_Satellites = 0;
    double m_Hdop = 1.0;
    double m_AntennaHeight = 200.9;
    double m_GeoidSeparation = 10.9;
    double m_DifferentialAge = -1.0;
    int32_t m_DifferentialStation = -1;
    int64_t m_UtcTime = 0;
};
