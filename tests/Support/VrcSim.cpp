/*
 * Plays the controller and switch box on a link: one thread reads bytes, a state machine cuts them
 * into frames, and a finished frame is stored, announced to waiting tests and, if its checks hold,
 * answered from values the tests set. Control runs from Run through Feed and Done to Answer and
 * Send. The decoder state belongs to that thread and needs no lock; mutex_ guards what tests share
 * with it, and writeMutex_ keeps the bytes of two senders apart.
 */
#include "tests/Support/VrcSim.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

namespace vrcsim {

namespace {
void Be16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
}  // namespace

// The check is the XOR of all bytes before it, the leading 0x02 included. XOR with 0x5A always
// changes it, so badChecksum cannot yield a valid frame. The length is one byte, so data must stay
// within 255 bytes.
Bytes Frame(uint8_t type, const Bytes& data, bool badChecksum, bool badEtx) {
    Bytes f = Joined({0x02, type, uint8_t(data.size())}, data);
    uint8_t x = 0;
    for (uint8_t b : f) x ^= b;
    f.push_back(badChecksum ? uint8_t(x ^ 0x5A) : x);
    f.push_back(badEtx ? 0x04 : 0x03);
    return f;
}

// The order of the pushes is the wire layout. They add up to 70 bytes: 33 up to shaftRaw, 27 from
// clutch to distance and 10 of version text, padded with spaces or cut.
static Bytes Common(const Live& l) {
    Bytes d;
    for (auto v : l.binRate) Be16(d, v);
    d.push_back(l.levelStates);
    for (auto v : l.ratio) Be16(d, v);
    for (auto v : l.binRaw) Be16(d, v);
    for (auto v : l.shaftRaw) Be16(d, v);
    d.push_back(l.clutch);
    Be16(d, l.speed);
    Be16(d, l.wheel);
    Be16(d, l.fan);
    d.push_back(l.pressure);
    d.push_back(l.depth);
    d.push_back(l.aux);
    d.push_back(l.podState);
    for (auto v : l.status) d.push_back(v);
    for (auto v : l.weight) Be16(d, v);
    Be16(d, l.area);
    Be16(d, l.distance);
    for (size_t i = 0; i < 10; ++i) d.push_back(i < l.version.size() ? uint8_t(l.version[i]) : uint8_t(' '));
    return d;
}

Bytes LiveData8000(const Live& l) { return Common(l); }

// Appends 40 bytes to the common 70: 2 gap, 2 fan2, 16 analog, 8 digital, 4 block and 8 for the
// spares, high word first.
Bytes LiveData8500(const Live& l) {
    Bytes d = Common(l);
    d.push_back(l.gap[0]);
    d.push_back(l.gap[1]);
    Be16(d, l.fan2);
    for (auto v : l.analog) Be16(d, v);
    for (auto v : l.digital) Be16(d, v);
    for (auto v : l.block) d.push_back(v);
    for (uint32_t v : {l.spare1, l.spare2}) {
        Be16(d, uint16_t(v >> 16));
        Be16(d, uint16_t(v));
    }
    return d;
}

Bytes CalData(uint8_t drive, uint16_t first, uint16_t second, uint16_t spare1, uint16_t spare2) {
    Bytes d = {drive};
    Be16(d, first);
    Be16(d, second);
    Be16(d, spare1);
    Be16(d, spare2);
    return d;
}

}  // namespace vrcsim

VrcSim::VrcSim(int masterFd, Model model) : fd_(masterFd), model_(model) {}

VrcSim::~VrcSim() { Stop(); }

void VrcSim::Start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

// On a quiet link the thread sees the flag within one 20 ms poll. joinable() lets the destructor
// repeat an explicit Stop.
void VrcSim::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void VrcSim::SetLive(const vrcsim::Live& live) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_ = live;
}

void VrcSim::SetSwitchBox(const PodDevice::SwitchBox& box) {
    std::lock_guard<std::mutex> lock(mutex_);
    box_ = box;
}

void VrcSim::SetDriveCalReply(uint16_t maxRpm, uint16_t calFactor) {
    std::lock_guard<std::mutex> lock(mutex_);
    calMaxRpm_ = maxRpm;
    calFactor_ = calFactor;
}

// A write may take only part of the bytes, so the loop resumes at done. Failed writes pause 1 ms
// each, and after 200 of them in one message the rest is dropped.
void VrcSim::Send(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    size_t done = 0;
    int spins = 0;
    while (done < bytes.size() && spins < 200) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            ++spins;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

std::vector<VrcFrame> VrcSim::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void VrcSim::ClearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

size_t VrcSim::Count(const std::function<bool(const VrcFrame&)>& pred) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& f : frames_)
        if (pred(f)) ++n;
    return n;
}

// Frames already stored count too, so call ClearFrames first to wait for fresh ones. pred runs
// with mutex_ held and must not call Frames, Count or the setters.
bool VrcSim::WaitForFrames(const std::function<bool(const VrcFrame&)>& pred, size_t count,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const auto& f : frames_)
            if (pred(f)) ++n;
        return n >= count;
    });
}

void VrcSim::Run() {
    uint8_t buffer[256];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r <= 0) continue;
        // A hang-up makes poll return at once, so the pause keeps the loop from spinning. Bytes
        // still waiting are read first.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (!(p.revents & POLLIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
        }
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) Feed(buffer[i]);
    }
}

// Copies the frame out before resetting the decoder. A controller frame with a bad check keeps its
// kind, with checksOk false, while a bad DLE frame becomes Broken with empty data. The lock ends
// before Answer, which takes the same non-recursive mutex.
void VrcSim::Done(VrcFrame::Kind kind, bool ok) {
    VrcFrame f;
    f.kind = kind;
    f.raw = raw_;
    f.checksOk = ok;
    f.when = std::chrono::steady_clock::now();
    const Bytes& l = logical_;
    if (kind == VrcFrame::Kind::Controller) {
        f.type = raw_[1];
        f.data.assign(raw_.begin() + 3, raw_.end() - 2);
    } else if (kind == VrcFrame::Kind::Addressed) {
        f.dst = l[1];
        f.src = l[2];
        f.data.assign(l.begin() + 5, l.end() - 1);
    } else if (kind == VrcFrame::Kind::Terminal) {
        f.type = l[0];
        f.data.assign(l.begin() + 1, l.end() - 1);
    }
    state_ = State::Hunt;
    raw_.clear();
    logical_.clear();
    pendingDle_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(f);
    }
    changed_.notify_all();
    if (ok) Answer(f);
}

void VrcSim::Feed(uint8_t b) {
    switch (state_) {
        case State::Hunt:
            if (b == 0x02) {
                raw_ = {b};
                logical_.clear();
                state_ = State::First;
            }
            return;
        case State::First:
            raw_.push_back(b);
            if (b >= 0x01 && b <= 0x04) {
                state_ = State::Controller;
            } else if (b == 0x55 || b == 'D') {
                logical_ = {b};
                state_ = State::Dle;
            } else {
                Done(VrcFrame::Kind::Broken, false);
            }
            return;
        case State::Controller: {
            raw_.push_back(b);
            // STX type LEN data XOR ETX: complete at LEN + 5 bytes.
            if (raw_.size() < 3) return;
            // Only the length ends this frame, since 0x03 may occur unescaped in the data: LEN 0
            // is whole at 5 bytes, LEN 1 at 6.
            const size_t whole = size_t(raw_[2]) + 5;
            if (raw_.size() < whole) return;
            uint8_t x = 0;
            for (size_t i = 0; i + 2 < raw_.size(); ++i) x ^= raw_[i];
            Done(VrcFrame::Kind::Controller, x == raw_[raw_.size() - 2] && b == 0x03);
            return;
        }
        case State::Dle: {
            raw_.push_back(b);
            // The byte after 0x10 is data whatever its value: 10 03 yields 0x03, while a bare 03
            // ends the frame.
            if (pendingDle_) {
                pendingDle_ = false;
                logical_.push_back(b);
            } else if (b == 0x10) {
                pendingDle_ = true;
                return;
            } else if (b == 0x03) {
                const bool addressed = logical_[0] == 0x55;
                // An addressed frame has 6 bytes besides its payload, so a length of 3 needs 9.
                // Too short a header gives 0, which never matches because logical_ holds at least
                // its first byte; this keeps the indexing below in range.
                const size_t need = addressed ? (logical_.size() >= 4 ? size_t(logical_[3]) + 6 : 0) : 7;
                bool ok = logical_.size() == need;
                if (ok && addressed) {
                    const Bytes header(logical_.begin(), logical_.begin() + 4);
                    const Bytes payload(logical_.begin() + 5, logical_.end() - 1);
                    ok = logical_[4] == simcodec::Check(header) && logical_.back() == simcodec::Check(payload);
                } else if (ok) {
                    ok = logical_.back() == simcodec::Check(Bytes(logical_.begin(), logical_.end() - 1));
                }
                Done(ok ? (addressed ? VrcFrame::Kind::Addressed : VrcFrame::Kind::Terminal) : VrcFrame::Kind::Broken,
                     ok);
                return;
            } else {
                logical_.push_back(b);
            }
            // Bounds a frame whose end byte never comes; an addressed payload can thus be at most
            // 58 bytes.
            if (logical_.size() > 64) Done(VrcFrame::Kind::Broken, false);
            return;
        }
    }
}

// Builds the reply under mutex_ from one consistent set of values, then sends it unlocked, so a
// slow write does not hold up tests reading frames.
void VrcSim::Answer(const VrcFrame& f) {
    Bytes reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool is8500 = model_ == Model::VRC8500;
        if (f.kind == VrcFrame::Kind::Controller && f.type == (is8500 ? 0x04 : 0x01) && answerRun_) {
            reply = is8500 ? vrcsim::Frame(0x14, vrcsim::LiveData8500(live_))
                           : vrcsim::Frame(0x11, vrcsim::LiveData8000(live_));
        } else if (f.kind == VrcFrame::Kind::Controller && f.type == 0x02 && answerRun_ && !f.data.empty()) {
            reply = vrcsim::Frame(0x12, vrcsim::CalData(f.data[0], calMaxRpm_, calFactor_));
        } else if (f.kind == VrcFrame::Kind::Addressed && f.dst == 0x80 && f.src == 0x70 && answerSwitch_) {
            reply = simcodec::Addressed(0x70, 0x80, PodDevice::SwitchBoxPayload(box_));
        }
    }
    if (!reply.empty()) Send(reply);
}

}  // namespace testsupport
