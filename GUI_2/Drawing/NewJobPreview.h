#pragma once
// The picture a new job shows in the job list until it is closed for the
// first time (the closing draws its real preview over it): a rounded frame
// with the job's farm, field, activity, rig and file name, in colours that
// change with the second it was made, so jobs made one after the other
// look different.
//
//   WriteNewJobPreview(jobFolder / fileName, job.JobHeader, CurrentSecond());
//
// Screen thread.
#include <filesystem>
#include <string>

#include "GUI_2/Platform/Graphics.h"

class CJobData;
class QImage;
class TCanvas;

struct SNewJobPreviewColours {
    TColor Background;
    TColor Text;
};

// The colours of a second (0 to 59; any whole number is taken modulo 10).
SNewJobPreviewColours NewJobPreviewColours(int seconds);

// Draws the picture (CJobPreviewUpdater::kWidth x kHeight) onto `c`.
void DrawNewJobPreview(TCanvas& c, const CJobData& header, const std::string& jobFileName, int seconds);
QImage RenderNewJobPreview(const CJobData& header, const std::string& jobFileName, int seconds);

// Writes the picture as an 8-bit bitmap, atomically, where the job list
// looks for the job's preview (the job file with ".BMP"). False, and one
// log line with the path and the reason, when it could not be written.
bool WriteNewJobPreview(const std::filesystem::path& jobFile, const CJobData& header, int seconds);

// The second (0 to 59) of the local time now.
int CurrentSecond();
