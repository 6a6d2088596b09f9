#pragma once
// The variable-rate controllers' received frames:
//   STX type LEN data... XOR ETX      (no byte stuffing; numbers big-endian)
// A packet is created by the link's receiver once it has seen STX and the
// type byte, then fed every further byte until IsFinished(); good when
// IsComplete() too. The frame ends by the packet's own field list, never by
// its LEN byte. A bad checksum zeroes the fields.
//
//   CVRCProductCalibrationDataPacket p(seq);
//   for (byte : frame after STX and type) { p.PutChar(byte); if (p.IsFinished()) break; }
#include <array>
#include <cstdint>
#include <string>

#include "API/External/MessagePacketBase.h"

namespace vrcframe {
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;

// Message types.
constexpr uint8_t kRunMessage8000 = 0x01;
constexpr uint8_t kDriveCalibrationRequest = 0x02;
constexpr uint8_t kDriveSetup = 0x03;
constexpr uint8_t kRunMessage8500 = 0x04;
constexpr uint8_t kLive8000 = 0x11;
constexpr uint8_t kDriveCalibrationData = 0x12;
constexpr uint8_t kProductCalibrationData = 0x13;
constexpr uint8_t kLive8500 = 0x14;
}  // namespace vrcframe

// Shared parser of the four packets: every field is one row of a table
// (width in bytes, 0 for the 10-byte version text), decoded into an array of
// values by row.
class CVRCPacketBase : public CMessagePacketBase {
public:
    bool PutChar(uint8_t b) override;
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    uint8_t GetType() const { return m_Type; }
    // The raw value of a row (0 outside the table).
    uint32_t Field(int row) const { return row >= 0 && row < kMaxRows ? m_Values[size_t(row)] : 0; }
    // The running XOR over STX .. last data byte.
    uint8_t GetComputedChecksum() const { return uint8_t(m_RunningChecksum & 0xFF); }

    static constexpr int kMaxRows = 60;
    enum class eRow : uint8_t { U8, U16, U32, Version, Skip, Checksum, Etx };
    struct TRow {
        eRow Kind;
        const char* Name;  // error text without " ERROR"
    };

protected:

    // rows: the field table; lastDataRow: the handler that stops the checksum.
    CVRCPacketBase(int32_t sequence, uint8_t kind, uint8_t type, const TRow* rows, int rowCount, int lastDataRow,
                   const char* hexSeparator);
    bool RunState(int state, uint8_t b) override;

    std::array<uint32_t, kMaxRows> m_Values{};
    std::array<char, 11> m_Version{};

private:
    void Advance();

    const TRow* m_Rows;
    int m_RowCount;
    int m_LastDataRow;
    const char* m_Separator;
    uint8_t m_Type;
    bool m_HighByteNext = true;
    int m_ByteCount = 0;
};

// Drive calibration (0x12) and product calibration (0x13) data, 14 bytes.
class CVRCDriveCalibrationDataPacket : public CVRCPacketBase {
public:
    explicit CVRCDriveCalibrationDataPacket(int32_t sequence);
    // 0 to 3 for drives 1 to 4.
    uint8_t GetDriveNumber() const { return uint8_t(Field(1)); }
    uint16_t GetMaxRpm() const { return uint16_t(Field(2)); }
    uint16_t GetCalFactor() const { return uint16_t(Field(3)); }
    uint16_t GetSpare1() const { return uint16_t(Field(4)); }
    uint16_t GetSpare2() const { return uint16_t(Field(5)); }
};

class CVRCProductCalibrationDataPacket : public CVRCPacketBase {
public:
    explicit CVRCProductCalibrationDataPacket(int32_t sequence);
    uint8_t GetDriveNumber() const { return uint8_t(Field(1)); }
    uint16_t GetPulses() const { return uint16_t(Field(2)); }
    uint16_t GetPercent() const { return uint16_t(Field(3)); }
    uint16_t GetSpare1() const { return uint16_t(Field(4)); }
    uint16_t GetSpare2() const { return uint16_t(Field(5)); }
};

// Rows of the live frames (both models share 0 to 36).
namespace vrclive {
enum : int {
    LENGTH = 0,
    BIN_RATE = 1,        // 1-4
    BIN_LEVEL_STATES = 5,
    BIN_RATIO = 6,       // 6-9
    BIN_RAW = 10,        // 10-13
    SHAFT_RAW = 14,      // 14-17
    CLUTCH_STATE = 18,
    GROUND_SPEED = 19,
    WHEEL_COUNTS = 20,
    FAN_SPEED = 21,
    PRESSURE = 22,
    DEPTH = 23,
    AUX_DATA = 24,
    POD_STATE = 25,
    BIN_STATUS = 26,     // 26-29
    BIN_WEIGHT = 30,     // 30-33
    AREA = 34,
    DISTANCE = 35,
    VERSION = 36,
    FAN_SPEED2 = 39,
    ANALOG = 40,         // 40-47
    SPARE_DIGI = 48,     // 48-51
    BLOCK_ALARM_FLAGS = 52,
    BLOCK_SEEK_FLAGS = 53,
    BLOCK_SEEK_VALUE1 = 54,
    BLOCK_SEEK_VALUE2 = 55,
    SPARE1 = 56,
    SPARE2 = 57,
};
}  // namespace vrclive

// What both live packets offer.
class CVRCLivePacketBase : public CVRCPacketBase {
public:
    // Bins 0 to 3; 0 / false outside.
    uint16_t GetBinRate(int bin) const { return BinField(vrclive::BIN_RATE, bin); }
    bool IsBinLow(int bin) const { return bin >= 0 && bin < 4 && ((Field(vrclive::BIN_LEVEL_STATES) >> bin) & 1); }
    // With the ratio-alarm flag in bit 15.
    uint16_t GetBinRatio(int bin) const { return BinField(vrclive::BIN_RATIO, bin); }
    uint16_t GetBinRawData(int bin) const { return BinField(vrclive::BIN_RAW, bin); }
    uint16_t GetShaftRawData(int bin) const { return BinField(vrclive::SHAFT_RAW, bin); }
    uint8_t GetBinStatus(int bin) const { return uint8_t(BinField(vrclive::BIN_STATUS, bin)); }
    uint16_t GetBinWeight(int bin) const { return BinField(vrclive::BIN_WEIGHT, bin); }
    // The ten version characters (up to a zero among them).
    std::string GetVersionText() const { return std::string(m_Version.data()); }

    uint8_t GetLength() const { return uint8_t(Field(vrclive::LENGTH)); }
    uint8_t GetBinLevelStates() const { return uint8_t(Field(vrclive::BIN_LEVEL_STATES)); }
    uint8_t GetClutchState() const { return uint8_t(Field(vrclive::CLUTCH_STATE)); }
    uint16_t GetGroundSpeed() const { return uint16_t(Field(vrclive::GROUND_SPEED)); }
    uint16_t GetWheelCounts() const { return uint16_t(Field(vrclive::WHEEL_COUNTS)); }
    uint16_t GetFanSpeed() const { return uint16_t(Field(vrclive::FAN_SPEED)); }
    uint8_t GetPressure() const { return uint8_t(Field(vrclive::PRESSURE)); }
    uint8_t GetDepth() const { return uint8_t(Field(vrclive::DEPTH)); }
    uint8_t GetAuxData() const { return uint8_t(Field(vrclive::AUX_DATA)); }
    uint8_t GetPodState() const { return uint8_t(Field(vrclive::POD_STATE)); }
    uint16_t GetArea() const { return uint16_t(Field(vrclive::AREA)); }
    uint16_t GetDistance() const { return uint16_t(Field(vrclive::DISTANCE)); }

protected:
    using CVRCPacketBase::CVRCPacketBase;
    uint16_t BinField(int first, int bin) const { return bin >= 0 && bin < 4 ? uint16_t(Field(first + bin)) : 0; }
};

// VRC8000 live data (0x11), 75 bytes.
class CVRCLiveDataPacket : public CVRCLivePacketBase {
public:
    explicit CVRCLiveDataPacket(int32_t sequence);
};

// VRC8500 live data (0x14), 115 bytes.
class CVRC8500LiveDataPacket : public CVRCLivePacketBase {
public:
    explicit CVRC8500LiveDataPacket(int32_t sequence);
    // Inputs 0 to 7; 0 outside.
    uint16_t GetAnalogInput(int input) const {
        return input >= 0 && input < 8 ? uint16_t(Field(vrclive::ANALOG + input)) : 0;
    }
    uint16_t GetFanSpeed2() const { return uint16_t(Field(vrclive::FAN_SPEED2)); }
    uint16_t GetSpareDigital(int n) const { return n >= 0 && n < 4 ? uint16_t(Field(vrclive::SPARE_DIGI + n)) : 0; }
    uint8_t GetBlockAlarmFlags() const { return uint8_t(Field(vrclive::BLOCK_ALARM_FLAGS)); }
    uint8_t GetBlockSeekFlags() const { return uint8_t(Field(vrclive::BLOCK_SEEK_FLAGS)); }
    uint8_t GetBlockSeekValue1() const { return uint8_t(Field(vrclive::BLOCK_SEEK_VALUE1)); }
    uint8_t GetBlockSeekValue2() const { return uint8_t(Field(vrclive::BLOCK_SEEK_VALUE2)); }
    uint32_t GetSpare1() const { return Field(vrclive::SPARE1); }
    uint32_t GetSpare2() const { return Field(vrclive::SPARE2); }
};
