#include "API/RQ9000/TerminalProbe.h"

#include <thread>

#include "API/External/ControllerFrame.h"
#include "API/SerialComms/SerialPort2.h"

namespace {
constexpr uint8_t kSTX = 0x02;
constexpr uint8_t kETX = 0x03;
constexpr uint8_t kQueryCode = 0x44;  // 'D'
constexpr uint8_t kReplyCode = 0x45;  // 'E'
constexpr int kTries = 2;
constexpr auto kReplyPause = std::chrono::milliseconds(100);
}  // namespace

uint8_t TerminalFrameChecksum(const uint8_t* data, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += data[i];
    return uint8_t(0xFF - (sum & 0xFF));
}

void BuildTerminalQueryFrame(uint8_t (&frame)[kTerminalQueryLength]) {
    const uint8_t fixed[kTerminalQueryLength] = {kSTX, kQueryCode, 0x0F, 0x1A, 0x00, 0x00, 0x00, 0x00, kETX};
    std::copy(std::begin(fixed), std::end(fixed), frame);
    frame[7] = TerminalFrameChecksum(frame + 1, 6);
}

namespace {
// The reply starting at bytes[0], its data and checksum unescaped: true when
// it is whole and its checksum matches either rule (the plain sum, or the
// end-around sum the controller's other frames carry).
bool ReplyAt(const uint8_t* bytes, size_t count) {
    if (count < 2 || bytes[0] != kSTX || bytes[1] != kReplyCode) return false;
    uint8_t logical[kTerminalReplyLength - 2] = {kReplyCode};  // 'E', eight data bytes, the checksum
    size_t n = 1, i = 2;
    while (n < sizeof logical) {
        if (i >= count) return false;
        uint8_t b = bytes[i++];
        if (b == ctlframe::DLE) {
            if (i >= count) return false;
            b = bytes[i++];
        } else if (b == kSTX || b == kETX) {
            return false;  // a new frame, or the end, before the reply is whole
        }
        logical[n++] = b;
    }
    if (i >= count || bytes[i] != kETX) return false;
    const uint8_t cs = logical[9];
    return TerminalFrameChecksum(logical, 9) == cs || uint8_t(0xFF - ctlframe::LogicalSum(logical, 9)) == cs;
}
}  // namespace

bool FindTerminalReply(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i + kTerminalReplyLength <= count; ++i) {
        const uint8_t* r = bytes + i;
        // The twelve bytes as they stand, as the probe always took them.
        if (r[0] == kSTX && r[1] == kReplyCode && r[11] == kETX && TerminalFrameChecksum(r + 1, 9) == r[10])
            return true;
        if (ReplyAt(r, count - i)) return true;
    }
    return false;
}

bool ProbeTerminalController(platform::PortMap& map, const TProbePause& pause) {
    uint8_t frame[kTerminalQueryLength];
    BuildTerminalQueryFrame(frame);
    CSerialPort2 port("COM1", 19200, 0, map);
    bool present = false;
    for (int attempt = 0; attempt < kTries && port.IsOpen() && !present; ++attempt) {
        port.Write(frame, int(kTerminalQueryLength));
        if (pause) pause(kReplyPause);
        else std::this_thread::sleep_for(kReplyPause);
        uint8_t reply[kTerminalProbeReadLength];
        int count = 0;
        if (!port.Read(reply, count, kTerminalProbeReadLength)) break;  // read time-out 0: what has arrived
        present = FindTerminalReply(reply, size_t(count));
    }
    return present;
}

bool RemoveTerminalLog(const std::filesystem::path& dataRoot) {
    std::error_code ec;
    std::filesystem::remove(dataRoot / "RQ9000.Log", ec);
    return !ec;
}
