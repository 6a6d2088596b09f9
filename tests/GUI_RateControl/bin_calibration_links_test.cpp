// The bin setup page against the variable-rate controller links on
// pseudo-terminals: the calibration run, the manual valve actions and the
// 2/10 area test with a controller that answers and one that falls silent.
#include <gtest/gtest.h>

#include <thread>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/GUI_RateControl/LinkedBin.h"
#include "tests/Support/VrcSim.h"

using namespace std::chrono_literals;
using ratetest::BinFixture;
using ratetest::LinkedBin;
using ratetest::Press;
using testsupport::VrcFrame;
using testsupport::VrcSim;

namespace {

// CAL pressed on row 5: the drive-setup frame the controller gets.
VrcFrame CalibrationFrame(LinkedBin& l, TBinSetupForm& page) {
    Press(page, 5);
    // Drops the drive-setup frames collected so far; WaitDriveSetup would otherwise be content
    // with an old one.
    l.sim->ClearFrames();
    page.CalButtonClick();
    VrcFrame setup;
    EXPECT_TRUE(l.WaitDriveSetup(setup));
    // An ASSERT can't be used in a function that returns a value. The frame is padded to six bytes
    // instead, so that the callers' reads up to data[5] stay in bounds after the failure is
    // recorded.
    if (setup.data.size() < 6) {
        ADD_FAILURE() << "a short drive-setup frame";
        setup.data.resize(6);
    }
    return setup;
}

TEST(BinCalibrationLinks, CalibrationRunCountsTheControllersPulses) {
    LinkedBin l(ect_VRC_8000);
    BinFixture& b = l.b;
    b.SetDriveType(2, 1);
    // CAL SPEED counts in tenths of MaxRPM: 5 x 2000 / 10 gives the 1000 rpm expected below.
    b.f.Rig()->VRC8000Params.GetBin(2)->MaxRPM = 2000;
    auto page = b.Open(2);
    // CAL SPEED 5 of 2000 rpm, 400 test pulses.
    Press(*page, 8);
    page->ShownCalSpeed = 5;
    page->EnterButtonClick();
    EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(2)->CalRPM, 1000);
    Press(*page, 6);
    page->ShownCounts = 400;
    page->EnterButtonClick();

    const VrcFrame setup = CalibrationFrame(l, *page);
    // The frame counts bins from 0, the page from 1.
    EXPECT_EQ(setup.data[0], 1);  // bin 2
    EXPECT_EQ(setup.data[1], 1);  // DC motor
    // Two bytes, high one first: 400 arrives as 1 and 144, and 1000 as 3 and 232.
    EXPECT_EQ(setup.data[2] << 8 | setup.data[3], 400);
    EXPECT_EQ(setup.data[4] << 8 | setup.data[5], 1000);

    // The controller reports its count; the page follows it every 500 ms.
    l.sim->Send(testsupport::vrcsim::Frame(0x13, testsupport::vrcsim::CalData(1, 250, 0)));
    // The link must have taken the count before the page's clock moves on, or the page would read
    // the earlier value.
    ASSERT_TRUE(l.Pump([&] { return b.f.Work.GetVrcCalibrationCount() == 250; }));
    b.f.Advance(500);
    EXPECT_EQ(page->CalPulses, 250);
    // STOP returns the link to its run message and reads once more.
    l.sim->Send(testsupport::vrcsim::Frame(0x13, testsupport::vrcsim::CalData(1, 600, 0)));
    // The page last read 250. This count reaches the link while the page's clock stands still, so
    // only the reading after STOP can bring 600 to the page.
    ASSERT_TRUE(l.Pump([&] { return b.f.Work.GetVrcCalibrationCount() == 600; }));
    page->StopButtonClick();
    l.sim->ClearFrames();
    // Run frames seen after the clearing show that the link has left the calibration message.
    EXPECT_TRUE(l.Frames(VrcSim::IsRun, 2));
    b.f.Advance(1000);
    EXPECT_EQ(page->CalPulses, 600);
    Press(*page, 7);
    // 600 pulses over an amount of 3.0 give the factor 200.00.
    page->TestAmount = 3.0;
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem5->ValueText(), "200.00");
    BinFixture::Leave(page);
}

TEST(BinCalibrationLinks, TheShownCalSpeedOfANewJobReachesTheDrive) {
    LinkedBin l(ect_VRC_8000);
    BinFixture& b = l.b;
    b.SetDriveType(2, 1);
    b.f.Rig()->VRC8000Params.GetBin(2)->MaxRPM = 2000;
    // The case rests on this 0: the row shows 1 for it, and ENTER without a change has to commit
    // that 1.
    ASSERT_EQ(b.f.Job.FindBinData(2)->CalSpeed, 0) << "as a new job has it";
    auto page = b.Open(2);
    Press(*page, 8);
    page->EnterButtonClick();  // 1, as shown
    const VrcFrame setup = CalibrationFrame(l, *page);
    EXPECT_EQ(setup.data[4] << 8 | setup.data[5], 200) << "1 x 2000 / 10, not 0 rpm";
    BinFixture::Leave(page);
}

TEST(BinCalibrationLinks, GateActuatorSendsItsFactorAndGearboxNoRpm) {
    LinkedBin l(ect_VRC_8000);
    BinFixture& b = l.b;
    b.SetDriveType(1, 2);
    b.SetDriveType(3, 3);
    // The fifth and sixth bytes carry the rpm for a motor, but the calibration factor for drive
    // type 2 and 0 for type 3. A factor of 321 can't be mistaken for either of the other two.
    b.f.Rig()->VRC8000Params.GetBin(1)->ProdCal->CalValue = 321.0;
    for (int bin : {1, 3}) {
        auto page = b.Open(bin);
        Press(*page, 5);
        l.sim->ClearFrames();
        page->CalButtonClick();
        VrcFrame setup;
        ASSERT_TRUE(l.WaitDriveSetup(setup));
        ASSERT_GE(setup.data.size(), 6u);
        EXPECT_EQ(setup.data[0], bin - 1);
        EXPECT_EQ(setup.data[4] << 8 | setup.data[5], bin == 1 ? 321 : 0) << bin;
        page->StopButtonClick();
        BinFixture::Leave(page);
    }
}

TEST(BinCalibrationLinks, PrvSendsManualControlUntilTheSecondPressEnds) {
    LinkedBin l(ect_VRC_8500);
    BinFixture& b = l.b;
    b.SetDriveType(1, 10);
    auto page = b.Open(1);
    l.sim->ClearFrames();
    Press(*page, 10);
    VrcFrame setup;
    ASSERT_TRUE(l.WaitDriveSetup(setup));
    // The manual control byte is data[8], so nine bytes are needed before it is read.
    ASSERT_GE(setup.data.size(), 9u);
    EXPECT_EQ(setup.data[8], 1);
    EXPECT_FALSE(page->MenuItem1->isEnabled());
    page->MenuItemButtonClick(10);
    EXPECT_EQ(page->MenuItem10->GetValue(), "PLEASE WAIT");
    b.f.Advance(2000);
    // Cleared only once the two seconds of waiting are over. The two run frames then prove that
    // the link is still sending, which gives the count of zero drive-setup frames its meaning.
    l.sim->ClearFrames();
    EXPECT_TRUE(l.Frames(VrcSim::IsRun, 2));
    EXPECT_EQ(l.sim->Count([](const VrcFrame& f) { return VrcSim::IsType(f, 0x03); }), 0u);
    EXPECT_TRUE(page->ExitButton->isEnabled());
    BinFixture::Leave(page);
}

TEST(BinCalibrationLinks, AreaTestCompletesOrAbortsWhenTheControllerFallsSilent) {
    LinkedBin l(ect_VRC_8000);
    BinFixture& b = l.b;
    b.SetDriveType(1, 1);
    testsupport::vrcsim::Live live;
    // The first status belongs to bin 1; a 2 there keeps the area test running, and a 0 ends it.
    live.status = {2, 0, 0, 0};
    l.sim->SetLive(live);
    auto page = b.Open(1);
    Press(*page, 12);
    page->ActivateButtonClick();
    ASSERT_TRUE(l.Pump([&] { return b.f.Rig()->VRC8000Params.TestActive.load(); }));
    EXPECT_TRUE(l.Pump([&] { return b.f.Rig()->VRC8000Params.GetBin(1)->BinStatus.load() == 2; }));
    // After the same five seconds a page without a link shows the test as aborted. Here the status
    // is 2, so the row shows the area so far and EXIT stays locked.
    b.f.Advance(5000);
    EXPECT_EQ(page->MenuItem12->GetValue(), "0.00");
    EXPECT_FALSE(page->ExitButton->isEnabled());
    live.status = {0, 0, 0, 0};
    l.sim->SetLive(live);
    // The status has to reach the rig record first; the page finds it there at its next look,
    // within 500 ms.
    ASSERT_TRUE(l.Pump([&] { return b.f.Rig()->VRC8000Params.GetBin(1)->BinStatus.load() == 0; }));
    b.f.Advance(500);
    EXPECT_EQ(page->MenuItem12->GetValue(), TBinSetupForm::kTestComplete);
    EXPECT_TRUE(page->ExitButton->isEnabled());

    // Again, and the controller stops answering.
    live.status = {2, 0, 0, 0};
    l.sim->SetLive(live);
    // The bin must be running again before the second test starts, or the 0 left from the first
    // would count as its end.
    ASSERT_TRUE(l.Pump([&] { return b.f.Rig()->VRC8000Params.GetBin(1)->BinStatus.load() == 2; }));
    // The first press only ends the state of the finished test; the second one opens the row
    // again.
    Press(*page, 12);
    Press(*page, 12);
    page->ActivateButtonClick();
    b.f.Advance(5000);
    EXPECT_FALSE(page->ExitButton->isEnabled());
    l.sim->AnswerRun(false);
    // The link gives up on the controller only after some silence, so this waits for its verdict
    // and not for a fixed time.
    ASSERT_TRUE(l.Pump([&] { return !b.f.Work.GetVrcCommsOk(); }));
    b.f.Advance(500);
    EXPECT_EQ(page->MenuItem12->GetValue(), TBinSetupForm::kTestAborted);
    EXPECT_TRUE(page->ExitButton->isEnabled());
    // The request must be taken back with the abort, or it would outlast the test it was made for.
    EXPECT_FALSE(b.f.Rig()->VRC8000Params.TestRequest.load());
    BinFixture::Leave(page);
}

}  // namespace
