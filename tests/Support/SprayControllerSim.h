#pragma once
// The 7300 and 73V1 spray controllers for the device simulator, with their
// frame encoders. Written from the protocol's byte examples on top of the
// simulator's own codec, sharing nothing with the product's framing.
//
//   testsupport::DeviceSimulator sim(pty.MasterFd());
//   auto ctl = std::make_shared<testsupport::Spray73V1Device>();
//   sim.AddDevice(ctl);
//   sim.Start();
//   ctl->SetAutoRequests(5);                   // keep asking after each answer
//   sim.Send(spraysim::RequestToSend());       // the controller asks first
//   ctl->WaitForRequests(6, 2s);
//
// The 7300 controller talks on its own; a test sends its status frames with
// sim.Send(spraysim::Status7300Frame(...)) and the device records the rate
// replies that come back.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tests/Support/DeviceSimulator.h"

namespace testsupport {

namespace spraysim {

// ---- 7300 ----
// Status frame fields as the controller sends them.
struct Status7300 {
    uint16_t widthCm = 1200;   // boom width x100
    uint8_t status = 0x01;     // bits 0-6 sections 1-7, bit 7 second line
    uint16_t rateWhole = 125;  // applied rate: whole part
    uint8_t rateFraction = 0;  // and 1/256ths
    uint16_t flowWhole = 40;
    uint8_t flowFraction = 0;
};
// STX 55 00 70 09 31 WIDTH STATUS RATE FLOW CS2 ETX, escaped.
Bytes Status7300Frame(const Status7300& s, bool corruptChecksum = false);
// The reply the link owes for a rate x10 value: 02 55 70 00 10 03 37 61 RH RL CS2 03.
Bytes Reply7300(uint16_t rateTenths);

// ---- 73V1 (controller -> link: 55 71 70) ----
Bytes RequestToSend(bool corruptChecksum = false);
Bytes RateAck();
// SECT1..SECT9 raw 16-bit values (x0.001 is the reading).
Bytes SectionsPayload(const std::array<uint16_t, 9>& sections);
Bytes SectionsFrame(const std::array<uint16_t, 9>& sections);
struct RunState73V1 {
    uint8_t line1 = 1, line2 = 0, foam = 0;
    std::array<uint8_t, 9> sections{};  // one byte each, non-zero = on
    uint16_t targetRate = 100, actualRate = 98, groundSpeedTenths = 85;
    uint8_t status = 1;  // 0 = on hold
};
Bytes RunStatePayload(const RunState73V1& r);
Bytes RunStateFrame(const RunState73V1& r);

// ---- 73V1 (link -> controller: 55 70 71), what the link must send ----
Bytes RateFrame73V1(uint16_t rate);
Bytes SectionsRequest();   // 02 55 70 71 10 02 C6 40 00 BF 03
Bytes RunStateRequest();   // 02 55 70 71 10 02 C6 50 00 AF 03

inline bool Is7300Reply(const SimFrame& f) { return f.IsAddressed(0x70, 0x00); }
inline bool Is73V1Frame(const SimFrame& f) { return f.IsAddressed(0x70, 0x71); }

}  // namespace spraysim

// The 7300 controller: takes the link's rate replies and records them.
class Spray7300Device : public SimDevice {
public:
    bool OnFrame(const SimFrame& frame, std::vector<OutFrame>& out) override;
    // Rates (x10) of the valid replies, in order.
    std::vector<uint16_t> Replies() const;

private:
    mutable std::mutex mutex_;
    std::vector<uint16_t> replies_;
};

// The 73V1 controller: answers the link's frames (sections request ->
// sections, rate -> acknowledge, run-state request -> run state) and, while
// it has requests left, asks for the next frame right after each answer.
class Spray73V1Device : public SimDevice {
public:
    // What the link sent, in order.
    struct Received {
        uint8_t command = 0;  // 0x40 sections request, 0x30 rate, 0x50 run-state request
        uint16_t rate = 0;    // the rate frame's value
        bool checksOk = false;
    };

    bool OnFrame(const SimFrame& frame, std::vector<OutFrame>& out) override;

    void SetAnswering(bool on);
    // Further request-to-send frames to send, one after each answer.
    void SetAutoRequests(int count);
    void SetSections(const std::array<uint16_t, 9>& s);
    void SetRunState(const spraysim::RunState73V1& r);

    std::vector<Received> Requests() const;
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received> received_;
    bool answering_ = true;
    int autoRequests_ = 0;
    std::array<uint16_t, 9> sections_{};
    spraysim::RunState73V1 runState_;
};

}  // namespace testsupport
