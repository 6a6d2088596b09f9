#pragma once
// The receiver's course-and-speed sentence (VTG), from the GP or GN talker,
// with or without the trailing mode letter. Fed byte by byte by the GPS link,
// or filled from a whole recorded line by Initialize (replay). Receivers
// leave the true course empty while standing or creeping (each below a
// speed of its own): such a sentence is good, reads as course 0 and says
// CourseEmpty; the kernel then takes the heading from the positions. A
// number not written as digits and a point (an exponent), a course outside
// 0-360, a negative or impossible speed (over 1000 knots) and km/h that
// are not the knots' speed fail it; an empty km/h field is the knots'
// speed, an empty knots field the km/h's, and both empty fail it.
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

    // The true course field was empty (TrueHeading then reads 0).
    bool CourseEmpty() const { return m_NoCourse; }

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
    // The field text into `value` when written as a number field is.
    bool StoreNumber(double& value);
    // A course in degrees (0-360); empty reads 0.
    void CourseField(uint8_t b, double& value, int next);
    // Fails with `state` named as the failing one.
    void FailIn(int state);

    // The true course field was empty (copied), or 0; parsing state, not
    // copied: the knots field was empty, the decimals it was written with.
    bool m_NoCourse = false;
    bool m_ZeroCourse = false;
    bool m_NoKnots = false;
    int m_KnotsDecimals = 0;
};
