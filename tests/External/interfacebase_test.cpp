/*
 * Checks the link base class from the test's own thread, without starting a link: who may
 * subscribe, what each observer receives, the frame checksum and the values a new link shows. The
 * test link declares the kinds it is given and makes the notify calls public. A test subscribes a
 * recording callback with a Seen as its user pointer, sends a packet of each kind through
 * NotifyAll and compares the kinds that arrived.
 */
#include "API/External/InterfaceBase.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/Support/TempDir.h"

namespace {

// A link that never runs its thread here: the subscription rules and the
// notification paths are exercised directly.
class CKindsLink : public CInterfaceBase {
public:
    // The kinds are declared before anyone can subscribe, as Subscribe measures its mask against
    // them.
    CKindsLink(std::vector<int> kinds, const std::filesystem::path& root) : CInterfaceBase(1001, "GPS_Interface", root) {
        for (int k : kinds) DeclareKind(k);
    }
    ~CKindsLink() override { TerminateAndWait(); }
    using CInterfaceBase::NotifyObservers;
    using CInterfaceBase::NotifyRaw;

protected:
    bool InternalInit() override { return true; }
    bool InternalExecute() override { return true; }
};

class CDummyPacket : public CMessagePacketBase {
public:
    explicit CDummyPacket(uint8_t kind) : CMessagePacketBase(1, kind) {}
    bool PutChar(uint8_t) override { return true; }
};

// What one observer received, in order of arrival: kinds from packets, texts from the raw path.
struct Seen {
    std::vector<int> kinds;
    std::vector<std::string> texts;
};

// Also checks that the kind passed beside the packet is the packet's own.
void Record(void* user, int32_t kind, CMessagePacketBase* packet) {
    auto* s = static_cast<Seen*>(user);
    s->kinds.push_back(kind);
    EXPECT_EQ(packet->GetKind(), kind);
}

// Adds 100 so that its entries can be told from those of Record: kind 4 is noted as 104.
void RecordOther(void* user, int32_t kind, CMessagePacketBase*) { static_cast<Seen*>(user)->kinds.push_back(100 + kind); }

// Takes exactly code characters and does not look for the end of the text.
void RecordRaw(void* form, int32_t code, const char* text) { static_cast<Seen*>(form)->texts.emplace_back(text, static_cast<size_t>(code)); }

// Sends the kinds in rising order, so the result is sorted too. Only the given Seen is cleared;
// other observers of the link go on collecting.
std::vector<int> NotifyAll(CKindsLink& link, Seen& seen) {
    seen.kinds.clear();
    for (int k = 0; k < kMessageKindCount; ++k) {
        CDummyPacket p(static_cast<uint8_t>(k));
        link.NotifyObservers(k, &p);
    }
    return seen.kinds;
}

// One declared kind in the mask is enough for Subscribe to accept it; with none it returns false
// and the callback gets nothing.
TEST(LinkSubscription, OnlyMasksWithADeclaredKindAreTaken) {
    testsupport::TempDir dir;
    CKindsLink gps({1, 2, 8, 9}, dir.Path());
    CKindsLink replay({1, 2}, dir.Path());
    Seen a, b, c;
    EXPECT_TRUE(gps.Subscribe(0x100, Record, &a));      // kind 8 declared by the GPS link
    EXPECT_FALSE(replay.Subscribe(0x100, Record, &b));  // ... not by the replay: ignored
    // 0x306 is bits 1, 2, 8 and 9. The replay declares 1 and 2, so the mask is taken.
    EXPECT_TRUE(replay.Subscribe(0x306, Record, &c));   // the kernel's mask, kind 8 included
    EXPECT_FALSE(replay.Subscribe(0x400000, Record, &b)) << "bit 22 is no kind";

    EXPECT_EQ(NotifyAll(gps, a), (std::vector<int>{8}));
    EXPECT_TRUE(NotifyAll(replay, b).empty());
    // The whole mask is stored: the replay's undeclared kind 8 still arrives.
    EXPECT_EQ(NotifyAll(replay, c), (std::vector<int>{1, 2, 8, 9}));
}

TEST(LinkSubscription, MasksUnionAndPartialUnsubscribe) {
    testsupport::TempDir dir;
    CKindsLink link({4, 7, 11, 12, 13}, dir.Path());
    Seen s, other;
    link.Subscribe(MessageKindBit(4), Record, &s);
    link.Subscribe(MessageKindBit(7) | MessageKindBit(11), Record, &s);
    link.Subscribe(MessageKindBit(4), RecordOther, &other);  // another callback: its own entry
    ASSERT_EQ(link.GetObservers().size(), 2u);
    // The two masks of the same callback and user are joined in one entry: 0x10 + 0x80 + 0x800 =
    // 0x890.
    EXPECT_EQ(link.GetObservers()[0].Mask, 0x890);
    EXPECT_EQ(NotifyAll(link, s), (std::vector<int>{4, 7, 11}));
    // Compared after the first round only, since each further NotifyAll adds another 104.
    EXPECT_EQ(other.kinds, (std::vector<int>{104}));

    // Takes bits 4 and 7 out of 0x890 and leaves 0x800, kind 11.
    link.Unsubscribe(MessageKindBit(4) | MessageKindBit(7), Record, &s);
    EXPECT_EQ(NotifyAll(link, s), (std::vector<int>{11}));
    link.Unsubscribe(MessageKindBit(11), Record, &s);
    EXPECT_TRUE(NotifyAll(link, s).empty());
    // Cleared in place and never reused; a new subscription appends.
    auto entries = link.GetObservers();
    // The entry whose mask ran empty keeps its place with a null callback, so the count stays at 2
    // until the new subscription makes it 3.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Callback, nullptr);
    link.Subscribe(MessageKindBit(12), Record, &s);
    EXPECT_EQ(link.GetObservers().size(), 3u);
    EXPECT_EQ(NotifyAll(link, s), (std::vector<int>{12}));
}

// The first observer subscribes twice but gets each text once. Removing it leaves the second in
// place, which therefore has three texts to the first's two.
TEST(LinkSubscription, RawObserversNoDuplicatesInOrder) {
    testsupport::TempDir dir;
    CKindsLink link({1}, dir.Path());
    Seen first, second;
    link.SubscribeRaw(RecordRaw, &first);
    link.SubscribeRaw(RecordRaw, &first);
    link.SubscribeRaw(RecordRaw, &second);
    link.NotifyRaw(std::string("$RX-02-55-GOOD\n"));
    link.NotifyRaw(3, "abcdef");  // only the first code characters belong to the text
    EXPECT_EQ(first.texts, (std::vector<std::string>{"$RX-02-55-GOOD\n", "abc"}));
    EXPECT_EQ(second.texts, first.texts);
    link.UnsubscribeRaw(RecordRaw, &first);
    link.NotifyRaw(std::string("x"));
    EXPECT_EQ(first.texts.size(), 2u);
    EXPECT_EQ(second.texts.size(), 3u);
}

// The sum adds a carry back in: 55 + 72 + 71 + 22 is 15A in hex, which gives 5A + 1 = 5B. Each DLE
// that is skipped moves the end one byte further, so 55 10 10 70 with end 3 stops at position 4.
TEST(LinkChecksum, SkipsTheFirstDleOfEachPair) {
    struct Case {
        std::vector<uint8_t> raw;
        int position, end;
        uint8_t sum;
        int positionAfter;
    };
    const std::vector<Case> cases = {
        {{0x55, 0x10, 0x10, 0x70}, 0, 3, 0xD5, 4},           // 55 + 10 + 70
        {{0x02, 0x55, 0x72, 0x71, 0x22}, 1, 5, 0x5B, 5},     // header behind STX, with carry
        {{0x10, 0x41}, 0, 1, 0x41, 2},                       // a lone DLE is skipped
        {{0x10, 0x10, 0x10, 0x10, 0x01}, 0, 3, 0x21, 5},     // two pairs and one byte
        {{0xFF, 0x02}, 0, 2, 0x02, 2},                       // end-around carry
        // Malformed: a trailing DLE or an end past the frame stops at the raw length.
        {{0x20, 0x10}, 0, 5, 0x20, 2},
        {{0x10, 0x10, 0x10}, 0, 9, 0x10, 3},
        {{}, 0, 4, 0x00, 0},
    };
    for (const auto& c : cases) {
        // Checksum moves the position it is given, so it works on a copy and the place it stopped
        // at can be compared.
        int pos = c.position;
        uint8_t got = CInterfaceBase::Checksum(0, c.raw.data(), pos, c.end, static_cast<int>(c.raw.size()));
        EXPECT_EQ(got, c.sum) << "case of " << c.raw.size() << " bytes";
        EXPECT_EQ(pos, c.positionAfter);
    }
}

// The event name is the link's name with its id put behind it, and the error log lies directly in
// the root folder. Asking for a kind outside the range, such as 22, gives false.
TEST(LinkBase, IdentityAndDefaults) {
    testsupport::TempDir dir;
    CKindsLink link({1}, dir.Path());
    EXPECT_EQ(link.GetEventName(), "GPS_Interface1001");
    EXPECT_EQ(link.GetId(), 1001u);
    EXPECT_FALSE(link.IsInitialised());
    EXPECT_FALSE(link.IsTerminated());
    EXPECT_EQ(link.GetRxCount(), 0);
    EXPECT_EQ(link.GetErrorLogPath(), dir.Path() / "Error.Log");
    EXPECT_TRUE(link.ProducesKind(1));
    EXPECT_FALSE(link.ProducesKind(2));
    EXPECT_FALSE(link.ProducesKind(22));
}

}  // namespace
