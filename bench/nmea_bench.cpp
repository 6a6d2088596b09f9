// Byte-by-byte parse throughput of the receiver's GGA and VTG sentences, as
// the GPS link feeds them: sentences per second and heap allocations per
// sentence (packet creation included).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A fix and its track from a multi-constellation receiver at 5 Hz, and an
// RTK fix with seven-decimal minutes and differential fields.
const std::string kGga = "$GNGGA,055234.200,4739.71890,N,12219.58362,W,1,14,0.9,76.5,M,-21.6,M,,*4A\r\n";
const std::string kGgaRtk =
    "$GPGGA,003832.000,4404.1271062,N,12118.8438377,W,5,14,0.8,1127.630,M,-20.300,M,1.000,0000*74\r\n";
const std::string kVtg = "$GNVTG,286.35,T,,M,0.00,N,0.00,K,A*29\r\n";

template <typename Make>
void ParseOne(benchmark::State& state, const std::string& sentence, Make make) {
    const std::string_view body = std::string_view(sentence).substr(6);
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        auto packet = make();
        for (char c : body) {
            packet.PutChar(static_cast<uint8_t>(c));
            if (packet.IsFinished()) break;
        }
        if (!packet.IsComplete()) state.SkipWithError("sentence did not parse");
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sentence.size()));
    state.counters["allocs_per_sentence"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}

void BM_GgaByteByByte(benchmark::State& state) {
    ParseOne(state, kGga, [] { return CGPS_GGAPacket(1, "$GNGGA"); });
}
BENCHMARK(BM_GgaByteByByte);

void BM_GgaRtkByteByByte(benchmark::State& state) {
    ParseOne(state, kGgaRtk, [] { return CGPS_GGAPacket(1, "$GPGGA"); });
}
BENCHMARK(BM_GgaRtkByteByByte);

void BM_VtgByteByByte(benchmark::State& state) {
    ParseOne(state, kVtg, [] { return CGPS_VTGPacket(1, "$GNVTG"); });
}
BENCHMARK(BM_VtgByteByByte);

// A whole 5 Hz capture (GSV, GSA, RMC, GLL, ZDA, TXT between the fixes):
// header matching plus parsing, per GGA/VTG sentence taken.
void BM_CaptureStream(benchmark::State& state) {
    std::ifstream in(std::string(AV_SHARED_DATA_DIR) + "/nmea/gpsd_quectel-l76k-nmea.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string capture = s.str();
    if (capture.empty()) {
        state.SkipWithError("capture missing");
        return;
    }
    uint64_t sentences = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        std::string header;
        bool collecting = false;
        CMessagePacketBase* packet = nullptr;
        for (char ch : capture) {
            const auto b = static_cast<uint8_t>(ch);
            if (packet) {
                packet->PutChar(b);
                if (packet->IsFinished()) {
                    sentences += packet->IsComplete();
                    delete packet;
                    packet = nullptr;
                    header.clear();
                    collecting = false;
                }
                continue;
            }
            if (b == '$') collecting = true;
            if (!collecting) continue;
            header.push_back(ch);
            if (IsGgaHeader(header))
                packet = new CGPS_GGAPacket(1, header);
            else if (IsVtgHeader(header))
                packet = new CGPS_VTGPacket(1, header);
            if (packet) {
                header.clear();
            } else if (header.size() > 6) {
                header.clear();
                collecting = false;
            }
        }
        delete packet;
    }
    state.SetItemsProcessed(static_cast<int64_t>(sentences));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(capture.size()));
    state.counters["allocs_per_sentence"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(sentences ? sentences : 1));
}
BENCHMARK(BM_CaptureStream);

}  // namespace
