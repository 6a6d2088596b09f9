/*
 * Parses the "$PMJW1" reply one byte at a time and applies a finished one to the steering record.
 * PutChar feeds RunState, whose states follow the field order: the longer fields gather in
 * m_FieldText, are stored in a public member at their separator, and a byte that does not fit ends
 * in Fail(). ProcessAutoSteerReply then copies the members into CAutoSteerParams, uses the debug
 * values by position for the tilt and gyro arithmetic, and answers with two sentences when they
 * are due. It needs a complete packet, because members are filled field by field and a half-read
 * reply would mix new values with defaults.
 */
#include "API/GPS_Interface/AutoSteerPacket.h"

#include <array>
#include <charconv>
#include <chrono>
#include <thread>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Geometry/LogHub.h"
#include "API/GPS_Interface/NMEAFields.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"

namespace {

// Indexed by eState, so the order here must match the enum. A state added to the enum without a
// name here would leave a null pointer at the end of the array.
constexpr std::array<const char*, CAutoSteerPacket::S_STATE_COUNT> kAutoSteerStateNames = {
    "IDLE", "COMMAND 1", "COMMAND 2", "COMMAND 3", "COMMAND 4", "HAPPY FLAG", "FORWARD",
    "ANTENNA TILT", "CORRECTED HEADING", "ADC VALUE", "FIRMWARE VERSION", "DEBUG DATA",
    "CHECKSUM", "CR LF"};

}  // namespace

CAutoSteerPacket::CAutoSteerPacket(int32_t sequenceNumber) : CNMEASentencePacket(sequenceNumber, emk_AUTOSTEER) {
    SetStateNames(kAutoSteerStateNames);
    CAutoSteerPacket::Reset();
    SeedHeader("$PMJW1");
    SetChecksumOn(true);
}

// Puts the members back to their declared defaults, so a field that the next reply does not reach
// cannot show a value from the previous one. Forward becomes 1, which is neither 'F' nor 'R' and
// therefore counts as no known direction.
void CAutoSteerPacket::Reset() {
    CMessagePacketBase::Reset();
    Command1 = Command2 = Command3 = Command4 = 0;
    HappyFlag = true;
    Forward = 1;
    AntennaTilt = 0;
    CorrectedHeading = 0;
    AdcValue = 0;
    FirmwareVersion = 0;
    DebugData.clear();
}

void CAutoSteerPacket::CopyFrom(const CMessagePacketBase& other) {
    const auto* p = dynamic_cast<const CAutoSteerPacket*>(&other);
    // A packet of another type, or this packet itself, leaves everything as it is, the base part
    // included.
    if (p == nullptr || p == this) return;
    CMessagePacketBase::CopyFrom(other);
    Command1 = p->Command1;
    Command2 = p->Command2;
    Command3 = p->Command3;
    Command4 = p->Command4;
    HappyFlag = p->HappyFlag;
    Forward = p->Forward;
    AntennaTilt = p->AntennaTilt;
    CorrectedHeading = p->CorrectedHeading;
    AdcValue = p->AdcValue;
    FirmwareVersion = p->FirmwareVersion;
    DebugData = p->DebugData;
}

// The two states named here are the ones in which RunState takes a star as the end of a field and
// goes on to the checksum. A new state that may end in a star has to be added in both places.
bool CAutoSteerPacket::PutChar(uint8_t b) { return PutCharStarIn(b, S_FIRMWARE_VERSION, S_DEBUG_DATA); }

// Shared by the tilt and heading fields: the caller passes the member to fill and the state that
// follows, so both accept the same characters, a minus sign included.
void CAutoSteerPacket::RealField(uint8_t b, double& value, int next) {
    NumberField(b, kDigits | kDecimal | kMinus, next, [&] { return StoreFieldDouble(value); });
}

// True means the byte is used up. False leaves it to the caller, which decides whether it is a
// separator or an error. Since blanks are dropped and not stored, "1 2" is read as 12.
bool CAutoSteerPacket::IntegerFieldChar(uint8_t b) {
    if ((b >= '0' && b <= '9') || b == 'E' || b == 'e') {
        m_FieldText.push_back(static_cast<char>(b));
        return true;
    }
    return b == ' ';
}

// Handles one byte in the given state. The result is true on every path; a byte that does not fit
// is reported through Fail() and not through the return value.
bool CAutoSteerPacket::RunState(int state, uint8_t b) {
    switch (state) {
        case S_IDLE:
            if (b == ',') {
                GoToState(S_COMMAND_1);
                SetChecksumOn(true);
            } else {
                Fail();
            }
            break;
        // The first three status characters are taken as they are, a comma
        // or a star included.
        case S_COMMAND_1:
            Command1 = static_cast<char>(b);
            GoToState(S_COMMAND_2);
            break;
        case S_COMMAND_2:
            Command2 = static_cast<char>(b);
            GoToState(S_COMMAND_3);
            break;
        case S_COMMAND_3:
            Command3 = static_cast<char>(b);
            GoToState(S_COMMAND_4);
            break;
        case S_COMMAND_4:
            // The field runs up to the next comma but only its first character is kept: "AB,"
            // stores 'A'. The test comes before the push_back because the text is empty only for
            // that first byte. An empty field stores the comma itself.
            if (m_FieldText.empty()) Command4 = static_cast<char>(b);
            m_FieldText.push_back(static_cast<char>(b));
            if (b == ',') GoToState(S_HAPPY_FLAG);
            break;
        case S_HAPPY_FLAG:
            if (b >= '0' && b <= '9') {
                m_FieldText.push_back(static_cast<char>(b));
            } else if (b == ',') {
                // Non-zero when any digit is; a long field cannot overflow.
                HappyFlag = m_FieldText.find_first_not_of('0') != std::string::npos;
                GoToState(S_FORWARD);
            } else {
                Fail();
            }
            break;
        case S_FORWARD:
            if (b == 'F' || b == 'R' || b == 'U') {
                m_FieldText.push_back(static_cast<char>(b));
            } else if (b == ',') {
                // Only the first letter counts, so "FR" is taken as 'F'. An empty field gives 0,
                // which later maps to no known direction.
                Forward = m_FieldText.empty() ? 0 : m_FieldText[0];
                GoToState(S_ANTENNA_TILT);
            } else {
                Fail();
            }
            break;
        case S_ANTENNA_TILT:
            RealField(b, AntennaTilt, S_CORRECTED_HEADING);
            break;
        case S_CORRECTED_HEADING:
            RealField(b, CorrectedHeading, S_ADC_VALUE);
            break;
        case S_ADC_VALUE:
            if (IntegerFieldChar(b)) break;
            if (b == ',') {
                double v = 0;
                // Converted by way of double because the field may hold an exponent. Text that is
                // no number, or a value TruncateToInt32 returns nothing for, fails the sentence
                // instead of storing a made-up reading.
                auto adc = FieldAsDouble(v) ? nmea::TruncateToInt32(v) : std::nullopt;
                if (!adc) {
                    Fail();
                    break;
                }
                AdcValue = *adc;
                GoToState(S_FIRMWARE_VERSION);
            } else {
                Fail();
            }
            break;
        case S_FIRMWARE_VERSION:
            if (IntegerFieldChar(b)) break;
            if (b == '*' || b == ',') {
                // The separator picks the conversion: before a star only the leading digits count,
                // before a comma the whole field is read as a double and truncated. The comma also
                // means that debug values follow.
                std::optional<int32_t> version;
                if (b == '*') {
                    version = nmea::LeadingDigitsToInt32(m_FieldText);
                } else {
                    double v = 0;
                    if (FieldAsDouble(v)) version = nmea::TruncateToInt32(v);
                }
                if (!version) {
                    Fail();
                    break;
                }
                FirmwareVersion = *version;
                GoToState(b == '*' ? S_CHECKSUM : S_DEBUG_DATA);
            } else {
                Fail();
            }
            break;
        case S_DEBUG_DATA:
            if (b == '*') {
                // An empty last value is not stored, so "5,*" gives one entry, while "5,,7*" gives
                // three with an empty one in the middle.
                if (!m_FieldText.empty()) DebugData.push_back(m_FieldText);
                GoToState(S_CHECKSUM);
            } else if (b == ',') {
                // The position of a value decides which tilt or gyro it belongs to, so an empty
                // one must still take its place. The state does not change here, which is why the
                // text is cleared by hand.
                DebugData.push_back(m_FieldText);  // even when empty
                m_FieldText.clear();
            } else {
                m_FieldText.push_back(static_cast<char>(b));
            }
            break;
        case S_CHECKSUM:
            ChecksumByte(b, S_CR_LF);
            break;
        case S_CR_LF:
            StrictLineEndByte(b);
            break;
        default:
            Fail();
            break;
    }
    return true;
}

namespace {

// A status-channel value: up to 15 significant digits, no trailing zeros,
// always a decimal point.
std::string ChannelNumber(double value) {
    // Fifteen digits with sign, point and exponent fit easily in 64 characters. The limit also
    // hides rounding noise: 0.1 + 0.2 comes out as 0.3. to_chars does not depend on the locale.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

void SendNumber(uint32_t channel, double value) { SendFeedback(channel, ChannelNumber(value)); }
void SendInt(uint32_t channel, int32_t value) { SendFeedback(channel, CAutoSteerParams::AutoSteerIntToText(value)); }

// A debug value as a number truncated toward zero; nullopt when it is not one.
std::optional<int32_t> DebugNumber(const std::string& text) {
    auto v = platform::ParseDouble(text);
    if (!v) return std::nullopt;
    return nmea::TruncateToInt32(*v);
}

// The length of size() + 1 takes in the zero that c_str() guarantees after the text. Without a
// Send target the sentence is silently dropped.
void SendWithZero(const TAutoSteerReplyTargets& targets, const std::string& sentence) {
    // The controller expects the terminating zero byte after CR LF.
    if (targets.Send) targets.Send(sentence.c_str(), sentence.size() + 1);
}

void Pause(const TAutoSteerReplyTargets& targets, int milliseconds) {
    if (targets.Pause)
        targets.Pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// The lambdas hold a reference to work, so work must outlive the returned targets. Pause stays
// empty, which makes the pauses real sleeps.
TAutoSteerReplyTargets AutoSteerReplyTargets(CWorkCollection& work,
                                             std::function<void(const char* data, size_t length)> send) {
    TAutoSteerReplyTargets t;
    t.SetSteeringEnabled = [&work](bool on) { work.SetSteeringEnabled(on); };
    t.SetAutoSteerDataText = [&work](const std::string& text) { work.SetAutoSteerDataText(text); };
    t.Send = std::move(send);
    return t;
}

bool ProcessAutoSteerReply(const CAutoSteerPacket& packet, CAutoSteerParams& params,
                           const TAutoSteerReplyTargets& targets) {
    bool ok = true;
    try {
        params.SentenceCount.fetch_add(1);
        // The flags are single bits of the command characters: 'H' (0x48) in Command1 sets both
        // status flags, '0' (0x30) sets neither.
        params.StatusFlag1 = packet.IsCommand1Bit3();
        params.StatusFlag2 = packet.IsCommand1Bit6();
        params.ConfigRequest = packet.IsCommand2Bit6();

        params.HappyFlag = packet.HappyFlag;
        if (targets.SetSteeringEnabled) targets.SetSteeringEnabled(packet.HappyFlag);

        params.TravelDirection = packet.Forward == 'F' ? 1 : packet.Forward == 'R' ? 2 : 0;
        params.AntennaTilt = packet.AntennaTilt;
        params.CorrectedHeading = packet.CorrectedHeading;
        params.AdcValue = packet.AdcValue;
        params.FirmwareVersion = packet.FirmwareVersion;

        std::string text;
        // Set by debug values 0 and 1 and used by values 3 and 4, so the loop has to run in order.
        // If a tilt value is missing or not a number, its gyro works with a tilt of 0.
        double tiltX = 0;
        double tiltY = 0;
        for (size_t i = 0; i < packet.DebugData.size(); ++i) {
            if (i > 0) text += ',';
            text += packet.DebugData[i];
            const auto number = DebugNumber(packet.DebugData[i]);
            if (!number) continue;  // shown, but no reading to work with
            const int32_t v = *number;
            switch (i) {
                case 0:
                    params.LiveCenterIncX = v;
                    // Subtracted as double, so extreme counts cannot overflow an int. A count of
                    // 510 with a centre of 500 gives 10 times TiltCountFactor.
                    tiltX = (double(v) - params.CenterIncX) * CAutoSteerParams::TiltCountFactor;
                    SendNumber(45, tiltX);
                    SendInt(50, params.CenterIncX);
                    break;
                case 1:
                    params.LiveCenterIncY = v;
                    tiltY = (double(v) - params.CenterIncY) * CAutoSteerParams::TiltCountFactor;
                    SendNumber(46, tiltY);
                    SendInt(51, params.CenterIncY);
                    break;
                case 2:
                    SendNumber(47, params.Gyro1.AddReading(0, v));
                    SendInt(52, params.Gyro1.Centre);
                    break;
                case 3:
                    SendNumber(48, params.Gyro2.AddReading(tiltX, v));
                    if (params.Gyro2.Steady) SendInt(53, params.Gyro2.Centre);
                    break;
                case 4: {
                    // The third gyro is mounted the other way round.
                    const int64_t mirrored = 1024 - int64_t(v);
                    // A reading of 500 becomes 524. Only a very negative value can leave the int32
                    // range, upwards, hence the 64-bit arithmetic and a single upper limit.
                    const int32_t reading = mirrored > INT32_MAX ? INT32_MAX : int32_t(mirrored);
                    SendNumber(49, params.Gyro3.AddReading(tiltY, reading));
                    if (params.Gyro3.Steady) SendInt(54, params.Gyro3.Centre);
                    break;
                }
                default:
                    break;
            }
        }

        // With both sentences sent and no Pause target, this holds the calling thread for about
        // 200 ms.
        if (params.ConfigRequest || params.ConfigPending) {
            try {
                SendWithZero(targets, params.BuildOrientationSentence());
                Pause(targets, 100);
                SendWithZero(targets, params.BuildConfigSentence());
                Pause(targets, 100);
                // Cleared only after both sentences have gone out; if either throws, a pending
                // flag stays set and both are sent again.
                params.ConfigPending = false;
            } catch (...) {
                // Still due: the next reply tries again.
                AV_REPORT_EXCEPTION();
                ok = false;
            }
        }

        // The ADC value comes last in the text, after the debug values as received: "12" and "x"
        // give "12,x," and then the ADC value. A failed configuration send does not prevent this
        // update.
        text += ',';
        text += CAutoSteerParams::AutoSteerIntToText(params.AdcValue);
        if (targets.SetAutoSteerDataText) targets.SetAutoSteerDataText(text);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        // What was applied before the exception stays applied; nothing is rolled back.
        return false;
    }
    return ok;
}
