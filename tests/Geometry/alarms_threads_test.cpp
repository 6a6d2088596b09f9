#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/Alarms.h"

namespace {

class CountingSound : public IAlarmSound {
public:
    void Play() override { plays++; }
    std::atomic<int> plays{0};
};

}  // namespace

// The GPS link, the controller link and the kernel raise and clear while the
// screen's alarm timer reads; a sink is swapped meanwhile, as the run screen
// does when it closes.
TEST(AlarmRegistryThreads, RaisersClearersAndTheReaderShareTheRegistry) {
    CAlarmRegistry r;
    CountingSound a, b;
    r.SetSoundSink(&a);
    r.Enable();
    r.SetAlarmTimerEnabled(true);

    constexpr int kRaisers = 4;
    constexpr int kRounds = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> raisers;
    for (int t = 0; t < kRaisers; ++t) {
        raisers.emplace_back([&r, t] {
            // Each thread owns two ids; the same id under two categories is
            // two entries.
            const auto own = static_cast<uint8_t>(20 + 2 * t);
            for (int i = 0; i < kRounds; ++i) {
                r.Raise(own, 3, 1);
                r.Raise(own, 1, 1);
                r.Raise(own, 3, 1);  // already active: no change
                r.Raise(static_cast<uint8_t>(own + 1), 3, 1);
                r.Clear(own);
                r.Clear(own);
                r.Clear(static_cast<uint8_t>(own + 1));
            }
            r.Raise(own, 3, 1);  // one left standing per thread
        });
    }
    std::thread reader([&] {
        std::string text;
        uint8_t id = 0, priority = 0;
        while (!stop.load()) {
            const int index = r.GetNextText(text, id, priority);
            if (index >= 0) {
                EXPECT_EQ(text, AlarmText(id));
                EXPECT_EQ(priority, 1);
            }
            (void)r.Count();
            (void)r.IsActive(20);
        }
    });
    std::thread swapper([&] {
        for (int i = 0; i < 200; ++i) r.SetSoundSink(i % 2 ? &a : &b);
    });

    for (auto& t : raisers) t.join();
    swapper.join();
    stop = true;
    reader.join();
    r.SetSoundSink(nullptr);  // after this neither sink is touched again

    EXPECT_EQ(r.Count(), kRaisers);
    std::set<int> ids;
    for (const CAlarm& alarm : r.Snapshot()) ids.insert(alarm.AlarmId);
    EXPECT_EQ(ids, (std::set<int>{20, 22, 24, 26}));
    for (int t = 0; t < kRaisers; ++t) EXPECT_FALSE(r.IsActive(static_cast<uint8_t>(21 + 2 * t)));

    // The rotation shows each standing alarm once per cycle.
    std::set<int> shown;
    std::string text;
    uint8_t id = 0, priority = 0;
    for (int i = 0; i < kRaisers; ++i) {
        ASSERT_GE(r.GetNextText(text, id, priority), 0);
        shown.insert(id);
    }
    EXPECT_EQ(shown, ids);
}
