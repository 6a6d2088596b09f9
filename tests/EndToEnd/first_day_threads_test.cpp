// A driver's first day, through the program's own start-up and pages, on an
// empty data root: every step by touch (the screen buttons) and keys (the
// in-place editor), checked on the screen and in the files. Stand-ins for the
// devices: a receiver playing data/short_field.nmea on "COM1", the sprayer
// pod with its switch box on "COM2" (pseudo-terminals named in "ports.map")
// and a USB stick from the volume source. The run screen's links run on
// their own threads; the test command runs it under ASan and ThreadSanitizer.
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
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>
#include <cmath>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/NewJobSeeding.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Clock.h"
#include "API/Platform/Numbers.h"
#include "API/Platform/PortMap.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Controls/UIMenu.h"
#include "GUI_2/Exchange/ExportPage.h"
#include "GUI_2/Exchange/ExportProgressPage.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/SystemForm.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Pages/VolumeSource.h"
#include "GUI_2/Platform/Messages.h"
#include "tests/Exchange/ExchangeTestKit.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/Gui/ModalTop.h"
#include "tests/Support/Gui/Mouse.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRigName = "SPRAYER 24";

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

using testsupport::WhenOnTop;

class ScriptedReceiver;
class PodOnCom2;

// The machine's volumes: its disk and a USB stick (a folder of the test).
class StickVolumes : public IVolumeSource {
public:
    explicit StickVolumes(fs::path stick) : Stick(std::move(stick)) { fs::create_directories(Stick); }
    std::vector<SVolumeInfo> MountedVolumes() override {
        return {SVolumeInfo{"/", "/dev/sda2", "ext4", true, false},
                SVolumeInfo{Stick.string(), "/dev/sdb1", "vfat", true, true}};
    }
    const fs::path Stick;
};

class FirstDay : public ::testing::Test {
protected:
    FirstDay() {
        SetScreenClock(&clock_);
        SetScreenSize(800, 600);  // the cab screen, not the offscreen platform's square
        if (const char* dir = std::getenv("AV_E2E_PICTURES")) {
            pictures_ = dir;
            fs::create_directories(pictures_);
        }
        PumpClock();
    }
    ~FirstDay() override {
        pumping_ = false;
        ClearScreenSize();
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
        o.Volumes = &volumes_;
        return o;
    }

    // The screen as the driver sees it, when pictures are asked for.
    void Picture(QWidget* w, const std::string& name) {
        if (pictures_.empty() || w == nullptr) return;
        w->grab().save(QString::fromStdString((pictures_ / (name + ".png")).string()));
    }

    // The steps on the run screen, in the driver's order.
    void NewRigInUse(TMainForm& screen);
    void GpsOnCom1(TMainForm& screen);
    void BoundariesOn(TMainForm& screen);
    void WorkTheField(TMainForm& screen);
    void CommitPagesWhileRecording(TMainForm& screen);
    void CalibrateFlow(TMainForm& screen);
    void ExportToTheStick(TMainForm& screen);
    void SwitchOff(TMainForm& screen);

    testsupport::TempDir root;
    RecordingNotifier notifier;
    TNullAlarmSound sound;
    ScriptedReceiver* receiver_ = nullptr;
    double flowFactor_ = 0.0;  // step 5's result
    StickVolumes volumes_{root.Path() / "stick"};
    PodOnCom2* pod_ = nullptr;

private:
    platform::ManualClock manual_;
    TScreenClock clock_{manual_};
    QObject pump_;
    bool pumping_ = false;
    fs::path pictures_;
};

// The receiver on "COM1": the short field's GGA and VTG pairs at 5 Hz (its
// own pace, as a receiver sends). Until Drive() it repeats the first fix (the
// tractor waits at the field's corner); after the drive the last pair again.
class ScriptedReceiver {
public:
    ScriptedReceiver(platform::PortMap& scratch) : pty_(scratch, "COM1") {
        std::ifstream in(testsupport::ProjectDataDir() / "short_field.nmea", std::ios::binary);
        std::string gga, line;
        while (std::getline(in, line)) {
            if (line.rfind("$GPGGA", 0) == 0) gga = line + "\n";
            else pairs_.push_back(gga + line + "\n");
        }
        sentAt_.resize(pairs_.size());
        thread_ = std::thread([this] {
            size_t next = 0;
            while (!stop_) {
                if (!driving_) {
                    pty_.Write(pairs_.front());
                } else {
                    const size_t i = std::min(next, pairs_.size() - 1);
                    pty_.Write(pairs_[i]);
                    if (next < pairs_.size()) {
                        sentAt_[next] = std::chrono::steady_clock::now();
                        sent_.store(++next);
                    }
                }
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
    size_t Epochs() const { return pairs_.size(); }
    void Drive() { driving_ = true; }
    // Fixes of the drive sent so far.
    size_t Sent() const { return sent_.load(); }
    // The epoch whose fix was the newest at `t` (-1 before the drive).
    long EpochAt(std::chrono::steady_clock::time_point t) const {
        const size_t n = sent_.load();
        long at = -1;
        for (size_t i = 0; i < n && sentAt_[i] <= t; ++i) at = static_cast<long>(i);
        return at;
    }

private:
    testsupport::PtyPair pty_;
    std::vector<std::string> pairs_;
    std::vector<std::chrono::steady_clock::time_point> sentAt_;  // written before sent_ counts it
    std::atomic<bool> stop_{false}, driving_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

// The sprayer pod with its switch box on "COM2" (master off until the driver
// switches it on; the five section switches on automatic). The pod commands it got are read back with their times.
class PodOnCom2 {
public:
    explicit PodOnCom2(platform::PortMap& scratch) : pty_(scratch, "COM2"), sim_(pty_.MasterFd()) {
        pod_ = std::make_shared<testsupport::PodDevice>();
        SetMaster(false);
        sim_.AddDevice(pod_);
        sim_.Start();
    }
    ~PodOnCom2() { sim_.Stop(); }
    const std::string& SlavePath() const { return pty_.SlavePath(); }
    void SetMaster(bool on) {
        testsupport::PodDevice::SwitchBox box;
        box.master = on ? 2 : 1;
        for (size_t i = 0; i < 5; ++i) box.switches[i] = 3;  // the section switches on automatic
        pod_->SetSwitchBox(box);
    }
    testsupport::PodDevice& Pod() { return *pod_; }
    struct Command {
        testsupport::PodCommand fields;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<Command> Commands() const {
        std::vector<Command> out;
        for (const auto& f : sim_.Frames()) {
            Command c;
            if (testsupport::DecodePodCommand(f, c.fields)) {
                c.when = f.when;
                out.push_back(c);
            }
        }
        return out;
    }

private:
    testsupport::PtyPair pty_;
    testsupport::DeviceSimulator sim_;
    std::shared_ptr<testsupport::PodDevice> pod_;
};

// The closings expected beside the drive: pass, section, covered share.
struct Closing {
    int pass = 0, section = 0;
    double share = 0;
};
std::vector<Closing> ReadClosings() {
    std::ifstream in(testsupport::ProjectDataDir() / "short_field.closings");
    std::vector<Closing> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Closing c;
        char comma = 0;
        std::istringstream row(line);
        row.imbue(std::locale::classic());
        if (row >> c.pass >> comma >> c.section >> comma >> c.share) out.push_back(c);
    }
    return out;
}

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

// A touch on the left end of row n (the caption, clear of the row's own
// button): the row becomes the current one.
void TapRow(TUIBaseForm& page, int n) {
    CUIMenuItem* row = page.MenuItems[size_t(n - 1)];
    ASSERT_TRUE(row->isVisible()) << "row " << n << " hidden";
    testsupport::Press(row, 4, row->height() / 2);
    testsupport::Release(row, 4, row->height() / 2);
    ASSERT_EQ(page.CurrentItem, row);
}

// Row n chosen and ENTER pressed: a pick row opens its list, a number row
// its value, a drill-down row its page.
void OpenRow(TUIBaseForm& page, int n) {
    TapRow(page, n);
    Tap(page.EnterButton);
}

// Row n's pick list stepped to `value` and committed; false when the list
// does not hold it.
bool PickInRow(TUIBaseForm& page, int n, const std::string& value) {
    OpenRow(page, n);
    const bool found = StepTo(page, value);
    Tap(page.EnterButton);
    return found && page.MenuItems[size_t(n - 1)]->GetValue() == value;
}

// The number the current row changes, set with the arrows: the step made
// coarser (left) while it is far off and finer (right) when too coarse.
bool StepNumberTo(TUIBaseForm& page, double target) {
    CUIMenuItem* row = page.CurrentItem;
    double* value = row ? row->BoundDoublePtr() : nullptr;
    int* whole = row ? row->BoundIntPtr() : nullptr;
    if (!value && !whole) return false;
    auto now = [&] { return value ? *value : double(*whole); };
    auto step = [&] { return value ? row->DoubleStep() : double(row->IntStep()); };
    for (int i = 0; i < 400; ++i) {
        const double diff = target - now();
        if (std::abs(diff) < 1e-6) return true;
        const double s = step();
        if (s > std::abs(diff) + 1e-9 && page.RightButton->isVisible()) {
            Tap(page.RightButton);
            if (step() < s) continue;
        } else if (s * 10 <= std::abs(diff) + 1e-9 && page.LeftButton->isVisible()) {
            Tap(page.LeftButton);
            if (step() > s) continue;
        }
        Tap(diff > 0 ? page.UpButton : page.DownButton);
    }
    return std::abs(target - now()) < 1e-6;
}

// Row n's number changed to `target` and committed.
bool NumberInRow(TUIBaseForm& page, int n, double target) {
    OpenRow(page, n);
    const bool set = StepNumberTo(page, target);
    Tap(page.EnterButton);
    return set;
}

// Runs `open` (which opens a modal page) with `then` acting on the page once
// it is on top; false, and a failure, when no such page came.
template <class P>
bool OnPage(const std::function<void()>& open, const std::function<void(P&)>& then) {
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* page = dynamic_cast<P*>(QApplication::activeModalWidget())) {
            poll.stop();
            ran = true;
            then(*page);
        }
    });
    poll.start(2);
    open();
    poll.stop();
    if (!ran) ADD_FAILURE() << "the page " << typeid(P).name() << " did not open";
    return ran;
}

TEST_F(FirstDay, FromAnEmptyDataRootToAJobReopenedOnTheSecondStart) {
    platform::PortMap scratch;
    ScriptedReceiver receiver(scratch);
    PodOnCom2 pod(scratch);
    receiver_ = &receiver;
    pod_ = &pod;
    std::ofstream(root.Path() / "ports.map") << "COM1=" << receiver.SlavePath() << "\nCOM2=" << pod.SlavePath()
                                             << "\n";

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
        Tap(sel.NewButton);  // no job yet: the job picker stands open with NEW
        newJob = sel.MenuItem1->GetValue();
        Picture(&sel, "03_job_selection_new_job");
        Tap(sel.ExitButton);  // loads it
    });

    bool runScreenOnJob = false;
    std::string jobFile;
    SProgramOptions o = Options();
    o.OnRunScreen = [&](TMainForm& form) {
        runScreenOnJob = CurrentJobPersistenceEngine && CurrentJobPersistenceEngine->IsOpen() &&
                         JobCollection->JobHeader.FarmName == "HILLVIEW";
        if (const CJobsHistory* h = ConfigParams->GetJobsHistoryByName(JobCollection->JobHeader.Name))
            jobFile = ResolveJobFile(root.Path(), h->FilePathName).string();
        Picture(&form, "04_run_screen");
        QTimer::singleShot(0, &form, [this, screen = &form] {
            NewRigInUse(*screen);
            GpsOnCom1(*screen);
            BoundariesOn(*screen);
            WorkTheField(*screen);
            CalibrateFlow(*screen);
            ExportToTheStick(*screen);
            SwitchOff(*screen);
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

    // The job committed, its preview written, the configuration saved.
    EXPECT_EQ(testsupport::QueryText(jobFile, "SELECT FarmName FROM JobData"), "HILLVIEW");
    EXPECT_EQ(testsupport::QueryText(jobFile, "SELECT FieldName FROM JobData"), "NORTH 40");
    EXPECT_EQ(testsupport::QueryText(jobFile, "SELECT RigName FROM JobData"), kRigName);
    const fs::path config = root.Path() / ConfigDbFileName;
    EXPECT_EQ(testsupport::QueryInt(config, "SELECT COUNT(*) FROM JobsHistories WHERE Name = '" + newJob + "'"), 1);
    EXPECT_EQ(testsupport::QueryInt(config, "SELECT LastJobId FROM ConfigGlobals"),
              testsupport::QueryInt(config, "SELECT Id FROM JobsHistories WHERE Name = '" + newJob + "'"));
    const int64_t coverageRows = testsupport::QueryInt(jobFile, "SELECT COUNT(*) FROM CoverageData");
    EXPECT_GT(coverageRows, 100) << "the drive's coverage was recorded";
    const std::optional<double> area =
        platform::ParseDouble(testsupport::QueryText(jobFile, "SELECT AreaCovered FROM JobData"));
    ASSERT_TRUE(area.has_value());
    EXPECT_GT(*area, 0.0) << "the drive's area was written";

    // A second start reopens the job unattended, on the rig and ports chosen.
    SProgramOptions again = Options();
    std::string reopened, reopenedRig, reopenedPort, reopenedBaud, reopenedPodPort;
    int64_t reopenedRows = -1;
    double reopenedArea = -1.0;
    double reopenedFactor = 0.0, reopenedWidth = 0.0, reopenedBoom = 0.0;
    int reopenedSections = 0, reopenedCoverage = -1;
    TProgram* second = nullptr;
    again.OnRunScreen = [&](TMainForm& form) {
        reopened = JobCollection->JobHeader.Name;
        if (CRigParams* r = ConfigParams->CurrentRig) {
            reopenedRig = r->Name.Get();
            reopenedPort = r->GPSParams.CommsPort.Get();
            reopenedBaud = ValueToPicklistName(eplt_BAUD_RATE, r->GPSParams.BaudRateEnum.load());
            reopenedPodPort = r->Mistbox6106Params.CommsPort.Get();
            reopenedFactor = r->Mistbox6106Params.PPL.load();
            reopenedSections = r->SectionParams.NumberOfSections.load();
            reopenedWidth = r->SectionParams.GetTotalWidth();
            reopenedCoverage = r->Mistbox6106Params.CoverageControl;
            reopenedBoom = r->LayoutParams.AntToBoom;
        }
        reopenedRows = testsupport::QueryInt(jobFile, "SELECT COUNT(*) FROM CoverageData");
        reopenedArea = JobCollection->GetCoveredArea();
        Picture(&form, "17_second_start");
        second->RequestExit();
    };
    TProgram secondProgram(again);
    second = &secondProgram;
    EXPECT_EQ(secondProgram.Run(), 0);
    EXPECT_EQ(reopened, newJob);
    EXPECT_EQ(reopenedRig, kRigName);
    EXPECT_EQ(reopenedPort, "COM1");
    EXPECT_EQ(reopenedBaud, "38400");
    EXPECT_EQ(reopenedPodPort, "COM2");
    EXPECT_EQ(reopenedRows, coverageRows);
    EXPECT_NEAR(reopenedArea, *area, 1e-9) << "the area the job was left with";
    EXPECT_GT(flowFactor_, 0.0);
    EXPECT_DOUBLE_EQ(reopenedFactor, flowFactor_) << "the calibrated factor stored in the rig";
    EXPECT_EQ(reopenedSections, 5);
    EXPECT_NEAR(reopenedWidth, 24.0, 1e-6);
    EXPECT_NEAR(reopenedBoom, 2.0, 1e-6);
    EXPECT_EQ(reopenedCoverage, 0) << "AVOID GAPS";
}

// ---- the steps on the run screen ------------------------------------------------

// 2. MENU, MACHINERY: the new rig with its pod, sections, boom and port;
//    machine setup leaves the rig in use alone, so then JOBS, NEXT, RIG.
void FirstDay::NewRigInUse(TMainForm& screen) {
    CRigParams* made = nullptr;
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TMachineSetupForm>([&] { OpenFromMainMenu(menu, "MACHINERY"); }, [&](TMachineSetupForm& machine) {
            OpenRow(machine, 1);  // the rig list, with NEW
            Tap(machine.NewButton);
            ASSERT_EQ(machine.EditState, 2);
            machine.EditBox->clear();
            Type(machine.EditBox, kRigName);
            Tap(machine.EnterButton);  // made by the wait panel
            Tap(machine.EnterButton);  // and chosen
            made = machine.Rig;
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->Name.Get(), kRigName);
            EXPECT_NE(ConfigParams->CurrentRig.Get(), made) << "machine setup never changes the rig in use";
            EXPECT_TRUE(PickInRow(machine, 2, "AUTO_SPRAY_BOOM_6106"));

            OnPage<TLayoutForm>([&] { OpenRow(machine, 5); }, [&](TLayoutForm& layout) {
                OpenRow(layout, 1);
                if (layout.MenuItem1->GetValue() != "FIXED") Tap(layout.UpButton);
                Tap(layout.EnterButton);
                EXPECT_EQ(layout.MenuItem1->GetValue(), "FIXED");
                EXPECT_TRUE(NumberInRow(layout, 5, 2.0));
                Picture(&layout, "05_layout");
                Tap(layout.ExitButton);
            });
            OnPage<TMistbox1Form>([&] { OpenRow(machine, 6); }, [&](TMistbox1Form& sections) {
                EXPECT_TRUE(NumberInRow(sections, 1, 5));
                OpenRow(sections, 2);  // each section's width, SET for the next
                for (int i = 0; i < 5; ++i) {
                    EXPECT_TRUE(StepNumberTo(sections, 4.8)) << "section " << i + 1;
                    if (i < 4) Tap(sections.SetButton);
                }
                Tap(sections.EnterButton);
                EXPECT_TRUE(PickInRow(sections, 5, "COM2"));
                // Only sections wholly over applied ground close.
                EXPECT_TRUE(PickInRow(sections, 6, "AVOID GAPS"));
                Picture(&sections, "06_pod_sections");
                Tap(sections.ExitButton);
            });
            Picture(&machine, "07_machine_setup");
            Tap(machine.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->SectionParams.NumberOfSections.load(), 5);
    EXPECT_NEAR(made->SectionParams.GetTotalWidth(), 24.0, 1e-6);
    EXPECT_TRUE(made->LayoutParams.FixedBoom);
    EXPECT_NEAR(made->LayoutParams.AntToBoom, 2.0, 1e-6);

    // JOBS, NEXT: the open job's setup; its RIG row takes the new rig into use.
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TJob1Form>([&] { OpenFromMainMenu(menu, "JOBS"); }, [&](TJob1Form& details) {
            OnPage<TJob2Form>([&] { Tap(details.NextButton); }, [&](TJob2Form& setup) {
                EXPECT_EQ(setup.Mode, 0);
                EXPECT_TRUE(PickInRow(setup, 4, kRigName));
                Picture(&setup, "08_job_setup_rig");
                Tap(setup.ExitButton);
            });
            Tap(details.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    EXPECT_EQ(ConfigParams->CurrentRig.Get(), made);
    EXPECT_EQ(JobCollection->JobHeader.RigName, kRigName);
    // The pod link opens on COM2 and sends the pod its message for five sections.
    bool podTalks = WaitOnScreen([&] {
        const auto commands = pod_->Commands();
        return !commands.empty() && commands.back().fields.sectionCount == 5;
    });
    EXPECT_TRUE(podTalks) << "no pod message for five sections on COM2";
    // From its first message the pod sprays the job's tank (30 L/ha), not
    // the 50 a new rig's pod record holds.
    for (const auto& c : pod_->Commands()) EXPECT_EQ(c.fields.targetRate, 300) << "tenths of L/ha";
    EXPECT_DOUBLE_EQ(made->Mistbox6106Params.TargetRate.load(), 30.0);
}

// 3. MENU, SYSTEM, GPS SETUP: "COM1" at 38400 baud; the fix shows.
void FirstDay::GpsOnCom1(TMainForm& screen) {
    bool gpsPage = false, portChosen = false, baudChosen = false, fixShown = false;
    int lineBaud = 0;
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        Picture(&menu, "09_main_menu");
        OnPage<TUISystemForm>([&] { OpenFromMainMenu(menu, "SYSTEM"); }, [&](TUISystemForm& system) {
            OnPage<TGPSSetupForm>([&] { OpenRow(system, 1); }, [&](TGPSSetupForm& gps) {
                gpsPage = true;
                portChosen = PickInRow(gps, 1, "COM1");
                baudChosen = PickInRow(gps, 2, "38400");
                // The link reopens at the new speed, then the fix shows again.
                WaitOnScreen([&] { return receiver_->LineBaud() == 38400; });
                lineBaud = receiver_->LineBaud();
                fixShown = WaitOnScreen([&] {
                    return gps.MenuItem3->GetValue() == TGPSSetupForm::QualityText(4, false) &&
                           !gps.RawLines().Lines().empty();
                });
                Picture(&gps, "10_gps_setup");
                Tap(gps.ExitButton);
            });
            Tap(system.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    EXPECT_TRUE(gpsPage);
    EXPECT_TRUE(portChosen);
    EXPECT_TRUE(baudChosen);
    EXPECT_TRUE(fixShown);
    EXPECT_EQ(lineBaud, 38400);
    EXPECT_TRUE(WaitOnScreen([&] { return screen.LightBar->GetHaveComms() && screen.LightBar->GetHaveFix(); }));
}

// MENU, SYSTEM, BOUNDARY CREATE: YES, so master on starts a boundary.
void FirstDay::BoundariesOn(TMainForm& screen) {
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TUISystemForm>([&] { OpenFromMainMenu(menu, "SYSTEM"); }, [&](TUISystemForm& system) {
            EXPECT_TRUE(PickInRow(system, 3, "YES"));
            Tap(system.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    EXPECT_TRUE(ConfigParams->Globals->CreateBoundaries);
}

// 4. Master on at the field's corner, A and B on the first pass (the P key),
//    the whole drive; the sections the pod was told to open, pass by pass.
void FirstDay::WorkTheField(TMainForm& screen) {
    const testsupport::FieldDrivePlan plan = testsupport::ShortFieldPlan();
    const testsupport::GeneratedDrive drive = testsupport::GenerateShortFieldDrive(plan);
    ASSERT_EQ(drive.epochs.size(), receiver_->Epochs()) << "data/short_field.nmea is not the generated drive";
    auto firstOf = [&](int pass) {
        for (size_t i = 0; i < drive.epochs.size(); ++i)
            if (drive.epochs[i].phase == testsupport::DrivePhase::Pass && drive.epochs[i].pass == pass) return i;
        return drive.epochs.size();
    };
    auto reach = [&](size_t epoch) { return WaitOnScreen([&] { return receiver_->Sent() > epoch; }); };

    pod_->SetMaster(true);
    EXPECT_TRUE(WaitOnScreen([&] { return screen.App && screen.App->IsApplicationOn(); })) << "master on";
    receiver_->Drive();
    const size_t pass1 = firstOf(0);
    ASSERT_TRUE(reach(pass1 + 2));
    Type(&screen, "P");  // A
    ASSERT_TRUE(reach(pass1 + 2 + 5 * 6));  // 30 m on at 15 km/h
    Type(&screen, "P");  // B
    EXPECT_TRUE(screen.ABLineIdle) << "A and B marked";
    CommitPagesWhileRecording(screen);
    ASSERT_TRUE(reach(firstOf(2) + 20));
    Picture(&screen, "11_offset_pass");
    ASSERT_TRUE(reach(drive.epochs.size() - 1));
    // A pod command sent after the last fix: the drive has gone through.
    EXPECT_TRUE(WaitOnScreen([&] {
        const auto commands = pod_->Commands();
        return !commands.empty() &&
               receiver_->EpochAt(commands.back().when) == static_cast<long>(drive.epochs.size() - 1);
    }));
    Picture(&screen, "12_run_screen_with_coverage");

    // In the middle of each pass (clear of the headland and of the look-ahead
    // at both ends) the pod's section bits hold still: all five on, but for
    // the sections the closings file says lie wholly over applied ground.
    std::map<int, uint8_t> expected;
    for (int pass = 1; pass <= 3; ++pass) expected[pass] = 0x1F;
    for (const Closing& c : ReadClosings())
        if (c.share >= 0.995) expected[c.pass] = static_cast<uint8_t>(expected[c.pass] & ~(1u << (c.section - 1)));
    ASSERT_EQ(expected[3], 0x1E) << "the drive puts section 1 wholly over the second pass";
    std::map<int, std::map<uint8_t, int>> seen;  // pass -> mask -> commands
    for (const auto& c : pod_->Commands()) {
        const long at = receiver_->EpochAt(c.when);
        if (at < 0) continue;
        const testsupport::DriveEpoch& e = drive.epochs[size_t(at)];
        if (e.phase != testsupport::DrivePhase::Pass) continue;
        const testsupport::PassLine& line = drive.passes[size_t(e.pass)];
        const double along = std::abs(e.n - line.yFrom), length = std::abs(line.yTo - line.yFrom);
        // Clear of the headland's coverage at the start (the boom 2 m back,
        // the look-ahead and a loaded machine's lag) and of the turn's end.
        if (along < 16.0 || along > length - 8.0) continue;
        ++seen[e.pass + 1][static_cast<uint8_t>(c.fields.mask1 & 0x1F)];
    }
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        ASSERT_FALSE(seen[pass].empty()) << "no pod commands in the middle of the pass";
        for (const auto& [mask, count] : seen[pass])
            EXPECT_EQ(int(mask), int(expected[pass])) << count << " commands with this mask";
    }
}

// While the kernel records the drive: MACHINERY, LAYOUT, ANTENNA to
// BOOM committed (the kernel reads it every fix); JOBS, TANK 1, RATE 35;
// its PRODUCTS, a product typed in. The pod takes the new rate.
void FirstDay::CommitPagesWhileRecording(TMainForm& screen) {
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TMachineSetupForm>([&] { OpenFromMainMenu(menu, "MACHINERY"); }, [&](TMachineSetupForm& machine) {
            EXPECT_EQ(machine.Rig, ConfigParams->CurrentRig.Get());
            OnPage<TLayoutForm>([&] { OpenRow(machine, 5); }, [&](TLayoutForm& layout) {
                EXPECT_TRUE(NumberInRow(layout, 5, 2.0));  // through the job edit, as any value
                Tap(layout.ExitButton);
            });
            Tap(machine.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TJob1Form>([&] { OpenFromMainMenu(menu, "JOBS"); }, [&](TJob1Form& details) {
            OnPage<TTankSetupForm>([&] { OpenRow(details, 5); }, [&](TTankSetupForm& tank) {
                EXPECT_TRUE(NumberInRow(tank, 1, 35.0));
                OnPage<TProductsForm>([&] { OpenRow(tank, 4); }, [&](TProductsForm& products) {
                    OpenRow(products, 1);
                    if (products.EditState == 1) Tap(products.AddButton);  // typing starts at once without a list
                    EXPECT_EQ(products.EditState, 2);
                    if (products.EditBox) Type(products.EditBox, "TANK MIX 7");
                    Tap(products.EnterButton);  // joins the list
                    Tap(products.EnterButton);  // and is chosen
                    EXPECT_EQ(products.MenuItem1->GetValue(), "TANK MIX 7");
                    Tap(products.ExitButton);
                });
                Tap(tank.ExitButton);
            });
            Tap(details.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    EXPECT_DOUBLE_EQ(ConfigParams->CurrentRig.Get()->Mistbox6106Params.TargetRate.load(), 35.0);
    const CBinProdData* product = JobCollection->FindBinProdData(1, 1);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->Name, "TANK MIX 7");
    EXPECT_TRUE(WaitOnScreen([&] {
        const auto commands = pod_->Commands();
        return !commands.empty() && commands.back().fields.targetRate == 350;
    })) << "the pod sprays the tank's new rate";
}

// 5. JOBS, tank 1: the flow calibration against the pod (CAL, the pulses
//    counted, STOP, the test volume entered, the new factor kept).
void FirstDay::CalibrateFlow(TMainForm& screen) {
    pod_->SetMaster(false);  // standing at the field's end
    testsupport::PodDevice::PodData flowing;
    flowing.flowPulses = 200;  // tenths: 20 pulses in each answer
    pod_->Pod().SetPodData(flowing);
    int counted = 0;
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TJob1Form>([&] { OpenFromMainMenu(menu, "JOBS"); }, [&](TJob1Form& details) {
            OnPage<TTankSetupForm>([&] { OpenRow(details, 5); }, [&](TTankSetupForm& tank) {
                OpenRow(tank, 5);  // FLOW CAL: CAL shows
                Tap(tank.CalButton);
                EXPECT_TRUE(WaitOnScreen([&] { return tank.CountedPulses >= 200; })) << "pulses counted";
                Tap(tank.StopButton);
                counted = tank.CountedPulses;
                Tap(tank.EnterButton);
                EXPECT_TRUE(NumberInRow(tank, 7, 2.0));  // litres caught in the jug
                Picture(&tank, "13_flow_calibration");
                Tap(tank.ExitButton);
            });
            Tap(details.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    ASSERT_GE(counted, 200);
    flowFactor_ = std::trunc(counted / 2.0 * 10.0) * 0.1;
    ASSERT_NE(ConfigParams->CurrentRig.Get(), nullptr);
    EXPECT_DOUBLE_EQ(ConfigParams->CurrentRig.Get()->Mistbox6106Params.PPL.load(), flowFactor_);
}

// 6. MENU, SYSTEM: DATA DRIVE the stick; EXPORT DATA closes the job; the job
//    exported in all four types; EXIT opens job selection, whose EXIT loads
//    the job again. Each file read back as the import page would.
void FirstDay::ExportToTheStick(TMainForm& screen) {
    const std::string job = JobCollection->JobHeader.Name;
    std::string jobFile;
    if (const CJobsHistory* h = ConfigParams->GetJobsHistoryByName(job))
        jobFile = ResolveJobFile(root.Path(), h->FilePathName).string();
    ASSERT_FALSE(jobFile.empty());
    bool closed = false, reloaded = false;
    OnPage<TMainMenuForm>([&] { Tap(screen.BButton4); }, [&](TMainMenuForm& menu) {
        OnPage<TUISystemForm>([&] { OpenFromMainMenu(menu, "SYSTEM"); }, [&](TUISystemForm& system) {
            EXPECT_TRUE(PickInRow(system, 6, volumes_.Stick.string() + " -- REMOVABLE"));
            WhenOnTop<TAVDialogForm>([](TAVDialogForm& question) { Tap(question.PositiveButton); });
            // After the export page: job selection, whose EXIT loads the job.
            WhenOnTop<TJobSelectionForm>([&](TJobSelectionForm& selection) {
                EXPECT_EQ(selection.MenuItem1->GetValue(), job);
                // NEW would start on the rig the job was moved to (step 2).
                CJobCollection next;
                FillNewJobHeader(*ConfigParams, next, nullptr);
                EXPECT_EQ(next.JobHeader.RigName, kRigName);
                Picture(&selection, "15_job_selection");
                Tap(selection.ExitButton);
            });
            OnPage<TExportDataForm>([&] { OpenRow(system, 10); }, [&](TExportDataForm& exports) {
                closed = !CurrentJobPersistenceEngine || !CurrentJobPersistenceEngine->IsOpen();
                for (const char* type : {"JOB", "RUNLINE", "BOUNDARY", "OBSTACLE"}) {
                    SCOPED_TRACE(type);
                    EXPECT_TRUE(PickInRow(exports, 8, type));
                    OpenRow(exports, 1);
                    EXPECT_TRUE(StepTo(exports, job));
                    Tap(exports.ActivateButton);  // EXPORT, through its progress page
                    Tap(exports.EnterButton);
                }
                Picture(&exports, "14_export");
                Tap(exports.ExitButton);
            });
            reloaded = CurrentJobPersistenceEngine && CurrentJobPersistenceEngine->IsOpen() &&
                       JobCollection->JobHeader.Name == job;
            Tap(system.ExitButton);
        });
        if (!menu.IsClosed()) Tap(menu.ExitButton);
    });
    EXPECT_TRUE(closed) << "the job closes before the export page";
    EXPECT_TRUE(reloaded) << "job selection's EXIT loads the job again";

    // The files on the stick, read back.
    std::map<std::string, fs::path> files;  // "_Job_" ... -> file
    for (const auto& e : fs::directory_iterator(volumes_.Stick / "AV_Exports"))
        for (const char* part : {"_Job_", "_Run_", "_Bnd_", "_Obs_"})
            if (e.path().filename().string().find(part) != std::string::npos) files[part] = e.path();
    ASSERT_EQ(files.size(), 4u) << "one file of each type";
    auto read = [](const fs::path& file, uint8_t kind, exchangekit::VectorSink& sink) {
        const exchange::SImportResult r = exchange::ReadImportFile(file, kind, &sink);
        EXPECT_TRUE(r.Ok) << file << ": line " << r.Line << " " << r.Reason;
    };
    // Points to the millimetre, as the job file holds them.
    auto mm = [](double v) { return platform::FormatFixed(v, 3); };
    const std::string jobLines = testsupport::QueryText(
        jobFile, "SELECT group_concat(printf('%.3f %.3f %.3f %.3f', LEasting, LNorthing, REasting, RNorthing), ';') "
                 "FROM (SELECT * FROM ParRunLineData ORDER BY Id)");
    EXPECT_FALSE(jobLines.empty()) << "step 4 made parallel lines";
    for (const char* part : {"_Job_", "_Run_"}) {
        SCOPED_TRACE(part);
        exchangekit::VectorSink sink;
        read(files[part], exchange::eik_RUNLINE, sink);
        std::string lines;
        for (size_t i = 0; i < sink.records.size(); ++i) {
            const auto& l = sink.At<CParRunLineData>(i);
            lines += i ? ";" : "";
            lines += mm(l.LEasting) + " " + mm(l.LNorthing) + " " + mm(l.REasting) + " " +
                     mm(l.RNorthing);
        }
        EXPECT_EQ(lines, jobLines);
    }
    const std::string jobBoundary = testsupport::QueryText(
        jobFile, "SELECT group_concat(printf('%.3f %.3f', Easting, Northing), ';') "
                 "FROM (SELECT * FROM BoundaryData ORDER BY Id)");
    EXPECT_FALSE(jobBoundary.empty()) << "the drive recorded a boundary";
    {
        exchangekit::VectorSink sink;
        read(files["_Bnd_"], exchange::eik_BOUNDARY, sink);
        std::string points;
        for (size_t i = 0; i < sink.records.size(); ++i) {
            const auto& b = sink.At<CBoundaryData>(i);
            points += i ? ";" : "";
            points += mm(b.Easting) + " " + mm(b.Northing);
        }
        EXPECT_EQ(points, jobBoundary);
    }
    {
        // No obstacles were marked: a file the import refuses rather than an empty master.
        exchangekit::VectorSink sink;
        const exchange::SImportResult r = exchange::ReadImportFile(files["_Obs_"], exchange::eik_OBSTACLE, &sink);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Reason, "NO OBSTACLES IN THIS FILE");
        EXPECT_TRUE(sink.records.empty());
    }
}

// 7. OFF, YES.
void FirstDay::SwitchOff(TMainForm& screen) {
    WhenOnTop<TAVDialogForm>([this](TAVDialogForm& dialog) {
        Picture(&dialog, "16_off_question");
        Tap(dialog.PositiveButton);
    });
    Tap(screen.BButton7);
}

}  // namespace
