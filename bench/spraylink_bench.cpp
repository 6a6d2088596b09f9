// Answer latency of the spray-controller links: from the last byte of a
// controller frame written to the line until the link's whole answer has
// been read back, over a pseudo-terminal.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Interface73V1.h"
#include "API/Platform/PortMap.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The controller's frames, written out from the protocol's examples.
// 7300 status: width 12.00 m, section 1 on, rate 125, flow 40.
const Bytes kStatus7300 = {0x02, 0x55, 0x00, 0x70, 0x09, 0x31, 0x04, 0xB0, 0x01,
                           0x00, 0x7D, 0x00, 0x00, 0x28, 0x00, 0xA4, 0x03};
const Bytes kRequestToSend = {0x02, 0x55, 0x71, 0x70, 0x10, 0x02, 0xC6, 0x20, 0x00, 0xDF, 0x03};

// Fixed settings handed to the link in place of a real configuration, so a run depends on nothing
// stored on the machine. RunLatency declares it before the link, which uses it by reference.
class Env : public ISprayLinkEnvironment {
public:
    explicit Env(bool controlRate) : controlRate_(controlRate) {}
    bool IsRQ9000Present() override { return false; }
    bool GetSettings(eSprayController model, TSprayControllerSettings& out) override {
        out.ControlType = model == eSprayController::Model7300 ? 7 : 8;
        // Must be the name that Pty gives to PortMap::Map; with another name the link would not
        // find the pseudo-terminal.
        out.CommsPort = "COM2";
        out.TargetRate = 12.5;
        out.ControlRate = controlRate_;
        return true;
    }
    void SetCommsPort(eSprayController, const std::string&) override {}

private:
    bool controlRate_;
};

// The controller's end of the line. The master descriptor writes frames and reads answers, while
// the link opens the slave end through the mapped port name.
class Pty {
public:
    explicit Pty(platform::PortMap& map) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        char name[128] = {};
        ::ptsname_r(master_, name, sizeof name);
        // Raw mode is needed because the frames are binary: in the default terminal mode the
        // closing 0x03 is the interrupt character, and input would be echoed and held back until a
        // newline.
        termios t{};
        ::tcgetattr(master_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
        // Keeps one slave descriptor open throughout, so the master does not see a hang-up while
        // the link has not yet opened its own.
        hold_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        map.Map("COM2", name);
    }
    ~Pty() {
        ::close(hold_);
        ::close(master_);
    }
    void Write(const Bytes& b) {
        size_t done = 0;
        // The master is non-blocking, so a write may take part of the frame or fail for the
        // moment; the loop retries from the first byte not yet taken.
        while (done < b.size()) {
            ssize_t n = ::write(master_, b.data() + done, b.size() - done);
            if (n > 0) done += size_t(n);
        }
    }
    // Reads exactly n bytes (false after a second without them).
    bool Read(size_t n) {
        uint8_t buf[64];
        size_t got = 0;
        while (got < n) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            // Asks for no more than is still missing, so bytes beyond this answer stay queued for
            // the next Read. The one-second limit applies to each wait, not to the whole answer.
            ssize_t r = ::read(master_, buf, n - got < sizeof buf ? n - got : sizeof buf);
            if (r > 0) got += size_t(r);
        }
        return true;
    }

private:
    int master_ = -1;
    int hold_ = -1;
};

template <class L>
void RunLatency(benchmark::State& state, const Bytes& frame, size_t answerLength, bool controlRate) {
    SetLogFolder(std::filesystem::temp_directory_path());
    platform::PortMap map;
    Pty pty(map);
    Env env(controlRate);
    TSprayLinkOptions options;
    options.PortMap = &map;
    options.DataRoot = std::filesystem::temp_directory_path();
    // Declared after the map, the pseudo-terminal and the settings, so the link is destroyed
    // before the things it uses.
    auto link = std::make_unique<L>(env, options);
    link->Start();
    // The port may not be open yet when Start returns, so it is polled for up to three seconds
    // before the run is given up.
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (!link->IsPortOpen() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!link->IsPortOpen()) {
        state.SkipWithError("link did not open the port");
        return;
    }
    for (auto _ : state) {
        pty.Write(frame);
        // The clock starts once Write has handed over the whole frame, so writing is not timed.
        // The measured span reaches the benchmark through SetIterationTime, which needs
        // UseManualTime at the registration.
        const auto t0 = Clock::now();
        if (!pty.Read(answerLength)) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

void BM_7300_RateReplyLatency(benchmark::State& state) {
    RunLatency<CInterface7300>(state, kStatus7300, 12, true);  // 02 55 70 00 10 03 37 61 00 7D 21 03
}
BENCHMARK(BM_7300_RateReplyLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_73V1_RequestToSendAnswerLatency(benchmark::State& state) {
    // Without "CONTROL RATE" every answer is an 11-byte request frame.
    RunLatency<CInterface73V1>(state, kRequestToSend, 11, false);
}
BENCHMARK(BM_73V1_RequestToSendAnswerLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
