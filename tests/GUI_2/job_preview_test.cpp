// The job preview: where it goes, how the job is fitted into it, the 8-bit
// file it writes (read back pixel for pixel) and what a failed write leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "tests/Support/FieldWork.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;

struct TBox {
    int Left = 10000, Top = 10000, Right = -1, Bottom = -1;
};

// The bounding box of the pixels that are not white.
TBox Drawn(const QImage& image)
{
    TBox b;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                b.Left = std::min(b.Left, x);
                b.Right = std::max(b.Right, x);
                b.Top = std::min(b.Top, y);
                b.Bottom = std::max(b.Bottom, y);
            }
    return b;
}

uint32_t Le(const std::string& bytes, size_t at, size_t size)
{
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

class JobPreview : public testing::Test {
protected:
    JobPreview()
    {
        work = std::make_unique<CWorkCollection>(&alarms);
        sources = {work.get(), [this] { return &rig; }, [this] { return &scheme; }, [this] { return &globals; }, &legend};
        SetLogFolder(temp.Path());
    }

    // A boundary round the rectangle, one coverage line and one run line in it.
    void Job(double width, double height)
    {
        work->AddBoundaryPolygon(1, new CPolygon(1));
        for (const CPoint& p : {CPoint(kX0, kY0), CPoint(kX0 + width, kY0), CPoint(kX0 + width, kY0 + height),
                                CPoint(kX0, kY0 + height)})
            testsupport::AppendBoundaryVertex(*work, 1, p);
        CCoverageLine line(kX0 + 10.0, kY0 + 10.0, kX0 + 34.0, kY0 + 10.0);
        line.SectionMask = 0x7FFF;
        // Ids every line step takes: the first is only kept, the second drawn.
        testsupport::AddCoverageLine(*work, 30, line);
        testsupport::AddCoverageLine(*work, 60, line);
        testsupport::AddRunLine(*work, 1, CLine(kX0 + 22.0, kY0, kX0 + 22.0, kY0 + height));
    }

    int LogLines(const std::string& needle) const
    {
        std::ifstream in(temp / "AVLog.Log");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }

    testsupport::TempDir temp;
    CAlarmRegistry alarms;
    std::unique_ptr<CWorkCollection> work;
    CRigParams rig{1};
    CColorDefines scheme{1};
    CConfigGlobals globals;
    CCoverageLegend legend;
    TMapSources sources;
};

TEST(JobPreviewPath, TheExtensionOfTheFilePartBecomesBmp)
{
    const struct {
        const char* job;
        const char* preview;
    } rows[] = {
        {"/data/Jobs/North field.QVJ", "/data/Jobs/North field.BMP"},
        {"/data/Jobs.old/Field", "/data/Jobs.old/Field.BMP"},
        {"C:\\Data\\Jobs\\Field.QVJ", "C:\\Data\\Jobs\\Field.BMP"},
        {"/data/v1.2\\Field", "/data/v1.2\\Field.BMP"},
        {"Field.a.QVJ", "Field.a.BMP"},
    };
    for (const auto& r : rows) EXPECT_EQ(CJobPreviewUpdater::PreviewPathOf(r.job), r.preview) << r.job;
}

TEST_F(JobPreview, TheJobIsCentredInAWindowTheNext10MetresAboveItsFittedWidth)
{
    // 400 x 100 m: view 400 m, window 410 m (460 px), 307.5 m high.
    // 100 x 400 m: view 533.3 m, window 540 m, 405 m high.
    const struct {
        double width, height;
        double left, right, top, bottom;  // pixels of the job's edges
    } rows[] = {
        {400.0, 100.0, 5.0 * 460 / 410, 405.0 * 460 / 410, 345 - 203.75 * 345 / 307.5, 345 - 103.75 * 345 / 307.5},
        {100.0, 400.0, 220.0 * 460 / 540, 320.0 * 460 / 540, 345 - 402.5 * 345 / 405, 345 - 2.5 * 345 / 405},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        work = std::make_unique<CWorkCollection>(&alarms);
        sources.Work = work.get();
        Job(r.width, r.height);
        const TBox box = Drawn(CJobPreviewUpdater(temp / "S.QVJ", sources).Render());
        // Truncation and the boundary's 2-pixel pen: within 2 pixels (a
        // window 10 m off would move the edges by 5).
        EXPECT_NEAR(box.Left, r.left, 2.0);
        EXPECT_NEAR(box.Right, r.right, 2.0);
        EXPECT_NEAR(box.Top, r.top, 2.0);
        EXPECT_NEAR(box.Bottom, r.bottom, 2.0);
    }
}

TEST_F(JobPreview, WritesAn8BitBitmapBesideTheJobThatReadsBackPixelForPixel)
{
    Job(400.0, 300.0);
    const fs::path job = temp / "North field.QVJ";
    CJobPreviewUpdater preview(job.string(), sources);
    preview.Update();
    const fs::path file = temp / "North field.BMP";
    ASSERT_TRUE(fs::exists(file));

    const std::string bytes = testsupport::ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Le(bytes, 18, 4), 460u);
    EXPECT_EQ(Le(bytes, 22, 4), 345u);
    EXPECT_EQ(Le(bytes, 28, 2), 8u);  // bits per pixel
    const uint32_t used = Le(bytes, 46, 4);
    EXPECT_TRUE(used == 256u || used == 0u) << used;  // 0 also means the full 256
    EXPECT_EQ(Le(bytes, 10, 4), 14u + 40u + 256u * 4u);  // the pixels follow a 256-entry palette

    QImage loaded;
    ASSERT_TRUE(loaded.load(QString::fromStdString(file.string()), "BMP"));
    EXPECT_EQ(loaded.format(), QImage::Format_Indexed8);
    EXPECT_EQ(loaded.colorCount(), 256);
    const QImage drawn = preview.Render().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), drawn);
    // Boundary, coverage and run line all in the picture.
    const QRgb green = qRgb(0, 0x80, 0), black = qRgb(0, 0, 0), blue = qRgb(0, 0, 0xFF);
    int seen[3] = {};
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb p = drawn.pixel(x, y) | 0xFF000000u;
            seen[0] += p == green;
            seen[1] += p == black;
            seen[2] += p == blue;
        }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);

    // Writing again replaces the file, and no temporary file stays behind.
    testsupport::AppendBoundaryVertex(*work, 1, CPoint(kX0 + 200.0, kY0 + 150.0));
    preview.Update();
    QImage second;
    ASSERT_TRUE(second.load(QString::fromStdString(file.string()), "BMP"));
    EXPECT_NE(second.convertToFormat(QImage::Format_RGB32), drawn);
    EXPECT_EQ(second.convertToFormat(QImage::Format_RGB32), preview.Render().convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(fs::exists(temp / "North field.BMP.tmp"));
    EXPECT_EQ(LogLines("Job preview"), 0);
}

TEST_F(JobPreview, AJobWithoutGeometryGivesTheWhitePicture)
{
    CJobPreviewUpdater(temp / "Empty.QVJ", sources).Update();
    QImage loaded;
    ASSERT_TRUE(loaded.load(QString::fromStdString((temp / "Empty.BMP").string()), "BMP"));
    EXPECT_EQ(loaded.size(), QSize(460, 345));
    EXPECT_EQ(Drawn(loaded).Right, -1);
}

TEST_F(JobPreview, AFailedWriteKeepsTheOldFileWholeAndLogsOneLine)
{
    Job(100.0, 100.0);
    const fs::path folder = temp / "Jobs";
    fs::create_directories(folder);
    const std::string old = "an older preview";
    {
        std::ofstream(folder / "S.BMP", std::ios::binary) << old;
    }
    // The write cannot start: the temporary name is taken by a folder.
    fs::create_directories(folder / "S.BMP.tmp");
    CJobPreviewUpdater((folder / "S.QVJ").string(), sources).Update();
    EXPECT_EQ(testsupport::ReadFileBytes(folder / "S.BMP"), old);
    EXPECT_EQ(LogLines("Job preview " + (folder / "S.BMP").string() + " not written"), 1);
    fs::remove(folder / "S.BMP.tmp");

    // A read-only folder (root writes anyway, so only checked as a user).
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        CJobPreviewUpdater((folder / "S.QVJ").string(), sources).Update();
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(testsupport::ReadFileBytes(folder / "S.BMP"), old);
        EXPECT_EQ(LogLines("Job preview " + (folder / "S.BMP").string() + " not written"), 2);
    }

    // A folder that is not there.
    CJobPreviewUpdater((temp / "Gone" / "S.QVJ").string(), sources).Update();
    EXPECT_EQ(LogLines("Gone/S.BMP not written -- No such file or directory"), 1);
}

}  // namespace
