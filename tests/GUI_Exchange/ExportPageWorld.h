/*
 * Builds a complete export-page environment in a temporary folder and drives the page without a
 * user or real waiting. A test adds jobs with AddJob, which also creates the farm, field and
 * activity they name, queues replies in Answers and then calls Open. The page works on the same
 * configuration and root folder through env, and its callbacks record dialogs and progress pages
 * in the world. Afterwards Listed tells what the page offers and Exported what it left on disk.
 * The screen clock and log folder are set program-wide, so one world should exist at a time.
 */
#pragma once
// A data root with a configuration, farms, fields, activities and stored
// jobs (real job files, previews and jobs-history records) for the export
// page's tests; dialogs answer from a queue and progress pages run on the
// manual screen clock.
#include <QApplication>
#include <QImage>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Exchange/ExportPage.h"
#include "GUI_2/Exchange/ExportProgressPage.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Exchange/ExchangeJobKit.h"
#include "tests/Support/TempDir.h"

namespace exportworld {

namespace fs = std::filesystem;

// One dialog the page asked for, kept in the order shown; Question tells whether it could take a
// reply from Answers.
struct Dialog {
    std::string Title, Text;
    bool Question = false;
};

class World {
public:
    // The job folder is created before the configuration is opened on the root, and env is filled
    // with pointers to members of this world, which is why it can't be copied.
    World() : screenClock(manual) {
        SetScreenClock(&screenClock);
        SetLogFolder(dir.Path());
        fs::create_directories(JobFolderOf(root));
        config = std::make_unique<CConfigParams>(root);
        env.Config = config.get();
        env.Work = &work;
        env.Job = &job;
    }
    // The page goes first because it works through env, which points at the configuration. The
    // program-wide clock and log folder are reset while the members behind them still exist.
    ~World() {
        page.reset();
        config.reset();
        SetScreenClock(nullptr);
        SetLogFolder(fs::path());
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // AddJob gets here twice for the same farm, directly and through Field, so a repeated name has
    // to lead to the same id.
    int32_t Farm(const std::string& name) {
        config->AddFarm(name);
        return config->Picklists.GetFarmByName(name)->Id;
    }
    int32_t Field(const std::string& farm, const std::string& name) {
        const int32_t farmId = Farm(farm);
        config->AddField(farmId, name);
        return config->Picklists.GetFieldByName(farmId, name)->Id;
    }
    int32_t Activity(const std::string& name) {
        config->AddActivity(name);
        return config->Picklists.GetActivityByName(name)->Id;
    }

    // A stored job: its file made through the job store (header, one
    // boundary ring), a preview of `previewColour` (none when invalid) and
    // its jobs-history record.
    CJobsHistory* AddJob(const std::string& name, const std::string& farm, const std::string& field,
                         const std::string& activity, QColor previewColour = QColor(), int day = 1) {
        exchangekit::Records r;
        auto& h = exchangekit::Add(r, exchangekit::Header(farm, field, activity,
                                                          exchangekit::LocalSeconds(2026, 4, day, 9, 0, 0)));
        h.Name = name;
        h.Zone = 55;
        for (uint32_t i = 1; i <= 3; ++i) {
            // The northing grows with the square of i, giving offsets of 5, 20 and 45, so the
            // three points don't lie on one line and the ring has an area.
            auto& b = exchangekit::Add(r, std::make_unique<CBoundaryData>(i));
            b.PolyId = 1, b.Easting = 500000 + 10.0 * i, b.Northing = 6000000 + 5.0 * i * i;
        }
        const std::string file = "job" + std::to_string(++jobs_) + ".QVJ";
        exchangekit::MakeJobFile(JobFolderOf(root), r, file);
        // The preview is tied to the job by its name: job1.BMP lies beside job1.QVJ.
        if (previewColour.isValid()) {
            QImage picture(46, 34, QImage::Format_RGB32);
            picture.fill(previewColour);
            picture.save(QString::fromStdString((JobFolderOf(root) / ("job" + std::to_string(jobs_) + ".BMP")).string()),
                         "BMP");
        }
        config->AddJobsHistory(name);
        CJobsHistory* record = config->GetJobsHistoryByName(name);
        // The recorded folder is not the one the file was written to; FileOf goes through
        // ResolveJobFile to find it under this root.
        record->FilePathName = "D:\\Agrivue\\Jobs\\" + file;
        record->FarmId = Farm(farm);
        record->FieldId = Field(farm, field);
        record->ActivityId = Activity(activity);
        // Saved last, so that the path and the three ids set above go into the database.
        record->Save(config->Db);
        return record;
    }
    fs::path FileOf(const std::string& name) const {
        return ResolveJobFile(root, config->GetJobsHistoryByName(name)->FilePathName);
    }

    TExportDataForm& Open() {
        page = CreateSetupPage<TExportDataForm>(nullptr, env);
        page->OnDialog = [this](const std::string& title, const std::string& text, bool question) {
            Dialogs.push_back({title, text, question});
            // A plain message leaves the queue alone, and a question with no reply left gets mrNo.
            // With one reply queued, a message followed by two questions uses it for the first
            // question and answers the second with mrNo.
            if (!question || Answers.empty()) return mrNo;
            const int a = Answers.front();
            Answers.pop_front();
            return a;
        };
        page->OnRunProgress = [this](TDoExportDataForm& progress) {
            ++ProgressPages;
            progress.show();
            QApplication::processEvents();
            // Moves the manual clock on by 1200 ms once the page is up, in place of a real wait.
            screenClock.Advance(std::chrono::milliseconds(1200));
        };
        return *page;
    }
    fs::path Exports() const { return root / "AV_Exports"; }
    std::vector<std::string> Exported() const {
        std::vector<std::string> out;
        // With the error code, an export folder that does not exist gives an empty list instead of
        // an exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Exports(), ec))
            if (e.path().filename() != exchange::CExportOwners::kListName) out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to let tests compare whole
        // lists.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Needs Open() first, as it reads the page's filter; the names keep the page's own order.
    std::vector<std::string> Listed() const {
        std::vector<std::string> out;
        for (int i = 0; i < page->Filter.JobList.Count(); ++i) out.push_back(page->Filter.JobList.Names(i));
        return out;
    }

    // Members are built in this order and later ones use earlier ones: screenClock takes manual,
    // root lies in dir, and work points at alarms.
    exchangekit::LocalZone zone{"UTC0"};
    platform::ManualClock manual;
    TScreenClock screenClock;
    testsupport::TempDir dir;
    fs::path root = dir / "data";
    std::unique_ptr<CConfigParams> config;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    pages::SPageEnv env;
    std::unique_ptr<TExportDataForm> page;
    std::deque<int> Answers;
    std::vector<Dialog> Dialogs;
    int ProgressPages = 0;

private:
    int jobs_ = 0;
};

// Asks isHidden() rather than isVisible(), so a child that was not hidden itself counts even while
// its window is not on screen. A null pointer gives false.
inline bool Shown(const QWidget* w) { return w && !w->isHidden() && w->isEnabled(); }

}  // namespace exportworld
