// The receiver's line as it is, through the link on a pseudo-terminal and
// the fix assembly: every sentence the receiver sends (GSA, GSV, RMC, ZDA
// around its GGA and VTG), the steering controller's sentence on its own
// clock (also just before the receiver's epoch), and a port that delivers
// an epoch's bytes at once whatever its baud setting, and the receiver's
// binary frames on the same line. Each epoch carries its own time stamp and
// speed, so every fix shows whether its GGA and VTG are of one epoch, and
// whether it ran as its own epoch's pair was complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Kernel/FixAssembly.h"
#include "tests/GPS_Interface/GpsLinkFixture.h"
#include "tests/Support/TempDir.h"

namespace gpslinkpairingtest {

using namespace gpstest;
using Clock = std::chrono::steady_clock;

// Epoch e: stamped 10:00:00 + e intervals, at 5.00 + e/100 km/h.
std::string Stamp(int e, int intervalMs) {
    const int64_t ms = 36000000 + int64_t(e) * intervalMs;
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000 / 10));
    return text;
}

// A real binary position frame of a receiver (u-blox NAV-PVT, 100 bytes,
// its own checksum right) from its capture: the first with no "$" in it,
// or (endsInDollar) the first whose last checksum byte is "$".
std::string PvtFrame(bool endsInDollar) {
    std::ifstream in(testsupport::SharedDataDir() / "nmea" / "gpsd_ublox-neo-m8p.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = log.find("\xB5\x62\x01\x07"); at != std::string::npos; at = log.find("\xB5\x62\x01\x07", at + 1)) {
        if (at + 6 > log.size()) break;
        const size_t length = uint8_t(log[at + 4]) | size_t(uint8_t(log[at + 5])) << 8;
        if (at + 8 + length > log.size()) break;
        const std::string frame = log.substr(at, 8 + length);
        uint8_t a = 0, b = 0;
        for (size_t i = 2; i < 6 + length; ++i) {
            a = uint8_t(a + uint8_t(frame[i]));
            b = uint8_t(b + a);
        }
        if (uint8_t(frame[6 + length]) != a || uint8_t(frame[7 + length]) != b) continue;
        const size_t dollar = frame.find('$');
        if (endsInDollar ? dollar == frame.size() - 1 : dollar == std::string::npos) return frame;
    }
    ADD_FAILURE() << "no such frame in the capture";
    return {};
}

std::string SentenceOf(const std::string& kind, int e, int intervalMs) {
    using nmeatest::Sentence;
    // The receiver's binary frames, before, between or after its sentences.
    if (kind == "PVT") {
        static const std::string frame = PvtFrame(false);
        return frame;
    }
    if (kind == "PVT$") {
        static const std::string frame = PvtFrame(true);
        return frame;
    }
    if (kind == "GGA")
        return Sentence("$GPGGA," + Stamp(e, intervalMs) + ",4807.038,N,01131.000,E,4,11,0.9,545.4,M,46.9,M,,");
    if (kind == "VTG") {
        char kph[16];
        std::snprintf(kph, sizeof kph, "%06.2f", 5.0 + e / 100.0);
        return Sentence("$GPVTG,054.7,T,034.4,M," + nmeatest::KnotsFor(kph) + ",N," + kph + ",K");
    }
    if (kind == "RMC")
        return Sentence("$GPRMC," + Stamp(e, intervalMs) + ",A,4807.038,N,01131.000,E,005.5,054.7,171226,003.1,W");
    if (kind == "ZDA") return Sentence("$GPZDA," + Stamp(e, intervalMs) + ",17,12,2026,00,00");
    if (kind == "GSA") return Sentence("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    return Sentence("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
}

struct SLineCase {
    std::string name;
    std::vector<std::string> cycle;  // the receiver's sentences of one epoch, in order
    int intervalMs;
    int baudIndex;
    bool atOnce = false;  // each delivery's bytes at once, as a USB port
    // The steering controller: its sentence ending leadMs before the
    // epoch's first byte, or (periodMs > 0) on its own clock.
    int controllerLeadMs = -1;
    int controllerPeriodMs = 0;
    int epochs = 16;
    // Each sentence handed over whole when its last byte is due (a bridge,
    // a controller forwarding the receiver's stream), and the receiver
    // silent this long after the port is open (it starts late).
    bool whole = false;
    int silentMs = 0;
};

struct SGot {
    int kind;
    int64_t atUs;
    int64_t quietUs;
    bool lineTimed;
    int epoch;  // from the stamp or the speed
};

// Records each fix as the epochs of its GGA and its VTG, and the epoch of
// the sentence that made it run.
class PairRunner : public CFixAssembly::IRunner {
public:
    CFixAssembly* fixes = nullptr;
    int sentenceEpoch = -1;
    std::vector<std::pair<int, int>> runs;
    std::vector<int> ranAt;
    void FixCompleted(const CGPS_GGAPacket&, int64_t, bool) override {}
    void RunFix(bool) override {
        runs.emplace_back(fixes->Gga()->GetSequenceNumber(), fixes->Vtg()->GetSequenceNumber());
        ranAt.push_back(sentenceEpoch);
    }
    void SteerFix() override {}
};

// What goes on the line: due at dueUs, each item after the one before.
struct SItem {
    int64_t dueUs;
    std::string bytes;
};

class GpsLinkPairingBase : public GpsLinkFixture {
protected:
    std::mutex lock;
    std::vector<SGot> got;
    int intervalMs = 100;

    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* p) {
        auto* t = static_cast<GpsLinkPairingBase*>(self);
        if (kind != emk_GGA && kind != emk_VTG) return;
        const int64_t atUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        int epoch;
        if (kind == emk_GGA) {
            const auto& g = static_cast<const CGPS_GGAPacket&>(*p);
            const int64_t ms = ((int64_t(g.GetHours()) * 60 + g.GetMinutes()) * 60 + g.GetSeconds()) * 1000 +
                               g.GetHundredths() * 10;
            epoch = static_cast<int>((ms - 36000000) / t->intervalMs);
        } else {
            epoch = static_cast<int>(std::lround((static_cast<const CGPS_VTGPacket&>(*p).SpeedKph - 5.0) * 100.0));
        }
        std::lock_guard<std::mutex> g(t->lock);
        t->got.push_back({kind, atUs, p->GetQuietBeforeUs(), p->GetFirstByteAgeUs() >= 0, epoch});
    }

    // Plays the items on the line at the port's baud (four bytes at a time,
    // each chunk once the line has carried it; a sentence due while the
    // line is busy waits for it, as the controller forwards the receiver's
    // stream around its own) or each at once; then makes fixes of what the
    // link handed on with the kernel's assembly, as the kernel takes them
    // from its queue, and checks each against its own epoch.
    void PlayAndPair(std::vector<SItem> items, int baudIndex, bool atOnce, int epochs, bool whole = false) {
        gpsParams.BaudRateEnum = baudIndex;
        replyPause = [](int) {};
        link = std::make_unique<CGPS_Interface>(CGPS_Interface::kId, "GPS_Interface", MakeSetup());
        ASSERT_TRUE(link->Subscribe(0x306, &GpsLinkPairingBase::OnPacket, this));
        link->Start();
        ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }));
        std::stable_sort(items.begin(), items.end(), [](const SItem& a, const SItem& b) { return a.dueUs < b.dueUs; });
        const int64_t byteUs = 10'000'000 / BaudRateFromIndex(baudIndex);
        const Clock::time_point start = Clock::now();
        int64_t freeUs = 0;
        for (const SItem& item : items) {
            const int64_t fromUs = std::max(item.dueUs, freeUs);
            if (atOnce) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(fromUs));
                ASSERT_TRUE(pty->Write(item.bytes));
                freeUs = fromUs;
                continue;
            }
            if (whole) {
                // Each sentence at once when the line has carried its last byte.
                for (size_t i = 0; i < item.bytes.size();) {
                    size_t end = item.bytes.find('$', i + 1);
                    if (end == std::string::npos) end = item.bytes.size();
                    std::this_thread::sleep_until(start + std::chrono::microseconds(fromUs + int64_t(end) * byteUs));
                    ASSERT_TRUE(pty->Write(std::string_view(item.bytes).substr(i, end - i)));
                    i = end;
                }
                freeUs = fromUs + int64_t(item.bytes.size()) * byteUs;
                continue;
            }
            for (size_t i = 0; i < item.bytes.size(); i += 4) {
                const size_t n = std::min<size_t>(4, item.bytes.size() - i);
                std::this_thread::sleep_until(start + std::chrono::microseconds(fromUs + int64_t(i + n) * byteUs));
                ASSERT_TRUE(pty->Write(std::string_view(item.bytes).substr(i, n)));
            }
            freeUs = fromUs + int64_t(item.bytes.size()) * byteUs;
        }
        const size_t want = size_t(2 * epochs);
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> g(lock);
            return got.size() >= want;
        })) << "every GGA and VTG reaches the observer";
        link.reset();

        PairRunner runner;
        CFixAssembly fixes(runner);
        runner.fixes = &fixes;
        for (const SGot& g : got) {
            CFixAssembly::SSentence s;
            s.AtUs = g.atUs;
            s.QuietUs = g.quietUs;
            s.LineTimed = g.lineTimed;
            runner.sentenceEpoch = g.epoch;
            if (g.kind == emk_GGA) {
                auto gga = std::make_unique<CGPS_GGAPacket>(g.epoch);
                ASSERT_TRUE(gga->Initialize(std::to_string(g.epoch) + "," + SentenceOf("GGA", g.epoch, intervalMs)));
                fixes.OnGga(std::move(gga), std::move(s), false, g.atUs);
            } else {
                auto vtg = std::make_unique<CGPS_VTGPacket>(g.epoch, "$GPVTG");
                fixes.OnVtg(std::move(vtg), std::move(s), false, g.atUs);
            }
        }
        int own = 0;
        for (size_t i = 0; i < runner.runs.size(); ++i) {
            const auto& [ggaEpoch, vtgEpoch] = runner.runs[i];
            EXPECT_EQ(ggaEpoch, vtgEpoch) << "the fix of epoch " << ggaEpoch;
            // It runs with the second sentence of its own epoch, not with
            // something of the next (the first may wait while the order is
            // learned).
            if (ggaEpoch > 0) {
                EXPECT_EQ(runner.ranAt[i], ggaEpoch) << "the fix of epoch " << ggaEpoch << " ran late";
            }
            own += ggaEpoch == vtgEpoch ? 1 : 0;
        }
        // The first epoch may go while the order is learned.
        EXPECT_GE(own, epochs - 1);
    }
};

class GpsLinkPairingTest : public GpsLinkPairingBase, public ::testing::WithParamInterface<SLineCase> {};

TEST_P(GpsLinkPairingTest, EachFixPairsTheGgaWithTheVtgOfItsOwnEpoch) {
    const SLineCase& c = GetParam();
    intervalMs = c.intervalMs;
    const int64_t byteUs = 10'000'000 / BaudRateFromIndex(c.baudIndex);
    const std::string controller = "$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n";
    std::vector<SItem> items;
    const int64_t firstUs = 100000 + int64_t(c.silentMs) * 1000, intervalUs = int64_t(c.intervalMs) * 1000;
    for (int e = 0; e < c.epochs; ++e) {
        std::string epoch;
        for (const std::string& kind : c.cycle) epoch += SentenceOf(kind, e, c.intervalMs);
        if (!c.atOnce) {
            ASSERT_LT(int64_t(epoch.size()) * byteUs, intervalUs * 9 / 10) << "the line carries the receiver";
        }
        const int64_t at = firstUs + e * intervalUs;
        items.push_back({at, epoch});
        const int64_t sendingUs = c.atOnce ? 0 : int64_t(controller.size()) * byteUs;
        if (c.controllerLeadMs >= 0) items.push_back({at - c.controllerLeadMs * 1000 - sendingUs, controller});
    }
    if (c.controllerPeriodMs > 0) {
        for (int64_t at = firstUs / 2; at < firstUs + c.epochs * intervalUs; at += c.controllerPeriodMs * 1000)
            items.push_back({at, controller});
    }
    PlayAndPair(std::move(items), c.baudIndex, c.atOnce, c.epochs, c.whole);
}

std::vector<SLineCase> LineCases() {
    const std::vector<std::string> gsvSet = {"GSA", "GSV", "GSV", "GSV"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b, std::vector<std::string> c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    std::vector<SLineCase> cases = {
        // Today's controls: GGA and VTG alone.
        {"GgaVtgFiveHz9600", {"GGA", "VTG"}, 200, 6},
        {"VtgGgaFiveHz9600", {"VTG", "GGA"}, 200, 6},
        // Sentences the program does not read, between and around the pair.
        {"GgaRmcVtgTwoHz4800", {"GGA", "RMC", "VTG"}, 500, 5, false, -1, 0, 8},
        {"GgaRmcVtgFiveHz14400", {"GGA", "RMC", "VTG"}, 200, 7},
        {"VtgRmcGgaFiveHz14400", {"VTG", "RMC", "GGA"}, 200, 7},
        {"GgaGsaVtgFiveHz9600", {"GGA", "GSA", "VTG"}, 200, 6},
        {"VtgGsaGgaFiveHz9600", {"VTG", "GSA", "GGA"}, 200, 6},
        {"GgaGsvSetVtgOneHz4800", with({"GGA"}, gsvSet, {"VTG"}), 1000, 5, false, -1, 0, 6},
        {"GgaGsvSetRmcVtgFiveHz38400", with({"GGA"}, gsvSet, {"RMC", "VTG"}), 200, 9},
        {"VtgGsvSetRmcGgaFiveHz38400", with({"VTG"}, gsvSet, {"RMC", "GGA"}), 200, 9},
        {"GgaGsvSetRmcVtgTenHz115200", with({"GGA"}, gsvSet, {"RMC", "VTG"}), 100, 12, false, -1, 0, 30},
        {"ZdaGsvSetVtgGgaTenHz115200", with({"ZDA"}, gsvSet, {"VTG", "GGA"}), 100, 12, false, -1, 0, 30},
        // The controller's sentence ending just before the epoch's first byte.
        {"ControllerJustBeforeGgaVtgTenHz38400", {"GGA", "VTG"}, 100, 9, false, 0, 0, 30},
        {"Controller3msBeforeGgaVtgTenHz38400", {"GGA", "VTG"}, 100, 9, false, 3, 0, 30},
        {"ControllerJustBeforeVtgGgaFiveHz9600", {"VTG", "GGA"}, 200, 6, false, 0},
        {"Controller5msBeforeGgaVtgTwoHz4800", {"GGA", "VTG"}, 500, 5, false, 5, 0, 8},
        {"ControllerJustBeforeGgaGsvSetVtgFiveHz38400", with({"GGA"}, gsvSet, {"VTG"}), 200, 9, false, 1},
        // On its own clock, drifting through every phase of the epoch.
        {"ControllerDriftingGgaVtgTenHz38400", {"GGA", "VTG"}, 100, 9, false, -1, 95, 30},
        {"ControllerDriftingVtgGgaFiveHz9600", {"VTG", "GGA"}, 200, 6, false, -1, 190, 20},
        // A port faster than its setting: each delivery at once.
        {"AtOnceGgaVtgFiveHzSet4800", {"GGA", "VTG"}, 200, 5, true},
        {"AtOnceVtgGgaFiveHzSet4800", {"VTG", "GGA"}, 200, 5, true},
        {"AtOnceRmcVtgGgaFiveHzSet4800", {"RMC", "VTG", "GGA"}, 200, 5, true},
        {"AtOnceGgaGsvSetRmcVtgTenHzSet9600", with({"GGA"}, gsvSet, {"RMC", "VTG"}), 100, 6, true, -1, 0, 30},
        {"AtOnceVtgGgaWithControllerFiveHzSet4800", {"VTG", "GGA"}, 200, 5, true, 2},
        // A busy line: RMC, VTG, GGA at 2 Hz fill 4800 baud to four fifths;
        // with a GSA at 5 Hz on 14400 to nine tenths.
        {"RmcVtgGgaTwoHz4800", {"RMC", "VTG", "GGA"}, 500, 5, false, -1, 0, 12},
        {"RmcGsaVtgGgaFiveHz14400", {"RMC", "GSA", "VTG", "GGA"}, 200, 7},
        {"VtgGsaGsvGsvRmcGgaOneHz4800", with({"VTG", "GSA"}, {"GSV", "GSV"}, {"RMC", "GGA"}), 1000, 5, false,
         -1, 0, 8},
        // The receiver's binary frames on the same line: before each epoch
        // (the epoch's pause lies before the frame), between and after its
        // sentences, with no "$" in them or with a "$" as their last byte.
        {"AtOnceFrameVtgGgaFiveHz", {"PVT", "VTG", "GGA"}, 200, 8, true},
        {"AtOnceFrameGgaVtgFiveHz", {"PVT", "GGA", "VTG"}, 200, 8, true},
        {"AtOnceDollarFrameVtgGgaFiveHz", {"PVT$", "VTG", "GGA"}, 200, 8, true},
        {"AtOnceDollarFrameGgaVtgFiveHz", {"PVT$", "GGA", "VTG"}, 200, 8, true},
        {"AtOnceFramesBetweenAndAfterVtgGgaFiveHz", {"VTG", "PVT$", "GGA", "PVT"}, 200, 8, true},
        {"AtOnceFrameRtkSetOneHz", with({"PVT", "RMC", "VTG", "GGA"}, gsvSet, {}), 1000, 8, true, -1, 0, 8},
        {"FrameVtgGgaFiveHz115200", {"PVT", "VTG", "GGA"}, 200, 12},
        {"DollarFrameGgaVtgFiveHz38400", {"PVT$", "GGA", "VTG"}, 200, 9},
        {"FramesBetweenAndAfterGgaVtgFiveHz38400", {"GGA", "PVT", "VTG", "PVT$"}, 200, 9},
        {"FrameRtkSetOneHz9600", with({"PVT", "RMC", "VTG", "GGA"}, gsvSet, {}), 1000, 6, false, -1, 0, 8},
        {"DollarFrameGgaGsaVtgOneHz9600", {"PVT$", "GGA", "GSA", "VTG"}, 1000, 6, false, -1, 0, 8},
        // A survey receiver's whole epoch: sixteen sentences, about 1 kB.
        {"SurveySetFiveHz115200", with({"GGA", "GSA", "GSA", "GSA"}, {"GSV", "GSV", "GSV", "GSV", "GSV"},
                                       {"GSV", "GSV", "GSV", "GSV", "RMC", "VTG", "ZDA"}), 200, 12, false, -1, 0, 20},
    };
    SLineCase surveyAtOnce{"SurveySetAtOnceFiveHz115200", cases.back().cycle, 200, 12, true, -1, 0, 20};
    cases.push_back(surveyAtOnce);
    // A receiver that starts after the program: the port open and quiet
    // for longer than two reads wait (the read before its first sentence
    // found nothing), then each sentence handed over whole as
    // a bridge forwards it; the same with the bytes as a UART gives them.
    struct SLate {
        const char* name;
        std::vector<std::string> cycle;
        int intervalMs;
        int baudIndex;
    };
    const std::vector<SLate> late = {
        {"RmcVtgGgaTwoHz4800", {"RMC", "VTG", "GGA"}, 500, 5},
        {"RmcVtgGgaOneHz9600", {"RMC", "VTG", "GGA"}, 1000, 6},
        {"RmcVtgGgaFiveHz38400", {"RMC", "VTG", "GGA"}, 200, 9},
        {"VtgGgaTwoHz4800", {"VTG", "GGA"}, 500, 5},
        {"VtgGgaFiveHz9600", {"VTG", "GGA"}, 200, 6},
        {"VtgGgaOneHz38400", {"VTG", "GGA"}, 1000, 9},
    };
    for (const SLate& l : late) {
        const int epochs = l.intervalMs >= 1000 ? 5 : l.intervalMs >= 500 ? 8 : 12;
        for (bool whole : {true, false}) {
            SLineCase c{std::string("LateStart") + (whole ? "Whole" : "Uart") + l.name, l.cycle, l.intervalMs,
                        l.baudIndex};
            c.epochs = epochs;
            c.whole = whole;
            c.silentMs = 700;
            cases.push_back(c);
        }
    }
    // An autosteer rig: the controller forwards the receiver's sentences
    // whole and its own just before each epoch.
    for (const char* first : {"VTG", "GGA"}) {
        const std::string second = first == std::string("VTG") ? "GGA" : "VTG";
        SLineCase rig{std::string("LateStartWholeControllerJustBefore") + (first[0] == 'V' ? "VtgGga" : "GgaVtg") +
                          "FiveHz9600",
                      {first, second}, 200, 6, false, 0};
        rig.whole = true;
        rig.silentMs = 700;
        cases.push_back(rig);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(GpsLink, GpsLinkPairingTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return info.param.name; });

// A capture played as its receiver sent it: each epoch from the sentence
// its receiver starts with, every sentence it sent kept but the epoch's
// GGA and VTG (made with the epoch's own time stamp and speed; the GGA and
// VTG of other talkers in that epoch left out), at 1 Hz at the lowest
// standard baud that carries the longest epoch (as a UART gives the bytes,
// or each sentence whole when its last byte is due), or at once.
struct SCaptureCase {
    std::string name;
    std::string file;
    std::string epochStarts;  // the header of the sentence that starts an epoch
    bool atOnce;
    bool whole = false;
};

class GpsLinkCaptureTest : public GpsLinkPairingBase, public ::testing::WithParamInterface<SCaptureCase> {};

TEST_P(GpsLinkCaptureTest, EachFixPairsTheGgaWithTheVtgOfItsOwnEpoch) {
    const SCaptureCase& c = GetParam();
    std::ifstream in(testsupport::SharedDataDir() / "nmea" / c.file, std::ios::binary);
    ASSERT_TRUE(in.is_open()) << c.file;
    std::vector<std::vector<std::string>> epochs;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.size() < 6 || line[0] != '$') continue;
        if (line.compare(0, c.epochStarts.size(), c.epochStarts) == 0) epochs.emplace_back();
        if (!epochs.empty()) epochs.back().push_back(line + "\r\n");
    }
    const int most = 8;
    intervalMs = 1000;
    std::vector<std::string> played;
    for (const auto& sentences : epochs) {
        if (int(played.size()) == most) break;
        const int e = int(played.size());
        std::string bytes;
        bool gga = false, vtg = false;
        for (const std::string& x : sentences) {
            const std::string kind = x.substr(3, 3);
            if (kind == "GGA" || kind == "VTG") {
                bool& done = kind == "GGA" ? gga : vtg;
                if (!done) bytes += SentenceOf(kind, e, intervalMs);
                done = true;
                continue;
            }
            bytes += x;
        }
        if (gga && vtg) played.push_back(bytes);
    }
    const int want = int(played.size());
    ASSERT_GE(want, 8) << "epochs with a GGA and a VTG";
    size_t longest = 0;
    for (const std::string& b : played) longest = std::max(longest, b.size());
    int baudIndex = 5;  // 4800 and up
    while (BaudRateFromIndex(baudIndex) > 0 &&
           int64_t(longest) * 10'000'000 / BaudRateFromIndex(baudIndex) > int64_t(intervalMs) * 900)
        ++baudIndex;
    ASSERT_GT(BaudRateFromIndex(baudIndex), 0);
    std::vector<SItem> items;
    for (int e = 0; e < want; ++e) items.push_back({100000 + int64_t(e) * intervalMs * 1000, played[size_t(e)]});
    PlayAndPair(std::move(items), baudIndex, c.atOnce, want, c.whole);
}

INSTANTIATE_TEST_SUITE_P(
    GpsLink, GpsLinkCaptureTest,
    ::testing::Values(SCaptureCase{"Hemisphere", "gpsd_hemi.log", "$GPHDT", false},
                      SCaptureCase{"HemisphereAtOnce", "gpsd_hemi.log", "$GPHDT", true},
                      SCaptureCase{"HemisphereWhole", "gpsd_hemi.log", "$GPHDT", false, true},
                      SCaptureCase{"Quectel", "gpsd_quectel-l76k-nmea.log", "$GNRMC", false},
                      SCaptureCase{"QuectelAtOnce", "gpsd_quectel-l76k-nmea.log", "$GNRMC", true},
                      SCaptureCase{"QuectelWhole", "gpsd_quectel-l76k-nmea.log", "$GNRMC", false, true},
                      SCaptureCase{"Skytraq", "gpsd_skytraq-PX1172RH_DS.log", "$GPGGA", false},
                      SCaptureCase{"SkytraqAtOnce", "gpsd_skytraq-PX1172RH_DS.log", "$GPGGA", true},
                      SCaptureCase{"SkytraqWhole", "gpsd_skytraq-PX1172RH_DS.log", "$GPGGA", false, true},
                      SCaptureCase{"Telit", "gpsd_telit-pls83-w.log", "$GPGGA", false},
                      SCaptureCase{"TelitAtOnce", "gpsd_telit-pls83-w.log", "$GPGGA", true},
                      SCaptureCase{"TelitWhole", "gpsd_telit-pls83-w.log", "$GPGGA", false, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace gpslinkpairingtest
