// The managers' context, the checked real-to-integer conversion, the
// rate-limited log line and the kernel's command queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/KernelCommandQueue.h"
#include "API/Kernel/KernelContext.h"
#include "tests/Support/KernelFixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The expected integers count only where the matching flag is true; beside a false flag the 0 is
// just a filler.
struct TruncCase {
    double value;
    bool ok32;
    int32_t as32;
    bool okU16;
    uint16_t asU16;
};

TEST(CheckedTruncateTest, TruncatesTowardZeroAndRefusesWhatDoesNotFit) {
    // The range is judged after truncation: -0.9 becomes 0 and fits a uint16, and 2147483647.9
    // fits an int32 although it is above INT32_MAX. The pairs around each limit pin this down.
    const TruncCase cases[] = {
        {0.0, true, 0, true, 0},
        {2.9, true, 2, true, 2},
        {-2.9, true, -2, false, 0},         // truncates to -2: no uint16
        {-0.9, true, 0, true, 0},           // truncates to 0: fits both
        {65535.99, true, 65535, true, 65535},
        {65536.0, true, 65536, false, 0},
        {-1.0, true, -1, false, 0},
        {2147483647.9, true, 2147483647, false, 0},
        {2147483648.0, false, 0, false, 0},
        {-2147483648.0, true, INT32_MIN, false, 0},
        {-2147483649.0, false, 0, false, 0},
        {kNaN, false, 0, false, 0},
        {kInf, false, 0, false, 0},
        {-kInf, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        // 12345 and 777 are no case's result, so a refusal that writes to the output is caught.
        int32_t i = 12345;
        EXPECT_EQ(TryTruncate(c.value, i), c.ok32) << c.value;
        EXPECT_EQ(i, c.ok32 ? c.as32 : 12345) << c.value;  // untouched on refusal
        uint16_t u = 777;
        EXPECT_EQ(TryTruncate(c.value, u), c.okU16) << c.value;
        EXPECT_EQ(u, c.okU16 ? c.asU16 : 777) << c.value;
    }
    int64_t big = 0;
    // INT64_MAX has no exact double and rounds up to 2^63, so a plain "not above the maximum" test
    // would let this value through. The lower limit, -2^63, is exact and must be accepted.
    EXPECT_FALSE(TryTruncate(9223372036854775808.0, big));  // 2^63
    EXPECT_TRUE(TryTruncate(-9223372036854775808.0, big));
    EXPECT_EQ(big, INT64_MIN);
}

TEST(CheckedTruncateTest, RefusalIsLoggedAtMostOncePerSecond) {
    testsupport::TempDir dir;
    // The log goes to the temporary folder and is set back before that folder is removed, so later
    // tests do not write into it.
    SetLogFolder(dir.Path());
    int32_t out = 0;
    // Both calls use the same label and follow each other directly, so the second falls within the
    // first one's second.
    EXPECT_FALSE(CheckedTruncate(kNaN, out, "steer target"));
    EXPECT_FALSE(CheckedTruncate(1e12, out, "steer target"));
    const std::string log = [&] {
        std::ifstream in(dir.Path() / "AVLog.Log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    SetLogFolder({});
    EXPECT_NE(log.find("steer target: nan"), std::string::npos) << log;
    EXPECT_EQ(log.find("1e+12"), std::string::npos) << "second refusal within a second is counted, not written";
}

TEST(RateLimitedLogTest, CountsSuppressedLinesIntoTheNextOne) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    platform::ManualClock clock;
    // With a manual clock the limit is exact: written at 0 ms, refused at 0 and 999 ms, written
    // again at 1000 ms. That line carries the two refusals as "(2 more)" and sets the count back
    // to 0.
    CRateLimitedLog log(1000, &clock);
    EXPECT_TRUE(log.Write("dropped packets"));
    EXPECT_FALSE(log.Write("dropped packets"));
    clock.Advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(log.Write("dropped packets"));
    EXPECT_EQ(log.Suppressed(), 2);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(log.Write("dropped packets"));
    EXPECT_EQ(log.Suppressed(), 0);
    std::ifstream in(dir.Path() / "AVLog.Log");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function, not a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetLogFolder({});
    EXPECT_NE(text.find("dropped packets (2 more)"), std::string::npos) << text;
}

TEST(KernelFixtureTest, ContextReachesRealObjects) {
    testsupport::KernelFixture f;
    CKernelContext ctx = f.Context();
    ASSERT_NE(ctx.Rig(), nullptr);
    EXPECT_EQ(ctx.Rig()->Name.Get(), "TEST RIG");
    // The context was made while the rig was present; the null below shows that it looks the rig
    // up at each call instead of keeping a pointer.
    f.SetRigPresent(false);
    EXPECT_EQ(ctx.Rig(), nullptr);

    // Alarms go to the fixture's registry, not the program-wide one.
    ctx.RaiseAlarm(eai_NG_NO_COMMS, 1, 1);
    EXPECT_TRUE(f.Alarms.IsActive(eai_NG_NO_COMMS));
    EXPECT_TRUE(ctx.IsAlarmActive(eai_NG_NO_COMMS));
    ctx.ClearAlarm(eai_NG_NO_COMMS);
    EXPECT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS));

    // The difference can be exactly 801 because the fixture's clock moves only when told to.
    const auto t0 = ctx.GetClock().NowMs();
    f.AdvanceMs(801);
    EXPECT_EQ(ctx.GetClock().NowMs() - t0, 801);

    CUpdatePacket p(3, euc_RUN_LINE);
    ctx.PostUpdate(p);
    EXPECT_EQ(f.Updates.Count(euc_RUN_LINE), 1);

    // A record saved through the context reaches the job file.
    CRunLineData r(1);
    r.JobId = 1;
    r.LEasting = 500000.0;
    r.LNorthing = 5800000.0;
    r.REasting = 500000.0;
    r.RNorthing = 5800010.0;
    EXPECT_TRUE(ctx.SaveRecord(r));
    // The flush has to succeed before the count is read, or the query could run ahead of the save.
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM RunLineData"), 1);
}

TEST(KernelFixtureTest, WithoutJobFileSavesAnswerFalse) {
    testsupport::KernelFixture::Options o;
    o.OpenJobFile = false;
    testsupport::KernelFixture f(o);
    CKernelContext ctx = f.Context();
    EXPECT_EQ(ctx.JobStore, nullptr);
    EXPECT_FALSE(ctx.SaveRecord(CRunLineData(1)));
    // An empty context: no rig, no poster, the system clock.
    CKernelContext empty;
    EXPECT_EQ(empty.Rig(), nullptr);
    EXPECT_EQ(empty.GetGlobals(), nullptr);
    CUpdatePacket p;
    // Nothing to check but that the call returns: without a poster the update goes nowhere.
    empty.PostUpdate(p);
}

TEST(KernelCommandQueueTest, RunsInOrderOnceAndWakesThePoster) {
    int wakes = 0;
    // The wake callback runs once for every accepted post, in the posting thread, which is why a
    // plain int will do.
    CKernelCommandQueue q([&] { ++wakes; });
    std::vector<int> ran;
    EXPECT_TRUE(q.Post([&] { ran.push_back(1); }));
    EXPECT_TRUE(q.Post([&] {
        ran.push_back(2);
        // Posting from inside a command works only if the queue does not hold its lock while
        // running one.
        q.Post([&] { ran.push_back(3); });  // posted while running: next pass
    }));
    EXPECT_EQ(wakes, 2);
    // A pass runs only what was queued when it began: 2 commands, then the 1 posted meanwhile,
    // then 0. Otherwise a command that posts itself again would never let the pass end.
    EXPECT_EQ(q.RunPending(), 2);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(q.RunPending(), 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(q.RunPending(), 0);
    // An empty function is refused when posted, so it cannot fail later in the middle of a pass.
    EXPECT_FALSE(q.Post({}));
}

TEST(KernelCommandQueueTest, ThrowingCommandIsReportedWithTheKernelSource) {
    CKernelCommandQueue q;
    bool after = false;
    q.Post([] { throw std::runtime_error("bad command"); });
    q.Post([&] { after = true; });
    // The throwing command counts as run, and the one behind it still gets its turn.
    EXPECT_EQ(q.RunPending(), 2);
    EXPECT_TRUE(after);
    EXPECT_TRUE(LastErrorText().starts_with("API/Kernel/Kernel:")) << LastErrorText();
    EXPECT_TRUE(LastErrorText().ends_with(" -- bad command")) << LastErrorText();
}

TEST(KernelCommandQueueTest, SubmitFutureCarriesResultErrorOrDrop) {
    CKernelCommandQueue q;
    int value = 0;
    auto ok = q.Submit([&] { value = 5; });
    auto bad = q.Submit([] { throw std::logic_error("refused"); });
    // Despite its name this command does run in the pass below; the one that is really dropped is
    // `late`.
    auto dropped = q.Submit([&] { value = 99; });
    EXPECT_EQ(q.Size(), 3u);
    // A zero wait that times out shows that Submit only queues the command.
    EXPECT_EQ(ok.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    q.RunPending();
    ok.get();
    EXPECT_EQ(value, 99);  // all three ran in order
    EXPECT_THROW(bad.get(), std::logic_error);
    dropped.get();

    auto late = q.Submit([&] { value = 1; });
    // Closing discards what is queued and its promise with it, so whoever waits on the future gets
    // an error instead of waiting forever.
    q.Close();
    EXPECT_EQ(q.Size(), 0u);
    // Written out as try and catch because the error code matters too, not just the exception's
    // type.
    try {
        late.get();
        ADD_FAILURE() << "dropped command reported success";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    EXPECT_FALSE(q.Post([] {}));
    // On a closed queue Submit still returns a usable future; the refusal appears only at get.
    EXPECT_THROW(q.Submit([] {}).get(), std::future_error);
    q.Reopen();
    EXPECT_TRUE(q.Post([] {}));
}

}  // namespace
