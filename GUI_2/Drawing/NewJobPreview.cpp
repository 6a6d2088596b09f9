/*
 * Paints a placeholder picture for a new job: a framed card with five lines of text, coloured by
 * the second it is given. WriteNewJobPreview wraps the drawing in a function and leaves encoding,
 * path and error logging to CJobPreviewUpdater::WritePreview, so both kinds of preview share size,
 * format and place.
 */
#include "GUI_2/Drawing/NewJobPreview.h"

#include <QImage>
#include <chrono>
#include <ctime>

#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Platform/Canvas.h"

namespace {

// Each pair is the background, then the text colour; gray and silver take black text.
constexpr SNewJobPreviewColours kColours[10] = {
    {clRed, clWhite},  {clBlack, clWhite},  {clMaroon, clWhite}, {clGreen, clWhite}, {clOlive, clWhite},
    {clNavy, clWhite}, {clPurple, clWhite}, {clTeal, clWhite},   {clGray, clBlack},  {clSilver, clBlack},
};

constexpr int kTextLeft = 25;

}  // namespace

SNewJobPreviewColours NewJobPreviewColours(int seconds) {
    // The remainder of a negative number is negative in C++, so 10 is added and the remainder
    // taken again: -3 gives 7, a valid index.
    const int i = ((seconds % 10) + 10) % 10;
    return kColours[i];
}

void DrawNewJobPreview(TCanvas& c, const CJobData& header, const std::string& jobFileName, int seconds) {
    const SNewJobPreviewColours colours = NewJobPreviewColours(seconds);
    c.Brush.Color = clWhite;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, CJobPreviewUpdater::kWidth, CJobPreviewUpdater::kHeight));
    c.Pen.Color = colours.Text;
    c.Pen.Width = 3;
    c.Pen.Style = psSolid;
    c.Brush.Color = colours.Background;
    c.RoundRect(20, 20, 440, 325, 20, 20);
    c.Font.Name = "Arial";
    c.Font.Style = fsBold;
    c.Font.Height = -30;
    c.Font.Color = colours.Text;
    const std::string lines[] = {header.FarmName, header.FieldName, header.ActivityName, header.RigName, jobFileName};
    int y = 50;
    // The lines start at 50, 100, 150, 200 and 250, inside the frame that ends at 325. An empty
    // name still takes its row.
    for (const std::string& text : lines) {
        c.TextOut(kTextLeft, y, text);
        y += 50;
    }
}

QImage RenderNewJobPreview(const CJobData& header, const std::string& jobFileName, int seconds) {
    TBitmap bitmap(CJobPreviewUpdater::kWidth, CJobPreviewUpdater::kHeight);
    DrawNewJobPreview(bitmap.Canvas(), header, jobFileName, seconds);
    return bitmap.Image();
}

bool WriteNewJobPreview(const std::filesystem::path& jobFile, const CJobData& header, int seconds) {
    return CJobPreviewUpdater::WritePreview(
        jobFile.string(), [&] { return RenderNewJobPreview(header, jobFile.filename().string(), seconds); },
        "New job preview");
}

int CurrentSecond() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_sec % 60;  // a leap second counts as 0
}
