// The built program under a real X server (Xvfb) with a job reopened from
// the job history and the recorded drive: what the screen shows after
// start-up (X's own window dump, pixel probes), the keypad's chords sent as
// X key events (XTest), and SIGTERM with a page open. Skipped where Xvfb
// cannot start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "GUI_2/Main/Program.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/GUI_Main/ProgramProcess.h"
#include "tests/Support/TempDir.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Exists(const char* program) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
    return false;
}
std::string Tool(const char* program) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string p = std::string(dir) + program;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return program;
}

// A window dump in X's own format (xwd), read as 32-bit true colour.
struct TDump {
    int W = 0, H = 0;
    std::vector<uint32_t> Rgb;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return Rgb[size_t(y) * size_t(W) + size_t(x)]; }
    // How many pixels of the rectangle have the colour.
    int Count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(x, y) == rgb;
        return n;
    }
};

std::optional<TDump> ReadXwd(const fs::path& file) {
    const std::string bytes = Slurp(file);
    auto be32 = [&](size_t at) {
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    if (bytes.size() < 100) return std::nullopt;
    const uint32_t headerSize = be32(0), width = be32(16), height = be32(20), byteOrder = be32(28),
                   bitsPerPixel = be32(44), bytesPerLine = be32(48), redMask = be32(56), colours = be32(76);
    const size_t pixels = headerSize + size_t(colours) * 12;
    if (be32(4) != 7 || bitsPerPixel != 32 || redMask != 0xFF0000 ||
        bytes.size() < pixels + size_t(bytesPerLine) * height)
        return std::nullopt;
    TDump d;
    d.W = int(width);
    d.H = int(height);
    d.Rgb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pixels + size_t(y) * bytesPerLine + x * 4);
            const uint32_t v = byteOrder == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                              : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            d.Rgb[size_t(y) * width + x] = v & 0xFFFFFF;
        }
    return d;
}

// An X server of its own on a free display, at one screen size.
class TXServer {
public:
    TXServer(int w, int h) {
        if (!Exists("Xvfb")) {
            why_ = "Xvfb is not installed (scripts/deps.sh gui installs it)";
            return;
        }
        Process::Setup s;
        // -displayfd: the server picks a free display and writes its number.
        s.Args = {Tool("Xvfb"), "-displayfd", "2", "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24",
                  "-nolisten", "tcp", "-noreset"};
        server_ = std::make_unique<Process>(s);
        // Its warnings may come first; the number is a line of digits alone.
        const std::string said = server_->ErrorUntil([this](const std::string& text) {
            for (size_t at = 0; at < text.size();) {
                const size_t end = text.find('\n', at);
                if (end == std::string::npos) break;
                const std::string line = text.substr(at, end - at);
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + line;
                at = end + 1;
            }
            return !display_.empty();
        });
        if (display_.empty()) why_ = "Xvfb did not start: " + said;
    }
    bool Up() const { return !display_.empty(); }
    const std::string& Why() const { return why_; }
    const std::string& Display() const { return display_; }

    // Runs an X client to its end; true on exit status 0.
    bool Run(std::vector<std::string> args) {
        Process::Setup s;
        s.Args = std::move(args);
        s.Environment = {"DISPLAY=" + display_};
        Process p(s);
        return ExitedWith(p.Wait(), 0);
    }
    std::optional<TDump> Dump(const fs::path& file) {
        if (!Run({Tool("xwd"), "-root", "-silent", "-out", file.string()})) return std::nullopt;
        return ReadXwd(file);
    }
    // Keypad keys as the keypad sends them, XTest events to the focused
    // window: Ctrl, Alt and Shift down, the key down and up, then the three
    // modifiers up (xdotool's own "key" lets the modifiers go first).
    bool KeypadKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {Tool("xdotool")};
        for (const std::string& k : keys)
            args.insert(args.end(), {"keydown", "ctrl+alt+shift+" + k, "keyup", k, "keyup", "shift+alt+ctrl"});
        return Run(args);
    }

private:
    static bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    std::unique_ptr<Process> server_;
    std::string display_, why_;
};

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Status 0, or the program's last words.
testing::AssertionResult EndedInOrder(Process& p) {
    const int status = p.Wait();
    if (ExitedWith(status, 0)) return testing::AssertionSuccess();
    const std::string said = p.ErrorUntil("\x01never\x01");
    return testing::AssertionFailure() << "status " << status << ": " << said.substr(said.size() > 3000 ? said.size() - 3000 : 0);
}

constexpr uint32_t kAmber = 0xFFD400;   // bands and the splitter by day
constexpr uint32_t kSignAmber = 0xFFBF00;  // the text of the sign over a wait
constexpr uint32_t kNavy = 0x000080;    // the lightbar without a fix
constexpr uint32_t kMachine = 0xFFFF00; // the machine on the map
constexpr uint32_t kWhite = 0xFFFFFF;   // the map's ground by day

class ProgramX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Exists("xwd") || !Exists("xdotool")) GTEST_SKIP() << "xwd and xdotool are needed (scripts/deps.sh gui)";
        data = MakeDataRootWithJob(root.Path());
    }
    std::unique_ptr<Process> Start(TXServer& x) {
        Process::Setup s;
        s.Args = {AV_PROGRAM_BINARY, (testsupport::ProjectDataDir() / "sample_drive.nmea").string()};
        s.Environment = {"AV_DATA_ROOT=" + root.Path().string(), "DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb",
                         "LSAN_OPTIONS=suppressions=" + (fs::path(AV_SOURCE_DIR) / "tests/Support/lsan_qt.supp").string()};
        s.Unset = {"WAYLAND_DISPLAY"};
        return std::make_unique<Process>(s);
    }
    // The run screen as the driver sees it once the drive has a fix: polled
    // dumps until the probes hold (bounded; another process draws it).
    std::optional<TDump> WaitForRunScreen(TXServer& x, Process& p, int W, int H) {
        const auto until = std::chrono::steady_clock::now() + 40s;
        std::optional<TDump> d;
        while (std::chrono::steady_clock::now() < until && p.Running()) {
            d = x.Dump(root / "screen.xwd");
            if (d && d->W == W && RunScreenShown(*d)) return d;
            std::this_thread::sleep_for(200ms);
        }
        return d;
    }
    // The lightbar has a fix (black, not navy) and the map shows the
    // machine (its yellow) left of the guidance panel.
    static bool RunScreenShown(const TDump& d) {
        const int band = d.H * 1405 / 10000;  // the lightbar's band
        return d.Count(0, 0, d.W, band, kNavy) == 0 && d.Count(0, 0, d.W, band, 0x000000) > d.W * band / 2 &&
               d.Count(0, band, d.W - d.W * 22 / 100 - 3, d.H * 3 / 4, kMachine) > 50;
    }
    // The main menu over the run screen: its amber title band across the
    // top (polled, bounded).
    bool WaitForMainMenu(TXServer& x, Process& p) {
        for (int i = 0; i < 100 && p.Running(); ++i) {
            const std::optional<TDump> d = x.Dump(root / "menu.xwd");
            if (d && d->Count(0, 0, d->W, 50, kAmber) > d->W * 50 * 6 / 10) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::string Log() { return Slurp(root / "AVLog.Log"); }

    testsupport::TempDir root;
    SDataRoot data;
};

// After start-up alone: the map, the guidance view at 22 % of the width on
// the right behind the splitter, and the lightbar with a fix (black, not
// navy). Both screen sizes.
TEST_F(ProgramX11Test, AfterStartUpTheScreenShowsMapGuidanceViewAndLightbarWithAFix) {
    for (const auto& [W, H] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(W);
        TXServer x(W, H);
        if (!x.Up()) GTEST_SKIP() << x.Why();
        auto program = Start(x);
        ASSERT_TRUE(WaitForLog(root.Path(), TProgram::kRunScreenLine, W == 800 ? 1 : 2, *program)) << Log();
        const std::optional<TDump> d = WaitForRunScreen(x, *program, W, H);
        ASSERT_TRUE(d.has_value());
        EXPECT_TRUE(RunScreenShown(*d)) << "lightbar with a fix and the guidance view's road";
        // The splitter (3 pixels in the bands' colour) sits left of the
        // guidance panel, at its width from the first picture on.
        const int panel = W * 22 / 100, mid = H / 2;
        for (int dx = 1; dx <= 3; ++dx) EXPECT_EQ(d->At(W - panel - dx, mid), kAmber) << dx;
        EXPECT_NE(d->At(W - panel - 4, mid), kAmber);
        EXPECT_NE(d->At(W - panel, mid), kAmber);
        // The map left of it and the guidance view right of it: their
        // white ground (the view draws a road only while guiding), no
        // leftover pixels.
        const int band = H * 1405 / 10000;
        EXPECT_GT(d->Count(0, band, W - panel - 3, mid, kWhite), (W - panel - 3) * (mid - band) / 2);
        EXPECT_EQ(d->Count(W - panel, band, W, mid, kWhite), panel * (mid - band));

        program->Signal(SIGTERM);
        EXPECT_TRUE(EndedInOrder(*program));
    }
    EXPECT_EQ(Count(Log(), TProgram::kEndedLine), 2);
}

// The keypad's MENU chord, sent as X key events, opens the main menu. With
// the menu open the program ends in order either way: the exit chord (W
// twice) or SIGTERM. Status 0, the job's queued write committed.
TEST_F(ProgramX11Test, WithTheMainMenuOpenTheExitChordOrTerminateEndInOrder) {
    TXServer x(800, 600);
    if (!x.Up()) GTEST_SKIP() << x.Why();
    for (const bool chord : {true, false}) {
        SCOPED_TRACE(chord ? "exit chord" : "SIGTERM");
        auto program = Start(x);
        ASSERT_TRUE(WaitForLog(root.Path(), TProgram::kRunScreenLine, chord ? 1 : 2, *program)) << Log();
        ASSERT_TRUE(WaitForRunScreen(x, *program, 800, 600).has_value());
        ASSERT_TRUE(x.KeypadKeys({"l"}));
        ASSERT_TRUE(WaitForMainMenu(x, *program)) << "the main menu did not open";

        if (chord) ASSERT_TRUE(x.KeypadKeys({"w", "w"}));
        else program->Signal(SIGTERM);
        EXPECT_TRUE(EndedInOrder(*program));
        EXPECT_EQ(Count(Log(), TProgram::kEndedLine), chord ? 1 : 2);
        EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 2);
        EXPECT_TRUE(fs::exists(PreviewOf(data.JobFile)));
    }
}

// Machine setup's WIDTH row under the real X server: ENTER begins the
// section widths, and the row takes the edit (toggle) colour across its
// band, button and all, not only behind its value (the band stayed amber).
TEST_F(ProgramX11Test, BeginningTheSectionWidthsRecoloursTheWholeRow) {
    TXServer x(800, 600);
    if (!x.Up()) GTEST_SKIP() << x.Why();
    auto program = Start(x);
    ASSERT_TRUE(WaitForLog(root.Path(), TProgram::kRunScreenLine, 1, *program)) << Log();
    ASSERT_TRUE(WaitForRunScreen(x, *program, 800, 600).has_value());
    ASSERT_TRUE(x.KeypadKeys({"l"}));
    ASSERT_TRUE(WaitForMainMenu(x, *program));
    // MACHINERY (line 3), ENTER; then row 2 (line 2), WIDTH.
    ASSERT_TRUE(x.KeypadKeys({"k", "e"}));
    // Row 2's band, left of its caption's end and its button.
    const int x0 = 800 * 4 / 100, x1 = 800 * 25 / 100, y0 = 600 * 335 / 1000, y1 = 600 * 37 / 100;
    const int area = (x1 - x0) * (y1 - y0);
    auto bandIs = [&](uint32_t rgb) {
        for (int i = 0; i < 30 && program->Running(); ++i) {
            const std::optional<TDump> d = x.Dump(root / "row.xwd");
            if (d && d->W == 800 && d->Count(x0, y0, x1, y1, rgb) > area / 2) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    const int row = 600 * 158 / 1000;  // one row further up: row 1
    const int row1 = (x1 - x0) * (y1 - y0);
    bool open = false;
    for (int i = 0; i < 100 && program->Running() && !open; ++i) {
        const std::optional<TDump> d = x.Dump(root / "row.xwd");
        open = d && d->W == 800 && d->Count(x0, y0 - row, x1, y1 - row, kAmber) > row1 / 2;
        if (!open) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(open) << "machine setup with row 1 selected";
    ASSERT_TRUE(x.KeypadKeys({"p"}));
    ASSERT_TRUE(bandIs(kAmber)) << "row 2 selected";
    ASSERT_TRUE(x.KeypadKeys({"e"}));
    EXPECT_TRUE(bandIs(0xC0DCC0)) << "the band in the toggle colour";
    program->Signal(SIGTERM);
    EXPECT_TRUE(EndedInOrder(*program));
}

// From the job's reload to the run screen the screen is never blank: once
// something is drawn, every X dump until the run screen's lightbar shows has
// something drawn (neither the bare root, black here, nor a window mapped
// over it before its first paint).
TEST_F(ProgramX11Test, TheScreenIsNeverBlankBetweenTheJobLoadAndTheRunScreen) {
    TXServer x(800, 600);
    if (!x.Up()) GTEST_SKIP() << x.Why();
    auto program = Start(x);
    const int all = 800 * 600, band = 600 * 1405 / 10000;
    bool drawn = false, runScreen = false;
    int dumps = 0, blank = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until && program->Running() && !runScreen) {
        const std::optional<TDump> d = x.Dump(root / "start.xwd");
        if (!d || d->W != 800) continue;
        const bool black = d->Count(0, 0, 800, 600, 0x000000) > all * 95 / 100;
        if (!drawn) {
            drawn = !black;
            continue;
        }
        ++dumps;
        if (black) ++blank;
        else runScreen = d->Count(0, 0, 800, band, 0x000000) + d->Count(0, 0, 800, band, kNavy) > 800 * band / 2;
    }
    ASSERT_TRUE(runScreen) << "the run screen never showed";
    EXPECT_EQ(blank, 0) << "of " << dumps << " dumps";
    ASSERT_TRUE(WaitForLog(root.Path(), TProgram::kRunScreenLine, 1, *program)) << Log();
    program->Signal(SIGTERM);
    EXPECT_TRUE(EndedInOrder(*program));
}

// Another program holds the job file (an exclusive lock) when the driver
// presses OFF and YES: the close waits for it a bounded time, its sign over
// the whole window (black, the held file named in amber). SIGTERM during
// that wait ends the program in order; otherwise the wait runs out and the
// box says what the file lacks, and OK (or SIGTERM while the box is up)
// ends the program in order, status 0, the job closed before the
// configuration's last save.
TEST_F(ProgramX11Test, OffWithTheJobFileHeldShowsTheWaitThenTheLostRecordsBox) {
    TXServer x(800, 600);
    if (!x.Up()) GTEST_SKIP() << x.Why();
    enum class eEnd { OkAtTheBox, SignalAtTheBox, SignalDuringTheWait };
    int run = 0;
    for (const eEnd end : {eEnd::OkAtTheBox, eEnd::SignalAtTheBox, eEnd::SignalDuringTheWait}) {
        const char* name = end == eEnd::OkAtTheBox       ? "ok"
                           : end == eEnd::SignalAtTheBox ? "signal-at-box"
                                                         : "signal-during-wait";
        SCOPED_TRACE(name);
        ++run;
        auto program = Start(x);
        ASSERT_TRUE(WaitForLog(root.Path(), TProgram::kRunScreenLine, run, *program)) << Log();
        ASSERT_TRUE(WaitForRunScreen(x, *program, 800, 600).has_value());
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(data.JobFile.c_str(), &holder), SQLITE_OK);
        sqlite3_busy_timeout(holder, 60000);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(x.KeypadKeys({"i"}));  // OFF
        // The question's YES once it is up (its amber title band).
        ASSERT_TRUE(WaitForMainMenu(x, *program)) << "the question did not show";
        ASSERT_TRUE(x.KeypadKeys({"e"}));
        ASSERT_TRUE(WaitForLog(root.Path(), "it is waited for up to 15 s", run, *program)) << Log();
        // The sign: the window black but for its amber lines of text.
        const auto keep = [&](const char* what) {
            if (const char* folder = std::getenv("AV_KEEP_BOX_DUMP"))
                fs::copy_file(root / "box.xwd", fs::path(folder) / (std::string(what) + "-" + name + ".xwd"),
                              fs::copy_options::overwrite_existing);
        };
        bool sign = false;
        for (int i = 0; i < 50 && program->Running() && !sign; ++i) {
            const std::optional<TDump> d = x.Dump(root / "box.xwd");
            sign = d && d->W == 800 && d->Count(0, 0, 800, 600, 0x000000) > 800 * 600 * 8 / 10 &&
                   d->Count(0, 0, 800, 600, kSignAmber) > 800;
            if (!sign) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(sign) << "the wait's sign did not show";
        keep("wait");
        if (end == eEnd::SignalDuringTheWait) {
            program->Signal(SIGTERM);
            EXPECT_TRUE(EndedInOrder(*program));
            sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            const std::string log = Log();
            EXPECT_EQ(Count(log, TProgram::kEndedLine), run) << log;
            EXPECT_NE(log.find("exit requested: a signal ends the wait"), std::string::npos) << log;
            EXPECT_LT(log.rfind("THE JOB FILE LACKS"), log.rfind(TProgram::kEndedLine));
            continue;
        }
        ASSERT_TRUE(WaitForLog(root.Path(), "THE JOB FILE LACKS", run, *program)) << Log();
        sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        // The box: the dialog's amber bands with OK alone (no NO button,
        // black, at the bottom right, where the question had one).
        bool box = false;
        for (int i = 0; i < 100 && program->Running() && !box; ++i) {
            const std::optional<TDump> d = x.Dump(root / "box.xwd");
            box = d && d->W == 800 && d->Count(0, 0, 800, 50, kAmber) > 800 * 50 * 6 / 10 &&
                  d->Count(700, 555, 770, 585, 0x000000) == 0 && d->Count(360, 555, 440, 585, 0x000000) > 0;
            if (!box) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(box) << "the box did not show";
        keep("box");
        if (end == eEnd::SignalAtTheBox)
            program->Signal(SIGTERM);
        else
            ASSERT_TRUE(x.KeypadKeys({"e"}));
        EXPECT_TRUE(EndedInOrder(*program));
        const std::string log = Log();
        EXPECT_EQ(Count(log, TProgram::kEndedLine), run) << log;
        EXPECT_LT(log.rfind("THE JOB FILE LACKS"), log.rfind(TProgram::kEndedLine));
        EXPECT_TRUE(fs::exists(root / "Backup" / ConfigDbFileName));
    }
}

// A backup holds a read lock on the configuration when the driver presses
// OFF and YES: every wait of the close (the job list's write with the run
// screen up, the tank figures and the settings' save after it has gone)
// shows the sign, and then the box; never a bare screen. Dumps as fast as
// X takes them until the program has ended.
TEST_F(ProgramX11Test, OffWithTheConfigurationHeldShowsTheSignOrTheBoxThroughEveryWait) {
    TXServer x(800, 600);
    if (!x.Up()) GTEST_SKIP() << x.Why();
    auto program = Start(x);
    ASSERT_TRUE(WaitForLog(root.Path(), TProgram::kRunScreenLine, 1, *program)) << Log();
    ASSERT_TRUE(WaitForRunScreen(x, *program, 800, 600).has_value());
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((root.Path() / ConfigDbFileName).c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobsHistories;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(x.KeypadKeys({"i"}));  // OFF
    ASSERT_TRUE(WaitForMainMenu(x, *program)) << "the question did not show";
    ASSERT_TRUE(x.KeypadKeys({"e"}));  // YES
    int dumps = 0, signs = 0, boxes = 0;
    std::string seen;  // per dump: S sign, B box, _ bare, . anything else
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (program->Running() && std::chrono::steady_clock::now() < until) {
        const std::optional<TDump> d = x.Dump(root / "close.xwd");
        if (!d || d->W != 800 || !program->Running()) continue;
        ++dumps;
        const int black = d->Count(0, 0, 800, 600, 0x000000);
        const bool sign = black > 800 * 600 * 8 / 10 && d->Count(0, 0, 800, 600, kSignAmber) > 800;
        const bool box = d->Count(0, 0, 800, 50, kAmber) > 800 * 50 * 6 / 10;
        signs += sign;
        if (box && !sign && signs > 0) {
            ++boxes;
            seen += 'B';
            x.KeypadKeys({"e"});  // OK
        } else {
            seen += sign ? 'S' : black > 800 * 600 * 95 / 100 ? '_' : '.';
        }
    }
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_TRUE(EndedInOrder(*program));
    EXPECT_GT(signs, 0) << "of " << dumps << " dumps";
    EXPECT_GT(boxes, 0) << "the settings' box";
    // Bare only once the last box is answered: the program is ending.
    const size_t lastBox = seen.rfind('B');
    EXPECT_EQ(seen.substr(0, lastBox == std::string::npos ? seen.size() : lastBox).find('_'), std::string::npos)
        << seen;
    const std::string log = Log();
    EXPECT_EQ(Count(log, TProgram::kEndedLine), 1) << log;
}

}  // namespace
