// A driver's first day, through the program's own start-up and pages, on an
// empty data root: every step by touch (the screen buttons) and keys (the
// in-place editor), checked on the screen and in the files. The run screen's
// links run on their own threads, so ThreadSanitizer runs this too.
//
// AV_E2E_PICTURES=<folder> writes the screen at each step as a PNG there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Clock.h"
#include "API/Platform/PortMap.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Controls/UIMenu.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "GUI_2/Setup/SystemForm.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Platform/Messages.h"
#include "tests/Support/Gui/Mouse.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class RecordingNotifier : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& m) override { Texts.push_back(m.Text); }
    std::vector<std::string> Texts;
};

// A touch on the middle of a widget: press and release, as the screen gives them.
void Tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << "tapped a hidden widget";
    testsupport::Press(w, w->width() / 2, w->height() / 2);
    testsupport::Release(w, w->width() / 2, w->height() / 2);
}

// Typed on the keyboard into the widget that has the keys.
void Type(QWidget* w, const std::string& text) {
    for (char c : text) {
        const QString s(QChar::fromLatin1(c));
        const int key = c == ' ' ? Qt::Key_Space : QKeySequence(s)[0].key();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, s);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, s);
        QApplication::sendEvent(w, &release);
    }
}

// The modal page on top once it is of type P: `then` runs once on it.
template <class P>
void WhenOnTop(std::function<void(P&)> then) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, then] {
        if (auto* page = dynamic_cast<P*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            then(*page);
        }
    });
    poll->start(2);
}

class FirstDay : public ::testing::Test {
protected:
    FirstDay() {
        SetScreenClock(&clock_);
        if (const char* dir = std::getenv("AV_E2E_PICTURES")) {
            pictures_ = dir;
            fs::create_directories(pictures_);
        }
        PumpClock();
    }
    ~FirstDay() override {
        pumping_ = false;
        SetScreenClock(nullptr);
    }

    // The pages' timers run on the manual clock: 50 ms every 5 ms of real time.
    void PumpClock() {
        pumping_ = true;
        QTimer::singleShot(5, &pump_, [this] {
            if (!pumping_) return;
            PumpClock();
            clock_.Advance(std::chrono::milliseconds(50));
        });
    }

    SProgramOptions Options() {
        SProgramOptions o;
        o.DataRoot = root.Path();
        o.Notifier = &notifier;
        o.AlarmSound = &sound;
        o.ProbeTerminal = [] { return false; };
        return o;
    }

    // The screen as the driver sees it, when pictures are asked for.
    void Picture(QWidget* w, const std::string& name) {
        if (pictures_.empty() || w == nullptr) return;
        w->grab().save(QString::fromStdString((pictures_ / (name + ".png")).string()));
    }

    testsupport::TempDir root;
    RecordingNotifier notifier;
    TNullAlarmSound sound;

private:
    platform::ManualClock manual_;
    TScreenClock clock_{manual_};
    QObject pump_;
    bool pumping_ = false;
    fs::path pictures_;
};

// The receiver on "COM1": the short field's GGA and VTG pairs at 5 Hz (its
// own pace, as a receiver sends), the last pair again once the drive ends.
class ScriptedReceiver {
public:
    ScriptedReceiver(platform::PortMap& scratch) : pty_(scratch, "COM1") {
        std::ifstream in(testsupport::ProjectDataDir() / "short_field.nmea", std::ios::binary);
        std::string gga, line;
        while (std::getline(in, line)) {
            if (line.rfind("$GPGGA", 0) == 0) gga = line + "\n";
            else pairs_.push_back(gga + line + "\n");
        }
        thread_ = std::thread([this] {
            for (size_t i = 0; !stop_; ++i) {
                pty_.Write(pairs_[std::min(i, pairs_.size() - 1)]);
                sent_ = i + 1;
                // The link's own writes (none expected) are read away.
                pty_.ReadAll(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
            }
        });
    }
    ~ScriptedReceiver() {
        stop_ = true;
        thread_.join();
    }
    const std::string& SlavePath() const { return pty_.SlavePath(); }
    int LineBaud() const { return pty_.LineBaud(); }

private:
    testsupport::PtyPair pty_;
    std::vector<std::string> pairs_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

// Until `done` holds, handling the screen's events; false after `limit` of real time.
bool WaitOnScreen(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The header of the main menu with this caption: tapped (selected), then ENTER.
void OpenFromMainMenu(TMainMenuForm& menu, const std::string& caption) {
    for (CUIMenu* m : menu.Menus) {
        // Captions are indented with blanks.
        if (m && m->GetCaption().find_first_not_of(' ') != std::string::npos &&
            m->GetCaption().substr(m->GetCaption().find_first_not_of(' ')) == caption) {
            Tap(m);
            Tap(menu.EnterButton);
            return;
        }
    }
    ADD_FAILURE() << "no " << caption << " in the main menu";
}

// In a picker of the page, steps down until `value` shows in the current row.
bool StepTo(TUIBaseForm& page, const std::string& value) {
    for (int i = 0; i < 50 && page.CurrentItem->GetValue() != value; ++i) Tap(page.DownButton);
    return page.CurrentItem->GetValue() == value;
}

// A new name typed into the current row's list: ENTER, ADD, the keys, ENTER
// (joins the list), ENTER (commits).
void TypeIntoRow(TUIBaseForm& page, const std::string& name) {
    Tap(page.EnterButton);
    ASSERT_EQ(page.EditState, 1);
    Tap(page.AddButton);
    ASSERT_EQ(page.EditState, 2);
    ASSERT_NE(page.EditBox, nullptr);
    page.EditBox->clear();
    Type(page.EditBox, name);
    Tap(page.EnterButton);
    ASSERT_EQ(page.EditState, 1);
    Tap(page.EnterButton);
    ASSERT_EQ(page.EditState, 0);
}

TEST_F(FirstDay, FromAnEmptyDataRootToAJobReopenedOnTheSecondStart) {
    platform::PortMap scratch;
    ScriptedReceiver receiver(scratch);
    std::ofstream(root.Path() / "ports.map") << "COM1=" << receiver.SlavePath() << "\n";

    // 1. First start: job selection (no job yet); NEW; job setup typed; the
    //    job loads and the run screen opens on it.
    bool selectionEmpty = false, setupInMode1 = false;
    std::string farm, field, activity, rig, newJob;
    WhenOnTop<TJobSelectionForm>([&](TJobSelectionForm& sel) {
        Picture(&sel, "01_job_selection");
        selectionEmpty = !sel.Unattended && sel.MenuItem1->GetValue().empty();
        WhenOnTop<TJob2Form>([&](TJob2Form& setup) {
            setupInMode1 = setup.Mode == 1;
            TypeIntoRow(setup, "HILLVIEW");
            Tap(setup.DownButton);  // field
            TypeIntoRow(setup, "NORTH 40");
            Tap(setup.DownButton);  // activity
            Tap(setup.EnterButton);
            if (StepTo(setup, "SPRAYING")) Tap(setup.EnterButton);
            else Tap(setup.CancelButton);
            farm = setup.MenuItem1->GetValue();
            field = setup.MenuItem2->GetValue();
            activity = setup.MenuItem3->GetValue();
            rig = setup.MenuItem4->GetValue();
            Picture(&setup, "02_job_setup");
            Tap(setup.ExitButton);
        });
        Tap(sel.EnterButton);  // the job picker, with NEW
        Tap(sel.NewButton);
        newJob = sel.MenuItem1->GetValue();
        Picture(&sel, "03_job_selection_new_job");
        Tap(sel.ExitButton);  // loads it
    });

    bool runScreenOnJob = false, gpsPage = false, portChosen = false, baudChosen = false, fixShown = false;
    int lineBaud = 0;
    bool lightbarFix = false;
    std::string jobFile;
    SProgramOptions o = Options();
    o.OnRunScreen = [&](TMainForm& form) {
        runScreenOnJob = CurrentJobPersistenceEngine && CurrentJobPersistenceEngine->IsOpen() &&
                         JobCollection->JobHeader.FarmName == "HILLVIEW";
        if (const CJobsHistory* h = ConfigParams->GetJobsHistoryByName(JobCollection->JobHeader.Name))
            jobFile = ResolveJobFile(root.Path(), h->FilePathName).string();
        Picture(&form, "04_run_screen");

        // 2. MENU, MACHINERY: the rig "SPRAYER 24" with its sprayer pod on
        //    "COM2", then JOBS, NEXT, RIG "SPRAYER 24": needs the pod setup
        //    pages (the sections are set on the pod's first page).
        QTimer::singleShot(0, &form, [&, screen = &form] {
            // 3. MENU, SYSTEM, GPS SETUP: "COM1" at 38400 baud; the fix shows.
            WhenOnTop<TMainMenuForm>([&](TMainMenuForm& menu) {
                Picture(&menu, "05_main_menu");
                WhenOnTop<TUISystemForm>([&](TUISystemForm& system) {
                    WhenOnTop<TGPSSetupForm>([&](TGPSSetupForm& gps) {
                        gpsPage = true;
                        Tap(gps.EnterButton);  // COMM PORT
                        portChosen = StepTo(gps, "COM1");
                        Tap(gps.EnterButton);
                        Tap(gps.DownButton);
                        Tap(gps.EnterButton);  // BAUD RATE
                        baudChosen = StepTo(gps, "38400");
                        Tap(gps.EnterButton);
                        // The link reopens at the new speed, then the fix shows again.
                        WaitOnScreen([&] { return receiver.LineBaud() == 38400; });
                        lineBaud = receiver.LineBaud();
                        fixShown = WaitOnScreen([&] {
                            return gps.MenuItem3->GetValue() == TGPSSetupForm::QualityText(4, false) &&
                                   !gps.RawLines().Lines().empty();
                        });
                        Picture(&gps, "06_gps_setup");
                        Tap(gps.ExitButton);
                    });
                    Tap(system.EnterButton);  // GPS SETUP, the first row
                    Tap(system.ExitButton);
                });
                OpenFromMainMenu(menu, "SYSTEM");
                if (!menu.IsClosed()) Tap(menu.ExitButton);
            });
            Tap(screen->BButton4);  // MENU
            lightbarFix = WaitOnScreen([&] { return screen->LightBar->GetHaveComms() && screen->LightBar->GetHaveFix(); });
            Picture(screen, "06_run_screen_with_fix");

            // 4. Marks A and B, master on, the short field's coverage and the
            //    section closings on the pod's line: needs step 2's pod.
            // 5. JOBS, job details, tank setup: the flow calibration against
            //    the pod simulator: needs the job details and tank setup pages.
            // 6. MENU, SYSTEM, DATA DRIVE; EXPORT in all four types, read back.

            // 7. OFF, YES.
            QTimer::singleShot(0, screen, [screen, this] {
                WhenOnTop<TAVDialogForm>([this](TAVDialogForm& dialog) {
                    Picture(&dialog, "07_off_question");
                    Tap(dialog.PositiveButton);
                });
                Tap(screen->BButton7);
            });
        });
    };
    TProgram program(o);
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(selectionEmpty);
    EXPECT_TRUE(setupInMode1);
    EXPECT_EQ(farm, "HILLVIEW");
    EXPECT_EQ(field, "NORTH 40");
    EXPECT_EQ(activity, "SPRAYING");
    EXPECT_EQ(rig, "DEFAULT");
    EXPECT_FALSE(newJob.empty());
    ASSERT_TRUE(runScreenOnJob);
    ASSERT_FALSE(jobFile.empty());
    EXPECT_TRUE(notifier.Texts.empty());
    EXPECT_TRUE(gpsPage);
    EXPECT_TRUE(portChosen);
    EXPECT_TRUE(baudChosen);
    EXPECT_TRUE(fixShown);
    EXPECT_EQ(lineBaud, 38400);
    EXPECT_TRUE(lightbarFix);

    // The job committed, its preview written, the configuration saved.
    EXPECT_EQ(testsupport::QueryText(jobFile, "SELECT FarmName FROM JobData"), "HILLVIEW");
    EXPECT_EQ(testsupport::QueryText(jobFile, "SELECT FieldName FROM JobData"), "NORTH 40");
    const fs::path config = root.Path() / ConfigDbFileName;
    EXPECT_EQ(testsupport::QueryInt(config, "SELECT COUNT(*) FROM JobsHistories WHERE Name = '" + newJob + "'"), 1);
    EXPECT_EQ(testsupport::QueryInt(config, "SELECT LastJobId FROM ConfigGlobals"),
              testsupport::QueryInt(config, "SELECT Id FROM JobsHistories WHERE Name = '" + newJob + "'"));

    // A second start reopens the job unattended.
    SProgramOptions again = Options();
    std::string reopened, reopenedRig, reopenedPort, reopenedBaud;
    TProgram* second = nullptr;
    again.OnRunScreen = [&](TMainForm& form) {
        reopened = JobCollection->JobHeader.Name;
        if (CRigParams* r = ConfigParams->CurrentRig) {
            reopenedRig = r->Name.Get();
            reopenedPort = r->GPSParams.CommsPort.Get();
            reopenedBaud = ValueToPicklistName(eplt_BAUD_RATE, r->GPSParams.BaudRateEnum.load());
        }
        Picture(&form, "08_second_start");
        second->RequestExit();
    };
    TProgram secondProgram(again);
    second = &secondProgram;
    EXPECT_EQ(secondProgram.Run(), 0);
    EXPECT_EQ(reopened, newJob);
    EXPECT_EQ(reopenedRig, "DEFAULT");
    EXPECT_EQ(reopenedPort, "COM1");
    EXPECT_EQ(reopenedBaud, "38400");
}

}  // namespace
