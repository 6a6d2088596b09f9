#pragma once
// A data root for the job pages: a real configuration database and job
// folder in a temporary folder, the work state, open job and store holder
// the pages take, the screen clock on a manual clock that moves while a
// modal page waits, and the modal pages on top answered by the test.
//
//   JobPagesFixture f;
//   f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
//   f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) { text = d.Label2->text(); d.PositiveButtonClick(); });
//   auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/Gui/ModalTop.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

namespace jobtest {

// Runs `then` once on the first modal page of type P that comes on top.
template <class P>
void OnTop(std::function<void(P&)> then) {
    testsupport::WhenOnTop<P>(std::move(then));
}

// While it lives, every message dialog that comes on top is noted (its
// text) and answered with OK: a test fails on a message it did not expect
// instead of waiting for it.
class MessageAnswerer {
public:
    MessageAnswerer() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* d = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget())) {
                Last = d->Label2->text().toStdString();
                d->PositiveButtonClick();
            }
        });
        timer_.start();
    }
    std::string Last;

private:
    QTimer timer_;
};

class JobPagesFixture {
public:
    explicit JobPagesFixture(int w = 800, int h = 600) {
        SetScreenSize(w, h);
        SetScreenClock(&clock_);
        SetLogFolder(dir.Path());
        std::filesystem::create_directories(JobFolder());
        Pump();
    }
    ~JobPagesFixture() {
        delete pumpContext_;
        store.Stop();
        SetScreenClock(nullptr);
        ClearScreenSize();
    }

    std::filesystem::path JobFolder() const { return dir.Path() / "Jobs"; }

    // A job file (with a section record unless told otherwise) and its
    // jobs-history record naming it; farm, field, activity and rig are
    // added to the configuration when missing. Returns the history Id.
    int32_t AddJob(const std::string& name, const std::string& farm, const std::string& field,
                   const std::string& activity, const std::string& rig, bool sections = true) {
        const std::filesystem::path file = JobFolder() / (name + ".QVJ");
        {
            testsupport::JobFileWriter job(file);
            if (sections) {
                const double widths[15] = {3.0, 3.0, 3.0};
                CSectionData s(1);
                s.SetSections(3, widths);
                job.Insert(s);
            }
        }
        config.AddFarm(farm);
        CFarm* f = config.Picklists.GetFarmByName(farm);
        config.AddField(f->Id, field);
        config.AddActivity(activity);
        config.AddRig(rig);
        config.AddJobsHistory(name);
        CJobsHistory* h = config.GetJobsHistoryByName(name);
        h->FilePathName = file.string();
        h->FarmId = f->Id;
        h->FieldId = config.Picklists.GetFieldByName(f->Id, field)->Id;
        h->ActivityId = config.Picklists.GetActivityByName(activity)->Id;
        h->RigId = config.GetRigByName(rig)->Id;
        h->Save(config.Db);
        return h->Id;
    }

    pages::SPageEnv Env() { return pages::PageEnvOf(&config, &work, &job, &store); }

    template <class P>
    void OnTop(std::function<void(P&)> then) {
        jobtest::OnTop<P>(std::move(then));
    }

    testsupport::TempDir dir;
    CConfigParams config{dir.Path()};
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CJobStoreHolder store;

private:
    // A fresh single shot each time: a page opened inside a tick runs its
    // own modal loop, in which the shot that opened it cannot fire again.
    void Pump() {
        QTimer::singleShot(5, pumpContext_, [this] {
            Pump();
            clock_.Advance(std::chrono::milliseconds(50));
        });
    }

    platform::ManualClock manual_;
    TScreenClock clock_{manual_};
    QObject* pumpContext_ = new QObject;
};

}  // namespace jobtest
