// The order of a receiver's GGA and VTG, learned from their arrival times.
#include <gtest/gtest.h>

#include <cstdint>

#include "API/Kernel/SentenceOrder.h"

namespace {

// One epoch a second from `fromUs`, the GGA 40 ms before its VTG.
void GgaFirstEpochs(CSentenceOrder& order, int64_t fromUs, int epochs) {
    for (int i = 0; i < epochs; ++i) {
        order.Mark(true, fromUs + i * 1'000'000);
        order.Mark(false, fromUs + i * 1'000'000 + 40'000);
    }
}

}  // namespace

// An outage that begins after a GGA (its VTG lost) and ends on a VTG (the
// next GGA garbled) leaves its silence before a VTG: that is no rhythm of
// the receiver's, and a GGA-first receiver stays GGA-first.
TEST(SentenceOrder, AnOutageEndingOnAVtgLeavesAGgaFirstReceiverGgaFirst) {
    for (int64_t outageUs : {4'000'000, 10'000'000, 60'000'000}) {
        SCOPED_TRACE(outageUs);
        CSentenceOrder order;
        GgaFirstEpochs(order, 0, 10);
        ASSERT_FALSE(order.VtgLeads());
        order.Mark(true, 10'000'000);                        // its VTG lost
        order.Mark(false, 10'000'000 + outageUs + 40'000);  // the GGA before it garbled
        EXPECT_FALSE(order.VtgLeads());
        GgaFirstEpochs(order, 11'000'000 + outageUs, 5);
        EXPECT_FALSE(order.VtgLeads());
    }
}

// A VTG-first receiver is learned as one, and a new receiver starts afresh.
TEST(SentenceOrder, AVtgFirstReceiverIsLearnedAndAResetForgetsIt) {
    CSentenceOrder order;
    for (int i = 0; i < 10; ++i) {
        order.Mark(false, i * 200'000);
        order.Mark(true, i * 200'000 + 30'000);
    }
    EXPECT_TRUE(order.VtgLeads());
    order.Reset();
    EXPECT_FALSE(order.VtgLeads());
}
