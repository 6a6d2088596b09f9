// What a packet observer finds when either variable-rate link tells it of a
// live frame: the frame's amounts already counted in the bins' totals and
// waiting in the work state for the next coverage record, bin by bin. The
// kernel copies the totals into the job when it is told, so a frame told
// before it was counted would leave the job one frame behind for good.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/VRC/VrcLinkFixture.h"

using namespace vrctest;

namespace {

// Bin 2 and 3 weights, their areas, the load area, and the work state's
// amounts waiting for bins 1 to 3, as an observer sees them.
using Seen = std::array<double, 8>;

template <class H>
struct Watcher {
    H* h = nullptr;
    std::vector<Seen> seen;
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase*) {
        if (kind != emk_VRC8000_LIVE && kind != emk_VRC8500_LIVE) return;
        auto* w = static_cast<Watcher*>(self);
        const auto& r = w->h->record;
        w->seen.push_back({r.GetBin(2)->BinWeight.load(), r.GetBin(3)->BinWeight.load(),
                           r.GetBin(2)->BinArea.load(), r.GetBin(3)->BinArea.load(), r.LoadArea.load(),
                           w->h->work.GetAppliedVolume(0), w->h->work.GetAppliedVolume(1),
                           w->h->work.GetAppliedVolume(2)});
    }
};

template <class H>
void ExpectCountedBeforeTold(H& h, Bytes (*frame)(const vs::Live&)) {
    h.Make();
    h.link->SetSectionsActive();
    Watcher<H> watcher{&h, {}};
    h.link->Subscribe(0x7FFFFF, &Watcher<H>::OnPacket, &watcher);
    // A seeder with bin 1 idle, bins 2 and 3 applying 80.0 and 45.5.
    vs::Live l;
    l.binRate = {0, 800, 455, 0};
    l.status = {0, 3, 3, 0};
    l.weight = {0, 40, 25, 0};
    l.area = 10;
    for (int i = 0; i < 3; ++i) h.Feed(frame(l));
    ASSERT_EQ(watcher.seen.size(), 3u);
    for (size_t k = 0; k < watcher.seen.size(); ++k) {
        const double n = double(k + 1);
        const Seen want = {40 * n, 25 * n, 10 * n, 10 * n, 10 * n, 0.0, 40 * n, 25 * n};
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_DOUBLE_EQ(watcher.seen[k][i], want[i]) << "frame " << k + 1 << ", value " << i;
    }
}

}  // namespace

TEST(VrcLinkTotals, Vrc8000TellsItsObserversOnceTheFrameIsCounted) {
    Harness8000 h(9);
    ExpectCountedBeforeTold(h, &Live8000);
}

TEST(VrcLinkTotals, Vrc8500TellsItsObserversOnceTheFrameIsCounted) {
    Harness8500 h(11);
    h.record.SpeedSensing = 1;  // the frame's own area, not one from the GPS speed
    ExpectCountedBeforeTold(h, &Live8500);
}
