#pragma once
// A small top-down picture of the open job (boundaries, coverage and run
// lines, north up, the whole job centred) saved as an 8-bit bitmap file
// beside the job file: "Field.QVJ" gets "Field.BMP". The job selection and
// export pages show it.
//
// Drawn from the work state, so it is written while the work state still
// holds the job: after the job store has stopped and before the work state
// is cleared.
//
//   CJobPreviewUpdater(record.FilePathName, MapSourcesOf(WorkCollection, ConfigParams)).Update();
//
// The file is written atomically: an older preview stays whole until the new
// one is complete. A preview that cannot be written leaves one log line with
// the path and the reason; the driver is not told. Screen thread.
#include <functional>
#include <string>

#include "API/JobPersist/JobClosing.h"
#include "GUI_2/Drawing/UI_MapLayers.h"

class QImage;
class CConfigParams;
class CJobCollection;
class CJobStoreHolder;

class CJobPreviewUpdater {
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 345;

    CJobPreviewUpdater(std::string jobFile, TMapSources sources);
    virtual ~CJobPreviewUpdater();

    // Draws the picture and saves it; failures are logged, not thrown.
    void Update();

    // The picture: white, then boundaries (green), coverage (black, or by
    // rate) and run lines (blue), in these colours whether the program is
    // in day or night colours. A job without geometry (its extent still
    // reset) stays white.
    QImage Render() const;

    // The job file's path with the extension of its file part (after the
    // last "/" or "\") replaced by ".BMP".
    static std::string PreviewPathOf(const std::string& jobFile);
    // The picture as an 8-bit bitmap file: the exact colours in a palette
    // padded to 256 entries (a shorter palette would give a 4-bit file).
    static std::string EncodeBitmap(const QImage& picture);
    // The picture `draw` makes, encoded and written atomically at the job
    // file's preview path. False, and one log line "<what> <path> not
    // written -- <reason>", when it could not be drawn or written.
    static bool WritePreview(const std::string& jobFile, const std::function<QImage()>& draw,
                             const std::string& what);

private:
    std::string jobFile_;
    TMapSources sources_;
};

// The closing of the open job as the screens run it (API/JobPersist/
// JobClosing.h): the current rig's totals, and the preview drawn last.
SJobClose JobCloseOf(CConfigParams* config, CWorkCollection* work, CJobCollection* job, CJobStoreHolder* store);
