// Map-update messages and their subscriber list.
#include <gtest/gtest.h>

#include <vector>

#include "API/Kernel/UpdateManager.h"

namespace {

// Checks the state of map-update messages when built and copied, then how the manager calls,
// clears and survives its subscribers. The callbacks are plain functions with no state of their
// own, so each reports by pushing its number to a shared list, and one also keeps a copy of the
// message. The fixture resets these globals before each of its tests, and its notify helper clears
// the list again, so what it returns covers one message only.
std::vector<int> g_calls;  // callback number per call, in order
CUpdatePacket g_lastCopy;

int First(CUpdatePacket* p) {
    g_calls.push_back(1);
    g_lastCopy.CopyFrom(*p);
    return 0;
}
int Second(CUpdatePacket*) {
    g_calls.push_back(2);
    return 7;  // ignored
}
// The number is pushed before the throw, so the call is on record although it never returns.
int Thrower(CUpdatePacket*) {
    g_calls.push_back(3);
    throw std::runtime_error("subscriber failed");
}
int SelfRemover(CUpdatePacket*);
// Set by the fixture to its own manager, so SelfRemover may run only while that fixture lives.
CUpdateManager* g_manager = nullptr;
int SelfRemover(CUpdatePacket*) {
    g_calls.push_back(4);
    g_manager->Unsubscribe(&SelfRemover);
    return 0;
}

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_lastCopy = CUpdatePacket();
        g_manager = &m;
    }
    std::vector<int> NotifyOnce() {
        g_calls.clear();
        CUpdatePacket p(5, euc_RUN_LINE);
        m.Notify(&p);
        return g_calls;
    }
    CUpdateManager m;
};

TEST(UpdatePacketTest, ConstructorsGiveTheDocumentedState) {
    const CUpdatePacket d;
    EXPECT_EQ(d.Kind, 0);
    EXPECT_EQ(d.Operation, euo_NONE);
    EXPECT_TRUE(d.Point1.IsUnset());
    EXPECT_TRUE(d.Point2.IsUnset());
    EXPECT_EQ(d.Index, 0);

    // Built with (index, kind) and sent unchanged: add, points unset, every attribute 0.
    const CUpdatePacket p(42, euc_COVERAGE_LINE);
    EXPECT_EQ(p.Kind, euc_COVERAGE_LINE);
    EXPECT_EQ(p.Operation, euo_ADD);
    EXPECT_EQ(p.Index, 42);
    EXPECT_TRUE(p.Point1.IsUnset());
    EXPECT_TRUE(p.Point2.IsUnset());
    EXPECT_EQ(p.Tag, 0);
    EXPECT_EQ(p.SectionId, 0);
    EXPECT_EQ(p.SectionMask, 0u);
    EXPECT_EQ(p.Status, 0);
    for (float r : p.Rates) EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(p.Colour, 0u);
}

TEST(UpdatePacketTest, CopyFromCopiesEveryFieldAndSelfCopyKeepsThem) {
    CUpdatePacket a(9, euc_BOUNDARY_VERTEX);
    a.Operation = euo_UPDATE;
    a.Point1.Set(500001.5, 5800002.25);
    a.Point2.Set(500003.0, 5800004.0);
    a.Tag = 3;
    a.SectionId = 11;
    a.SectionMask = 0x7fff;
    a.Status = kUpdateStatusCovered | kUpdateStatusGap;
    a.Rates[0] = 1.5f; a.Rates[1] = 2.5f; a.Rates[2] = 3.5f; a.Rates[3] = 4.5f;
    a.Colour = 0xFF0000;

    CUpdatePacket b;
    b.CopyFrom(a);
    EXPECT_EQ(b, a);
    b.CopyFrom(b);
    EXPECT_EQ(b, a);
    // Changing only the last rate must break equality; otherwise the comparisons above could pass
    // without looking at the whole array.
    b.Rates[3] = 0.0f;
    EXPECT_FALSE(b == a);
}

TEST_F(UpdateManagerTest, NotifiesInOrderAndSubscriberSeesTheMessage) {
    m.Subscribe(&First);
    m.Subscribe(&Second);
    m.Subscribe(&First);  // twice: called twice
    CUpdatePacket p(17, euc_PAR_RUN_LINE);
    p.Point1.Set(1.0, 2.0);
    m.Notify(&p);
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(g_lastCopy, p);
}

TEST_F(UpdateManagerTest, UnsubscribeClearsEntriesInPlace) {
    // Never subscribed: nothing changes.
    m.Subscribe(&First);
    m.Unsubscribe(&Second);
    EXPECT_EQ(NotifyOnce(), std::vector<int>{1});
    EXPECT_EQ(m.GetEntryCount(), 1u);

    // Every equal entry is cleared; the list keeps its length.
    m.Subscribe(&First);
    m.Unsubscribe(&First);
    EXPECT_TRUE(NotifyOnce().empty());
    EXPECT_EQ(m.GetEntryCount(), 2u);
    EXPECT_EQ(m.GetSubscriberCount(), 0u);

    // Subscribed again after removal: called once per message.
    m.Subscribe(&First);
    EXPECT_EQ(NotifyOnce(), std::vector<int>{1});
    // A new subscription is appended and does not reuse a cleared slot: two cleared entries and
    // one live make 3.
    EXPECT_EQ(m.GetEntryCount(), 3u);
}

TEST_F(UpdateManagerTest, ThrowingSubscriberIsReportedAndTheOthersStillRun) {
    m.Subscribe(&Thrower);
    m.Subscribe(&Second);
    // The exception must stay inside Notify: if it escaped, NotifyOnce would not return and Second
    // would not be reached.
    EXPECT_EQ(NotifyOnce(), (std::vector<int>{3, 2}));
}

TEST_F(UpdateManagerTest, SubscriberMayUnsubscribeItselfDuringItsCall) {
    m.Subscribe(&SelfRemover);
    m.Subscribe(&Second);
    // Second must still be called in the same round; erasing the entry and shifting the rest down
    // could skip it.
    EXPECT_EQ(NotifyOnce(), (std::vector<int>{4, 2}));
    EXPECT_EQ(NotifyOnce(), std::vector<int>{2});
}

TEST_F(UpdateManagerTest, NullCallbackAndNullMessageAreIgnored) {
    m.Subscribe(nullptr);
    EXPECT_EQ(m.GetEntryCount(), 0u);
    m.Subscribe(&First);
    // First dereferences its argument, so a null message must be stopped before any subscriber is
    // called.
    m.Notify(nullptr);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
