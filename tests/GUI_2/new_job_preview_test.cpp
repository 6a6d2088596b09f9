// The placeholder preview of a new job: colours by the second it was made,
// the five texts, and the 8-bit file the job list loads.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Drawing/NewJobPreview.h"
#include "GUI_2/Platform/Canvas.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// All four texts are distinct, so a swapped or missing field shows up in the comparison of the
// drawn texts.
CJobData Header() {
    CJobData h(1);
    h.FarmName = "FARM1";
    h.FieldName = "FIELD1";
    h.ActivityName = "SPRAYING";
    h.RigName = "DEFAULT";
    return h;
}

TEST(NewJobPreview, TheSecondChoosesTheColoursAndTheFileHoldsThemAsEightBits) {
    struct Case {
        int seconds;
        TColor background, text;
    };
    for (const Case& c : {Case{10, clRed, clWhite}, Case{38, clGray, clBlack}, Case{59, clSilver, clBlack}}) {
        SCOPED_TRACE(c.seconds);
        testsupport::TempDir dir;
        // The preview lands beside the job file under the same stem, with BMP in place of QVJ,
        // which is how the path below can be worked out without asking the writer.
        const fs::path job = dir.Path() / "20261214235930_1.QVJ";
        ASSERT_TRUE(WriteNewJobPreview(job, Header(), c.seconds));
        const fs::path preview = dir.Path() / "20261214235930_1.BMP";
        ASSERT_TRUE(fs::exists(preview));
        QImage image(QString::fromStdString(preview.string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.depth(), 8);
        EXPECT_EQ(image.width(), CJobPreviewUpdater::kWidth);
        EXPECT_EQ(image.height(), CJobPreviewUpdater::kHeight);
        // pixel() resolves an indexed pixel through the image's colour table, so these comparisons
        // also prove that the 8-bit palette kept the exact colours.
        auto at = [&](int x, int y) { return FromQColor(QColor(image.pixel(x, y))); };
        EXPECT_EQ(at(400, 300), c.background);  // inside the frame, below the texts
        // The 3-pixel pen is centred on x = 20, and y = 170 is about halfway down the side, well
        // clear of the rounded corners.
        EXPECT_EQ(at(20, 170), c.text);         // the frame's left edge
        EXPECT_EQ(at(5, 5), clWhite);           // outside the frame
    }
}

TEST(NewJobPreview, TheFiveTextsStandAtTheLeftInTheTextColour) {
    TRecordingCanvas canvas(CJobPreviewUpdater::kWidth, CJobPreviewUpdater::kHeight);
    // Second 8 gives the same gray and black as second 38 in the file test. The last text is the
    // file name passed here; the other four come from the header.
    DrawNewJobPreview(canvas, Header(), "20261214235930_1.QVJ", 8);
    const auto frame = canvas.CallsOf("RoundRect");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].Args, (std::vector<int>{20, 20, 440, 325, 20, 20}));
    EXPECT_EQ(frame[0].Pen.Width, 3);
    EXPECT_EQ(frame[0].Brush.Color, clGray);
    const auto texts = canvas.CallsOf("TextOut");
    const char* expected[] = {"FARM1", "FIELD1", "SPRAYING", "DEFAULT", "20261214235930_1.QVJ"};
    ASSERT_EQ(texts.size(), 5u);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i].Text, expected[i]);
        // The left edge stays at 25 and each row is 50 lower: 50, 100, 150, 200, 250.
        EXPECT_EQ(texts[i].Args, (std::vector<int>{25, 50 + 50 * static_cast<int>(i)}));
        EXPECT_EQ(texts[i].Font.Color, clBlack);
        EXPECT_EQ(texts[i].Font.Height, -30);
        EXPECT_TRUE(texts[i].Font.Bold());
    }
}

TEST(NewJobPreview, AFolderThatCannotBeWrittenGivesFalse) {
    testsupport::TempDir dir;
    // The folder "missing" is never created, so the writer must neither create it nor throw, but
    // report the failure through its result.
    EXPECT_FALSE(WriteNewJobPreview(dir.Path() / "missing" / "A.QVJ", Header(), 0));
}

}  // namespace
