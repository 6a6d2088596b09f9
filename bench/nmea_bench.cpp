// Byte-by-byte parse throughput of the receiver's GGA and VTG sentences, as
// the GPS link feeds them: sentences per second and heap allocations per
// sentence (packet creation included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"

namespace {
// Bumped by the replaced operator new below. Benchmarks read it before and after their loop and
// report the difference, so the starting value doesn't matter.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Replaces the program's global operator new, so allocations inside containers and strings are
// counted too. malloc(0) may return null, which would look like a failure here, hence at least one
// byte is requested.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC 12 takes free() inlined where a container gives back a node from
// operator new for a mismatched pair; this operator new is malloc's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// A fix and its track from a multi-constellation receiver at 5 Hz, and an
// RTK fix with seven-decimal minutes and differential fields.
const std::string kGga = "$GNGGA,055234.200,4739.71890,N,12219.58362,W,1,14,0.9,76.5,M,-21.6,M,,*4A\r\n";
const std::string kGgaRtk =
    "$GPGGA,003832.000,4404.1271062,N,12118.8438377,W,5,14,0.8,1127.630,M,-20.300,M,1.000,0000*74\r\n";
const std::string kVtg = "$GNVTG,286.35,T,,M,0.00,N,0.00,K,A*29\r\n";

// Times one sentence from packet creation to its last byte. Make returns a fresh packet by value
// for each iteration, so nothing carries over from the previous parse and the cost of construction
// is included.
template <typename Make>
void ParseOne(benchmark::State& state, const std::string& sentence, Make make) {
    // Drops the six header characters, since the packet gets its header through the constructor.
    // For "$GNGGA,055234..." the first byte fed is the comma.
    const std::string_view body = std::string_view(sentence).substr(6);
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        auto packet = make();
        for (char c : body) {
            packet.PutChar(static_cast<uint8_t>(c));
            // Bytes after the one that finishes the packet are not fed.
            if (packet.IsFinished()) break;
        }
        if (!packet.IsComplete()) state.SkipWithError("sentence did not parse");
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sentence.size()));
    // Averaged over the iterations: 3,000 allocations in 1,000 iterations would show as 3.
    state.counters["allocs_per_sentence"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}

// The header given to the packet must be the first six characters of the sentence, because
// ParseOne cuts exactly those off.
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
    // Binary mode keeps the line ends as they are in the file, so the parser sees the receiver's
    // bytes and the byte count is exact. A file that can't be opened leaves the string empty,
    // which is caught below.
    std::ifstream in(std::string(AV_SHARED_DATA_DIR) + "/nmea/gpsd_quectel-l76k-nmea.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string capture = s.str();
    if (capture.empty()) {
        state.SkipWithError("capture missing");
        return;
    }
    // Counts complete packets over all iterations. A packet that finishes without being complete
    // is left out, though its allocations still count.
    uint64_t sentences = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        std::string header;
        bool collecting = false;
        CMessagePacketBase* packet = nullptr;
        for (char ch : capture) {
            const auto b = static_cast<uint8_t>(ch);
            // While a packet is open it takes each byte, even a "$". Header matching resumes with
            // the byte after the one that finished it.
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
            // Tested after each added byte, so a packet is created as soon as the header matches
            // and the next byte is the first it receives.
            if (IsGgaHeader(header))
                packet = new CGPS_GGAPacket(1, header);
            else if (IsVtgHeader(header))
                packet = new CGPS_VTGPacket(1, header);
            if (packet) {
                // A match hands over to the packet. Without one, the seventh character ends the
                // attempt: "$GNGSV," is dropped at its comma, and bytes are then ignored until the
                // next "$".
                header.clear();
            } else if (header.size() > 6) {
                header.clear();
                collecting = false;
            }
        }
        // The capture may end inside a sentence, leaving a packet open; otherwise this deletes
        // null, which does nothing.
        delete packet;
    }
    // The sentence count already spans all iterations, whereas the capture size below is for one
    // pass and has to be multiplied.
    state.SetItemsProcessed(static_cast<int64_t>(sentences));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(capture.size()));
    state.counters["allocs_per_sentence"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(sentences ? sentences : 1));
}
BENCHMARK(BM_CaptureStream);

// ---------------------------------------------------------------------------
// The link's own byte path over every capture in the shared data, side by
// side with a peer in the same program.
//   BM_LinkPath: the GPS link's receive state machine fed the captures in
//     reads of 256 bytes, as its thread feeds what the port delivers: header
//     matching, packets, the raw text, the latest coordinate with its
//     position texts and fix alarms, and the kernel's packet observer.
//   BM_PeerParser: a hand-written parser of the same bytes (framing at "$"
//     and line end, header, checksum, fields by std::from_chars), no heap.
// Time and allocations are per GGA/VTG sentence the link finished.

std::string AllCaptures() {
    std::string all;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(AV_SHARED_DATA_DIR) + "/nmea"))
        if (e.path().extension() == ".log") files.push_back(e.path());
    // Directory iteration has no fixed order; sorting gives the same byte stream on each run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

// Loaded once, on the first call, and then shared, so both benchmarks below parse identical bytes.
// Callers fetch it before reading the allocation counter, which keeps the loading out of their
// figures.
const std::string& Captures() {
    static const std::string all = AllCaptures();
    return all;
}

class BenchLink : public CGPS_Interface {
public:
    using CGPS_Interface::CGPS_Interface;
    // Cuts the bytes into reads of 256 regardless of sentence boundaries, with a shorter last one:
    // 600 bytes go in as 256, 256 and 88.
    void Feed(const std::string& bytes) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t at = 0; at < bytes.size(); at += 256)
            ReceiveBytes(p + at, static_cast<int>(std::min<size_t>(256, bytes.size() - at)));
    }
};

struct PacketCount {
    uint64_t good = 0;
    double sum = 0;
    // The subscription passes its context back as a void pointer, so the one given to Subscribe
    // must be a PacketCount. The kind decides the downcast; summing a parsed value gives the
    // benchmark a result to keep alive.
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* packet) {
        auto* c = static_cast<PacketCount*>(self);
        ++c->good;
        if (kind == emk_GGA) c->sum += static_cast<CGPS_GGAPacket*>(packet)->GetLatitude();
        else if (kind == emk_VTG) c->sum += static_cast<CGPS_VTGPacket*>(packet)->SpeedKph;
    }
};

void BM_LinkPath(benchmark::State& state) {
    const std::string& bytes = Captures();
    CAlarmRegistry alarms;
    alarms.Enable();
    CWorkCollection work(&alarms);
    CGPSParams gps(1);
    CAutoSteerParams autoSteer(1);
    // The setup holds pointers and a lambda that refers to local objects. They are declared before
    // the link so that they outlive it.
    TGpsLinkSetup setup;
    setup.Work = &work;
    setup.GpsParams = &gps;
    setup.AutoSteer = [&] { return &autoSteer; };
    setup.Alarms = &alarms;
    setup.DataRoot = std::filesystem::temp_directory_path();
    BenchLink link(CGPS_Interface::kId, "GPS_Interface", setup);
    PacketCount count;
    link.Subscribe(0x306, &PacketCount::OnPacket, &count);
    link.Feed(bytes);  // warm: the first fix raises its alarms once
    // Baselines are taken after the warm pass, so its sentences and allocations stay out of the
    // results.
    const uint64_t good0 = count.good;
    const int32_t failed0 = link.GetFailedCount();
    const uint64_t before = g_allocations.load();
    for (auto _ : state) link.Feed(bytes);
    // Read before the counters are set, as filling them may allocate.
    const uint64_t allocations = g_allocations.load() - before;
    // Packets delivered to the observer plus those the link counted as failed.
    const double sentences = double(count.good - good0) + double(link.GetFailedCount() - failed0);
    benchmark::DoNotOptimize(count.sum);
    state.SetItemsProcessed(static_cast<int64_t>(sentences));
    state.counters["sentences_per_pass"] = sentences / double(state.iterations());
    // A rate divides by the elapsed seconds and the inversion turns that into time per sentence.
    // With 2,000,000 sentences in 1 s the value is 0.002, and its inverse is 500 ns.
    state.counters["ns_per_sentence"] = benchmark::Counter(
        sentences / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_sentence"] = double(allocations) / (sentences > 0 ? sentences : 1);
}
BENCHMARK(BM_LinkPath)->Unit(benchmark::kMicrosecond);

struct PeerFix {
    double latitude = 0, longitude = 0, hdop = 0, height = 0, geoid = 0, age = 0;
    int quality = 0, satellites = 0, station = 0;
    int64_t time = 0;
};
struct PeerTrack {
    double heading = 0, magnetic = 0, knots = 0, kph = 0;
};

// Put gathers bytes into line_ until a sentence ends, then Sentence checks and parses it and adds
// to good or bad. Sentences other than GGA and VTG touch neither count. The fixed buffer and
// string views into it avoid the heap.
class PeerParser {
public:
    uint64_t good = 0, bad = 0;
    double sum = 0;

    // Bytes as a port delivers them: a sentence may span two reads.
    void Put(std::string_view bytes) {
        while (!bytes.empty()) {
            if (!collecting_) {
                const size_t dollar = bytes.find('$');
                if (dollar == std::string_view::npos) return;
                bytes.remove_prefix(dollar);
                collecting_ = true;
                length_ = 0;
            }
            // A new sentence starts at its own "$", which must not be taken for the end. When
            // continuing from an earlier read, the first byte may already be the end.
            size_t end = length_ == 0 ? 1 : 0;
            while (end < bytes.size() && bytes[end] != '$' && bytes[end] != '\n') ++end;
            if (end == bytes.size()) end = std::string_view::npos;
            // The line feed belongs to this sentence and is taken along; a "$" is left in place to
            // start the next one.
            const size_t take = end == std::string_view::npos ? bytes.size() : end + (bytes[end] == '\n');
            if (length_ + take > sizeof line_) {
                collecting_ = false;  // too long for a sentence: wait for the next "$"
                bytes.remove_prefix(take);
                continue;
            }
            std::copy_n(bytes.data(), take, line_ + length_);
            length_ += take;
            bytes.remove_prefix(take);
            // The read ran out mid-sentence: collecting_ and length_ stay set, and the next call
            // appends.
            if (end == std::string_view::npos) return;
            collecting_ = false;
            // A sentence cut short by a new "$" has no line feed and is dropped without counting
            // as bad.
            if (line_[length_ - 1] == '\n') Sentence(std::string_view(line_, length_));
        }
    }

private:
    // An empty field reads as 0 and succeeds, so callers that need a value test for empty
    // themselves. from_chars doesn't accept a leading plus, hence its removal, and the whole field
    // must be consumed: "12x" fails.
    static bool Real(std::string_view f, double& v) {
        if (f.empty()) {
            v = 0;
            return true;
        }
        if (f.front() == '+') f.remove_prefix(1);
        auto r = std::from_chars(f.data(), f.data() + f.size(), v);
        return r.ec == std::errc() && r.ptr == f.data() + f.size();
    }
    static bool Int(std::string_view f, int& v) {
        if (f.empty()) {
            v = 0;
            return true;
        }
        auto r = std::from_chars(f.data(), f.data() + f.size(), v);
        return r.ec == std::errc() && r.ptr == f.data() + f.size();
    }
    // Converts degrees and minutes written as one number: 4739.7189 gives 47.397189, whole part
    // 47, and 39.7189 minutes / 60 = 0.66198, so 47.66198 degrees. The caller applies the sign.
    static double Degrees(double ddmm) {
        const double x = ddmm * 0.01, whole = std::trunc(x);
        return whole + (x - whole) * 100.0 / 60.0;
    }
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    void Sentence(std::string_view s) {
        if (s.size() < 7) return;
        const std::string_view header = s.substr(0, 6);
        const bool gga = header == "$GPGGA" || header == "$GNGGA";
        const bool vtg = header == "$GPVTG" || header == "$GNVTG";
        if (!gga && !vtg) return;
        const size_t star = s.find('*');
        // Both checksum digits must lie within the sentence before they are read.
        if (star == std::string_view::npos || star + 2 >= s.size()) return Bad();
        uint8_t x = 0;
        // The checksum is the XOR of the characters between "$" and "*", both excluded. "*4A"
        // stands for 4 * 16 + 10 = 74.
        for (size_t i = 1; i < star; ++i) x = uint8_t(x ^ uint8_t(s[i]));
        const int hi = Hex(s[star + 1]), lo = Hex(s[star + 2]);
        if (hi < 0 || lo < 0 || x != hi * 16 + lo) return Bad();
        std::string_view f[20];
        int n = 0;
        // Starts after the header and its comma. Empty fields are kept as empty views so that
        // positions hold, the star closes the last field, and anything beyond 20 fields is
        // ignored.
        for (size_t from = 7; n < 20;) {
            const size_t comma = s.find(',', from);
            const size_t end = comma == std::string_view::npos || comma > star ? star : comma;
            f[n++] = s.substr(from, end - from);
            if (end == star) break;
            from = end + 1;
        }
        if (gga) {
            PeerFix p;
            double t = 0, lat = 0, lon = 0;
            // The field count is tested first, so the indices up to 13 are filled. An empty
            // latitude or longitude is refused here because Real would turn it into 0; a GGA
            // without a position therefore counts as bad.
            if (n < 14 || f[1].empty() || f[3].empty() || !Real(f[0], t) || !Real(f[1], lat) || !Real(f[3], lon) ||
                !Int(f[5], p.quality) || !Int(f[6], p.satellites) || !Real(f[7], p.hdop) || !Real(f[8], p.height) ||
                !Real(f[10], p.geoid) || !Real(f[12], p.age) || !Int(f[13], p.station))
                return Bad();
            // Time in hundredths of a second digits, 055234.200 becoming 5523420. The small
            // addition keeps a product that lands just under a whole number from being truncated
            // to the one below.
            const auto hhmmss = static_cast<int64_t>(t * 100.0 + 1e-6);
            // Packs hundredths, seconds, minutes and hours into one byte each, lowest first:
            // 5523420 gives 20 + 34 * 256 + 52 * 65536 + 5 * 16777216 = 87302676.
            p.time = hhmmss % 100 + ((hhmmss / 100) % 100) * 256 + ((hhmmss / 10000) % 100) * 65536 +
                     (hhmmss / 1000000) * 16777216;
            p.latitude = f[2] == "S" ? -Degrees(lat) : Degrees(lat);
            p.longitude = f[4] == "W" ? -Degrees(lon) : Degrees(lon);
            sum += p.latitude;
        } else {
            PeerTrack p;
            // Eight fields are enough, so a sentence without the trailing mode letter passes. The
            // speed in knots must be present; an empty heading or km/h reads as 0.
            if (n < 8 || !Real(f[0], p.heading) || !Real(f[2], p.magnetic) || f[4].empty() ||
                !Real(f[4], p.knots) || !Real(f[6], p.kph))
                return Bad();
            sum += p.kph;
        }
        ++good;
    }
    void Bad() { ++bad; }

    // Only the first length_ bytes are valid; the array is not initialised.
    char line_[128];
    size_t length_ = 0;
    bool collecting_ = false;
};

void BM_PeerParser(benchmark::State& state) {
    const std::string& bytes = Captures();
    PeerParser peer;
    // Same 256-byte reads as BenchLink::Feed, so both parsers meet sentences split at the same
    // places.
    const auto feed = [&] {
        for (size_t at = 0; at < bytes.size(); at += 256)
            peer.Put(std::string_view(bytes).substr(at, 256));
    };
    // One untimed pass first, as for the link, with the counts taken afterwards as the baseline.
    feed();
    const uint64_t sentences0 = peer.good + peer.bad;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) feed();
    const uint64_t allocations = g_allocations.load() - before;
    const double sentences = double(peer.good + peer.bad - sentences0);
    benchmark::DoNotOptimize(peer.sum);
    state.SetItemsProcessed(static_cast<int64_t>(sentences));
    state.counters["sentences_per_pass"] = sentences / double(state.iterations());
    state.counters["ns_per_sentence"] = benchmark::Counter(
        sentences / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_sentence"] = double(allocations) / (sentences > 0 ? sentences : 1);
}
BENCHMARK(BM_PeerParser)->Unit(benchmark::kMicrosecond);

}  // namespace
