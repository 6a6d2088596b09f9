#pragma once
// Plays controller devices on the master side of a pseudo-terminal.
//
//   testsupport::DeviceSimulator sim(pty.MasterFd());
//   auto pod = std::make_shared<testsupport::PodDevice>();
//   sim.AddDevice(pod);
//   sim.Start();
//   sim.WaitForFrames([](const auto& f) { return f.IsAddressed(0x80, 0x70); }, 1, 2s);
//
// The codec here is written from the protocol's byte examples and shares no
// code with the product's framing, so one mistake cannot hide in both. A
// device answers decoded frames with OutFrames; the simulator encodes them and
// applies the fault mode in force (silence, delay, garbage, truncation, bad
// checksums, or no reading at all). More devices (spray controllers,
// variable-rate controllers) plug in as further SimDevice subclasses.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// `head`, then the bytes of `tail`, in a vector sized once. A range inserted
// into a vector made from a brace list makes GCC 12 warn falsely at -O2
// (-Warray-bounds); here every copy lands where the compiler sees room.
template <class Range>
Bytes Joined(std::initializer_list<uint8_t> head, const Range& tail) {
    Bytes out(head.size() + std::size(tail));
    std::copy(std::begin(tail), std::end(tail), std::copy(head.begin(), head.end(), out.begin()));
    return out;
}

namespace simcodec {
constexpr uint8_t kSTX = 0x02, kETX = 0x03, kDLE = 0x10, kSOH = 0x01, kEOT = 0x04;

// One's complement of the 8-bit end-around-carry sum.
uint8_t Check(const Bytes& logical);
// DLE before every 02, 03 and 10.
Bytes Escape(const Bytes& logical);
// STX 55 dst src LEN CS1 payload CS2 ETX. `corrupt` flips the payload check.
Bytes Addressed(uint8_t dst, uint8_t src, const Bytes& payload, bool corrupt = false);
// STX type payload CS ETX (terminal controller frames).
Bytes Terminal(uint8_t type, const Bytes& payload, bool corrupt = false);
// SOH text check-hex EOT, where text already holds its STX ... ETX.
Bytes Ascii(const std::string& text, bool corrupt = false);
// STX type LEN data XOR ETX, nothing stuffed (the variable-rate controllers'
// frame); the XOR covers STX through the last data byte.
Bytes Plain(uint8_t type, const Bytes& data, bool corrupt = false);
// Hex text of bytes, "02 55 ..." (for failure messages).
std::string Hex(const Bytes& bytes);
}  // namespace simcodec

// A frame the simulator read from the product.
struct SimFrame {
    enum class Kind { Addressed, Terminal, Ascii, Plain, Broken };
    Kind kind = Kind::Broken;
    uint8_t dst = 0, src = 0;   // addressed frames
    uint8_t type = 0;           // terminal frames ('D', 'E'), plain frames
    Bytes payload;              // logical payload (addressed, terminal), data (plain)
    std::string text;           // ASCII: SOH through EOT
    bool checksOk = false;
    Bytes raw;                  // bytes as they came
    std::chrono::steady_clock::time_point when;

    bool IsAddressed(uint8_t d, uint8_t s) const { return kind == Kind::Addressed && dst == d && src == s; }
    uint8_t Command() const { return payload.size() > 0 ? payload[0] : 0; }
};

// Splits the byte stream into frames; a frame that breaks its own rules
// comes out as Broken and decoding restarts at the next STX or SOH.
class SimDecoder {
public:
    void Feed(uint8_t b, std::vector<SimFrame>& out);
    // Frames STX <type> LEN ... with one of these types are read as plain
    // (unstuffed) frames instead of DLE frames.
    void AcceptPlainFrames(const std::vector<uint8_t>& types) { plainTypes_ = types; }

private:
    void Finish(std::vector<SimFrame>& out, SimFrame::Kind kind, bool ok);
    void FeedPlain(uint8_t b, std::vector<SimFrame>& out);
    bool IsPlainType(uint8_t b) const;
    enum class State { Hunt, Dle, Ascii, Plain } state_ = State::Hunt;
    std::vector<uint8_t> plainTypes_;
    bool inFrame_ = false;
    bool pendingDle_ = false;
    Bytes logical_;
    Bytes raw_;
};

// What a device sends back.
struct OutFrame {
    enum class Kind { Addressed, Terminal, Ascii, Plain, Raw };
    Kind kind = Kind::Raw;
    uint8_t dst = 0, src = 0, type = 0;
    Bytes payload;     // addressed, terminal; Raw: the bytes themselves
    std::string text;  // ASCII
};

class SimDevice {
public:
    virtual ~SimDevice() = default;
    // Appends replies to `out`; true when the frame was for this device.
    virtual bool OnFrame(const SimFrame& frame, std::vector<OutFrame>& out) = 0;
};

// Sprayer pod with its switch box (and the ASCII pod).
class PodDevice : public SimDevice {
public:
    struct PodData {
        uint8_t unitState = 0x04;
        uint16_t rate = 500, flow = 123, pressure = 250, speed = 95, wheelPulses = 10, flowPulses = 20;
        uint8_t rawVoltage = 200;
    };
    struct SwitchBox {
        uint8_t master = 2;             // 0 none, 1 off, 2 on, 3 automatic
        std::array<uint8_t, 59> switches{};  // switches 1..59
        uint8_t inputs = 0;
    };

    bool OnFrame(const SimFrame& frame, std::vector<OutFrame>& out) override;

    void SetPodData(const PodData& d);
    void SetSwitchBox(const SwitchBox& s);
    void AnswerPod(bool on) { answerPod_ = on; }
    void AnswerSwitchBox(bool on) { answerSwitch_ = on; }

    static Bytes PodDataPayload(const PodData& d);
    static Bytes SwitchBoxPayload(const SwitchBox& s);

private:
    std::mutex mutex_;
    PodData pod_;
    SwitchBox box_;
    std::atomic<bool> answerPod_{true};
    std::atomic<bool> answerSwitch_{true};
};

// The pod message's fields as the pod reads them.
struct PodCommand {
    uint8_t flags = 0;
    uint16_t targetRate = 0;
    uint32_t pulsesPerLitre = 0;
    uint16_t wheel = 0, slowHold = 0, secondOn = 0, secondOff = 0;
    uint8_t valveResponse = 0;
    uint16_t pressureOffset = 0, width = 0, gpsSpeed = 0;
    uint8_t mask1 = 0, mask2 = 0, reserved1 = 0, reserved2 = 0;
    uint8_t sectionCount = 0, secondLineMode = 0, secondLineStep = 0, pressureSensing = 0, speedSensing = 0,
            lastByte = 0;
};
bool DecodePodCommand(const SimFrame& frame, PodCommand& out);

enum class SimFault {
    None,
    Silent,         // reads, never answers
    Late,           // answers after the configured delay
    GarbageBefore,  // noise ahead of each reply
    GarbageInside,  // a stray byte in the middle of each reply
    Truncated,      // only the first half of each reply
    BadChecksum,    // payload check of each reply wrong
    StopReading,    // stops reading the line altogether (and never answers)
};

class DeviceSimulator {
public:
    explicit DeviceSimulator(int masterFd);
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    void AddDevice(std::shared_ptr<SimDevice> device);
    // Before Start: frame types read as plain frames (see SimDecoder).
    void AcceptPlainFrames(const std::vector<uint8_t>& types) { plainTypes_ = types; }
    void Start();
    void Stop();

    void SetFault(SimFault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Writes bytes to the product now (from the calling thread).
    void Send(const Bytes& bytes);

    std::vector<SimFrame> Frames() const;
    void ClearFrames();
    size_t Count(const std::function<bool(const SimFrame&)>& pred) const;
    // Waits until at least `count` frames match; false on time-out.
    bool WaitForFrames(const std::function<bool(const SimFrame&)>& pred, size_t count,
                       std::chrono::milliseconds timeout) const;
    // Bytes read from the product, in total.
    size_t BytesRead() const { return bytesRead_.load(); }

private:
    void Run();
    void Emit(const OutFrame& frame, SimFault fault);
    void WriteAll(const Bytes& bytes);

    int fd_;
    std::vector<uint8_t> plainTypes_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> bytesRead_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SimFrame> frames_;
    SimFault fault_ = SimFault::None;
    std::chrono::milliseconds delay_{0};
    struct Pending {
        std::chrono::steady_clock::time_point due;
        OutFrame frame;
        SimFault fault;
    };
    std::deque<Pending> pending_;
    std::mutex writeMutex_;
    unsigned noise_ = 12345;
};

}  // namespace testsupport
