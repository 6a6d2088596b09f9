#pragma once
// The autosteer controller's status reply "$PMJW1,..." on the GPS port, and
// what a good reply changes in the autosteer record, its gyros, the status
// channels and the shared work state. The GPS link, for a good reply and
// under its port lock:
//   ProcessAutoSteerReply(packet, *autoSteer,
//                         AutoSteerReplyTargets(work, [this](const char* d, size_t n) { SendData(d, n); }));
// then notifies its observers whatever the result.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "API/GPS_Interface/NMEASentencePacket.h"

class CAutoSteerParams;
class CWorkCollection;

class CAutoSteerPacket : public CNMEASentencePacket {
public:
    explicit CAutoSteerPacket(int32_t sequenceNumber);

    bool PutChar(uint8_t b) override;
    // Command characters, flags, numbers and a deep copy of DebugData.
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    bool IsCommand1Bit3() const { return (static_cast<uint8_t>(Command1) & 0x08) != 0; }
    bool IsCommand1Bit6() const { return (static_cast<uint8_t>(Command1) & 0x40) != 0; }
    bool IsCommand2Bit6() const { return (static_cast<uint8_t>(Command2) & 0x40) != 0; }

    char Command1 = 0;
    char Command2 = 0;
    char Command3 = 0;
    char Command4 = 0;
    bool HappyFlag = true;
    char Forward = 1;
    double AntennaTilt = 0;
    double CorrectedHeading = 0;
    int32_t AdcValue = 0;
    int32_t FirmwareVersion = 0;
    std::vector<std::string> DebugData;

    enum eState {
        S_IDLE, S_COMMAND_1, S_COMMAND_2, S_COMMAND_3, S_COMMAND_4, S_HAPPY_FLAG, S_FORWARD,
        S_ANTENNA_TILT, S_CORRECTED_HEADING, S_ADC_VALUE, S_FIRMWARE_VERSION, S_DEBUG_DATA,
        S_CHECKSUM, S_CR_LF, S_STATE_COUNT
    };

protected:
    bool RunState(int state, uint8_t b) override;

private:
    void RealField(uint8_t b, double& value, int next);
    // ADC VALUE and FIRMWARE VERSION: digits, "E", "e"; blanks skipped.
    bool IntegerFieldChar(uint8_t b);
};

// Where a reply's effects go besides the autosteer record. The GPS link
// fills it from the work state and its own port; tests fill it themselves.
struct TAutoSteerReplyTargets {
    std::function<void(bool)> SetSteeringEnabled;
    std::function<void(const std::string&)> SetAutoSteerDataText;
    // Writes bytes to the GPS port (the caller already holds the port lock).
    std::function<void(const char* data, size_t length)> Send;
    // The pause after each of the orientation and configuration sentences;
    // empty: sleep on the calling thread.
    std::function<void(int milliseconds)> Pause;
};

// Targets that write to the shared work state and send through `send`.
TAutoSteerReplyTargets AutoSteerReplyTargets(CWorkCollection& work,
                                             std::function<void(const char* data, size_t length)> send);

// Applies a good reply to the autosteer record of the current rig: reply
// fields, gyros, status channels 45-54, the steering-enabled flag and the
// autosteer data text of the work state; sends the orientation and
// configuration sentences when the controller asks for them or they are
// still due. The caller holds the GPS link's lock. A debug value that is not
// a number is kept in the text and skipped for the tilt and gyro
// arithmetic; the reply is always handled to the end. Never throws; false
// when something unexpected failed (reported to the log).
bool ProcessAutoSteerReply(const CAutoSteerPacket& packet, CAutoSteerParams& params,
                           const TAutoSteerReplyTargets& targets);
