// The run screen's hand-over queues on one thread and the map-update drain
// applying packets to a real work state.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "API/Geometry/LogHub.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "GUI_2/RunScreen/MapUpdateApplier.h"
#include "tests/Support/TempDir.h"

namespace {

// A packet with one point, such as a boundary vertex, leaves the second at its default.
CUpdatePacket Packet(uint8_t kind, uint8_t op, int32_t index, CPoint a, CPoint b = CPoint())
{
    CUpdatePacket p(index, kind);
    p.Operation = op;
    p.Point1 = a;
    p.Point2 = b;
    return p;
}

// A file that cannot be opened reads as an empty string, so a missing log fails the text
// comparison instead of throwing.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts every attempt, including refused ones, by message number. The function from Fn() holds a
// pointer to this object, so the poster must outlive the hand-over; in return, a test can flip
// accept after the hand-over is built.
struct CountingPoster {
    std::map<int, int> posts;
    bool accept = true;
    CRunScreenHandOver::TPoster Fn()
    {
        return [this](int message) {
            ++posts[message];
            return accept;
        };
    }
};

// Sends the log to a fresh folder for each test, so a test can search AVLog.Log without finding
// lines from another one.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogFolder(logDir.Path()); }
    testsupport::TempDir logDir;
};

TEST_F(HandOverTest, StatusKeepsNewestTextOfShownChannelsAndPostsOnceWhilePending)
{
    CountingPoster poster;
    CRunScreenHandOver h(poster.Fn());
    // Channels 4 and up (67 and the unsigned -1 among them) are never kept
    // and never wake the screen.
    for (uint32_t channel : {4u, 66u, 67u, static_cast<uint32_t>(-1)}) {
        // The result tells whether this call posted a wake-up, so 0 also means that nothing was
        // posted for the text.
        EXPECT_EQ(h.PostStatus(channel, "x"), 0) << channel;
    }
    EXPECT_TRUE(poster.posts.empty());

    EXPECT_EQ(h.PostStatus(1, "first"), 1);
    EXPECT_EQ(h.PostStatus(1, "second"), 0);  // pending: no second post
    // The pending state is shared by all channels: a wake-up already on its way for channel 1
    // serves channel 3 as well.
    EXPECT_EQ(h.PostStatus(3, "three"), 0);
    EXPECT_EQ(poster.posts[kMainFormStatusMessage], 1);

    auto texts = h.TakeStatus();
    EXPECT_FALSE(texts[0].has_value());
    EXPECT_EQ(texts[1], "second");
    EXPECT_FALSE(texts[2].has_value());
    EXPECT_EQ(texts[3], "three");
    // Taken: the next text posts again, and the old ones are gone.
    EXPECT_EQ(h.PostStatus(0, ""), 1);
    texts = h.TakeStatus();
    // An empty text is a real value that clears a line, unlike an empty optional, which means
    // nothing new for that channel.
    EXPECT_EQ(texts[0], "");
    EXPECT_FALSE(texts[1].has_value());
    EXPECT_EQ(poster.posts[kMainFormStatusMessage], 2);
}

// The driver-notice channel: its newest text waits for the screen apart from
// the status lines, wakes it like them, and is taken once.
TEST_F(HandOverTest, DriverNoticeKeepsItsNewestTextUntilTaken)
{
    CountingPoster poster;
    CRunScreenHandOver h(poster.Fn());
    EXPECT_FALSE(h.TakeNotice().has_value());
    EXPECT_EQ(h.PostStatus(kDriverNoticeChannel, "first"), 1);
    EXPECT_EQ(h.PostStatus(kDriverNoticeChannel, "second"), 0);  // pending
    // Taking the status lines must leave the notice in place. Both share one wake-up message, so a
    // handler that takes only the status lines would leave the notice waiting.
    const auto texts = h.TakeStatus();
    for (const auto& t : texts) EXPECT_FALSE(t.has_value());
    EXPECT_EQ(h.TakeNotice(), "second");
    EXPECT_FALSE(h.TakeNotice().has_value());
    EXPECT_EQ(h.PostStatus(kDriverNoticeChannel, "third"), 1);
    // One post for "first" and one for "third"; "second" went along with the first.
    EXPECT_EQ(poster.posts[kMainFormStatusMessage], 2);
}

TEST_F(HandOverTest, FailedPostIsRetriedByTheNextReport)
{
    CountingPoster poster;
    // The refused post still counts as an attempt, but it must not mark a wake-up as pending, or
    // no later packet would wake the screen.
    poster.accept = false;
    CRunScreenHandOver h(poster.Fn());
    h.PostMapUpdate(Packet(euc_RUN_LINE, euo_ADD, 1, CPoint(1, 1), CPoint(2, 2)));
    poster.accept = true;
    h.PostMapUpdate(Packet(euc_RUN_LINE, euo_ADD, 2, CPoint(1, 1), CPoint(2, 2)));
    h.PostMapUpdate(Packet(euc_RUN_LINE, euo_ADD, 3, CPoint(1, 1), CPoint(2, 2)));
    // Packet 1 was refused, packet 2 tried again and got through, and packet 3 found a wake-up
    // pending: two attempts for three packets.
    EXPECT_EQ(poster.posts[kMainFormMapUpdateMessage], 2);
    EXPECT_EQ(h.TakeMapUpdates().size(), 3u);  // every packet kept
}

TEST_F(HandOverTest, CloseStopsQueueingAndPostingButKeepsWhatWasQueued)
{
    CountingPoster poster;
    CRunScreenHandOver h(poster.Fn());
    h.PostMapUpdate(Packet(euc_RUN_LINE, euo_ADD, 1, CPoint(1, 1), CPoint(2, 2)));
    h.Close();
    (void)h.TakeStatus();
    h.PostMapUpdate(Packet(euc_RUN_LINE, euo_ADD, 2, CPoint(1, 1), CPoint(2, 2)));
    EXPECT_EQ(h.PostStatus(0, "late"), 0);
    EXPECT_EQ(poster.posts[kMainFormMapUpdateMessage], 1);
    // Uses count() because operator[] would insert the key it is asked about.
    EXPECT_EQ(poster.posts.count(kMainFormStatusMessage), 0u);
    auto batch = h.TakeMapUpdates();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]->Index, 1);
}

TEST_F(HandOverTest, CallbacksReachTheInstalledObjectOnly)
{
    CountingPoster poster;
    CRunScreenHandOver h(poster.Fn());
    CUpdatePacket p = Packet(euc_COVERAGE_LINE, euo_ADD, 5, CPoint(1, 1), CPoint(2, 2));
    EXPECT_EQ(MainFormStatusCallback(0, "none installed"), 0);
    // Nothing is installed yet, so this packet is dropped; the batch of one further down proves
    // it.
    MainFormMapUpdateCallback(&p);

    InstallRunScreenHandOver(&h);
    SetFeedbackCallback(MainFormStatusCallback);
    EnableFeedback();
    SendFeedback(2, "through the hub");
    MainFormMapUpdateCallback(&p);
    // A null packet is ignored and adds nothing to the batch.
    MainFormMapUpdateCallback(nullptr);
    const std::filesystem::path debugLog = logDir / "AV_Debug_test.LOG";
    // Without a file the text is discarded, not held back for later, as the file's content shows
    // at the end.
    MainFormDebugLogCallback("before a file is set\n");
    h.SetDebugLogFile(debugLog);
    MainFormDebugLogCallback("line one\n");
    MainFormDebugLogCallback("line two\n");
    DisableFeedback();
    SetFeedbackCallback(nullptr);
    // Uninstalled before h goes out of scope, so the global callbacks never reach a destroyed
    // object.
    InstallRunScreenHandOver(nullptr);

    EXPECT_EQ(h.TakeStatus()[2], "through the hub");
    auto batch = h.TakeMapUpdates();
    ASSERT_EQ(batch.size(), 1u);
    // Compares by value, since the queue holds its own copy and the caller's packet may go away
    // after the callback.
    EXPECT_EQ(*batch[0], p);
    EXPECT_EQ(ReadFile(debugLog), "line one\nline two\n");
}

// The drain into a real work state.
class DrainTest : public HandOverTest {
protected:
    // The applier works on the fixture's own work and testLines, so tests inspect those directly.
    // It is declared after them, and h after poster, because members are built in declaration
    // order.
    DrainTest() : applier(work, testLines) {}
    // Posts and drains on the same thread, so the effects are in place on return. Packets apply in
    // the order listed, which the tests rely on.
    void Drain(std::initializer_list<CUpdatePacket> packets)
    {
        for (const auto& p : packets) h.PostMapUpdate(p);
        h.DrainMapUpdates(applier);
    }
    CountingPoster poster;
    CRunScreenHandOver h{poster.Fn()};
    CWorkCollection work;
    TTestLineList testLines;
    CMapUpdateApplier applier;
};

TEST_F(DrainTest, CoverageLinesCarryTheirFieldsAndAFirstLineIsKept)
{
    CUpdatePacket p = Packet(euc_COVERAGE_LINE, euo_NONE, 7, CPoint(500010, 5800020), CPoint(500034, 5800020));
    p.Status = 3;
    p.Colour = 0x123456;
    p.SectionId = 4;
    // The stored mask keeps the low 16 bits only: 0xABCD0007 becomes 0x0007.
    p.SectionMask = 0xABCD0007;
    // Rates count from 0 and line attributes from 1, so this one is read back as attribute 1. 82.5
    // is exact in a float, which allows the exact comparison.
    p.Rates[0] = 82.5f;
    p.Rates[1] = 9.0f;
    CUpdatePacket again = p;  // same index, other points
    again.Point1 = CPoint(1, 1);
    Drain({p, again});

    CCoverageLine* line = work.CoverageLines.Find(7, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Start, CPoint(500010, 5800020));  // operation 0 adds too; the first stays
    EXPECT_EQ(line->Flag1, 1);
    EXPECT_EQ(line->Flag2, 0);  // only status 2 sets it
    EXPECT_EQ(line->Colour, 0x123456u);
    EXPECT_EQ(line->SectionDataId, 4u);
    EXPECT_EQ(line->SectionMask, 0x0007);
    EXPECT_DOUBLE_EQ(line->GetAttribute(1), 82.5);
    EXPECT_EQ(work.CoverageLines.GetCount(), 1);
    EXPECT_EQ(work.CoverageGrid.GetCount(), 2);  // the grid takes the index each time
    // The extent grows even for the repeated packet whose line was not stored: its point at 1 sets
    // the minimum, while the first line still supplies the maximum of 500034.
    EXPECT_DOUBLE_EQ(work.MinEasting, 1.0);
    EXPECT_DOUBLE_EQ(work.MaxEasting, 500034.0);
}

TEST_F(DrainTest, RunLinesAddOrReplaceAndAlwaysEnterTheGrid)
{
    CUpdatePacket add = Packet(euc_RUN_LINE, euo_ADD, 1, CPoint(100, 100), CPoint(100, 200));
    CUpdatePacket update = Packet(euc_RUN_LINE, euo_UPDATE, 1, CPoint(100, 100), CPoint(100, 300));
    update.Status = 2;
    CUpdatePacket missing = Packet(euc_RUN_LINE, euo_UPDATE, 9, CPoint(0, 0), CPoint(50, 0));
    missing.Status = 3;
    CUpdatePacket deleted = Packet(euc_RUN_LINE, euo_DELETE, 1, CPoint(0, 0), CPoint(1, 0));
    Drain({add, update, missing, deleted});

    CLine line;
    ASSERT_TRUE(work.RunLines.Get(1, line));
    EXPECT_EQ(line.End, CPoint(100, 300));
    EXPECT_EQ(line.Colour, 0x00FF0000u);
    EXPECT_EQ(line.Flag1, 0);
    // Here status 2 and status 3 both set Flag2, unlike coverage lines, where 3 leaves it at 0.
    // Flag1 is set for 3 but not for 2.
    EXPECT_EQ(line.Flag2, 1);
    ASSERT_TRUE(work.RunLines.Get(9, line));  // an update of an unknown number adds it
    EXPECT_EQ(line.Flag1, 1);
    EXPECT_EQ(line.Flag2, 1);
    EXPECT_EQ(work.RunLines.GetCount(), 2);
    // One entry for each of the four packets, although only two lines are stored.
    EXPECT_EQ(work.RunLineGrid.GetCount(), 4);
}

TEST_F(DrainTest, ParallelLineUpdateChangesTheStoredLineInPlace)
{
    Drain({Packet(euc_PAR_RUN_LINE, euo_ADD, 3, CPoint(0, 0), CPoint(0, 10))});
    // Kept across the update to show that the stored object itself is changed; replacing it would
    // leave such a pointer dangling.
    CLine* stored = work.ParallelRunLines.Find(3, 0);
    ASSERT_NE(stored, nullptr);
    CUpdatePacket update = Packet(euc_PAR_RUN_LINE, euo_UPDATE, 3, CPoint(5, 0), CPoint(5, 10));
    update.Status = 2;
    Drain({update, Packet(euc_PAR_RUN_LINE, euo_DELETE, 4, CPoint(1, 1), CPoint(2, 2))});
    EXPECT_EQ(work.ParallelRunLines.Find(3, 0), stored);
    EXPECT_EQ(stored->Start, CPoint(5, 0));
    EXPECT_EQ(stored->Flag2, 1);
    EXPECT_EQ(stored->Colour, 0x00FF0000u);
    EXPECT_EQ(work.ParallelRunLines.GetCount(), 1);
}

TEST_F(DrainTest, BoundaryVerticesGoToTheNamedPolygonOnly)
{
    work.AddBoundaryPolygon(1, new CPolygon(1));
    // Tag names the boundary polygon, while Index is the vertex number within it.
    auto vertex = [](uint8_t op, int32_t index, int32_t tag, CPoint p) {
        CUpdatePacket v = Packet(euc_BOUNDARY_VERTEX, op, index, p);
        v.Tag = tag;
        return v;
    };
    // An add ignores its index and appends, so the two adds become vertices 1 and 2. The update
    // then moves vertex 1, and the insert is found under 5 although 3 and 4 were never sent.
    Drain({vertex(euo_ADD, 0, 1, CPoint(10, 10)), vertex(euo_ADD, 0, 1, CPoint(20, 10)),
           vertex(euo_UPDATE, 1, 1, CPoint(11, 11)), vertex(euo_INSERT, 5, 1, CPoint(30, 30)),
           vertex(euo_ADD, 0, 2, CPoint(900, 900))});  // no polygon 2: dropped
    CPolygon* polygon = work.Shapes.Boundaries.Find(1, 0);
    ASSERT_NE(polygon, nullptr);
    CPoint p;
    ASSERT_TRUE(polygon->GetVertex(1, p));
    EXPECT_EQ(p, CPoint(11, 11));
    ASSERT_TRUE(polygon->GetVertex(2, p));
    EXPECT_EQ(p, CPoint(20, 10));
    ASSERT_TRUE(polygon->GetVertex(5, p));
    EXPECT_EQ(p, CPoint(30, 30));
    EXPECT_DOUBLE_EQ(work.MaxEasting, 30.0);  // the unknown boundary's point is not counted
}

TEST_F(DrainTest, TestLinesFollowTheirPositionsAndAnOutsidePositionIsDropped)
{
    auto line = [](uint8_t op, int32_t at, double x) { return Packet(euc_TEST_LINE, op, at, CPoint(x, 0), CPoint(x, 1)); };
    // Positions count from 0. By x value the list goes 1; 1, 2; 1, 3, 2; 4, 3, 2; then 4, 3 after
    // the delete. Operation none changes nothing here, whereas for a coverage line it adds.
    Drain({line(euo_ADD, 0, 1), line(euo_ADD, 0, 2), line(euo_INSERT, 1, 3), line(euo_UPDATE, 0, 4),
           line(euo_DELETE, 2, 0), line(euo_NONE, 0, 9)});
    ASSERT_EQ(testLines.size(), 2u);
    EXPECT_EQ(testLines[0]->Point1.x, 4.0);
    EXPECT_EQ(testLines[1]->Point1.x, 3.0);

    // With two lines stored, position 2 is already outside for an update, and 3 for an insert.
    // Negative positions must be refused before they are used as an index.
    for (auto bad : {line(euo_INSERT, 3, 7), line(euo_INSERT, -1, 7), line(euo_UPDATE, 2, 7), line(euo_DELETE, -5, 7)}) {
        Drain({bad});
        EXPECT_EQ(testLines.size(), 2u);
    }
    EXPECT_EQ(testLines[0]->Point1.x, 4.0);
    EXPECT_NE(ReadFile(logDir / "AVLog.Log").find("test-line position 3 outside the list of 2"), std::string::npos);
}

// Wraps the real drain; throws for one marked packet.
class ThrowingSink : public IMapUpdateSink {
public:
    explicit ThrowingSink(IMapUpdateSink& inner) : inner_(inner) {}
    void Apply(std::unique_ptr<CUpdatePacket>& packet) override
    {
        // Counted before the throw, so the failing packet shows up too and a second attempt at it
        // would be noticed.
        ++applied[packet->Index];
        if (packet->Index == 3) throw std::runtime_error("bad packet");
        inner_.Apply(packet);
    }
    std::map<int32_t, int> applied;

private:
    IMapUpdateSink& inner_;
};

TEST_F(DrainTest, ThrowingPacketIsLoggedAndDroppedWhileTheOthersApplyOnce)
{
    ThrowingSink sink(applier);
    // The two kinds alternate, so good packets of both kinds stand before and after the failing
    // one in a single batch.
    for (int32_t i = 1; i <= 5; ++i) {
        h.PostMapUpdate(Packet(euc_COVERAGE_LINE, euo_ADD, i, CPoint(i, 0), CPoint(i, 5)));
        h.PostMapUpdate(Packet(euc_TEST_LINE, euo_ADD, 10 + i, CPoint(i, 0), CPoint(i, 5)));
    }
    // The count is of packets taken from the queue, including the one that threw.
    EXPECT_EQ(h.DrainMapUpdates(sink), 10u);
    EXPECT_EQ(h.DrainMapUpdates(sink), 0u);  // nothing stays queued to be applied again

    for (int32_t i : {1, 2, 3, 4, 5, 11, 12, 13, 14, 15}) EXPECT_EQ(sink.applied[i], 1) << i;
    EXPECT_EQ(work.CoverageLines.GetCount(), 4);
    EXPECT_EQ(work.CoverageLines.Find(3, 0), nullptr);
    // Indexes 11 to 15 lie far outside the list, yet all five lines are there, because an add
    // appends whatever its index.
    EXPECT_EQ(testLines.size(), 5u);  // the list owns these; the drain deleted the rest
    // The exception's own text must reach the error log, or a dropped packet would leave no trace
    // of its cause.
    EXPECT_NE(LastErrorText().find("bad packet"), std::string::npos);
}

}  // namespace
