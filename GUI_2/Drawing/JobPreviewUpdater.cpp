/*
 * Draws the open job from above into a fixed-size bitmap, encodes it with a palette and stores it
 * beside the job file. Update hands Render to WritePreview as a function; WritePreview derives the
 * path, encodes the picture and turns a failure into one log line and a false result. Other
 * pictures can use the same writer by passing their own draw function. JobCloseOf bundles what
 * closing a job needs, with callbacks that store the header a last time and draw this picture.
 */
#include "GUI_2/Drawing/JobPreviewUpdater.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <unordered_map>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Files.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"
#include "GUI_2/Platform/HeldFileSign.h"

namespace {

constexpr TColor kBoundaryColour = 0x008000;
constexpr TColor kCoverageColour = 0x000000;
constexpr TColor kRunLineColour = 0xFF0000;
constexpr int kPaletteSize = 256;

}  // namespace

CJobPreviewUpdater::CJobPreviewUpdater(std::string jobFile, TMapSources sources)
    : jobFile_(std::move(jobFile)), sources_(std::move(sources))
{
}

CJobPreviewUpdater::~CJobPreviewUpdater() = default;

std::string CJobPreviewUpdater::PreviewPathOf(const std::string& jobFile)
{
    const size_t cut = jobFile.find_last_of("/\\");
    const size_t fileStart = cut == std::string::npos ? 0 : cut + 1;
    const size_t dot = jobFile.rfind('.');
    // A dot before the file part belongs to a folder and is no extension: "Jobs.old/Field" becomes
    // "Jobs.old/Field.BMP", not "Jobs.BMP".
    const size_t stemEnd = (dot == std::string::npos || dot < fileStart) ? jobFile.size() : dot;
    return jobFile.substr(0, stemEnd) + ".BMP";
}

QImage CJobPreviewUpdater::Render() const
{
    TBitmap bitmap(kWidth, kHeight);
    TCanvas& c = bitmap.Canvas();
    c.Brush.Color = clWhite;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, kWidth, kHeight));
    if (!sources_.Work) return bitmap.Image();

    double minE = 0.0, maxE = 0.0, minN = 0.0, maxN = 0.0;
    {
        CWorkCollection& w = *sources_.Work;
        // The four limits are copied under one lock so that they belong to the same state of the
        // job.
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        minE = w.MinEasting;
        maxE = w.MaxEasting;
        minN = w.MinNorthing;
        maxN = w.MaxNorthing;
    }
    // A job without geometry keeps its extent at the reset values
    // (minimum above maximum): the picture stays white.
    if (!(minE <= maxE) || !(minN <= maxN)) return bitmap.Image();

    const double dx = maxE - minE, dy = maxN - minN;
    // The view width at which the job's height just fills the picture. A job 100 m wide and 300 m
    // high needs 300 * 460 / 345 = 400 m, which is more than its own width, so the view becomes
    // 400 m wide.
    const double fitted = dy * kWidth / kHeight;
    const double viewWidth = fitted > dx ? fitted : dx;
    CMappingTransformationEngine transform(kWidth, kHeight, viewWidth, false);
    transform.AnchorY = 0.5;
    // The picture's own colours: the layers read the scheme in force, whose
    // night coverage colour is the picture's white background.
    CColorDefines colours;
    colours.CoverageBGColor = clWhite;
    colours.CoverageLineColor = kCoverageColour;
    colours.BoundaryColor = kBoundaryColour;
    colours.RunlineColor = kRunLineColour;
    // A copy, so that switching night colours off for the picture leaves the program's options
    // alone. Without options in force the defaults of the type are used.
    CConfigGlobals options;
    if (const CConfigGlobals* inForce = sources_.Globals ? sources_.Globals() : nullptr) options = *inForce;
    options.UseNightColors = false;
    TMapSources sources = sources_;
    // Both callbacks refer to locals of this function, so the layers built from these sources must
    // not outlive the call.
    sources.Colours = [&colours]() -> const CColorDefines* { return &colours; };
    sources.Globals = [&options]() -> const CConfigGlobals* { return &options; };
    CUI_BoundaryLines boundaries(kBoundaryColour, &transform, sources);
    CUI_CoverageLines coverage(kCoverageColour, &transform, sources);
    CUI_RunLines runLines(kRunLineColour, &transform, sources);
    // North up and the job centred; the window is the next 10 m above the
    // fitted width.
    transform.SetCentreAndHeading((maxE + minE) * 0.5, (maxN + minN) * 0.5, 0.0);
    // Later layers paint over earlier ones, which leaves the run lines on top of the coverage.
    boundaries.Draw(c);
    coverage.Draw(c);
    runLines.Draw(c);
    return bitmap.Image();
}

// Each new colour takes the next free palette slot in scan order, and the pixel stores the slot
// number. The map finds the slot of a colour already seen, so the palette holds no duplicates
// until it is padded.
std::string CJobPreviewUpdater::EncodeBitmap(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    QList<QRgb> palette;
    std::unordered_map<QRgb, int> indexOf;
    bool exact = true;
    for (int y = 0; y < rgb.height() && exact; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // The top byte of a Format_RGB32 pixel carries no colour. Forcing it to opaque keeps
            // one colour from taking two slots.
            const QRgb colour = row[x] | 0xFF000000u;
            auto slot = indexOf.find(colour);
            if (slot == indexOf.end()) {
                // Tested before a slot is added, so exactly 256 colours still fit, with indexes 0
                // to 255 in one byte. Colour 257 ends both loops, and the half-filled image is
                // replaced below.
                if (palette.size() == kPaletteSize) {
                    exact = false;
                    break;
                }
                slot = indexOf.emplace(colour, static_cast<int>(palette.size())).first;
                palette.push_back(colour);
            }
            out[x] = static_cast<uchar>(slot->second);
        }
    }
    if (!exact) {
        // More than 256 colours (not from the layers): Qt picks the palette.
        indexed = rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        palette = indexed.colorTable();
    }
    while (palette.size() < kPaletteSize) palette.push_back(qRgb(0, 0, 0));
    indexed.setColorTable(palette);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    // WritePreview catches this and logs the message as its reason.
    if (!writer.write(indexed)) throw std::runtime_error("bitmap encoding failed: " + writer.errorString().toStdString());
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void CJobPreviewUpdater::Update()
{
    WritePreview(jobFile_, [this] { return Render(); }, "Job preview");
}

bool CJobPreviewUpdater::WritePreview(const std::string& jobFile, const std::function<QImage()>& draw,
                                      const std::string& what)
{
    std::string path;
    std::string reason;
    try {
        // Drawing and encoding run inside the try, which is why the picture arrives as a function:
        // a throw while drawing is logged like a failed write.
        path = PreviewPathOf(jobFile);
        const std::string data = EncodeBitmap(draw());
        // Cleared first so that an error left by some earlier call is not logged as the reason for
        // this one.
        errno = 0;
        if (platform::WriteFileAtomically(path, data)) return true;
        const int error = errno;
        reason = error != 0 ? std::strerror(error) : "the file could not be written";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "Exception Occurred";
    }
    // The path is still empty only when deriving it failed; the job file is named instead.
    WriteToLogFile(what + " " + (path.empty() ? jobFile : path) + " not written -- " + reason);
    return false;
}

// The callbacks keep the raw pointers passed in, so the work, job, config and store objects must
// outlive the returned value.
SJobClose JobCloseOf(CConfigParams* config, CWorkCollection* work, CJobCollection* job, CJobStoreHolder* store)
{
    SJobClose close;
    close.Config = config;
    close.Work = work;
    close.Job = job;
    close.Store = store;
    close.Rig = config ? config->CurrentRig.Get() : nullptr;
    // The header as the run left it (the times application was switched on
    // and off are changed in memory only) goes with the last writes.
    close.BeforeStoreStops = [job, store] {
        // The job pointer is used without a test, so an open and initialised store requires a job.
        if (store && store->IsOpen() && store->IsInitialised()) store->Update(&job->JobHeader);
    };
    close.DrawPicture = [work, config](const std::filesystem::path& jobFile) {
        CJobPreviewUpdater(jobFile.string(), MapSourcesOf(work, config)).Update();
    };
    // A job file or configuration another program holds: the wait is shown
    // while it lasts (the sign goes with the close, so none stays over the
    // screen the driver goes back to).
    auto sign = std::make_shared<THeldFileSign>();
    // Both callbacks share one sign, which lives until the last copy of either is gone.
    close.HeldFile.Waiting = [sign](const std::filesystem::path& file) { sign->Show("THE JOB FILE", file); };
    close.ConfigWaiting = [sign](const std::filesystem::path& file) { sign->Show("THE CONFIG DATABASE", file); };
    return close;
}
