/*
 * Turns one job file into one text file in the export folder. ExportJob catches exceptions around
 * Run, which checks its inputs, opens the reader, settles a free file name and then lets one of
 * four writers stream lines into a CExportFile. The Next... methods are cursors: a call reads a
 * record into a member and returns its text, with an empty text marking the end. They share one
 * first-record flag, so groups are walked one after another and the flag is set again before each
 * walk. Read errors are looked at before the commit, write errors after it.
 */
#include "API/Exchange/ExportWriter.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "API/Config_Stuff/NameLists.h"
#include "API/Exchange/ExportFile.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/Line.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobReader.h"
#include "API/Platform/Numbers.h"

namespace exchange {

namespace {

using platform::FormatFixed;
using platform::FormatInt;

// Fields joined by "," and ended with CR LF.
class CFieldLine {
public:
    explicit CFieldLine(const char* keyword) : text_(keyword) {}
    // Adds the field as it stands, with its comma in front. Typed text has to come through Text or
    // Name instead, or a line break inside it would split the record.
    CFieldLine& Add(const std::string& field) {
        text_ += ',';
        text_ += field;
        return *this;
    }
    CFieldLine& Text(const std::string& field) { return Add(CleanField(field)); }
    CFieldLine& Name(const std::string& field) { return Add(CleanNameField(field)); }
    CFieldLine& Fixed(double value, int decimals) { return Add(FormatFixed(value, decimals)); }
    // Returns a copy with the line end and leaves text_ unchanged. A line built on an empty
    // keyword therefore starts with a comma, which NextSprayLines uses to append its tail to a
    // segment.
    std::string End() { return text_ + kLineEnd; }

private:
    std::string text_;
};

// Changes only the bytes a to z, whatever the locale, so the bytes of multi-byte characters in a
// system message pass through unchanged.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Ok keeps its default of false, so filling in the texts is enough to mark the result as failed.
SExportResult Failure(const std::string& error, const std::string& detail, const std::filesystem::path& file = {}) {
    SExportResult r;
    r.Error = error;
    r.Detail = detail;
    r.File = file;
    return r;
}

}  // namespace

// options_ is declared before stopwatch_ in the class and so is initialised first; the stopwatch
// reads the clock from the moved-in options_, not from the emptied parameter. Swapping the two
// members would break this.
CExportWriter::CExportWriter(uint8_t dataType, std::filesystem::path jobFile, std::filesystem::path baseFolder,
                             SExportOptions options)
    : dataType_(dataType),
      jobFile_(std::move(jobFile)),
      baseFolder_(std::move(baseFolder)),
      options_(std::move(options)),
      stopwatch_(options_.Clock ? *options_.Clock : platform::SystemClock()) {}

// Defined here because the header only forward-declares CJobReadEngine, and the unique_ptr needs
// the complete type to delete it.
CExportWriter::~CExportWriter() = default;

SExportResult CExportWriter::Run() {
    const char* extension = ExportExtension(dataType_);
    if (!*extension) return Failure("UNKNOWN DATA TYPE", "export: unknown data type " + FormatInt(dataType_));
    if (baseFolder_.empty()) return Failure("NO DATA DRIVE SET", "export: no data drive set");

    // The folder, with every missing parent.
    const std::filesystem::path folder = ExportFolderOf(baseFolder_);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories reports no error for a folder that already exists, so the outcome is
    // judged by ec and by what now lies at the path. With ec clear, the detail text says "not a
    // folder".
    if (ec || !std::filesystem::is_directory(folder)) {
        return Failure("CANNOT CREATE THE EXPORT FOLDER",
                       "export: cannot create " + folder.string() + ": " + (ec ? ec.message() : "not a folder"));
    }

    if (!std::filesystem::is_regular_file(jobFile_, ec)) {
        return Failure("JOB FILE NOT FOUND", "export: job file not found: " + jobFile_.string());
    }
    reader_ = std::make_unique<CJobReadEngine>(jobFile_);
    if (!reader_->IsOpen()) {
        return Failure("CANNOT OPEN THE JOB FILE", "export: cannot open the job file " + jobFile_.string());
    }

    // Timing starts before the counting, so the progress call after it reaches the operator only
    // if counting took longer than the interval.
    stopwatch_.Start();
    CountRecords();
    UpdateProgress();
    // A file without its header row is written with the reset values.
    if (!reader_->Read(&header_)) {
        header_ = CJobData(1);
    }

    // Without a fix the job's zone is unknown: "UTM1" would put every
    // point on the other side of the world.
    if (KnownJobZone(header_) == 0) {
        return Failure("NO POSITION IN THIS JOB", "export: " + jobFile_.string() + " never had a fix (no zone)");
    }

    // A file of this name written by another job stays; the job's own is
    // replaced.
    const std::string job = jobFile_.filename().string();
    CExportOwners owners(folder);
    CExportBatch single;
    // A batch passed in the options outlives this writer and remembers the names of earlier jobs;
    // a single export gets an empty local one, so both cases run through the same Resolve.
    CExportBatch& batch = options_.Batch ? *options_.Batch : single;
    const std::string name =
        batch.Resolve(ExportFileName(header_, dataType_, ExportDate(header_, jobFile_)), [&](const std::string& n) {
            std::error_code exists;
            // A candidate is free when no such file exists or when this job wrote it. Example: job
            // A owns X.src, so job B gets X_2.src; when B exports again, X.src is refused once
            // more and X_2.src is accepted and replaced.
            return !std::filesystem::exists(folder / n, exists) || owners.OwnerOf(n) == job;
        });
    const std::filesystem::path target = folder / name;
    // The names are made safe; still never write anywhere but the folder.
    if (name.empty() || name == "." || name == ".." || target.parent_path() != folder) {
        return Failure("INVALID FILE NAME", "export: refused file name " + name, target);
    }

    CExportFile out(target);
    // The results of the writers are not used here: a failed open or write is kept in out and
    // picked up by the Failed check further down.
    if (out.Open()) {
        switch (dataType_) {
            case eedt_JOB: WriteJobFile(out); break;
            case eedt_RUNLINE: WriteRunLineFile(out); break;
            case eedt_BOUNDARY: WriteBoundaryFile(out, name); break;
            case eedt_OBSTACLE: WriteObstacleFile(out, name); break;
            default: break;
        }
        // A walk cut short by a read error would export part of the job as
        // if it were all of it: no file then.
        if (reader_->ReadFailed()) {
            // This has to come before Commit, which would put the partial file in place of the
            // last good export.
            out.Abandon();
            return Failure("THE JOB FILE COULD NOT BE READ WHOLE",
                           "export: " + jobFile_.string() + ": a record could not be read", target);
        }
        out.Commit();
    }
    if (out.Failed()) {
        const std::string text = out.ErrorText();
        // The operator sees just the part after the first ": ", in capitals, while the log detail
        // keeps the full text. Without that separator the whole text is shown.
        const size_t colon = text.find(": ");
        const std::string reason = colon == std::string::npos ? text : text.substr(colon + 2);
        return Failure("CANNOT WRITE THE EXPORT FILE (" + UpperAscii(reason) + ")",
                       "export: " + target.string() + ": " + text, target);
    }
    // Taken only after success, so a name whose export failed stays available to the rest of the
    // batch.
    batch.Take(name);
    // Unrecorded, the next export of this job keeps this file and takes the next name.
    if (!owners.Set(name, job)) WriteToLogFile("export: the owner of " + target.string() + " could not be recorded");
    SExportResult r;
    r.Ok = true;
    r.File = target;
    return r;
}

void CExportWriter::CountRecords() {
    auto add = [this](CJobPersistObject& record) {
        int32_t n = 0;
        // A count that fails or is not positive adds nothing; the total only feeds the progress
        // display, so the export goes on.
        if (reader_->GetCount(&record, n) && n > 0) total_ += static_cast<uint32_t>(n);
    };
    switch (dataType_) {
        case eedt_JOB: {
            // A local record serves for the count, which leaves header_ untouched until it is
            // read.
            CJobData job(1);
            add(job);
            add(boundary_);
            add(coverage_);
            // Counted once although the job file walks this table twice, for RUNLINE and for
            // LRUNLINE. The calls that find the end of a group also raise done_, so done_ can pass
            // total_.
            add(runLine_);
            add(parRunLine_);
            add(point_);
            break;
        }
        case eedt_RUNLINE: add(parRunLine_); break;
        case eedt_BOUNDARY: add(boundary_); break;
        case eedt_OBSTACLE: add(obstacle_); break;
        default: break;
    }
}

void CExportWriter::UpdateProgress() {
    if (stopwatch_.GetElapsedMs() <= kProgressIntervalMs) return;
    if (options_.OnProgress) options_.OnProgress(done_, total_);
    // Restarted after the callback, so the time a repaint takes does not count towards the next
    // interval.
    stopwatch_.Start();
}

bool CExportWriter::ReadInGroup(CJobPersistObject& record) {
    if (firstRecord_) {
        // Cleared before the read, so later calls go on with ReadNext. A caller that forgets to
        // set the flag before a new walk would continue from the previous one.
        firstRecord_ = false;
        return reader_->ReadFirst(&record);
    }
    return reader_->ReadNext(&record);
}

template <class Next>
bool CExportWriter::WriteGroup(CExportFile& out, Next next) {
    firstRecord_ = true;
    for (;;) {
        const std::string text = next();
        // Empty text is the end mark, so a Next method must skip unwanted records itself;
        // returning an empty text for one would end the group early.
        if (text.empty()) return !out.Failed();
        if (!out.Write(text)) return false;
        UpdateProgress();
    }
}

void CExportWriter::LoadBinProducts() {
    CBinProdData record(1);
    firstRecord_ = true;
    // Ascending Ids: the last match of a product is its newest record.
    while (ReadInGroup(record)) {
        // The range check guards the four-element array: product 1 goes to index 0 and product 4
        // to index 3. Products without a record stay null, which the header writes as empty
        // fields.
        if (record.BinNum == 1 && record.ProdNum >= 1 && record.ProdNum <= 4)
            products_[record.ProdNum - 1] = std::make_unique<CBinProdData>(record);
    }
}

// Fills the map that NextSprayLines searches by SectionsId, so it has to run before the coverage
// group. The other file types write no coverage and do without it.
void CExportWriter::LoadSectionLayouts() {
    CSectionData record(1);
    firstRecord_ = true;
    while (ReadInGroup(record)) layouts_[record.Id] = record.GetLayout();
}

std::string CExportWriter::BuildSprayMapHeader() {
    // An empty table leaves the record as it was (empty texts, zeros).
    reader_->ReadLast(&sundry_);
    reader_->ReadLast(&weather_);
    LoadBinProducts();

    auto name = [this](int k) { return products_[k] ? products_[k]->Name : std::string(); };
    // An absent product gives an empty field, which keeps it apart from a product whose default
    // rate is 0.0.
    auto rate = [this](int k) { return products_[k] ? FormatFixed(products_[k]->DefaultRate, 1) : std::string(); };
    auto unit = [this](int k) -> std::string {
        if (!products_[k] || !options_.Picklists) return {};
        const CUnit* u = options_.Picklists->GetUnitById(products_[k]->Units);
        return u ? u->Name : std::string();
    };
    std::string wind;
    // A speed of exactly zero leaves the whole wind field empty, direction included. Otherwise
    // direction, speed and unit share one field, as in "NW 12kph".
    if (weather_.WindSpeed != 0.0) {
        const double speed =
            options_.UseUSUnits ? ConvertUnits(weather_.WindSpeed, eut_KMH, eut_MPH) : weather_.WindSpeed;
        wind = weather_.WindDirection + " " + platform::FormatGeneral(speed, 15) +
               (options_.UseUSUnits ? "mph" : "kph");
    }

    CFieldLine line("SPRAYMAP");
    // The order of the calls is the file format. The first product's name is written twice, and
    // the fourth product follows the rates of the first three instead of standing with their
    // names.
    line.Add("UTM" + FormatInt(header_.Zone))
        .Text(header_.FarmName)
        .Text(sundry_.Operator)
        .Text(sundry_.Comments)
        .Fixed(header_.AreaCovered, 2)
        .Text(name(0))
        .Text(name(1))
        .Text(name(2))
        .Add("")
        .Text(header_.FieldName)
        .Text(name(0))
        .Text(sundry_.SoilConditions)
        .Text(wind)
        .Add(header_.LastModeParallel ? "P" : "R");
    for (int k = 0; k < 3; ++k) line.Add(rate(k)).Text(unit(k));
    line.Text(name(3)).Add(rate(3)).Text(unit(3));
    line.Text(header_.ActivityName).Name(header_.RigName).Fixed(weather_.Temperature, 1).Fixed(weather_.Humidity, 1);
    return line.End();
}

namespace {

// Whether a coverage record shows product applied: one of its sections on.
// A rig without sections records none on while it applies.
bool ClaimsApplication(const CCoverageData& c, const SSectionLayout* layout) {
    // Keeps the low 15 bits, one for each possible section; higher bits of the status do not count
    // as applied.
    const uint32_t mask = static_cast<uint32_t>(c.SectionsStatus) & 0x7FFFu;
    if (layout == nullptr) return mask != 0;
    if (layout->Count <= 0) return true;
    // Looks only at sections the rig has. With Count 3 the second mask is 7, so a status of 8
    // claims nothing, while 10 does through bit 1. The cap of 15 keeps the shift in range.
    return (mask & ((1u << std::min(layout->Count, 15)) - 1u)) != 0;
}

}  // namespace

std::string CExportWriter::NextSprayLines() {
    ++done_;
    if (!ReadInGroup(coverage_)) return {};
    const CCoverageData& c = coverage_;
    const auto found = layouts_.find(static_cast<uint32_t>(c.SectionsId));
    const SSectionLayout* layout = found != layouts_.end() ? &found->second : nullptr;
    // A record whose sections were all closed (a run's start marker, ground
    // already covered) keeps its line but claims no application.
    const bool applied = ClaimsApplication(c, layout);
    // The fields after the segment, the same on every line of the record.
    CFieldLine tailLine("");
    tailLine.Add(FormatSprayTime(c.Seconds));
    // The same rate fills three fields and the antenna height the next two; the number of fields
    // has to stay fixed, so a closed record writes 0.00 instead of leaving them out.
    for (int i = 0; i < 3; ++i) tailLine.Fixed(applied ? c.Bin1Rate : 0.0, 2);
    for (int i = 0; i < 2; ++i) tailLine.Fixed(c.AntennaHeight, 2);
    tailLine.Fixed(c.HDOP, 2).Add(FormatInt(c.GPSQuality)).Add("0");
    const std::string tail = tailLine.End();

    auto segment = [&tail](double x1, double y1, double x2, double y2) {
        return "SPRAYLINE," + FormatFixed(x1, 3) + "," + FormatFixed(y1, 3) + "," + FormatFixed(x2, 3) + "," +
               FormatFixed(y2, 3) + tail;
    };
    const std::string whole = segment(c.LEasting, c.LNorthing, c.REasting, c.RNorthing);
    // With all 15 bits set, or nothing applied, there is nothing to split and the full swath goes
    // out as one line.
    if (c.SectionsStatus == 0x7FFF || !applied) return whole;
    // Without its section record the split is unknown: the whole swath.
    if (layout == nullptr || !layout->HasSpan()) return whole;

    CCoverageLine swath(c.LEasting, c.LNorthing, c.REasting, c.RNorthing);
    swath.SectionDataId = static_cast<uint32_t>(c.SectionsId);
    swath.SectionMask = static_cast<uint16_t>(c.SectionsStatus & 0xFFFF);
    SSectionRuns runs;
    swath.GetSectionRuns(runs, *layout);
    if (runs.Count == 0) return whole;
    std::string lines;
    // Each run of sections becomes its own SPRAYLINE with the same tail, so one record can return
    // several lines in one text. If a span cannot be worked out, the pieces built so far are
    // dropped for the whole swath, which avoids writing part of a record.
    for (int r = 0; r < runs.Count; ++r) {
        CLine piece;
        if (!swath.GetSectionSpan(runs.Start[r], runs.End[r], piece, *layout)) return whole;
        lines += segment(piece.Start.GetX(), piece.Start.GetY(), piece.End.GetX(), piece.End.GetY());
    }
    return lines;
}

namespace {

// A template because run lines and parallel run lines are separate record types with the same
// end-point fields. Heading and length are computed from the two ends, not read from the record.
template <class R>
std::string RunLineText(const char* keyword, const R& r) {
    const CLine l(r.LEasting, r.LNorthing, r.REasting, r.RNorthing);
    return CFieldLine(keyword)
        .Fixed(r.LEasting, 3)
        .Fixed(r.LNorthing, 3)
        .Fixed(r.REasting, 3)
        .Fixed(r.RNorthing, 3)
        .Fixed(l.GetHeading(), 2)
        .Fixed(l.GetLength(), 2)
        .End();
}

}  // namespace

std::string CExportWriter::NextRunLine() {
    ++done_;
    // Skips records with a non-zero StatusField inside the call; NextLRunLine picks those up in
    // its own walk, so a run line lands in exactly one of the two groups.
    while (ReadInGroup(runLine_))
        if (runLine_.StatusField == 0) return RunLineText("RUNLINE", runLine_);
    return {};
}

std::string CExportWriter::NextLRunLine() {
    ++done_;
    while (ReadInGroup(runLine_))
        if (runLine_.StatusField != 0) return RunLineText("LRUNLINE", runLine_);
    return {};
}

std::string CExportWriter::NextPRunLine() {
    ++done_;
    if (!ReadInGroup(parRunLine_)) return {};
    return RunLineText("PRUNLINE", parRunLine_);
}

// Also serves as a plain cursor: BuildMapLine and WriteShapeFile use its text only to detect the
// end and take the vertex from boundary_.
std::string CExportWriter::NextBoundaryPoint() {
    ++done_;
    if (!ReadInGroup(boundary_)) return {};
    return CFieldLine("BOUNDARYPOINT").Fixed(boundary_.Easting, 3).Fixed(boundary_.Northing, 3).End();
}

std::string CExportWriter::NextPoint() {
    ++done_;
    if (!ReadInGroup(point_)) return {};
    return CFieldLine("POINT")
        .Add("0")
        .Text(point_.TagName)
        .Fixed(point_.Easting, 3)
        .Fixed(point_.Northing, 3)
        .Add(FormatPointDate(point_.Seconds))
        .End();
}

std::string CExportWriter::NextObstaclePoint() {
    ++done_;
    if (!ReadInGroup(obstacle_)) return {};
    return CFieldLine("PolyPoint").Fixed(obstacle_.Easting, 3).Fixed(obstacle_.Northing, 3).End();
}

bool CExportWriter::WriteJobFile(CExportFile& out) {
    LoadSectionLayouts();
    if (!out.Write(BuildSprayMapHeader())) return false;
    // The && chain fixes the order of the groups in the file and stops at the first failed write.
    return WriteGroup(out, [this] { return NextSprayLines(); }) && WriteGroup(out, [this] { return NextRunLine(); }) &&
           WriteGroup(out, [this] { return NextPRunLine(); }) &&
           WriteGroup(out, [this] { return NextBoundaryPoint(); }) && WriteGroup(out, [this] { return NextPoint(); }) &&
           WriteGroup(out, [this] { return NextLRunLine(); });
}

// Starts with the same header line as the job file; the run line import takes its grid code from
// that SPRAYMAP line and its lines from the PRUNLINE records.
bool CExportWriter::WriteRunLineFile(CExportFile& out) {
    if (!out.Write(BuildSprayMapHeader())) return false;
    return WriteGroup(out, [this] { return NextPRunLine(); });
}

std::string CExportWriter::BuildMapLine(const std::string& fileName) {
    // The extents of the boundary vertices; a job without any gives the
    // centre 5000000 and a negative size, as other readers expect.
    double minX = 10000000.0, minY = 10000000.0, maxX = 0.0, maxY = 0.0;
    firstRecord_ = true;
    // Walks the whole boundary once before any vertex is written, as the map line comes first.
    // These reads raise done_ too.
    while (!NextBoundaryPoint().empty()) {
        minX = std::min(minX, boundary_.Easting);
        minY = std::min(minY, boundary_.Northing);
        maxX = std::max(maxX, boundary_.Easting);
        maxY = std::max(maxY, boundary_.Northing);
    }
    const double cx = minX + (maxX - minX) * 0.5;
    const double cy = minY + (maxY - minY) * 0.5;
    // The larger of the two padded extents. A boundary 1000 wide and 1000 high gives max(1200,
    // 1500) = 1500; with no vertices it is max(-12000000, -15000000) = -12000000.
    const double size = std::max((maxX - minX) * 1.2, (maxY - minY) * 1.5);
    return CFieldLine("Map")
        .Text(fileName)
        .Fixed(cx, 3)
        .Fixed(cy, 3)
        .Fixed(size, 3)
        .Add("UTM" + FormatInt(header_.Zone))
        .Add("0")
        .End();
}

template <class Record, class Next>
bool CExportWriter::WriteShapeFile(CExportFile& out, const std::string& fileName, const char* layer, const Record& record,
                                   Next next, const std::function<std::string()>& polygonLine,
                                   const std::function<std::string()>& vertexLine) {
    // BuildMapLine leaves the shared cursor at the end of the boundary, so it has to run before
    // the flag is set again for the vertex walk.
    if (!out.Write(BuildMapLine(fileName)) || !out.Write(std::string("Layer,0,") + layer + ",True" + kLineEnd))
        return false;
    // A new polygon wherever the PolyId changes; the first vertex always
    // starts one.
    firstRecord_ = true;
    // Needed because poly starts at 0: a first vertex with PolyId 0 would otherwise look like a
    // continuation and get no polygon line.
    bool first = true;
    int32_t poly = 0;
    while (!next().empty()) {
        // record must be the very member that next refills, since it is read again after each
        // call. PolyIds 1, 1, 2 give a polygon line before the first and the third vertex.
        if ((first || record.PolyId != poly) && !out.Write(polygonLine())) return false;
        first = false;
        poly = record.PolyId;
        if (!out.Write(vertexLine())) return false;
        UpdateProgress();
    }
    return !out.Failed();
}

// The number on a "Line" is PolyId minus one, so polygon 1 is written as 0; widening to 64 bits
// first keeps the subtraction from overflowing.
bool CExportWriter::WriteBoundaryFile(CExportFile& out, const std::string& fileName) {
    return WriteShapeFile(
        out, fileName, "Agrivue Boundary", boundary_, [this] { return NextBoundaryPoint(); },
        [this] { return "Line," + FormatInt(static_cast<int64_t>(boundary_.PolyId) - 1) + kLineEnd; },
        [this] { return CFieldLine("LinePoint").Fixed(boundary_.Easting, 3).Fixed(boundary_.Northing, 3).End(); });
}

// Obstacle polygons are all numbered 0, so a reader has to tell them apart by the "Polygon" lines
// themselves.
bool CExportWriter::WriteObstacleFile(CExportFile& out, const std::string& fileName) {
    // The map line still describes the job's boundary.
    return WriteShapeFile(
        out, fileName, "Agrivue Obstacles", obstacle_, [this] { return NextObstaclePoint(); },
        [] { return std::string("Polygon,0") + kLineEnd; },
        [this] { return CFieldLine("PolyPoint").Fixed(obstacle_.Easting, 3).Fixed(obstacle_.Northing, 3).End(); });
}

SExportResult ExportJob(uint8_t dataType, const std::filesystem::path& jobFile, const std::filesystem::path& baseFolder,
                        const SExportOptions& options) {
    // Turns whatever is thrown, while building the writer or running it, into a failed result, so
    // callers need to check only Ok. File stays empty in that case.
    try {
        CExportWriter writer(dataType, jobFile, baseFolder, options);
        return writer.Run();
    } catch (...) {
        const std::string text = AV_REPORT_EXCEPTION();
        SExportResult r;
        r.Error = "EXPORT STOPPED BY AN ERROR";
        r.Detail = text;
        return r;
    }
}

}  // namespace exchange
