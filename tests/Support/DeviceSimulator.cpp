/*
 * Plays devices on the master end of a pseudo-terminal: it decodes what arrives, asks the devices
 * for replies and writes these back with the chosen fault applied. Run, on its own thread, feeds
 * bytes to SimDecoder, offers each finished frame to the devices in the order they were added
 * until one claims it, logs the frame and queues the replies with a due time. Later passes of the
 * same loop encode and write the replies that are due. The simulator's mutex_ guards the log,
 * queue, device list and fault settings shared with the test threads, while writeMutex_ keeps Send
 * from mixing its bytes into a reply.
 */
#include "tests/Support/DeviceSimulator.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace testsupport {

namespace simcodec {

// Taking off 0xFF equals dropping the carry and adding one. For 55 72 71 22 the sum goes C7, 138
// folded to 39, then 5B, and the result is A4. Empty input gives FF.
uint8_t Check(const Bytes& logical) {
    unsigned total = 0;
    for (uint8_t b : logical) {
        total += b;
        if (total > 0xFF) total -= 0xFF;  // end-around carry
    }
    return uint8_t(0xFF - total);
}

Bytes Escape(const Bytes& logical) {
    Bytes out;
    for (uint8_t b : logical) {
        if (b == kSTX || b == kETX || b == kDLE) out.push_back(kDLE);
        out.push_back(b);
    }
    return out;
}

// Both checks are taken over the unescaped bytes, the first over 55, dst, src and the length. The
// length is one byte, so a payload may hold at most 255.
Bytes Addressed(uint8_t dst, uint8_t src, const Bytes& payload, bool corrupt) {
    Bytes header = {0x55, dst, src, uint8_t(payload.size())};
    uint8_t cs2 = Check(payload);
    if (corrupt) cs2 = uint8_t(cs2 + 1);
    Bytes body = {uint8_t(payload.size()), Check(header)};
    body.insert(body.end(), payload.begin(), payload.end());
    body.push_back(cs2);
    // The first four bytes go out unescaped, so dst and src must not be 02, 03 or 10; escaping
    // starts at the length byte.
    Bytes out = {kSTX, 0x55, dst, src};
    Bytes escaped = Escape(body);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kETX);
    return out;
}

Bytes Terminal(uint8_t type, const Bytes& payload, bool corrupt) {
    // The type counts in the check although it is sent ahead of the escaped part.
    Bytes summed = {type};
    summed.insert(summed.end(), payload.begin(), payload.end());
    uint8_t cs = Check(summed);
    if (corrupt) cs = uint8_t(cs + 1);
    Bytes body(payload);
    body.push_back(cs);
    Bytes out = {kSTX, type};
    Bytes escaped = Escape(body);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kETX);
    return out;
}

// The XOR takes in SOH and the whole text. For 02 "POD,OK" 03 it is 73, sent as the characters '7'
// and '3'. Nothing is escaped, so the text must not hold 01 or 04, which restart or end the frame
// in SimDecoder.
Bytes Ascii(const std::string& text, bool corrupt) {
    Bytes out = Joined({kSOH}, text);
    uint8_t x = 0;
    for (uint8_t b : out) x ^= b;
    if (corrupt) x ^= 0x01;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    out.push_back(uint8_t(hex[0]));
    out.push_back(uint8_t(hex[1]));
    out.push_back(kEOT);
    return out;
}

Bytes Plain(uint8_t type, const Bytes& data, bool corrupt) {
    Bytes out = Joined({kSTX, type, uint8_t(data.size())}, data);
    uint8_t x = 0;
    for (uint8_t b : out) x ^= b;
    if (corrupt) x ^= 0x80;
    out.push_back(x);
    out.push_back(kETX);
    return out;
}

std::string Hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

}  // namespace simcodec

using namespace simcodec;

namespace {
// Logical length of a DLE frame after STX (ETX excluded), 0 while unknown,
// SIZE_MAX for a frame no device speaks.
size_t ExpectedLogical(const Bytes& l) {
    if (l.empty()) return 0;
    switch (l[0]) {
        // Five bytes up to and including the header check, then the payload and its check: a
        // length of 16 gives 22. The length byte is the fourth, so fewer than four bytes leave the
        // size unknown.
        case 0x55: return l.size() < 4 ? 0 : size_t(5) + l[3] + 1;
        case 'D': return 7;
        case 'E': return 10;
        default: return SIZE_MAX;
    }
}
}  // namespace

// Builds the frame from the collected bytes and puts the decoder back to hunting. Addressed and
// Terminal frames work out checksOk themselves and ignore `ok`. The indexing has no bounds checks:
// callers pass these kinds only after the length has matched.
void SimDecoder::Finish(std::vector<SimFrame>& out, SimFrame::Kind kind, bool ok) {
    SimFrame f;
    f.kind = kind;
    f.raw = raw_;
    f.when = std::chrono::steady_clock::now();
    f.checksOk = ok;
    if (kind == SimFrame::Kind::Addressed) {
        const Bytes& l = logical_;
        f.dst = l[1];
        f.src = l[2];
        const size_t len = l[3];
        f.payload.assign(l.begin() + 5, l.begin() + 5 + long(len));
        f.checksOk = l[4] == Check(Bytes(l.begin(), l.begin() + 4)) && l[5 + len] == Check(f.payload);
    } else if (kind == SimFrame::Kind::Terminal) {
        const Bytes& l = logical_;
        f.type = l[0];
        f.payload.assign(l.begin() + 1, l.end() - 1);
        f.checksOk = l.back() == Check(Bytes(l.begin(), l.end() - 1));
    } else if (kind == SimFrame::Kind::Ascii) {
        f.text.assign(raw_.begin(), raw_.end());
    } else if (kind == SimFrame::Kind::Plain) {
        f.type = raw_[1];
        // Leaves out STX, type and length in front, and the XOR and ETX at the end.
        f.payload.assign(raw_.begin() + 3, raw_.end() - 2);
        uint8_t x = 0;
        for (size_t i = 0; i + 2 < raw_.size(); ++i) x ^= raw_[i];
        f.checksOk = ok && raw_[raw_.size() - 2] == x;
    }
    out.push_back(std::move(f));
    inFrame_ = false;
    pendingDle_ = false;
    state_ = State::Hunt;
    logical_.clear();
    raw_.clear();
}

bool SimDecoder::IsPlainType(uint8_t b) const {
    for (uint8_t t : plainTypes_)
        if (t == b) return true;
    return false;
}

void SimDecoder::FeedPlain(uint8_t b, std::vector<SimFrame>& out) {
    raw_.push_back(b);
    if (raw_.size() < 3) return;
    // The length byte alone decides where the frame ends, as data may contain 03. With a length of
    // 2 the frame is 7 bytes, and if the seventh is not ETX it comes out as Broken.
    const size_t total = size_t(3) + raw_[2] + 2;
    if (raw_.size() == total) Finish(out, b == kETX ? SimFrame::Kind::Plain : SimFrame::Kind::Broken, b == kETX);
}

// Takes one byte and appends a frame to `out` when that byte completes or breaks one. The plain
// state is tested first because its data may hold any value, STX and SOH included.
void SimDecoder::Feed(uint8_t b, std::vector<SimFrame>& out) {
    if (state_ == State::Plain) {
        FeedPlain(b, out);
        return;
    }
    // True only for the byte right after STX. A listed plain type therefore wins over a DLE frame
    // starting with the same byte.
    if (inFrame_ && raw_.size() == 1 && logical_.empty() && !pendingDle_ && IsPlainType(b)) {
        state_ = State::Plain;
        FeedPlain(b, out);
        return;
    }
    if (state_ == State::Ascii) {
        raw_.push_back(b);
        // A new SOH drops what was collected so far without reporting a Broken frame.
        if (b == kSOH) {
            raw_ = {b};
        } else if (b == kEOT) {
            bool ok = false;
            // SOH, two hex digits and EOT make four bytes. Anything shorter is still reported as
            // Ascii, with checksOk false.
            if (raw_.size() >= 4) {
                uint8_t x = 0;
                for (size_t i = 0; i + 3 < raw_.size(); ++i) x ^= raw_[i];
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", x);
                ok = raw_[raw_.size() - 3] == uint8_t(hex[0]) && raw_[raw_.size() - 2] == uint8_t(hex[1]);
            }
            Finish(out, SimFrame::Kind::Ascii, ok);
        } else if (raw_.size() > 256) {
            Finish(out, SimFrame::Kind::Broken, false);
        }
        return;
    }
    if (!inFrame_) {
        if (b == kSTX) {
            inFrame_ = true;
            raw_ = {b};
            logical_.clear();
            pendingDle_ = false;
        } else if (b == kSOH) {
            state_ = State::Ascii;
            raw_ = {b};
        }
        return;
    }
    if (!pendingDle_ && b == kSTX) {  // a new frame before this one ended
        Finish(out, SimFrame::Kind::Broken, false);
        // Finish has returned the decoder to hunting, so this call goes just one level deep and
        // opens the new frame with the same STX.
        Feed(b, out);
        return;
    }
    raw_.push_back(b);
    // The byte after a DLE is data whatever its value: 10 03 adds a 03 and does not end the frame.
    if (pendingDle_) {
        pendingDle_ = false;
        logical_.push_back(b);
    } else if (b == kDLE) {
        pendingDle_ = true;
        return;
    } else if (b == kETX) {
        const size_t need = ExpectedLogical(logical_);
        if (need != 0 && need != SIZE_MAX && logical_.size() == need)
            Finish(out, logical_[0] == 0x55 ? SimFrame::Kind::Addressed : SimFrame::Kind::Terminal, true);
        else
            Finish(out, SimFrame::Kind::Broken, false);
        return;
    } else {
        logical_.push_back(b);
    }
    const size_t need = ExpectedLogical(logical_);
    // Reports an overlong frame at the first byte too many, and an unknown type at its first byte,
    // without waiting for an ETX.
    if (need == SIZE_MAX || (need != 0 && logical_.size() > need)) Finish(out, SimFrame::Kind::Broken, false);
}

// ---------------------------------------------------------------------------

static void Put16(Bytes& out, uint16_t v) {
    // High byte first: 500 goes out as 01 F4.
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v & 0xFF));
}

Bytes PodDevice::PodDataPayload(const PodData& d) {
    Bytes p = {0x60, 0x01, d.unitState};
    Put16(p, d.rate);
    Put16(p, d.flow);
    Put16(p, d.pressure);
    Put16(p, d.speed);
    Put16(p, d.wheelPulses);
    Put16(p, d.flowPulses);
    p.push_back(d.rawVoltage);
    return p;  // 16 bytes
}

Bytes PodDevice::SwitchBoxPayload(const SwitchBox& s) {
    Bytes p = {0x50, 0x01};
    // Master in the first two bits, then switches 1..59, two bits each.
    std::vector<uint8_t> values;
    values.push_back(s.master & 3);
    for (uint8_t v : s.switches) values.push_back(v & 3);
    for (size_t byte = 0; byte < 15; ++byte) {
        uint8_t b = 0;
        // The earliest value takes the lowest bits. Master 2 with switches 1 to 3 set to 1, 2 and
        // 3 gives 02 + 04 + 20 + C0 = E6.
        for (size_t k = 0; k < 4; ++k) b |= uint8_t(values[byte * 4 + k] << (2 * k));
        p.push_back(b);
    }
    p.push_back(s.inputs & 0x0F);
    return p;  // 18 bytes
}

void PodDevice::SetPodData(const PodData& d) {
    std::lock_guard<std::mutex> lock(mutex_);
    pod_ = d;
}

void PodDevice::SetSwitchBox(const SwitchBox& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    box_ = s;
}

// Returns true for a frame it recognises even when answering is turned off, so no later device is
// offered it. Frames with a bad check are not claimed. The lock keeps the setters from changing
// the data while a reply is built.
bool PodDevice::OnFrame(const SimFrame& frame, std::vector<OutFrame>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frame.kind == SimFrame::Kind::Addressed && frame.checksOk && frame.dst == 0x72 && frame.src == 0x71) {
        // Pod message (0x60) is answered with pod data; a valve command (0x70)
        // is taken silently.
        if (frame.Command() == 0x60 && answerPod_) {
            OutFrame r;
            r.kind = OutFrame::Kind::Addressed;
            r.dst = 0x70;
            r.src = 0x72;
            r.payload = PodDataPayload(pod_);
            out.push_back(r);
        }
        return true;
    }
    if (frame.kind == SimFrame::Kind::Addressed && frame.checksOk && frame.dst == 0x80 && frame.src == 0x70) {
        if (answerSwitch_) {
            OutFrame r;
            r.kind = OutFrame::Kind::Addressed;
            r.dst = 0x70;
            r.src = 0x80;
            r.payload = SwitchBoxPayload(box_);
            out.push_back(r);
        }
        return true;
    }
    if (frame.kind == SimFrame::Kind::Ascii && frame.checksOk) {
        if (answerPod_) {
            OutFrame r;
            r.kind = OutFrame::Kind::Ascii;
            r.text = "\x02" "POD,OK\x03";
            out.push_back(r);
        }
        return true;
    }
    return false;
}

// Leaves `c` untouched when it returns false. The size test covers every index used below.
// checksOk is not looked at, so a caller that cares about the checks has to test it too.
bool DecodePodCommand(const SimFrame& frame, PodCommand& c) {
    if (!frame.IsAddressed(0x72, 0x71) || frame.payload.size() != 34 || frame.payload[0] != 0x60) return false;
    const Bytes& p = frame.payload;
    auto u16 = [&](size_t i) { return uint16_t((p[i] << 8) | p[i + 1]); };
    c.flags = p[2];
    c.targetRate = u16(3);
    c.pulsesPerLitre = (uint32_t(p[5]) << 24) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 8) | p[8];
    c.wheel = u16(9);
    c.slowHold = u16(11);
    c.secondOn = u16(13);
    c.secondOff = u16(15);
    c.valveResponse = p[17];
    c.pressureOffset = u16(18);
    c.width = u16(20);
    c.gpsSpeed = u16(22);
    c.mask1 = p[24];
    c.mask2 = p[25];
    c.reserved1 = p[26];
    c.reserved2 = p[27];
    c.sectionCount = p[28];
    c.secondLineMode = p[29];
    c.secondLineStep = p[30];
    c.pressureSensing = p[31];
    c.speedSensing = p[32];
    c.lastByte = p[33];
    return true;
}

// ---------------------------------------------------------------------------

DeviceSimulator::DeviceSimulator(int masterFd) : fd_(masterFd) {}

// The thread uses this object, and destroying a joinable std::thread would end the program. The
// descriptor stays open, as it belongs to the caller.
DeviceSimulator::~DeviceSimulator() { Stop(); }

void DeviceSimulator::AddDevice(std::shared_ptr<SimDevice> device) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(std::move(device));
}

// Does nothing while the thread is running. A start after Stop begins with a fresh decoder but
// keeps the logged frames and queued replies.
void DeviceSimulator::Start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void DeviceSimulator::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// Affects frames decoded from now on; replies already queued keep the fault and due time they were
// given. The delay counts only for Late.
void DeviceSimulator::SetFault(SimFault fault, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    delay_ = delay;
}

void DeviceSimulator::Send(const Bytes& bytes) { WriteAll(bytes); }

// Continues after partial writes. It gives up after 200 waits of 1 ms in total and drops the rest,
// so a line nobody drains cannot hang the caller; EINTR is retried at once and not counted.
void DeviceSimulator::WriteAll(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    size_t done = 0;
    int spins = 0;
    while (done < bytes.size() && spins < 200) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n == 0 || errno != EINTR) {
            ++spins;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

std::vector<SimFrame> DeviceSimulator::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void DeviceSimulator::ClearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

// The predicate runs with mutex_ held, so it must not call back into the simulator.
size_t DeviceSimulator::Count(const std::function<bool(const SimFrame&)>& pred) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& f : frames_)
        if (pred(f)) ++n;
    return n;
}

// Frames logged before the call count as well, so a test that expects new ones has to call
// ClearFrames first. The predicate runs under mutex_ here too.
bool DeviceSimulator::WaitForFrames(const std::function<bool(const SimFrame&)>& pred, size_t count,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const auto& f : frames_)
            if (pred(f)) ++n;
        return n >= count;
    });
}

void DeviceSimulator::Emit(const OutFrame& frame, SimFault fault) {
    // Only the encoders can spoil a check, so Raw replies go out unchanged under BadChecksum.
    const bool corrupt = fault == SimFault::BadChecksum;
    Bytes bytes;
    switch (frame.kind) {
        case OutFrame::Kind::Addressed: bytes = Addressed(frame.dst, frame.src, frame.payload, corrupt); break;
        case OutFrame::Kind::Terminal: bytes = Terminal(frame.type, frame.payload, corrupt); break;
        case OutFrame::Kind::Ascii: bytes = Ascii(frame.text, corrupt); break;
        case OutFrame::Kind::Plain: bytes = Plain(frame.type, frame.payload, corrupt); break;
        case OutFrame::Kind::Raw: bytes = frame.payload; break;
    }
    auto noise = [this] {
        // A linear congruential step from a fixed seed, so the noise sequence repeats from run to
        // run. Only the simulator thread uses noise_, which therefore has no lock.
        noise_ = noise_ * 1103515245u + 12345u;
        return uint8_t((noise_ >> 16) & 0xFF);
    };
    if (fault == SimFault::GarbageBefore) {
        Bytes junk;
        for (int i = 0; i < 7; ++i) junk.push_back(noise());
        junk.push_back(0x02);  // a false start too
        junk.push_back(0x17);
        bytes.insert(bytes.begin(), junk.begin(), junk.end());
    } else if (fault == SimFault::GarbageInside && bytes.size() > 6) {
        bytes.insert(bytes.begin() + long(bytes.size() / 2), uint8_t(0x7E));
    } else if (fault == SimFault::Truncated) {
        bytes.resize(bytes.size() / 2);
    }
    WriteAll(bytes);
}

void DeviceSimulator::Run() {
    SimDecoder decoder;
    // Copied once here, so types set after Start do not reach this decoder.
    decoder.AcceptPlainFrames(plainTypes_);
    uint8_t buf[256];
    while (!stop_) {
        SimFault fault;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fault = fault_;
        }
        // Replies whose time has come.
        for (;;) {
            Pending next;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Only the front is looked at, so replies leave in the order they were queued: a
                // late one also holds back those behind it.
                if (pending_.empty() || pending_.front().due > std::chrono::steady_clock::now()) break;
                next = pending_.front();
                pending_.pop_front();
            }
            // Runs without mutex_, because a write may wait about 200 ms and tests must still be
            // able to query frames.
            Emit(next.frame, next.fault);
        }
        // Comes after the sending step, so replies already queued still go out while incoming
        // bytes stay unread in the line.
        if (fault == SimFault::StopReading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        // The 5 ms limit also bounds how long a due reply or a stop request goes unnoticed on a
        // quiet line.
        int r = ::poll(&p, 1, 5);
        if (r <= 0) continue;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            // The slave side is closed between opens of the product's port.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        bytesRead_ += size_t(n);
        std::vector<SimFrame> decoded;
        // The decoder lives outside the loop, so a frame split over several reads is still put
        // together.
        for (ssize_t i = 0; i < n; ++i) decoder.Feed(buf[i], decoded);
        if (decoded.empty()) continue;
        // The fault in force when the bytes arrived decides the replies.
        std::vector<std::shared_ptr<SimDevice>> devices;
        std::chrono::milliseconds delay;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A copy of the list lets OnFrame run without mutex_ while AddDevice may change the
            // original.
            devices = devices_;
            fault = fault_;
            delay = delay_;
        }
        for (const SimFrame& f : decoded) {
            std::vector<OutFrame> replies;
            for (auto& d : devices)
                if (d->OnFrame(f, replies)) break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Broken and unclaimed frames are logged too. Logging and queuing share one lock,
                // so once WaitForFrames sees a frame its replies are already queued.
                frames_.push_back(f);
                if (fault != SimFault::Silent) {
                    const auto due = std::chrono::steady_clock::now() +
                                     (fault == SimFault::Late ? delay : std::chrono::milliseconds(0));
                    // Each reply carries its own fault, so a later SetFault does not alter it.
                    for (auto& reply : replies) pending_.push_back({due, reply, fault});
                }
            }
            changed_.notify_all();
        }
    }
}

}  // namespace testsupport
