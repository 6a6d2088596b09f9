/*
 * Builds the byte frames of two spray controllers and plays both devices for the simulator. The
 * payload builders are shared: the frame functions wrap them for a test to send or compare, while
 * the 73V1 device puts the same payloads into its answers. Frames from the link reach OnFrame,
 * which turns down those addressed elsewhere, records what came and, for the 73V1, queues answers
 * in `out`. Records and settings sit behind a mutex in each device, so a test can read or change
 * them while frames are being handled.
 */
#include "tests/Support/SprayControllerSim.h"

namespace testsupport {

namespace spraysim {

namespace {
// High byte first: 1200 is 0x04B0 and goes out as 04 B0.
void Put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v & 0xFF));
}
}  // namespace

// Nine payload bytes in the order the link reads them; the default values give 04 B0 01 00 7D 00
// 00 28 00. A rate of 125.5 is whole 125 with fraction 128.
Bytes Status7300Frame(const Status7300& s, bool corruptChecksum) {
    Bytes payload;
    Put16(payload, s.widthCm);
    payload.push_back(s.status);
    Put16(payload, s.rateWhole);
    payload.push_back(s.rateFraction);
    Put16(payload, s.flowWhole);
    payload.push_back(s.flowFraction);
    return simcodec::Addressed(0x00, 0x70, payload, corruptChecksum);
}

// A rate of 125.5 is passed as 1255 and gives the payload 61 04 E7.
Bytes Reply7300(uint16_t rateTenths) {
    Bytes payload = {0x61};
    Put16(payload, rateTenths);
    return simcodec::Addressed(0x70, 0x00, payload);
}

Bytes RequestToSend(bool corruptChecksum) { return simcodec::Addressed(0x71, 0x70, {0x20, 0x00}, corruptChecksum); }

Bytes RateAck() { return simcodec::Addressed(0x71, 0x70, {0x30, 0x01}); }

// Kept apart from the frame so that the device can answer with the same bytes; two leading bytes
// and nine 16-bit values.
Bytes SectionsPayload(const std::array<uint16_t, 9>& sections) {
    Bytes payload = {0x40, 0x01};
    for (uint16_t v : sections) Put16(payload, v);
    return payload;  // 20 bytes
}

Bytes SectionsFrame(const std::array<uint16_t, 9>& sections) {
    return simcodec::Addressed(0x71, 0x70, SectionsPayload(sections));
}

// Two leading bytes, three single flags, nine section bytes, three 16-bit values and the status. A
// speed of 8.5 is held as 85 and sent as 00 55.
Bytes RunStatePayload(const RunState73V1& r) {
    Bytes payload = Joined({0x50, 0x01, r.line1, r.line2, r.foam}, r.sections);
    Put16(payload, r.targetRate);
    Put16(payload, r.actualRate);
    Put16(payload, r.groundSpeedTenths);
    payload.push_back(r.status);
    return payload;  // 21 bytes
}

Bytes RunStateFrame(const RunState73V1& r) { return simcodec::Addressed(0x71, 0x70, RunStatePayload(r)); }

// Destination and source are swapped against the controller's frames, since this is what the link
// sends: rate 100 gives the payload 30 00 00 64.
Bytes RateFrame73V1(uint16_t rate) {
    Bytes payload = {0x30, 0x00};
    Put16(payload, rate);
    return simcodec::Addressed(0x70, 0x71, payload);
}

Bytes SectionsRequest() { return simcodec::Addressed(0x70, 0x71, {0x40, 0x00}); }

Bytes RunStateRequest() { return simcodec::Addressed(0x70, 0x71, {0x50, 0x00}); }

}  // namespace spraysim

// ---------------------------------------------------------------------------

bool Spray7300Device::OnFrame(const SimFrame& frame, std::vector<OutFrame>&) {
    // False leaves the frame unclaimed. A reply with a bad checksum or another shape is still
    // claimed below, but not recorded.
    if (!spraysim::Is7300Reply(frame)) return false;
    if (frame.checksOk && frame.payload.size() == 3 && frame.payload[0] == 0x61) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.push_back(uint16_t((frame.payload[1] << 8) | frame.payload[2]));
    }
    return true;
}

std::vector<uint16_t> Spray7300Device::Replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
}

// ---------------------------------------------------------------------------

bool Spray73V1Device::OnFrame(const SimFrame& frame, std::vector<OutFrame>& out) {
    if (!spraysim::Is73V1Frame(frame)) return false;
    Received r;
    r.command = frame.Command();
    r.checksOk = frame.checksOk;
    // A rate frame of another length keeps rate 0 in its record.
    if (r.command == 0x30 && frame.payload.size() == 4) r.rate = uint16_t((frame.payload[2] << 8) | frame.payload[3]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the checksum is looked at, so a test also sees damaged frames, marked by
        // checksOk; these get neither an answer nor a new request.
        received_.push_back(r);
        if (r.checksOk && answering_) {
            // Addressed, so the simulator's fault modes apply to answers.
            OutFrame answer;
            answer.kind = OutFrame::Kind::Addressed;
            answer.dst = 0x71;
            answer.src = 0x70;
            switch (r.command) {
                case 0x40: answer.payload = spraysim::SectionsPayload(sections_); break;
                case 0x30: answer.payload = {0x30, 0x01}; break;
                case 0x50: answer.payload = spraysim::RunStatePayload(runState_); break;
                default: break;
            }
            // A command without a case leaves the payload empty and so gets no answer.
            if (!answer.payload.empty()) out.push_back(answer);
        }
        // Depends on a valid frame, not on answering_: with answers switched off the requests
        // still go out. After SetAutoRequests(5), one request sent by the test leads to six link
        // frames if each is met by a valid one.
        if (r.checksOk && autoRequests_ > 0) {
            --autoRequests_;
            OutFrame next;
            next.kind = OutFrame::Kind::Addressed;
            next.dst = 0x71;
            next.src = 0x70;
            next.payload = {0x20, 0x00};
            out.push_back(next);
        }
    }
    // Signalled after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
    return true;
}

void Spray73V1Device::SetAnswering(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = on;
}

void Spray73V1Device::SetAutoRequests(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    autoRequests_ = count;
}

void Spray73V1Device::SetSections(const std::array<uint16_t, 9>& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    sections_ = s;
}

void Spray73V1Device::SetRunState(const spraysim::RunState73V1& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    runState_ = r;
}

std::vector<Spray73V1Device::Received> Spray73V1Device::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Counts all frames since construction, damaged ones included, and returns at once when enough are
// already there. On a timeout the result is the condition's last value.
bool Spray73V1Device::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

}  // namespace testsupport
