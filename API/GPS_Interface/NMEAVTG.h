#pragma once
// The receiver's course-and-speed sentence (VTG), from the GP or GN talker,
// with or without the trailing mode letter. Fed byte by byte by the GPS link,
// or filled from a whole recorded line by Initialize (replay). Receivers
// leave the true course empty while standing: below kStandingKph such a
// sentence is good and reads as course 0; while moving it fails. A course
// outside 0-360, a negative or impossible speed (over 1000 knots) and km/h
// that are not the knots' speed fail it too; an empty km/h field is the
// knots' speed.
#include <cstdint>
#include <string_view>

#include "API/GPS_Interface/NMEASentencePacket.h"

// "$GPVTG" or "$GNVTG"; other talkers are not taken.
bool IsVtgHeader(std::string_view header);

class CGPS_VTGPacket : public CNMEASentencePacket {
public:
    // `header` is the header the link matched; it seeds the checksum.
    CGPS_VTGPacket(int32_t sequenceNumber, std::string_view header);

    // Ready for the next sentence under this header, as a new packet would
    // be; the link reuses one packet per kind.
    void Restart(int32_t sequenceNumber, std::string_view header);

    bool PutChar(uint8_t b) override;
    // The four fields and the raw text.
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    // Whole line "sequence,$GPVTG,...*hh" + line end, read by the byte
    // states (the same fields are refused). The checksum is not compared,
    // and a true heading of 0 stays 0 here.
    bool Initialize(std::string_view text);

    // Below this speed (km/h) an empty true course is accepted and read as 0.
    static constexpr double kStandingKph = 1.0;

    // Read directly by the link and the kernel. The byte parser never
    // stores a received true heading of 0: the receiver's 0 arrives as 360,
    // and 0 means "no course" (an empty course while standing).
    double TrueHeading = 0;
    double MagneticHeading = 0;
    double SpeedKnots = 0;
    double SpeedKph = 0;

    enum eState {
        S_IDLE, S_TRUE_HEADING, S_TRUE_HEADING_UNIT, S_MAGNETIC_HEADING, S_MAGNETIC_HEADING_UNIT,
        S_SPEED_KNOTS, S_SPEED_KNOTS_UNIT, S_SPEED_KPH, S_SPEED_KPH_UNIT, S_MODE_INDICATOR,
        S_CHECKSUM, S_CR_LF, S_STATE_COUNT
    };

protected:
    bool RunState(int state, uint8_t b) override;

private:
    // A course in degrees (0-360); empty reads 0.
    void CourseField(uint8_t b, double& value, int next);
    // Fails with `state` named as the failing one.
    void FailIn(int state);

    // Parsing state, not copied: the true course field was empty, or 0;
    // the decimals the knots were written with.
    bool m_NoCourse = false;
    bool m_ZeroCourse = false;
    int m_KnotsDecimals = 0;
};
