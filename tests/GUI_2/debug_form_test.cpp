// The communications diagnostics page: its layout, how raw text becomes memo
// lines, PAUSE, the counters and the bounds on what a device can make it hold.
#include <gtest/gtest.h>

#include <QStringList>

#include "GUI_2/Program/DebugForm.h"
#include "tests/Support/Gui/FakeComms.h"

namespace {
// Clears the size in its destructor, so a case that returns early on a failed assertion cannot
// leave its screen size behind for the next test.
struct ScreenSizeGuard {
    ScreenSizeGuard(int w, int h) { SetScreenSize(w, h); }
    ~ScreenSizeGuard() { ClearScreenSize(); }
};

// The member order matters: clock holds a reference to manual, so manual is declared first and
// destroyed last. comms outlives the page that subscribes to it.
struct DebugPage : testing::Test {
    platform::ManualClock manual;
    TScreenClock clock{manual};
    testsupport::FakeComms comms;
    std::unique_ptr<TDebugForm> page;

    DebugPage() {
        // The clock is installed before the page exists, so the page's timer runs on time that
        // only Tick moves.
        SetScreenClock(&clock);
        page = CreateSetupPage<TDebugForm>(nullptr, &comms);
        page->FormShow();
    }
    ~DebugPage() override {
        // The page goes first, while its clock and comms still live. The global pointer is then
        // cleared before the clock member dies, so it never dangles.
        page.reset();
        SetScreenClock(nullptr);
    }
    // One step of 200 ms has to be enough for the page's timer to fire; the tests count on a
    // single Tick to move waiting text into the memo.
    void Tick() { clock.Advance(std::chrono::milliseconds(200)); }
    QStringList Memo() const {
        const QString text = page->CommentsMemo->toPlainText();
        // Splitting an empty string would give a list with one empty entry, so an empty memo is
        // turned into an empty list here.
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
};
}  // namespace

TEST(DebugPageLayout, BothSizes) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        ScreenSizeGuard size(w, h);
        // Each size gets its own comms, so the subscriber counts below start from zero. It is
        // declared outside the inner block because it must still exist when the page is gone.
        testsupport::FakeComms comms;
        {
            auto page = CreateSetupPage<TDebugForm>(nullptr, &comms);
            EXPECT_EQ(page->TitlePanel->GetCaption(), "Comms DIAGNOSTICS");
            EXPECT_TRUE(page->UIMenu1->isHidden());
            EXPECT_EQ(page->CurrentItem, nullptr);
            for (CUIMenuItem* item : page->MenuItems) EXPECT_TRUE(item->isHidden() && !item->isEnabled());
            const QRect memo = page->CommentsMemo->geometry();
            EXPECT_FALSE(page->CommentsMemo->isHidden());
            // QRect takes a width, not a right edge: the memo runs from the left of column 1 to
            // the right of column 3, and its height is 4.6 items in whole-number arithmetic.
            EXPECT_EQ(memo, QRect(page->ColumnLeft1, page->RowTop1,
                                  page->ColumnLeft3 + page->ItemWidth - page->ColumnLeft1, page->ItemHeight * 460 / 100));
            EXPECT_EQ(page->ToggleButton->GetCaption(), "PAUSE");
            EXPECT_FALSE(page->ToggleButton->isHidden());
            EXPECT_FALSE(page->CancelButton->isHidden());
            for (CAVButton* b : {page->UpButton, page->DownButton, page->EnterButton, page->LeftButton, page->RightButton})
                EXPECT_TRUE(b->isHidden());
            EXPECT_EQ(comms.Subscribers(), 2u) << "GPS link and controller link";
        }
        // Closing the page has to remove both observers, or a link would call into a destroyed
        // page.
        EXPECT_EQ(comms.Subscribers(), 0u);
    }
}

TEST_F(DebugPage, SentencesStandOnTheirOwnLinesAndOtherTextJoinsTheLast) {
    comms.FromGps("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    comms.FromGps("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n");
    EXPECT_TRUE(Memo().isEmpty()) << "nothing before the timer";
    Tick();
    ASSERT_EQ(Memo(), QStringList({"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
                                   "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48"}));
    // This text has no "$", so it continues the last sentence. The CR LF that ended that sentence
    // was dropped and did not close the line, which is why the count stays at 2.
    comms.FromController("TX-02-44\r\n");
    Tick();
    EXPECT_EQ(Memo().back(), "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48TX-02-44");
    EXPECT_EQ(Memo().size(), 2);
}

TEST_F(DebugPage, FortyLinesKeepTheNewestThirty) {
    // All 40 sentences wait for one tick, so the limit is applied within a single update: 40 - 30
    // = 10 lines go and $L11 becomes the first.
    for (int i = 1; i <= 40; ++i) comms.FromGps("$L" + std::to_string(i) + "\r\n");
    Tick();
    const QStringList memo = Memo();
    ASSERT_EQ(memo.size(), 30);
    EXPECT_EQ(memo.front(), "$L11");
    EXPECT_EQ(memo.back(), "$L40");
}

TEST_F(DebugPage, PauseStopsTheTextWhileTheCountersGoOn) {
    comms.gpsTx = 1, comms.gpsRx = 2, comms.interfaceTx = 3, comms.interfaceRx = 4;
    comms.FromGps("$A\r\n");
    Tick();
    EXPECT_EQ(page->MessageBar1->GetCaption(), "GPS-Tx:1-Rx:2-Interface-Tx:3-Rx:4-GPS-Bad:0");

    page->ToggleButtonClick();
    EXPECT_EQ(page->ToggleButton->GetCaption(), "RESUME");
    // Text that arrives during the pause is discarded, not held back: $B is missing from the memo
    // even after RESUME.
    comms.FromGps("$B\r\n");
    comms.gpsRx = 200;
    comms.gpsBad = 5;  // the receiver's line cut five sentences short
    Tick();
    EXPECT_EQ(Memo(), QStringList({"$A"}));
    EXPECT_EQ(page->MessageBar1->GetCaption(), "GPS-Tx:1-Rx:200-Interface-Tx:3-Rx:4-GPS-Bad:5");

    page->ToggleButtonClick();
    EXPECT_EQ(page->ToggleButton->GetCaption(), "PAUSE");
    comms.FromGps("$C\r\n");
    Tick();
    EXPECT_EQ(Memo(), QStringList({"$A", "$C"})) << "what came while paused is gone";
}

TEST_F(DebugPage, GarbageStaysBoundedAndControlBytesShowAsDots) {
    // 1 MB without "$", in link-sized pieces, between two ticks.
    std::string chunk(4096, 'x');
    // 256 pieces of 4096 bytes make 1,048,576 bytes. The bound is checked before the tick, because
    // the tick empties the pending text.
    for (int i = 0; i < 256; ++i) comms.FromController(chunk);
    EXPECT_LE(page->PendingSize(), TRawTextPending::kMaxPending);
    Tick();
    QStringList memo = Memo();
    EXPECT_EQ(memo.size(), 30);
    for (const QString& line : memo) EXPECT_LE(line.size(), 256);
    EXPECT_EQ(page->PendingSize(), 0u);

    // Exactly the count given (NULs included, nothing read past it), Latin-1.
    const char bytes[] = {'$', 'A', '\0', 'B', '\x01', '\x7f', '\x85', '\xe9', '\t', 'C', 'Z', 'Z'};
    // The array has 12 bytes but the view covers 10, so a Z in the memo would show a read past the
    // given length. NUL, 0x01, 0x7F, 0x85 and the tab become dots; 0xE9 is printable in Latin-1
    // and stays.
    comms.FromGps(std::string_view(bytes, 10));
    Tick();
    EXPECT_EQ(Memo().back(), QString("$A.B...") + QChar(0xE9) + ".C");
}

TEST(DiagnosticsText, LinesTable) {
    struct Case {
        const char* name;
        std::vector<std::string> adds;
        std::vector<std::string> lines;
    };
    const std::string long300(300, 'a');
    const Case cases[] = {
        {"text before any $", {"abc", "$X"}, {"abc", "$X"}},
        {"CR LF never break", {"$A\r", "\nB\r\n"}, {"$AB"}},
        {"$ inside text", {"1$2$3"}, {"1", "$2", "$3"}},
        {"long line wraps at 256", {long300}, {std::string(256, 'a'), std::string(44, 'a')}},
        {"$ right after a full line", {std::string(256, 'b') + "$"}, {std::string(256, 'b'), "$"}},
    };
    for (const Case& c : cases) {
        TDiagnosticsLines lines;
        // The pieces of a case go into one object, so the open line carries over between calls:
        // "$A\r" followed by "\nB\r\n" still ends as the single line $AB.
        for (const auto& a : c.adds) lines.Add(a);
        EXPECT_EQ(std::vector<std::string>(lines.Lines().begin(), lines.Lines().end()), c.lines) << c.name;
    }
}

TEST(DiagnosticsText, OnlyTheNewestLinesOfTheGivenCountStay) {
    for (size_t count : {size_t(30), size_t(10), size_t(1)}) {
        TDiagnosticsLines lines(count);
        // The labels run from 0 to 44, so the oldest line left is 45 - count: $L15 for 30, $L35
        // for 10 and $L44 for 1.
        for (int i = 0; i < 45; ++i) lines.Add("$L" + std::to_string(i));
        ASSERT_EQ(lines.Lines().size(), count);
        EXPECT_EQ(lines.Lines().front(), "$L" + std::to_string(45 - count));
        EXPECT_EQ(lines.Lines().back(), "$L44");
    }
    EXPECT_EQ(TDiagnosticsLines().MaxLines(), TDiagnosticsLines::kMaxLines);
}

TEST(DiagnosticsText, PendingKeepsTheNewest64K) {
    TRawTextPending pending;
    // The first block is over the limit by itself, and the next four bytes must push out older
    // ones. The temporary string dies with this statement, so Append has to copy the bytes.
    pending.Append(std::string(70000, 'a').c_str(), 70000);
    pending.Append("tail", 4);
    const std::string taken = pending.Take();
    EXPECT_EQ(taken.size(), TRawTextPending::kMaxPending);
    EXPECT_EQ(taken.substr(taken.size() - 4), "tail");
    EXPECT_TRUE(pending.Take().empty());
    // A null pointer or a negative count adds nothing, whatever the other argument says.
    pending.Append(nullptr, 5);
    pending.Append("x", -1);
    EXPECT_EQ(pending.PendingSize(), 0u);
}
