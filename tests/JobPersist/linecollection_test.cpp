/*
 * Checks a numbered collection of lines, using a fixture filled out of order with 5, 1, 3 and 2,
 * so that 4 is a gap and the walking order has to come from the numbers. The tests step through it
 * both ways, check that adding needs a new number and setting an existing one, and look at the
 * empty state. Each fixture line is built from its own number, so a returned line shows which
 * entry it came from.
 */
#include <gtest/gtest.h>

#include "API/JobPersist/LineCollection.h"

namespace {

CLine L(double x) { return CLine(x, 0, x + 1, 0); }

class LineCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n : {5, 1, 3, 2}) ASSERT_TRUE(lines.Add(n, L(n)));
    }
    CLineCollection lines;
};

TEST_F(LineCollectionTest, WalksForwardsAndBackwardsOverGaps) {
    // A start number must itself be present: from 4 both directions fail, although 3 and 5 exist.
    struct Step {
        bool forward;
        int32_t from;
        bool ok;
        int32_t to;
    } steps[] = {
        {true, 3, true, 5},  {true, 5, false, 5},  {true, 4, false, 4}, {true, 1, true, 2},
        {false, 5, true, 3}, {false, 2, true, 1},  {false, 1, false, 1}, {false, 4, false, 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << (s.forward ? "next from " : "previous from ") << s.from);
        int32_t n = s.from;
        // The -7 line shows up any write made by a step that fails.
        CLine out(-7, -7, -7, -7);
        const bool ok = s.forward ? lines.GetNext(n, out) : lines.GetPrevious(n, out);
        EXPECT_EQ(ok, s.ok);
        EXPECT_EQ(n, s.to);
        if (ok) EXPECT_EQ(out, L(s.to));
        else EXPECT_EQ(out, CLine(-7, -7, -7, -7));
    }

    // Repeated calls walk the whole chain, in number order.
    int32_t n = 0;
    CLine out;
    ASSERT_TRUE(lines.GetFirst(&n, &out));
    std::vector<int32_t> seen{n};
    while (lines.GetNext(&n, &out)) seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 5}));
    // The failed GetNext left n at 5, so the backward walk starts there.
    seen = {n};
    while (lines.GetPrevious(n, out)) seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 3, 2, 1}));
}

TEST_F(LineCollectionTest, AddAndSetNeverReplaceOrCreateByMistake) {
    EXPECT_FALSE(lines.Add(3, L(30)));
    CLine out;
    ASSERT_TRUE(lines.Get(3, out));
    EXPECT_EQ(out, L(3));

    EXPECT_FALSE(lines.Set(4, L(40)));
    EXPECT_FALSE(lines.Get(4, out));
    EXPECT_EQ(lines.GetCount(), 4);

    CLine changed = L(33);
    changed.Flag2 = 1;
    changed.Colour = 0xff0000;
    ASSERT_TRUE(lines.Set(3, changed));
    changed = L(0);  // the collection keeps its own copy
    ASSERT_TRUE(lines.Get(3, &out));
    EXPECT_EQ(out, L(33));
    EXPECT_EQ(out.Flag2, 1);
    EXPECT_EQ(out.Colour, 0xff0000u);

    EXPECT_TRUE(lines.Add(-2, L(-2))) << "any 32-bit number";
    // Numbers order as signed values, so -2 comes before 1.
    int32_t first = 0;
    ASSERT_TRUE(lines.GetFirst(first, out));
    EXPECT_EQ(first, -2);
}

TEST(LineCollection, EmptyAndCleared) {
    CLineCollection lines;
    int32_t n = 0;
    CLine out;
    EXPECT_FALSE(lines.GetFirst(n, out));
    EXPECT_EQ(lines.GetCount(), 0);
    lines.Add(1, L(1));
    lines.Clear();
    EXPECT_EQ(lines.GetCount(), 0);
    EXPECT_FALSE(lines.Get(1, out));
}

}  // namespace
