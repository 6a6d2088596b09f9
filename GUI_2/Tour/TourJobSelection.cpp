// Tour entries of job selection and the load page: the page with its
// filters and a job's preview (or a job without one), its job picker (newest first), and the load
// page at 0 % and 63.50 %, by day and by night.
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Jobs/JobCreateLoad.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Tour/Tour.h"
#include "GUI_2/Tour/TourSetupScene.h"

namespace {

// A configuration with three jobs of two farms, each file present and the
// two newest with a preview picture.
struct TJobWorld {
    // The folder is declared first and so removed last, after Config, which is built on its path.
    QTemporaryDir Dir;
    std::unique_ptr<CConfigParams> Config;
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;

    // Farms, fields, the activity and the rig must be there before the first Add, which looks them
    // up by name and dereferences the results. The job added first is the one without a preview.
    TJobWorld() {
        const std::filesystem::path root = Dir.path().toStdString();
        std::filesystem::create_directories(JobFolderOf(root));
        Config = std::make_unique<CConfigParams>(root);
        Config->AddFarm("HILLVIEW");
        Config->AddFarm("RIVERSIDE");
        Config->AddField(Config->Picklists.GetFarmByName("HILLVIEW")->Id, "NORTH PADDOCK");
        Config->AddField(Config->Picklists.GetFarmByName("HILLVIEW")->Id, "CREEK FLAT");
        Config->AddField(Config->Picklists.GetFarmByName("RIVERSIDE")->Id, "BACK FORTY");
        Config->AddActivity("SPRAYING");
        Config->AddRig("BOOM 24M");
        Add("NORTH PADDOCK SPRAY", "HILLVIEW", "NORTH PADDOCK", false);
        Add("CREEK FLAT SPRAY", "HILLVIEW", "CREEK FLAT", true);
        Add("BACK FORTY SPRAY", "RIVERSIDE", "BACK FORTY", true);
    }

    void Add(const std::string& name, const std::string& farm, const std::string& field, bool preview) {
        const std::filesystem::path file = JobFolderOf(Config->DataRoot()) / (name + ".QVJ");
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete at once. Its content is a mere placeholder and not a job that could be loaded.
        std::ofstream(file) << "job";
        Config->AddJobsHistory(name);
        CJobsHistory* h = Config->GetJobsHistoryByName(name);
        const CFarm* f = Config->Picklists.GetFarmByName(farm);
        h->FilePathName = file.string();
        h->FarmId = f->Id;
        h->FieldId = Config->Picklists.GetFieldByName(f->Id, field)->Id;
        h->ActivityId = Config->Picklists.GetActivityByName("SPRAYING")->Id;
        h->RigId = Config->GetRigByName("BOOM 24M")->Id;
        // The preview path is worked out from FilePathName, so that must be set before. The length
        // of the name serves as the seed for the picture.
        if (preview) Picture(ResolveJobPreview(Config->DataRoot(), h->FilePathName), name.size());
    }

    // A field outline with sprayed strips, as a closed job's preview shows.
    static void Picture(const std::filesystem::path& file, size_t seed) {
        QImage image(460, 345, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        const QPolygon field({QPoint(40, 30), QPoint(410, 50), QPoint(430, 300), QPoint(60, 320)});
        p.setPen(QPen(QColor(0, 128, 0), 3));
        p.setBrush(QColor(210, 235, 200));
        p.drawPolygon(field);
        // The strips run from y = 20 to 340, beyond the field at both ends, and the clip cuts them
        // to its shape. It is set after the outline is drawn, so the outline keeps its full pen
        // width.
        p.setClipRegion(QRegion(field));
        p.setPen(Qt::NoPen);
        // Gives 9 to 12 strips: a seed of 16 leaves 0 and draws 9. They are 26 wide at a pitch of
        // 30, so even twelve end at 50 + 330 + 26 = 406. Every third one is yellow.
        for (int i = 0; i < 9 + int(seed % 4); ++i) {
            p.setBrush(i % 3 == 2 ? QColor(255, 200, 0) : QColor(40, 120, 230));
            p.drawRect(50 + i * 30, 20, 26, 320);
        }
        p.end();
        image.save(QString::fromStdString(file.string()), "BMP");
    }

    pages::SPageEnv Env() { return pages::PageEnvOf(Config.get(), &Work, &Job); }
};

// Built on the first call and kept until the program ends, so the pages here share one
// configuration and need not own it. A change made through one page is seen by those built later.
TJobWorld& World() {
    static TJobWorld world;
    return world;
}

// Works the page as a user would: takes the farm filter first, then opens the job row and steps to
// the wanted job. The job row is left open on return.
std::unique_ptr<TJobSelectionForm> SelectionPage(bool night, const std::string& job = "CREEK FLAT SPRAY") {
    auto page = std::make_unique<TJobSelectionForm>(nullptr, tour::AtTime(World().Env(), night), false);
    page->FormCreate();
    // The farm filter chosen, the job picker open on a job with a preview.
    auto pick = [&](int row, const std::string& value) {
        // Rows count from 1 and the list from 0, so row 5 is MenuItems[4].
        CUIMenuItem* item = page->MenuItems[size_t(row - 1)];
        // Stops as soon as the row shows the value; the limit of 20 steps keeps a value that is
        // not in the list from looping for ever.
        for (int i = 0; i < 20 && item->GetValue() != value; ++i) page->DownButtonClick();
    };
    page->MenuItem5Click();
    page->EnterButtonClick();
    pick(5, "HILLVIEW");
    // Takes the farm, so that the filter is set before the job row is opened.
    page->EnterButtonClick();
    page->MenuItem1Click();
    page->EnterButtonClick();
    pick(1, job);
    return page;
}

QWidget* LoadPage(bool night, int done) {
    pages::SPageEnv env = tour::AtTime(World().Env(), night);
    env.Store = nullptr;  // shown only: no store starts
    auto* page = new TJobCreateLoadForm(nullptr, env, "20250301101500.QVJ");
    // The total comes first, then the part done: 254 of 400 is 63.50 %. For 0 the total is 1,
    // which keeps it from being zero.
    page->ShowProgress(done ? 400 : 1, done);
    return page;
}

}  // namespace

void AddJobSelectionTour(TTour& tour) {
    for (const bool night : {false, true}) {
        // Day entries carry no suffix here, so job_load_0 is the day page and job_load_0_night the
        // other.
        const std::string suffix = night ? "_night" : "";
        tour.Add("job_selection" + suffix, [night](TScreenSize) { return SelectionPage(night).release(); });
        // A job never closed in order has no picture: it says so.
        tour.Add("job_selection_no_picture" + suffix,
                 [night](TScreenSize) { return SelectionPage(night, "NORTH PADDOCK SPRAY").release(); });
        tour.Add("job_selection_picker" + suffix, [night](TScreenSize) -> QWidget* {
            auto page = SelectionPage(night);
            // The picker is given the job list of the page's filter, which SelectionPage has set
            // to HILLVIEW.
            auto* picker = new TListSelectionForm(nullptr, "SELECT ITEM FROM LIST", &page->Filter.JobList, 0, true,
                                                  false, World().Config.get());
            return picker;
        });
        tour.Add("job_load_0" + suffix, [night](TScreenSize) { return LoadPage(night, 0); });
        tour.Add("job_load_63" + suffix, [night](TScreenSize) { return LoadPage(night, 254); });
    }
}
