// Sentence-to-observer latency of the GPS link over a pseudo-terminal: a
// receiver sending GGA + VTG epochs at 10 and 20 Hz; each sample is the time
// from the device writing a sentence to the link's packet observer seeing it.
// Reported as median and 99th percentile (microseconds).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/PortMap.h"

namespace {

using Clock = std::chrono::steady_clock;

// The device side of a pseudo-terminal.
struct Pty {
    int master = -1;
    int slaveHold = -1;
    std::string slavePath;
    Pty() {
        // A slave can be opened only after grantpt and unlockpt have succeeded on its master, so
        // these calls come first. O_NOCTTY keeps the terminal from becoming the controlling
        // terminal of the benchmark process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
        slavePath = ::ptsname(master);
        // Keeps the line up while the link opens and closes its side.
        slaveHold = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slaveHold >= 0) ::close(slaveHold);
        if (master >= 0) ::close(master);
    }
    // One write may take only part of the sentence, so the loop resumes at the first byte not yet
    // sent.
    void Write(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(master, s.data() + done, s.size() - done);
            if (n > 0) done += size_t(n);
        }
    }
};

// XORs the characters after the leading "$", which is why the index starts at 1, and appends the
// result as two hex digits. For "$AB" that is 0x41 ^ 0x42 = 0x03, giving "$AB*03" and the line
// end.
std::string WithChecksum(const std::string& body) {
    unsigned x = 0;
    for (size_t i = 1; i < body.size(); ++i) x ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return body + tail;
}

// Shared by the thread that delivers packets and the benchmark thread; count and last change
// together under the mutex, so a waiter sees a matching pair.
struct Observer {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
    Clock::time_point last;
    static void OnPacket(void* self, int32_t, CMessagePacketBase*) {
        auto* o = static_cast<Observer*>(self);
        // Taken before the lock, so time spent waiting for the mutex does not count as link
        // latency.
        const auto now = Clock::now();
        std::lock_guard<std::mutex> g(o->mutex);
        ++o->count;
        o->last = now;
        o->changed.notify_all();
    }
    // Waits for the packet after `before`; the time it was seen.
    Clock::time_point WaitNext(uint64_t before) {
        std::unique_lock<std::mutex> g(mutex);
        // The predicate compares counts, so a packet that arrives before the wait begins is still
        // noticed and a spurious wake-up is ignored.
        changed.wait_for(g, std::chrono::seconds(2), [&] { return count > before; });
        return last;
    }
    uint64_t Count() {
        std::lock_guard<std::mutex> g(mutex);
        return count;
    }
};

// Takes the vector by value because it sorts it. The rank is rounded to the nearest index: with
// 200 samples, p = 0.99 gives 0.99 * 199 + 0.5 = 197.51, so index 197.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_GpsSentenceToObserver(benchmark::State& state) {
    const int hz = static_cast<int>(state.range(0));
    Pty pty;
    platform::PortMap ports;
    // The link is configured with the name COM8 below, and this entry leads that name to the
    // pseudo-terminal.
    ports.Map("COM8", pty.slavePath);
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CGPSParams gps(1);
    gps.CommsPort = "COM8";
    gps.BaudRateEnum = 12;
    CAutoSteerParams autoSteer(1);
    // The setup holds pointers to locals of this function. They are declared before the link and
    // so are destroyed after it; keep that order.
    TGpsLinkSetup setup;
    setup.Work = &work;
    setup.GpsParams = &gps;
    setup.AutoSteer = [&] { return &autoSteer; };
    setup.Alarms = &alarms;
    setup.PortMap = &ports;
    setup.DataRoot = std::filesystem::temp_directory_path();
    Observer observer;
    CGPS_Interface link(CGPS_Interface::kId, "GPS_Interface", setup);
    // Subscribed before Start, so the observer is in place when the first packet arrives.
    link.Subscribe(0x306, &Observer::OnPacket, &observer);
    link.Start();
    while (!link.IsPortOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const std::string gga =
        WithChecksum("$GPGGA,100000.00,5153.8200000,N,00632.4600000,E,4,14,0.7,45.3,M,46.9,M,1.0,0120");
    const std::string vtg = WithChecksum("$GPVTG,090.0,T,087.8,M,05.40,N,10.00,K,D");
    const auto period = std::chrono::microseconds(1000000 / hz);
    std::vector<double> samples;
    auto next = Clock::now();
    for (auto _ : state) {
        double epochUs = 0;
        // The second sentence is written only after the wait for the first has ended, so the two
        // latencies do not overlap.
        for (const std::string* s : {&gga, &vtg}) {
            // Must be read before the write: a packet seen between the write and a later read
            // would already be in the count, and the wait would then look for one more.
            const uint64_t before = observer.Count();
            const auto t0 = Clock::now();
            pty.Write(*s);
            const auto seen = observer.WaitNext(before);
            const double us = std::chrono::duration<double, std::micro>(seen - t0).count();
            samples.push_back(us);
            epochUs += us;
        }
        // Manual time is given in seconds. It holds only the two latencies, not the sleep that
        // paces the epochs.
        state.SetIterationTime(epochUs / 1e6);
        // Deadlines advance by a fixed period from the start, 100,000 us at 10 Hz, so a late epoch
        // does not shift the ones after it.
        next += period;
        std::this_thread::sleep_until(next);
    }
    state.counters["median_us"] = Percentile(samples, 0.5);
    state.counters["p99_us"] = Percentile(samples, 0.99);
    state.counters["sentences"] = double(samples.size());
}

BENCHMARK(BM_GpsSentenceToObserver)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
