// The pulse totals that calibrations reset while a link or the kernel keeps
// adding: a reset must never be overwritten with the old total.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

struct TotalAccess {
    const char* name;
    int32_t (CWorkCollection::*get)() const;
    void (CWorkCollection::*set)(int32_t);
    int32_t (CWorkCollection::*add)(int32_t);
};

const TotalAccess kTotals[] = {
    {"pod wheel", &CWorkCollection::GetPodWheelPulseTotal, &CWorkCollection::SetPodWheelPulseTotal,
     &CWorkCollection::AddPodWheelPulseTotal},
    {"pod flow", &CWorkCollection::GetPodFlowPulseTotal, &CWorkCollection::SetPodFlowPulseTotal,
     &CWorkCollection::AddPodFlowPulseTotal},
    {"vrc wheel", &CWorkCollection::GetVrcWheelPulseTotal, &CWorkCollection::SetVrcWheelPulseTotal,
     &CWorkCollection::AddVrcWheelPulseTotal},
};

TEST(PulseTotals, AddReturnsTheNewTotalAndWrapsLikeACounter) {
    for (const auto& t : kTotals) {
        SCOPED_TRACE(t.name);
        CAlarmRegistry alarms;
        CWorkCollection work(&alarms);
        EXPECT_EQ((work.*t.add)(5), 5);
        EXPECT_EQ((work.*t.add)(7), 12);
        (work.*t.set)(std::numeric_limits<int32_t>::max());
        EXPECT_EQ((work.*t.add)(1), std::numeric_limits<int32_t>::min());
        (work.*t.set)(0);
        EXPECT_EQ((work.*t.get)(), 0);
    }
}

// One thread adds one pulse at a time, as packets arrive; another resets the
// total again and again and reads it back. Every pulse counted after a reset
// was added after the reset began, so the total read can never exceed the
// adds made since then (plus the one in flight). A reset lost between a read
// and a write would bring the old total back, far above that bound.
TEST(PulseTotalsThreads, AResetIsNeverUndoneByAConcurrentAdd) {
    constexpr int kResets = 400;
    for (const auto& t : kTotals) {
        SCOPED_TRACE(t.name);
        CAlarmRegistry alarms;
        CWorkCollection work(&alarms);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> added{0};
        std::thread adder([&] {
            while (!stop.load()) {
                (work.*t.add)(1);
                added.fetch_add(1);
            }
        });

        int violations = 0;
        for (int r = 0; r < kResets; ++r) {
            // Let a total of some size build up first.
            const int64_t start = added.load();
            while (added.load() - start < 200 && !stop.load()) std::this_thread::yield();
            const int64_t before = added.load();
            (work.*t.set)(0);
            for (int k = 0; k < 20; ++k) {
                const int32_t total = (work.*t.get)();
                const int64_t since = added.load() - before;
                if (total > since + 1) ++violations;
            }
        }
        stop = true;
        adder.join();
        EXPECT_EQ(violations, 0);
    }
}

}  // namespace
