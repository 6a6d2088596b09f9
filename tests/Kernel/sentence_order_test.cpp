// The order of a receiver's GGA and VTG, learned from the quiet line before
// each sentence.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "API/Kernel/SentenceOrder.h"

namespace sentenceordertest {

struct SOrderCase {
    const char* name;
    // "G70" a GGA after 70 ms of quiet, "V-" a VTG after a quiet not known,
    // "|" a break (a loss), "R" long enough away to be another receiver;
    // n*( ... ) repeats.
    std::string script;
    bool vtgLeads;
};

std::string Repeat(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s + " ";
    return out;
}

class SentenceOrderTest : public ::testing::TestWithParam<SOrderCase> {};

TEST_P(SentenceOrderTest, LearnsTheOrderAndKeepsItThroughOneOddGap) {
    CSentenceOrder order;
    std::istringstream in(GetParam().script);
    std::string t;
    while (in >> t) {
        if (t == "|") {
            order.Break();
            continue;
        }
        if (t == "R") {
            order.Relearn();
            continue;
        }
        const int64_t gapUs = t.substr(1) == "-" ? -1 : int64_t(std::stod(t.substr(1)) * 1000);
        order.Mark(t[0] == 'G', gapUs);
    }
    EXPECT_EQ(order.VtgLeads(), GetParam().vtgLeads);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SentenceOrderTest,
    ::testing::Values(
        SOrderCase{"NothingKnownIsGgaFirst", "G- V- G- V-", false},
        SOrderCase{"GgaFirst", Repeat(5, "G70 V0.5"), false},
        // Learned from its first epoch and a half.
        SOrderCase{"VtgFirst", "V- G0.5 V60", true},
        // A few milliseconds are no difference: no vote.
        SOrderCase{"WithinTheMarginNoVote", Repeat(5, "V1.5 G0"), false},
        // A stall before a VTG (and the backlog after it) or an outage's end
        // is one odd gap: at most two votes against the order.
        SOrderCase{"OneStallKeepsGgaFirst", Repeat(5, "G70 V0.5") + "G70 V250 G0 V0 " + Repeat(2, "G70 V0.5"), false},
        SOrderCase{"OneStallKeepsVtgFirst", Repeat(5, "V70 G0.5") + "V70 G250 V0 G0 " + Repeat(2, "V70 G0.5"), true},
        SOrderCase{"OneOutageEndingOnAVtgKeepsGgaFirst", Repeat(5, "G70 V0.5") + "G70 V500 G70 V0.5", false},
        // A loss cuts the comparison off altogether.
        SOrderCase{"ALossComparesNothing", Repeat(5, "G70 V0.5") + "G70 | V- G70 V0.5 G70 | V- G70", false},
        // A receiver set to the other order is followed within three epochs.
        SOrderCase{"TheOtherOrderTurnsIt", Repeat(5, "G70 V0.5") + Repeat(3, "V70 G0.5"), true},
        SOrderCase{"TheOtherOrderBackAgain", Repeat(5, "V70 G0.5") + Repeat(3, "G70 V0.5"), false},
        // A receiver slowed to 1 Hz with its VTG 700 ms after its GGA: the
        // quiets differ, but not threefold; the order holds.
        SOrderCase{"ASlowedReceiversLateVtgKeepsGgaFirst", Repeat(5, "G70 V0.5") + Repeat(8, "G295 V695"), false},
        SOrderCase{"ASlowedReceiversLateGgaKeepsVtgFirst", Repeat(5, "V70 G0.5") + Repeat(8, "V295 G695"), true},
        // Away long enough to be swapped: the next vote decides, also a
        // weaker one; until it comes the order holds.
        SOrderCase{"ASwappedReceiverDecidesWithItsFirstVote", Repeat(5, "G70 V0.5") + "R V- G300 V700", true},
        SOrderCase{"UntilItsFirstVoteTheOrderHolds", Repeat(5, "V70 G0.5") + "R G- V1", true},
        // A first vote cast wrong (a thread held up on a loaded machine)
        // is learned again from the plain votes after it within two epochs,
        // as a new receiver's first vote is; one stall does not turn a
        // young order.
        SOrderCase{"AWrongFirstVoteIsLearnedAgain", "G- V30 G0.5 " + Repeat(3, "V20 G50"), false},
        SOrderCase{"AWrongFirstVoteIsLearnedAgainVtgFirst", "V- G30 V0.5 " + Repeat(3, "G20 V50"), true},
        SOrderCase{"OneStallKeepsAYoungOrder", "V- G0.5 V60 G0.5 V60 G250 V0 G0 V60 G0.5", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SentenceOrder, AResetForgetsWhatWasLearned) {
    CSentenceOrder order;
    for (int i = 0; i < 5; ++i) {
        order.Mark(false, 60000);
        order.Mark(true, 500);
    }
    ASSERT_TRUE(order.VtgLeads());
    order.Reset();
    EXPECT_FALSE(order.VtgLeads());
}

}  // namespace sentenceordertest
