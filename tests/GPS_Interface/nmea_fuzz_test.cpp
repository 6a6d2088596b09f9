// Random and mutated bytes through every sentence parser, byte by byte and
// whole-line: nothing crashes (run under the sanitizers), no packet grows
// past the sentence limit, and a good sentence after the garbage still
// parses. About two million bytes by default; set AV_NMEA_FUZZ_BYTES for a
// longer run and AV_NMEA_FUZZ_SEED to replay one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Support/TempDir.h"

namespace {

// Reads a decimal setting from the environment; a variable that is unset or empty gives the
// fallback.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == 0) return fallback;
    // Text that doesn't start with a number reads as 0. As a byte budget that means no loop runs,
    // and the stream test's minimum counts then fail.
    return std::strtoull(v, nullptr, 10);
}

// Builds the pool that mutations start from: the "$" lines of recorded receiver logs, then a few
// sentences written out here. Pieces are picked by index, so adding, removing or reordering seeds
// changes what a given AV_NMEA_FUZZ_SEED replays.
std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    for (auto name : {"gpsd_hemi.log", "gpsd_skytraq-PX1172RH_DS.log", "gpsd_quectel-l76k-nmea.log",
                      "gpsd_gp-320fw-2019-04-07-coldboot.log", "gpsd_telit-pls83-w.log", "gpsd_humminbird-M37.log"}) {
        // Binary mode keeps the CR of each line end. A log that doesn't open just gives no lines.
        std::ifstream in(testsupport::SharedDataDir() / "nmea" / name, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] != '$') continue;
            // getline took the LF away; without it back, the seed would have lost part of its line
            // end.
            seeds.push_back(line + "\n");
        }
    }
    CAutoSteerParams r(1);
    seeds.push_back(r.BuildConfigSentence());
    seeds.push_back("$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n");
    seeds.push_back("$PMJW1,H@00,1,R,-1.5,270.25,480,12,1,2,3,4,5,6,7*00\r\n");
    seeds.push_back("$MWNG,54,136,BE\r\n");
    seeds.push_back("$MWNG,55,8,5D\r\n");
    return seeds;
}

// One mutated piece of GPS-port traffic.
class Mutator {
public:
    // Sorts out the GGA, VTG, $MWNG and $PMJW1 seeds for the weighted pick in Next(). The last two
    // kinds are written out in Seeds(), so ours_ is never empty, even with no log to read.
    explicit Mutator(uint64_t seed) : rng_(seed), seeds_(Seeds()) {
        for (const auto& s : seeds_)
            if (s.rfind("$GPGGA", 0) == 0 || s.rfind("$GNGGA", 0) == 0 || s.rfind("$GPVTG", 0) == 0 ||
                s.rfind("$GNVTG", 0) == 0 || s.rfind("$MWNG", 0) == 0 || s.rfind("$PMJW1", 0) == 0)
                ours_.push_back(s);
    }

    // Takes a base sentence, then one of eight equally likely treatments. Cases 0 to 3 are the
    // rough ones; the other four values all reach the default, so about half of the pieces are
    // near-misses of real sentences. A piece can be empty.
    std::string Next() {
        // Mostly the sentences the link reads, sometimes the rest of the traffic.
        std::string s = Pick(4) != 0 ? ours_[Pick(ours_.size())] : seeds_[Pick(seeds_.size())];
        switch (Pick(8)) {
            case 0:  // pure noise
                s.clear();
                for (size_t n = Pick(200); n > 0; --n) s.push_back(char(Pick(256)));
                return s;
            case 1:  // noise from the sentence alphabet
                s.clear();
                // The -1 leaves out the array's closing NUL.
                for (size_t n = Pick(300); n > 0; --n) s.push_back(kAlphabet[Pick(sizeof kAlphabet - 1)]);
                return s;
            case 2:  // a long run of one byte (digits, commas, CRs, ...)
                // A run of up to 1499 equal bytes, put anywhere in the sentence, its very end
                // included.
                s.insert(Pick(s.size() + 1), std::string(Pick(1500), kAlphabet[Pick(sizeof kAlphabet - 1)]));
                return s;
            case 3:  // splice two sentences
            {
                const std::string& other = seeds_[Pick(seeds_.size())];
                // Joins the head of one sentence to the tail of another. The cut can be 0 or the
                // full length, so either part may be empty or whole.
                return s.substr(0, Pick(s.size() + 1)) + other.substr(Pick(other.size() + 1));
            }
            default:  // a few point mutations
                // One to four changes. Erasing can empty a short string, so the loop checks before
                // it picks a position again.
                for (size_t n = 1 + Pick(4); n > 0 && !s.empty(); --n) {
                    const size_t at = Pick(s.size());
                    switch (Pick(4)) {
                        case 0: s[at] = char(Pick(256)); break;
                        case 1: s[at] = kAlphabet[Pick(sizeof kAlphabet - 1)]; break;
                        case 2: s.erase(at, 1); break;
                        default: s.insert(at, 1, kAlphabet[Pick(sizeof kAlphabet - 1)]); break;
                    }
                }
                return s;
        }
    }
    // Gives an index from 0 to n - 1. For n = 0 the upper bound would wrap round to the largest
    // size_t, so 0 is returned instead. How the distribution maps its draws is up to the standard
    // library, so a seed repeats its run only with the same one.
    size_t Pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

private:
    // Characters listed more than once are drawn more often: CR and LF stand here twice, "$" once.
    static constexpr char kAlphabet[] = "$,*.-+Ee0123456789ABCDEFNSWMKTFRU GPGGAVTGMWNGPMJW1\r\n\r\n";
    std::mt19937_64 rng_;
    std::vector<std::string> seeds_;
    std::vector<std::string> ours_;
};

const std::string kGoodGga = nmeatest::Sentence("$GNGGA,055234.290,4739.71890,N,12219.58362,W,1,14,0.9,76.5,M,-21.6,M,,");
const std::string kGoodVtg = nmeatest::Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A");

// The checks every finished packet must pass, good or failed. An ASSERT in here leaves only this
// helper; the calling loop goes on.
void CheckBounded(const nmeatest::Finished& f) {
    ASSERT_LE(f.packet->GetRawText().size(), CMessagePacketBase::kMaxSentenceLength);
    if (!f.complete) {
        ASSERT_NE(f.errorText.find(" ERROR"), std::string::npos);
        return;
    }
    // Finished good packets are used: copy them and run the reply handling.
    if (auto* a = dynamic_cast<CAutoSteerPacket*>(f.packet.get())) {
        CAutoSteerPacket copy(0);
        copy.CopyFrom(*a);
        // Parameters and targets are made anew for each packet, so one reply can't influence how
        // the next is handled.
        CAutoSteerParams r(1);
        TAutoSteerReplyTargets t;
        t.Pause = [](int) {};
        ProcessAutoSteerReply(copy, r, t);
    }
}

TEST(NmeaFuzz, LinkStreamSurvivesGarbageAndRecovers) {
    const uint64_t seed = EnvNumber("AV_NMEA_FUZZ_SEED", 20261214);
    // A million bytes by default; the two tests below take half of this each.
    const uint64_t budget = EnvNumber("AV_NMEA_FUZZ_BYTES", 1000000);
    SCOPED_TRACE("AV_NMEA_FUZZ_SEED=" + std::to_string(seed));
    Mutator m(seed);
    nmeatest::StreamReader reader;
    reader.keep = false;
    size_t finished = 0;
    reader.onFinished = [&](const nmeatest::Finished& f) {
        ++finished;
        CheckBounded(f);
    };

    uint64_t fed = 0;
    int recoveries = 0;
    while (fed < budget) {
        const std::string piece = m.Next();
        reader.Put(piece);
        fed += piece.size();
        // About one piece in eight is followed by a recovery check. The draw comes from the
        // mutator's own generator, so it is replayed with the seed.
        if (m.Pick(8) != 0) continue;
        // Whatever the garbage left half-read fails within the sentence
        // limit; then good sentences parse again.
        reader.Put(std::string(CMessagePacketBase::kMaxSentenceLength + 1, 'Z'));
        ASSERT_FALSE(reader.InSentence());
        std::vector<nmeatest::Finished> good;
        // The handler is swapped only now, after the garbage has ended, so that `good` gets
        // nothing but the two sentences fed next.
        reader.onFinished = [&](const nmeatest::Finished& f) { good.push_back(f); };
        reader.Put(kGoodGga);
        reader.Put(kGoodVtg);
        // The collecting handler refers to `good`, which dies with this round, so the counting
        // handler must be back before the loop goes on.
        reader.onFinished = [&](const nmeatest::Finished& f) {
            ++finished;
            CheckBounded(f);
        };
        ASSERT_EQ(good.size(), 2u);
        ASSERT_TRUE(good[0].complete) << good[0].errorText;
        ASSERT_TRUE(good[1].complete) << good[1].errorText;
        auto* gga = dynamic_cast<CGPS_GGAPacket*>(good[0].packet.get());
        ASSERT_NE(gga, nullptr);
        // The .290 of the time field 055234.290.
        EXPECT_EQ(gga->GetHundredths(), 29);
        // 4739.71890 is 47 degrees and 39.71890 minutes: 47 + 39.71890 / 60.
        EXPECT_NEAR(gga->GetLatitude(), 47.661981666666667, 1e-12);
        ++recoveries;
    }
    // The traffic really reached the parsers.
    EXPECT_GT(finished, budget / 2000);
    // A fixed minimum, unlike the one above, so a budget far below the default can miss it.
    EXPECT_GT(recoveries, 100);
    std::printf("%llu bytes, %zu sentences finished, %d recoveries\n", (unsigned long long)fed, finished, recoveries);
}

TEST(NmeaFuzz, EveryParserFedDirectly) {
    // Moved by one so this test doesn't repeat the stream test's pieces. The trace takes the one
    // off again and shows the value to set for a replay.
    const uint64_t seed = EnvNumber("AV_NMEA_FUZZ_SEED", 20261214) + 1;
    const uint64_t budget = EnvNumber("AV_NMEA_FUZZ_BYTES", 1000000) / 2;
    SCOPED_TRACE("AV_NMEA_FUZZ_SEED=" + std::to_string(seed - 1));
    Mutator m(seed);
    uint64_t fed = 0;
    int kind = 0;
    while (fed < budget) {
        // Skip the header (the link has matched it) and feed the rest.
        std::string piece = m.Next();
        const size_t comma = piece.find(',');
        // Leaves the comma as the first byte, which is what a parser gets after its header. One in
        // four pieces with a comma, and those without, go in whole.
        if (comma != std::string::npos && m.Pick(4) != 0) piece.erase(0, comma);
        std::unique_ptr<CMessagePacketBase> p;
        switch (kind++ % 5) {
            case 0: p = std::make_unique<CGPS_GGAPacket>(1, "$GPGGA"); break;
            case 1: p = std::make_unique<CGPS_GGAPacket>(1, "$GNGGA"); break;
            case 2: p = std::make_unique<CGPS_VTGPacket>(1, "$GNVTG"); break;
            case 3: p = std::make_unique<CRL_NG_Packet>(1); break;
            default: p = std::make_unique<CAutoSteerPacket>(1); break;
        }
        for (char c : piece) {
            p->PutChar(static_cast<uint8_t>(c));
            ++fed;
            // The rest of the piece is dropped, and only bytes really put in count towards the
            // budget.
            if (p->IsFinished()) break;
        }
        ASSERT_LE(p->GetRawText().size(), CMessagePacketBase::kMaxSentenceLength);
        (void)p->GetErrorText();
        // Values in braces are evaluated from left to right, so the packet is asked for its state
        // and error text before it is moved away. p must not be used after this.
        if (p->IsFinished()) CheckBounded({"", p->IsComplete(), p->GetErrorText(), std::move(p)});
    }
}

TEST(NmeaFuzz, WholeLineReadersNeverFail) {
    const uint64_t seed = EnvNumber("AV_NMEA_FUZZ_SEED", 20261214) + 2;
    const uint64_t budget = EnvNumber("AV_NMEA_FUZZ_BYTES", 1000000) / 2;
    SCOPED_TRACE("AV_NMEA_FUZZ_SEED=" + std::to_string(seed - 2));
    Mutator m(seed);
    uint64_t fed = 0;
    while (fed < budget) {
        std::string line = m.Next();
        // Half of the lines get a number and a comma in front, the form a whole line has, so that
        // the garbage also gets past the sequence number.
        if (m.Pick(2)) line = std::to_string(m.Pick(100000)) + "," + line;
        fed += line.size();
        CGPS_GGAPacket gga(0);
        // The results are left unchecked on purpose: a mutated line may still be good. Only
        // getting through matters here.
        gga.Initialize(line);
        CGPS_VTGPacket vtg(0, "$GPVTG");
        vtg.Initialize(line);
        CRL_NG_Packet ng(0);
        ng.Initialize(line);
    }
    // And the readers still read a good line afterwards.
    CGPS_GGAPacket gga(0);
    EXPECT_TRUE(gga.Initialize("1," + kGoodGga));
    EXPECT_EQ(gga.GetHundredths(), 29);
}

}  // namespace
