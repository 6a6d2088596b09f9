// The GPS setup page: its rows with and without the terminal controller and
// without a rig, the port and baud-rate choice (a stored value that is not
// in the list survives a commit without stepping), the live read-outs, the
// raw view (pause, resume, "TX", ten lines, bounded, control bytes) and the
// save when the page closes.
#include <gtest/gtest.h>

#include "API/Geometry/Units.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "tests/GUI_Setup/SystemPagesFixture.h"

using setuptest::PagesFixture;
using setuptest::RawLink;

namespace {

// FormShow is a step of its own because the page takes raw text from the link after it, not from
// creation on. A link handed in must outlive the page, which unsubscribes when it is destroyed.
std::unique_ptr<TGPSSetupForm> OpenPage(PagesFixture& f, CInterfaceBase* link = nullptr) {
    auto page = CreateSetupPage<TGPSSetupForm>(nullptr, f.Env(), link);
    page->FormShow();
    return page;
}

std::string Memo(const TGPSSetupForm& page) { return page.CommentsMemo->toPlainText().toStdString(); }

// Steps the current pick row to the entry named `name` and commits.
void ChooseAndCommit(TGPSSetupForm& page, int row, const std::string& name) {
    page.MenuItemButtonClick(row);
    // The search ends after 20 steps, so a name missing from the list fails the check below
    // instead of looping on.
    for (int i = 0; i < 20 && page.MenuItems[size_t(row - 1)]->GetValue() != name; ++i) page.DownButtonClick();
    // A failed ASSERT leaves this helper alone, not the calling test; the row then stays
    // uncommitted.
    ASSERT_EQ(page.MenuItems[size_t(row - 1)]->GetValue(), name);
    page.EnterButtonClick();
}

}  // namespace

// With the terminal controller the port can be seen but not chosen here: its row is disabled, no
// row is selected at opening and the message bar stays empty. The baud rate can be edited in both
// runs.
TEST(GpsSetupPage, RowsWithAndWithoutTheTerminalController) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal present" : "no terminal");
        PagesFixture f;
        f.rig->GPSParams.CommsPort = "COM3";
        f.rig->GPSParams.BaudRateEnum = 6;
        f.work.SetRQ9000Present(terminal);
        auto page = OpenPage(f);

        EXPECT_EQ(page->TitlePanel->GetCaption(), "GPS SETUP");
        EXPECT_TRUE(page->UIMenu1->isHidden());
        EXPECT_EQ(page->MenuItem1->GetValue(), "COM3");
        EXPECT_EQ(page->MenuItem2->GetValue(), "9600");
        EXPECT_EQ(page->MenuItem1->isEnabled(), !terminal);
        EXPECT_EQ(page->MenuItem1->GetHasButton(), !terminal);
        EXPECT_EQ(page->CurrentItem, terminal ? nullptr : page->MenuItem1);
        EXPECT_EQ(page->MessageBar1->GetCaption(), terminal ? "" : "SELECT THE GPS COMMUNICATIONS PORT");
        for (CUIMenuItem* hidden : {page->MenuItem4, page->MenuItem8, page->MenuItem12})
            EXPECT_TRUE(hidden->isHidden());
        for (CUIMenuItem* readOnly : {page->MenuItem3, page->MenuItem5, page->MenuItem6, page->MenuItem7,
                                      page->MenuItem9, page->MenuItem10, page->MenuItem11}) {
            EXPECT_FALSE(readOnly->isEnabled());
            EXPECT_FALSE(readOnly->GetHasButton());
        }
        EXPECT_FALSE(page->CommentsMemo->isHidden());
        EXPECT_EQ(page->ToggleButton->GetCaption(), "PAUSE");
        EXPECT_FALSE(page->ToggleButton->isHidden());

        // The port row cannot be changed with the terminal; BAUD RATE can.
        page->MenuItemButtonClick(1);
        // The disabled row ignores the click, so EditState stays 0. Without the terminal the edit
        // has to be closed again before row 2 is used.
        EXPECT_EQ(page->EditState, terminal ? 0 : 1);
        if (!terminal) page->EnterButtonClick();
        page->MenuItem2Click();
        ChooseAndCommit(*page, 2, "38400");
        // The record keeps a code, not the rate: 6 shows as 9600, and choosing 38400 stores 9.
        EXPECT_EQ(f.rig->GPSParams.BaudRateEnum.load(), 9);
        EXPECT_EQ(page->EditState, 0);
        EXPECT_EQ(page->MenuItem2->GetMenuState(), emss_SELECTED);
    }
}

// The choice travels in three steps: the arrows change the row alone, ENTER writes the rig's
// record in memory, and destroying the page writes the database.
TEST(GpsSetupPage, PortChoiceReachesTheRecordAtCommitAndTheDatabaseAtClose) {
    PagesFixture f;
    f.rig->GPSParams.CommsPort = "COM1";
    // Puts COM1 into the database first, so the two queries below can tell the commit from the
    // save.
    f.rig->GPSParams.Save(f.config->Db);
    auto page = OpenPage(f);
    page->MenuItemButtonClick(1);
    EXPECT_EQ(page->PickListIndex, 0);
    EXPECT_TRUE(page->ToggleButton->isHidden()) << "TOGGLE is hidden while the port is chosen";
    EXPECT_TRUE(page->LeftButton->isHidden());
    page->DownButtonClick();
    EXPECT_EQ(page->MenuItem1->GetValue(), "COM3");
    EXPECT_EQ(f.rig->GPSParams.CommsPort.Get(), "COM1") << "nothing changes before the commit";
    page->EnterButtonClick();
    EXPECT_EQ(f.rig->GPSParams.CommsPort.Get(), "COM3");
    EXPECT_FALSE(page->ToggleButton->isHidden());
    EXPECT_FALSE(page->LeftButton->isHidden());
    EXPECT_EQ(f.Query("SELECT CommsPort FROM GPS_Config WHERE RigId = " + std::to_string(f.rig->Id)), "COM1");
    page.reset();
    EXPECT_EQ(f.Query("SELECT CommsPort FROM GPS_Config WHERE RigId = " + std::to_string(f.rig->Id)), "COM3");
}

// Neither row may fall back to a list entry when its stored value is not found there. Committing
// the port at list index -1 leaves the record as it was.
TEST(GpsSetupPage, CommittingWithoutSteppingKeepsStoredValuesTheListLacks) {
    PagesFixture f;
    f.rig->GPSParams.CommsPort = "COM9";   // not on this machine now
    f.rig->GPSParams.BaudRateEnum = 3;     // outside the baud list: "UnKnown"
    auto page = OpenPage(f);
    EXPECT_EQ(page->MenuItem2->GetValue(), "UnKnown");

    page->MenuItemButtonClick(1);
    EXPECT_EQ(page->PickListIndex, -1);
    page->EnterButtonClick();
    EXPECT_EQ(f.rig->GPSParams.CommsPort.Get(), "COM9");
    EXPECT_EQ(page->MenuItem1->GetValue(), "COM9");

    page->MenuItem2Click();
    page->MenuItemButtonClick(2);
    page->EnterButtonClick();
    EXPECT_EQ(f.rig->GPSParams.BaudRateEnum.load(), 3);
    EXPECT_EQ(page->EditState, 0);
}

// With no current rig the page still opens but has no record to edit or save. Clicks, a refresh,
// the exit and the destruction must all get by with a null Rig().
TEST(GpsSetupPage, WithoutACurrentRigThePortRowsAreHiddenAndNothingIsSaved) {
    PagesFixture f(false);
    const std::string before = f.Query("SELECT COUNT(*) FROM GPS_Config");
    auto page = OpenPage(f);
    EXPECT_EQ(page->Rig(), nullptr);
    EXPECT_TRUE(page->MenuItem1->isHidden());
    EXPECT_TRUE(page->MenuItem2->isHidden());
    EXPECT_EQ(page->CurrentItem, nullptr);
    page->MenuItemButtonClick(1);
    page->MenuItemButtonClick(2);
    EXPECT_EQ(page->EditState, 0);
    f.Advance(200);
    page->ExitButtonClick();
    // The count is compared after the page is gone, because its destruction is the moment of
    // saving.
    page.reset();
    EXPECT_EQ(f.Query("SELECT COUNT(*) FROM GPS_Config"), before);
}

// The read-outs are filled at opening and again as time moves on. The two differ for an unknown
// quality code: 12 reads NO FIX at opening but empties the row when it arrives later.
TEST(GpsSetupPage, LiveReadOutsAndTheQualityText) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US units" : "metric");
        PagesFixture f;
        f.config->Globals->DisplayUnits = us ? 1 : 0;
        f.work.SetGpsQuality(12);
        // The satellite count is cut to a whole number, not rounded: 7.9 shows as 7.
        f.work.SetSatellites(7.9);
        // 16.0934 kph is 10 mph, so the same stored speed must read 16.1 in one run and 10.0 in
        // the other.
        f.work.SetGroundSpeed(16.0934);
        auto page = OpenPage(f);
        EXPECT_EQ(page->MenuItem3->GetValue(), "NO FIX") << "an unknown code at opening";
        EXPECT_EQ(page->MenuItem6->ValueText(), "7");
        EXPECT_EQ(page->MenuItem11->GetUnits(), us ? "mph" : "kph");
        EXPECT_EQ(page->MenuItem11->ValueText(), us ? "10.0" : "16.1");
        EXPECT_EQ(page->MenuItem5->GetValue(), "");

        f.work.SetLatitudeText("48 07' 2.28\" N");
        f.work.SetLongitudeText("11 31' 0.00\" E");
        f.work.SetGpsQuality(4);
        f.work.SetHdop(0.9);
        f.work.SetGpsHeading(271.34);
        f.Advance(200);
        EXPECT_EQ(page->MenuItem3->GetValue(), "RTK");
        EXPECT_EQ(page->MenuItem5->GetValue(), "48 07' 2.28\" N");
        EXPECT_EQ(page->MenuItem9->GetValue(), "11 31' 0.00\" E");
        EXPECT_EQ(page->MenuItem10->ValueText(), "0.9");
        EXPECT_EQ(page->MenuItem7->ValueText(), "271.3");

        f.work.SetGpsQuality(12);
        f.Advance(200);
        EXPECT_EQ(page->MenuItem3->GetValue(), "") << "an unknown code arriving later";
    }
}

// Text from the link first gathers as pending, and a refresh moves it into the view line by line.
// Lines that begin with TX are left out, and the view keeps the latest ten.
TEST(GpsSetupPage, RawViewPauseResumeTxAndTenLines) {
    PagesFixture f;
    RawLink link(f.dir.Path());
    auto page = OpenPage(f, &link);
    EXPECT_EQ(link.Subscribers(), 1u);

    link.Send("$GPGGA,1-GOOD\n");
    link.Send("TX $PASHS,STEER\n");
    link.Send("$GPVTG,2-GOOD\n");
    f.Advance(200);
    EXPECT_EQ(Memo(*page), "$GPGGA,1-GOOD\n$GPVTG,2-GOOD");

    page->ToggleButtonClick();
    EXPECT_EQ(page->ToggleButton->GetCaption(), "RESUME");
    link.Send("$GPGGA,LOST-GOOD\n");
    f.work.SetGpsQuality(2);
    f.Advance(200);
    EXPECT_EQ(Memo(*page), "$GPGGA,1-GOOD\n$GPVTG,2-GOOD") << "paused: the view stands";
    EXPECT_EQ(page->MenuItem3->GetValue(), "DGPS") << "the rows go on";

    page->ToggleButtonClick();
    EXPECT_EQ(page->ToggleButton->GetCaption(), "PAUSE");
    // Twelve more lines make 14 with the two from before the pause, so the last ten are numbers 5
    // to 14.
    for (int i = 3; i <= 14; ++i) link.Send("$GPGGA," + std::to_string(i) + "-GOOD\n");
    f.Advance(200);
    const auto& lines = page->RawLines().Lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "$GPGGA,5-GOOD");
    EXPECT_EQ(lines.back(), "$GPGGA,14-GOOD");
    EXPECT_EQ(Memo(*page).find("LOST"), std::string::npos);
    EXPECT_EQ(Memo(*page).find("TX"), std::string::npos);

    page.reset();
    EXPECT_EQ(link.Subscribers(), 0u);
}

// Two things are bounded: the text pending between refreshes, and the view in both line count and
// line length. Input without a line end must not get past either.
TEST(GpsSetupPage, RawViewStaysBoundedAndShowsControlBytesAsDots) {
    PagesFixture f;
    RawLink link(f.dir.Path());
    auto page = OpenPage(f, &link);
    // Length 9 covers the seven characters of "$GPGGA," and two control bytes. The zero byte is
    // added apart, since it would end a string built from a plain literal. The three bytes 0x01,
    // 0x7f and 0 become three dots.
    link.Send(std::string("$GPGGA,\x01\x7f", 9) + std::string(1, '\0') + "X-BAD\n");
    f.Advance(200);
    EXPECT_EQ(Memo(*page), "$GPGGA,...X-BAD");

    const std::string noDollar(1 << 20, 'A');
    for (int i = 0; i < 4; ++i) link.Send(noDollar);
    // Checked before the refresh, while the text is still pending.
    EXPECT_LE(page->PendingSize(), TRawTextPending::kMaxPending);
    f.Advance(200);
    EXPECT_LE(page->RawLines().Lines().size(), 10u);
    for (const std::string& line : page->RawLines().Lines()) EXPECT_LE(line.size(), TDiagnosticsLines::kMaxLineLength);
    EXPECT_LE(page->CommentsMemo->toPlainText().size(), 10 * 257);
}

// Creation alone starts no feed: text sent before FormShow is dropped instead of piling up in a
// page that is not shown.
TEST(GpsSetupPage, BeforeShowingTheRawViewTakesNothing) {
    PagesFixture f;
    RawLink link(f.dir.Path());
    auto page = CreateSetupPage<TGPSSetupForm>(nullptr, f.Env(), &link);
    EXPECT_FALSE(page->LiveFeedRunning());
    link.Send("$GPGGA,EARLY-GOOD\n");
    EXPECT_EQ(page->PendingSize(), 0u);
}

// ---- with the running kernel and the GPS link on pseudo-terminals ---------------------

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Support/Gui/MainFormFixture.h"

// Runs the whole path: the page changes the rig's record, and the running kernel reopens the link
// with the new port or rate. That happens outside the page and takes time, so each effect on the
// link is waited for.
TEST(GpsSetupPageLink, ANewPortOrBaudRateReopensTheRunningLink) {
    testsupport::MainFormFixture f;
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    ASSERT_NE(form.App->GetGpsInterface(), nullptr);
    // The kernel takes the rig's port as the one running when its loop
    // starts: the change must come after that.
    ASSERT_TRUE(f.WaitFor([&] { return form.App->GetKernel()->GetPassCount() > 0; }));
    testsupport::PtyPair other(f.Ports, "COM5");
    // The pick list is global and has to hold COM5 before the port row is stepped, or
    // ChooseAndCommit could not find it.
    CommPortPicklist->Clear();
    CommPortPicklist->Add("COM1=0");
    CommPortPicklist->Add("COM5=1");
    const std::string gga =
        nmeatest::Sentence("$GPGGA,123519.25,4807.038,N,01131.000,E,4,09,0.9,545.4,M,46.9,M,,");

    const pages::SPageEnv env = setuptest::EnvOf(f, form.App.get());
    // No link is passed in here; the page gets its link through the environment, which Subscribed
    // confirms.
    auto page = CreateSetupPage<TGPSSetupForm>(nullptr, env);
    page->FormShow();
    ASSERT_TRUE(page->Subscribed());
    ChooseAndCommit(*page, 1, "COM5");
    EXPECT_EQ(f.Rig()->GPSParams.CommsPort.Get(), "COM5");
    // Sentences on the new port reach the link and the raw view.
    auto shown = [&] {
        return page->CommentsMemo->toPlainText().toStdString().find("$GPGGA,123519.25") != std::string::npos;
    };
    ASSERT_TRUE(f.WaitFor([&] {
        // The sentence is written again at each try, because one sent before the link has opened
        // the new port may be missed.
        other.Write(gga);
        f.Advance(200);
        return shown();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(form.App->GetGpsInterface()->GetPortName(), "COM5");

    page->MenuItem2Click();
    ChooseAndCommit(*page, 2, "38400");
    // The rate is read at the far end of the port pair, so it shows what the link has set and not
    // what the record says.
    EXPECT_TRUE(f.WaitFor([&] { return other.LineBaud() == 38400; }, std::chrono::seconds(10)));
    // The page goes first, while the application and the link it is subscribed to still exist.
    page.reset();
}
