// The autosteer pages with the program's application object: the sentences
// they make the kernel send reach the receiver's port, each with a checksum
// checked here on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/AutoSteer3.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/SteerVehicleSim.h"

namespace {

using setuptest::Press;

// What the port carried up to the end of the first line holding `fence`.
std::string ReadUntil(testsupport::PtyPair& port, const std::string& fence) {
    // Starts empty on each call, so only bytes not yet taken by an earlier call can satisfy the
    // next one.
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Finding the fence is not enough: the newline after it must be in as well, or the caller
    // could get a sentence cut off before its checksum.
    auto complete = [&] {
        const size_t at = seen.find(fence);
        return at != std::string::npos && seen.find('\n', at) != std::string::npos;
    };
    while (!complete() && std::chrono::steady_clock::now() < until) seen += port.Read(1, std::chrono::milliseconds(100));
    // After 20 seconds without a complete line this returns whatever came in; callers notice
    // because Sentence then finds no head and gives "".
    return seen;
}

// The whole sentence starting with `head` in `seen` ("" when none), its
// checksum verified: XOR of the characters between '$' and '*'.
std::string Sentence(const std::string& seen, const std::string& head) {
    // Searches from the end, so when several sentences share the head the latest one is checked.
    const size_t at = seen.rfind(head);
    if (at == std::string::npos) return "";
    const size_t star = seen.find('*', at);
    // Both checksum digits must be present. With the star at index 20, the text needs at least 23
    // characters.
    if (star == std::string::npos || star + 3 > seen.size()) return "";
    uint8_t sum = 0;
    // Starting at `at + 1` skips the '$', so `head` has to begin with it for the sum to be right.
    for (size_t i = at + 1; i < star; ++i) sum ^= static_cast<uint8_t>(seen[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    // A wrong checksum fails the test here but the sentence is still returned. The length star + 3
    // - at takes in the star and two digits and leaves out the line end.
    EXPECT_EQ(seen.substr(star + 1, 2), hex) << seen.substr(at, star + 3 - at);
    return seen.substr(at, star + 3 - at);
}

// Runs the real application on a pseudo-terminal port with a simulated controller beside it. Tests
// assert `heard` first, since without a counted controller reply no sentence would reach the port.
struct Linked {
    Linked() : s(Options()) {
        TMainForm& form = s.f.Start();
        // The form keeps ownership of the application; the fixture only borrows the pointer so
        // that its page environment can reach it.
        s.App = form.App.get();
        // Sentences go to the controller once it has been heard.
        CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
        // Each poll writes one more reply until the record has counted a sentence, so a reply lost
        // while the port is still starting does no harm.
        heard = s.f.WaitFor(
            [&] { return as.SentenceCount.load() > 0 || (port().Write(sim.ReplySentence(false)) && as.SentenceCount.load() > 0); });
    }
    // Static because it runs in the initializer of `s`, before any member exists.
    static testsupport::MainFormOptions Options() {
        auto o = setuptest::Rig(0);
        o.RealApp = true;
        o.AutoSteerType = 1;
        return o;
    }
    testsupport::PtyPair& port() { return *s.f.GpsPort; }
    setuptest::SetupFixture s;
    testsupport::SteerVehicleSim sim;
    bool heard = false;
};

TEST(AutoSteerLinks, AntennaHeightAndTiltSetSendTheConfigurationSentence) {
    Linked l;
    ASSERT_TRUE(l.heard);
    CAutoSteerParams& as = l.s.f.Rig()->AutoSteerParams;
    // A known start value: 3.0 has to appear as a field of its own in the sentence sent by the
    // unchanged commit.
    as.AntennaHeight = 3.0;
    auto page = CreateSetupPage<TAutoSteer1Form>(nullptr, l.s.Env(), l.s.f.Rig());
    // Unchanged, the commit still sends.
    Press(*page, 1);
    page->EnterButtonClick();
    std::string k = Sentence(ReadUntil(l.port(), "$PMJW1,K,0,"), "$PMJW1,K,0,");
    ASSERT_FALSE(k.empty());
    EXPECT_NE(k.find(",3.0,"), std::string::npos) << k;
    Press(*page, 1);
    page->UpButtonPressed();
    page->UpButtonReleased(true);
    page->EnterButtonClick();
    const std::string height = platform::FormatFixed(as.AntennaHeight, 1);
    // The step must change the printed text; otherwise the next fence would also match a sentence
    // carrying the old height.
    EXPECT_NE(height, "3.0");
    // Waits for the new height rather than the sentence head, so an older configuration sentence
    // still in the port cannot end the read too early.
    std::string seen = ReadUntil(l.port(), "," + height + ",");
    k = Sentence(seen, "$PMJW1,K,0,");
    EXPECT_NE(k.find("," + height + ","), std::string::npos) << k;

    Press(*page, 3);
    // SET leaves the row in its change, so it can be pressed again, and every press must send its
    // own sentence.
    for (int i = 0; i < 2; ++i) {
        page->SetButtonClick();
        const std::string t = Sentence(ReadUntil(l.port(), "$PMJW1,K,T,"), "$PMJW1,K,T,");
        EXPECT_FALSE(t.empty()) << "SET " << i + 1;
    }
    Press(*page, 3);
    page->FinishSetupPage();
}

TEST(AutoSteerLinks, DiagnosticsToggleEngagesAndDisengagesAndTheCalibrationEndDisengages) {
    Linked l;
    ASSERT_TRUE(l.heard);
    auto page = CreateSetupPage<TAutoSteer3Form>(nullptr, l.s.Env(), l.s.f.Rig());
    // Row 5 offers TOGGLE only while it is being changed.
    Press(*page, 5);
    EXPECT_FALSE(page->ToggleButton->isHidden());
    page->ToggleButtonClick();
    // The star directly after the letter means the command carries no fields.
    EXPECT_FALSE(Sentence(ReadUntil(l.port(), "$PMJW1,E*"), "$PMJW1,E*").empty());
    // The controller reports itself engaged: the row follows, TOGGLE disengages.
    ASSERT_TRUE(l.s.f.WaitFor([&] { return l.port().Write(l.sim.ReplySentence(true)) && l.s.f.Work.GetSteeringEnabled(); }));
    // Gives the page's timer time to copy the work state into the row; TOGGLE picks its command
    // from the engaged state.
    l.s.f.Advance(200);
    EXPECT_EQ(page->MenuItem5->GetValue(), "ENABLED");
    page->ToggleButtonClick();
    EXPECT_FALSE(Sentence(ReadUntil(l.port(), "$PMJW1,D*"), "$PMJW1,D*").empty());
    Press(*page, 5);
    page->FinishSetupPage();

    // The calibration's end disengages.
    auto page2 = CreateSetupPage<TAutoSteer2Form>(nullptr, l.s.Env(), l.s.f.Rig());
    // Below the 10 km/h of the centre stage, so START only waits for speed. Ending the calibration
    // from there must still disengage.
    l.s.f.Work.SetGroundSpeed(3.0);
    Press(*page2, 9);
    page2->StartButtonClick();
    Press(*page2, 9);
    // The disengage sentence of page 3 was consumed above, so this one comes from page 2.
    EXPECT_FALSE(Sentence(ReadUntil(l.port(), "$PMJW1,D*"), "$PMJW1,D*").empty());
    page2->FinishSetupPage();
}

TEST(AutoSteerLinks, TheKernelsSteerCommandCarriesTheDiagnosticsPagesFields) {
    Linked l;
    ASSERT_TRUE(l.heard);
    CAutoSteerParams& as = l.s.f.Rig()->AutoSteerParams;
    as.WheelSensorCenter = 505;
    as.ValveActuation = 0.0;
    // Page 1 normally holds this flag while page 3 is open. Here page 3 is opened directly, so the
    // test sets and clears it itself.
    l.s.f.Work.SetAutoSteerDiagnosticsActive(true);
    auto page = CreateSetupPage<TAutoSteer3Form>(nullptr, l.s.Env(), l.s.f.Rig());
    Press(*page, 4);
    for (int i = 0; i < 3; ++i) {
        page->UpButtonPressed();
        page->UpButtonReleased(true);
    }
    page->EnterButtonClick();
    // Formatted from the record after the commit, so the test does not depend on the size of a
    // step.
    const std::string valve = platform::FormatFixed(as.ValveActuation.load(), 1);
    Press(*page, 7);
    page->ActivateButtonClick();  // straight: the centre, 200 ms
    // Fixes and controller replies until the kernel's command shows up.
    const std::string expected = "$PMJW1,B,505,";
    std::string seen, command;
    // Up to 200 fixes, each 0.1 s later and slightly further north, paired with a controller reply
    // so that the kernel keeps working.
    for (int i = 0; i < 200 && command.empty(); ++i) {
        const double t = 36000.0 + i * 0.1;
        l.port().Write(testsupport::NmeaGga(t, 52.0 + i * 1e-6, 5.0, 4, 12, 0.8) + testsupport::NmeaVtg(0.0, 3.0, 4) +
                       l.sim.ReplySentence(false));
        // Appended across passes because a sentence can be split between two reads.
        seen += l.port().ReadAll(std::chrono::milliseconds(20), std::chrono::milliseconds(200));
        const size_t at = seen.find(expected);
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) command = Sentence(seen, expected);
    }
    // On failure only the last 400 characters are printed.
    ASSERT_FALSE(command.empty()) << seen.substr(seen.size() > 400 ? seen.size() - 400 : 0);
    // Target, heading, cross-track, duration, valve, direction.
    EXPECT_NE(command.find(",200," + valve + ",0*"), std::string::npos) << command;
    Press(*page, 7);
    page->FinishSetupPage();
    l.s.f.Work.SetAutoSteerDiagnosticsActive(false);
}

TEST(AutoSteerLinks, StartWithApplicationOnSwitchesItOff) {
    Linked l;
    CAgrivueApp& app = *l.s.App;
    app.SetApplicationOn(true, false);
    // The switch takes effect some time after the call, so both this wait and the one after START
    // poll for it.
    ASSERT_TRUE(l.s.f.WaitFor([&] { return app.IsApplicationOn(); }));
    auto page = CreateSetupPage<TAutoSteer2Form>(nullptr, l.s.Env(), l.s.f.Rig());
    Press(*page, 9);
    page->StartButtonClick();
    EXPECT_TRUE(l.s.f.WaitFor([&] { return !app.IsApplicationOn(); }));
    page->ExitButtonClick();
    page->FinishSetupPage();
}

}  // namespace
