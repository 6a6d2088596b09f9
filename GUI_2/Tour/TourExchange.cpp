// Tour entries of the export pages: the export page while a job is picked
// (with its preview) and while the list is filtered, and the progress page
// at 40 %, by day and by night.
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Exchange/ExportPage.h"
#include "GUI_2/Exchange/ExportProgressPage.h"
#include "GUI_2/Tour/Tour.h"
#include "tests/Support/JobFileMaker.h"

namespace {

// Stored jobs of two farms in a data root of their own; a child of the
// page, so it goes with it.
class TExportScene : public QObject {
public:
    // The folder is declared first so that it is removed last, after Config, which is built on its
    // path. Env points at the members above it and must not be used once the scene is gone.
    QTemporaryDir Dir;
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    pages::SPageEnv Env;

    // The job folder must exist before AddJob, which writes files into it, and Config must exist
    // because AddJob reads the data root from it. The last job id is set at the end, since the
    // lookup is dereferenced and needs the job to be there.
    explicit TExportScene(bool night) {
        const std::filesystem::path root = Dir.path().toStdString();
        std::filesystem::create_directories(JobFolderOf(root));
        Config = std::make_unique<CConfigParams>(root);
        SetDayOrNight(*Config, night);
        AddJob("HILLVIEW NORTH 2026", "HILLVIEW", "NORTH PADDOCK", "SPRAYING", 1);
        AddJob("HILLVIEW CREEK 2026", "HILLVIEW", "CREEK FLATS", "SEEDING", 2);
        AddJob("RIVERSIDE EAST 2026", "RIVERSIDE", "EAST BLOCK", "SPRAYING", 3);
        Config->Globals->LastJobId = Config->GetJobsHistoryByName("HILLVIEW NORTH 2026")->Id;
        Env.Config = Config.get();
        Env.Work = &Work;
        Env.Job = &Job;
    }

private:
    // Writes a job file and a preview, then registers farm, field, activity and history entry. Ids
    // are looked up by name after each add, so HILLVIEW can be passed for two jobs without the
    // caller knowing its id.
    void AddJob(const std::string& name, const std::string& farm, const std::string& field,
                const std::string& activity, int n) {
        const std::filesystem::path root = Config->DataRoot();
        const std::string file = "job" + std::to_string(n) + ".QVJ";
        {
            // The block ends the writer's life here, so its destructor has run before the history
            // refers to the file.
            testsupport::JobFileWriter w(JobFolderOf(root) / file);
        }
        // A preview as the run screen leaves one: the field and its worked part.
        QImage picture(460, 345, QImage::Format_RGB32);
        // A new QImage holds undefined pixels until it is filled.
        picture.fill(QColor(250, 250, 240));
        QPainter painter(&picture);
        painter.setPen(QPen(QColor(200, 0, 0), 3));
        painter.setBrush(QColor(120, 200, 120));
        // The number makes the previews differ: the upper right corner lies at x = 390, 360 and
        // 330 for jobs 1 to 3, and the worked part below is 90, 180 and 270 wide.
        painter.drawPolygon(QPolygon({QPoint(40, 40), QPoint(420 - 30 * n, 60), QPoint(400, 300), QPoint(60, 290)}));
        painter.fillRect(QRect(80, 80, 90 * n, 180), QColor(40, 120, 220));
        painter.end();
        // The preview shares folder and stem with its job file, as job1.BMP beside job1.QVJ.
        picture.save(QString::fromStdString((JobFolderOf(root) / ("job" + std::to_string(n) + ".BMP")).string()), "BMP");
        Config->AddFarm(farm);
        const int32_t farmId = Config->Picklists.GetFarmByName(farm)->Id;
        Config->AddField(farmId, field);
        Config->AddActivity(activity);
        Config->AddJobsHistory(name);
        CJobsHistory* h = Config->GetJobsHistoryByName(name);
        h->FilePathName = (JobFolderOf(root) / file).string();
        h->FarmId = farmId;
        h->FieldId = Config->Picklists.GetFieldByName(farmId, field)->Id;
        h->ActivityId = Config->Picklists.GetActivityByName(activity)->Id;
    }
};

// The scene comes first because the page is built on its environment, and it is then made a child
// so that it lives as long as the page.
QWidget* ExportPage(bool night, bool filtered) {
    auto* scene = new TExportScene(night);
    auto page = CreateSetupPage<TExportDataForm>(nullptr, scene->Env);
    scene->setParent(page.get());
    if (filtered) {
        // The farm chosen; the field filter being picked.
        page->MenuItemClick(5);
        // Enter opens the row, one step down moves to another farm, and the second Enter takes it.
        page->EnterButtonClick();
        page->DownButtonClick();
        page->EnterButtonClick();
        page->MenuItemClick(6);
        page->EnterButtonClick();
        // No Enter follows, which leaves the field row open for picking.
        page->DownButtonClick();
    } else {
        page->MenuItemClick(1);
        page->EnterButtonClick();
    }
    return page.release();
}

// Shows the page without running an export from here: the progress is set by hand to 40 of 100.
QWidget* ProgressPage(bool night) {
    auto* scene = new TExportScene(night);
    auto* page = new TDoExportDataForm(exchange::eedt_JOB, "", "", {}, nullptr, scene->Config.get());
    scene->setParent(page);
    page->UpdateProgress(40, 100);
    return page;
}

}  // namespace

void AddExchangeTour(TTour& tour) {
    // The arguments are night and then filtered.
    tour.Add("export_page_picking_day", [](TScreenSize) { return ExportPage(false, false); });
    tour.Add("export_page_picking_night", [](TScreenSize) { return ExportPage(true, false); });
    tour.Add("export_page_filtered_day", [](TScreenSize) { return ExportPage(false, true); });
    tour.Add("export_page_filtered_night", [](TScreenSize) { return ExportPage(true, true); });
    tour.Add("export_progress_day", [](TScreenSize) { return ProgressPage(false); });
    tour.Add("export_progress_night", [](TScreenSize) { return ProgressPage(true); });
}
