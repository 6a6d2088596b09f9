// The job's picture and the job list's areas when the job pages close the
// job (before another opens, or for export): the job as its file holds it,
// drawn by day and by night.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <filesystem>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Pages/PageJob.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/TempDir.h"

namespace {

// Origin of the test's work in metres; the records and the boundary corners are offsets from it,
// so their sizes can be read straight from the offsets.
constexpr double kE0 = 500000.0, kN0 = 5750000.0;

// Pixels of the picture by what they show.
struct SPicturePixels {
    int Coverage = 0;  // black
    int Boundary = 0;  // green
    int Other = 0;     // neither, nor the white background
};

// Matches colours exactly, so a blended edge pixel counts as Other. A picture that is missing or
// cannot be read loads as a null image of size 0 x 0: the loops do not run, every count stays 0
// and the caller's minimums fail.
SPicturePixels CountPixels(const std::filesystem::path& bmp) {
    SPicturePixels n;
    const QImage image(QString::fromStdString(bmp.string()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(0, 0, 0)) ++n.Coverage;
            else if (c == QColor(0, 128, 0)) ++n.Boundary;
            else if (c != QColor(255, 255, 255)) ++n.Other;
        }
    return n;
}

// The data root's job gets a 20 m boom's 40 records northwards and a closed
// boundary of 30 x 90 m around them.
void AddWork(const std::filesystem::path& jobFile) {
    // Must run before the job store opens the file, since the test fills its collections from
    // there.
    testsupport::JobFileWriter job(jobFile, false, false);
    for (uint32_t id = 1; id <= 40; ++id) {
        CCoverageData c(id);
        c.JobId = 1;
        c.LEasting = kE0;
        c.REasting = kE0 + 20.0;
        // Both boom ends share a northing, so each record is a line straight across the run: id 1
        // lies at +2 m, id 40 at +80 m.
        c.LNorthing = c.RNorthing = kN0 + 2.0 * id;
        c.SectionsStatus = 0x7FFF;
        c.SectionsId = 1;
        job.InsertCoverage(c);
    }
    job.Finish();
    uint32_t id = 1;
    // The corners go round the ring in order from the south-west; in another order the edges would
    // cross and the area would change.
    for (const auto& [e, n] : {std::pair{-5.0, -5.0}, {25.0, -5.0}, {25.0, 85.0}, {-5.0, 85.0}}) {
        CBoundaryData v(id++);
        v.JobId = 1;
        v.PolyId = 0;
        v.Easting = kE0 + e;
        v.Northing = kN0 + n;
        job.Insert(v);
    }
}

TEST(JobPicture, TheJobPagesCloseDrawsTheJobByDayAndByNightAndWritesItsAreas) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        // A new folder for each pass, so the night pass cannot find the day pass's picture or
        // areas.
        testsupport::TempDir dir;
        SetLogFolder(dir.Path());
        const programtest::SDataRoot made = programtest::MakeDataRootWithJob(dir.Path());
        AddWork(made.JobFile);
        CConfigParams config(dir.Path());
        config.CurrentJobsHistory = config.GetJobsHistoryById(made.HistoryId);
        ASSERT_NE(config.CurrentJobsHistory, nullptr);
        // Set before the close, because the close draws the picture.
        SetDayOrNight(config, night);

        CAlarmRegistry alarms;
        CWorkCollection work(&alarms);
        CJobCollection job;
        CJobStoreHolder store;
        store.Install(testsupport::OpenJobStore(made.JobFile, work, job));
        // Set only in memory, after the load: 40 records x 2 m x 20 m = 1600 m², or 0.16 ha.
        job.JobHeader.AreaCovered = 0.16;
        pages::SPageEnv env = pages::PageEnvOf(&config, &work, &job, &store);
        ASSERT_TRUE(pages::CloseOpenJob(env));

        // The same black and green are counted in both passes, so a night picture in other colours
        // fails.
        const SPicturePixels pixels = CountPixels(programtest::PreviewOf(made.JobFile));
        EXPECT_GT(pixels.Coverage, 500) << "the boom lines";
        EXPECT_GT(pixels.Boundary, 500) << "the boundary";
        // Reads the database file rather than the record in memory, so an area that was never
        // saved shows.
        const auto area = [&](const char* column) {
            return programtest::QueryNumber(programtest::ConfigFile(dir.Path()),
                                            std::string("SELECT ") + column + " FROM JobsHistories WHERE Id = " +
                                                std::to_string(made.HistoryId));
        };
        // Worked out from the corners: 30 m x 90 m = 2700 m², or 0.27 ha.
        EXPECT_DOUBLE_EQ(area("BoundaryArea"), 0.27);
        EXPECT_DOUBLE_EQ(area("AreaCovered"), 0.16);
    }
}

}  // namespace
