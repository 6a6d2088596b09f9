#pragma once
// Plays a variable-rate controller (and the switch box beside it) on the
// master side of a pseudo-terminal.
//
//   testsupport::VrcSim sim(pty.MasterFd(), testsupport::VrcSim::Model::VRC8000);
//   sim.SetLive(live);          // what each run message is answered with
//   sim.Start();
//   sim.WaitForFrames(testsupport::VrcSim::IsRun, 1, 2s);
//
// Controller frames are STX type LEN data XOR ETX without byte stuffing; the
// switch-box poll and the terminal controller's brightness frame use the DLE
// framing. The encoders here are written from the protocol's byte layouts and
// share no code with the product.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/DeviceSimulator.h"

namespace testsupport {

namespace vrcsim {
// STX type LEN data XOR ETX; the faults spoil the check or the end byte.
Bytes Frame(uint8_t type, const Bytes& data, bool badChecksum = false, bool badEtx = false);

// Fields of a live frame, as the controller reports them.
struct Live {
    std::array<uint16_t, 4> binRate{};  // rate x10
    uint8_t levelStates = 0;            // bit n-1: bin n low
    std::array<uint16_t, 4> ratio{};    // bit 15 ratio alarm
    std::array<uint16_t, 4> binRaw{}, shaftRaw{};
    uint8_t clutch = 0;
    uint16_t speed = 0, wheel = 0, fan = 0;
    uint8_t pressure = 0, depth = 0, aux = 0, podState = 0;
    std::array<uint8_t, 4> status{};
    std::array<uint16_t, 4> weight{};
    uint16_t area = 0, distance = 0;
    std::string version = "V1.2.3    ";  // 10 characters
    // VRC8500 only.
    std::array<uint8_t, 2> gap{};
    uint16_t fan2 = 0;
    std::array<uint16_t, 8> analog{};
    std::array<uint16_t, 4> digital{};
    std::array<uint8_t, 4> block{};
    uint32_t spare1 = 0, spare2 = 0;
};
// The data bytes (after LEN): 70 for the VRC8000, 110 for the VRC8500.
Bytes LiveData8000(const Live& l);
Bytes LiveData8500(const Live& l);
// Drive- or product-calibration data: drive 0-3, two values, two spares (9 bytes).
Bytes CalData(uint8_t drive, uint16_t first, uint16_t second, uint16_t spare1 = 0, uint16_t spare2 = 0);
}  // namespace vrcsim

// A frame the simulator read from the link.
struct VrcFrame {
    enum class Kind { Controller, Addressed, Terminal, Broken };
    Kind kind = Kind::Broken;
    uint8_t type = 0;    // controller frames: 0x01..0x04; terminal: 'D'
    Bytes data;          // controller frames: the data bytes; addressed/terminal: logical payload
    uint8_t dst = 0, src = 0;
    bool checksOk = false;
    Bytes raw;           // bytes as they came
    std::chrono::steady_clock::time_point when;
};

class VrcSim {
public:
    enum class Model { VRC8000, VRC8500 };

    VrcSim(int masterFd, Model model);
    ~VrcSim();
    VrcSim(const VrcSim&) = delete;
    VrcSim& operator=(const VrcSim&) = delete;

    void Start();
    void Stop();

    void SetLive(const vrcsim::Live& live);
    // Answers to the run message, the drive-calibration request and the poll.
    void AnswerRun(bool on) { answerRun_ = on; }
    void AnswerSwitchBox(bool on) { answerSwitch_ = on; }
    void SetSwitchBox(const PodDevice::SwitchBox& box);
    // Values of the drive-calibration reply (max RPM, cal factor).
    void SetDriveCalReply(uint16_t maxRpm, uint16_t calFactor);
    // Writes bytes to the link now.
    void Send(const Bytes& bytes);

    std::vector<VrcFrame> Frames() const;
    void ClearFrames();
    size_t Count(const std::function<bool(const VrcFrame&)>& pred) const;
    bool WaitForFrames(const std::function<bool(const VrcFrame&)>& pred, size_t count,
                       std::chrono::milliseconds timeout) const;

    static bool IsRun(const VrcFrame& f) {
        return f.kind == VrcFrame::Kind::Controller && (f.type == 0x01 || f.type == 0x04);
    }
    static bool IsPoll(const VrcFrame& f) { return f.kind == VrcFrame::Kind::Addressed && f.dst == 0x80 && f.src == 0x70; }
    static bool IsBrightness(const VrcFrame& f) { return f.kind == VrcFrame::Kind::Terminal && f.type == 'D'; }
    static bool IsType(const VrcFrame& f, uint8_t type) { return f.kind == VrcFrame::Kind::Controller && f.type == type; }

private:
    void Run();
    void Feed(uint8_t b);
    void Done(VrcFrame::Kind kind, bool ok);
    void Answer(const VrcFrame& f);

    int fd_;
    Model model_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answerRun_{true};
    std::atomic<bool> answerSwitch_{true};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<VrcFrame> frames_;
    vrcsim::Live live_;
    PodDevice::SwitchBox box_;
    uint16_t calMaxRpm_ = 0, calFactor_ = 0;
    std::mutex writeMutex_;

    // Decoder (sim thread only).
    enum class State { Hunt, First, Controller, Dle } state_ = State::Hunt;
    Bytes raw_, logical_;
    bool pendingDle_ = false;
};

}  // namespace testsupport
