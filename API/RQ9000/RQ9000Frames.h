#pragma once
// The terminal controller's frames: the 'D' brightness frame we send, and
// CRQ9000RxPacket, the parser of its 'E' reply (four little-endian inputs).
#include <cstdint>
#include <string>

#include "API/External/ControllerFrame.h"
#include "API/External/MessagePacketBase.h"

// Second byte of the 'D' frame: the pod link, the kernel's own frame and the
// start-up probe use 0x0F, the variable-rate links 0x8F.
constexpr uint8_t kRQ9000BrightnessFromPod = 0x0F;
constexpr uint8_t kRQ9000BrightnessFromVrc = 0x8F;

// The global option ScreenBrightness as a level: its low byte, 0 taken as 1
// and anything above 10 as 10.
uint8_t RQ9000BrightnessLevel(int32_t screenBrightness);

// STX 'D' second levelByte 00 00 00 CS ETX; bytes after 'D' escaped.
void BuildRQ9000BrightnessFrame(ctlframe::TxFrame& out, uint8_t secondByte, uint8_t levelByte);

class CRQ9000RxPacket : public CMessagePacketBase {
public:
    explicit CRQ9000RxPacket(int32_t sequence);
    ~CRQ9000RxPacket() override;

    bool PutChar(uint8_t b) override;
    void CopyFrom(const CMessagePacketBase& other) override;
    std::string GetErrorText() const override;
    void Reset() override;

    // Not read by the program; kept for diagnostics and tests.
    uint16_t Input(int index) const { return (index >= 1 && index <= 4) ? inputs_[index - 1] : 0; }

private:
    enum State : int8_t {
        IDLE, PROTOCOL, INPUT1_LOW, INPUT1_HIGH, INPUT2_LOW, INPUT2_HIGH, INPUT3_LOW, INPUT3_HIGH,
        INPUT4_LOW, INPUT4_HIGH, CHECKSUM, ETX_STATE
    };
    void Finish(bool valid);

    int8_t errorState_ = -1;
    int8_t state_ = IDLE;
    uint16_t inputs_[4] = {0, 0, 0, 0};
    ctlframe::DleRun dle_;
};
