#include "API/Exchange/ImportReader.h"

#include <cmath>
#include <vector>

#include "API/Exchange/ImportText.h"
#include "API/Geometry/ApplicationMap.h"
#include "API/Geometry/Coordinate.h"
#include "API/Geometry/Datum.h"
#include "API/Platform/Numbers.h"

namespace exchange {

namespace {

constexpr uint32_t kProgressEvery = 64;

// Thrown for a line that stops the import; caught in ReadImportFile.
struct LineError {
    std::string reason;
};

// The coordinate system the header lines set: WGS84 until an "AMG" code.
struct GridState {
    uint8_t datum = kDatumWgs84;
    int zone = 0;

    // A code field longer than three characters: code, then the zone of at
    // most `zoneDigits` characters. The zone counts only for the old grid:
    // under another code a zone that is no number is passed over, since a
    // blank in an exported map line's file name shifts other text into the
    // code field.
    void TakeCode(const std::string& field, size_t zoneDigits) {
        if (field.size() <= 3) return;
        const std::string code = field.substr(0, 3);
        const std::string zoneText = field.substr(3, zoneDigits);
        const auto z = ParseIntegerField(zoneText);
        if (SameKeyword(code, "AMG")) datum = kDatumAustralianNational;
        if (!z) {
            if (datum == kDatumAustralianNational) throw LineError{"ZONE \"" + zoneText + "\" IS NOT A WHOLE NUMBER"};
            return;
        }
        zone = *z;
        if (datum == kDatumAustralianNational && (zone < 1 || zone > 60))
            throw LineError{"AMG ZONE " + platform::FormatInt(zone) + " OUT OF RANGE 1-60"};
    }

    // Easting and northing as stored: converted from the old grid when the
    // file said "AMG".
    void Convert(double& e, double& n) const {
        if (datum != kDatumAustralianNational) return;
        CCoordinate c(0, zone, false, kDatumAustralianNational, 0.0, e, n);
        if (!c.ConvertDatum(kDatumWgs84)) throw LineError{"AMG POSITION CANNOT BE CONVERTED"};
        const double ce = c.GetEasting(), cn = c.GetNorthing();
        if (!std::isfinite(ce) || !std::isfinite(cn) || IsCoordinateUnset(ce) || IsCoordinateUnset(cn))
            throw LineError{"AMG POSITION CANNOT BE CONVERTED"};
        e = ce;
        n = cn;
    }
};

const std::string& Field(const std::vector<std::string>& f, size_t index1) {
    if (f.size() < index1) throw LineError{"MISSING FIELD " + platform::FormatUInt(index1)};
    return f[index1 - 1];
}

double Number(const std::vector<std::string>& f, size_t index1) {
    const std::string& s = Field(f, index1);
    const auto v = ParseNumberField(s);
    if (!v) throw LineError{"FIELD " + platform::FormatUInt(index1) + " \"" + s.substr(0, 32) + "\" IS NOT A NUMBER"};
    return *v;
}

int32_t Integer(const std::vector<std::string>& f, size_t index1) {
    const std::string& s = Field(f, index1);
    const auto v = ParseIntegerField(s);
    if (!v)
        throw LineError{"FIELD " + platform::FormatUInt(index1) + " \"" + s.substr(0, 32) + "\" IS NOT A WHOLE NUMBER"};
    return *v;
}

double Coordinate(const std::vector<std::string>& f, size_t index1) {
    const double v = Number(f, index1);
    if (std::fabs(v) > kMaxCoordinateMagnitude)
        throw LineError{"FIELD " + platform::FormatUInt(index1) + " IS NO GRID COORDINATE"};
    return v;
}

// One importer per kind over the split lines of a file.
class CImporter {
public:
    CImporter(uint8_t kind, IImportSink* sink, const TImportProgress& progress, uint32_t total)
        : kind_(kind), sink_(sink), progress_(&progress), total_(total) {}

    // Whether the line reads as a whole record line (run line or point) of
    // the file where it stands; nothing is handed on.
    bool ReadsAsRecord(const std::vector<std::string>& f, uint64_t lineNumber) const {
        CImporter probe(*this);
        probe.sink_ = nullptr;
        probe.progress_ = nullptr;
        try {
            probe.Line(f, lineNumber);
        } catch (const LineError&) {
            return false;
        }
        return probe.recordLines_ > recordLines_;
    }

    void Line(const std::vector<std::string>& f, uint64_t lineNumber) {
        line_ = lineNumber;
        const std::string& key = f[0];
        switch (kind_) {
        case eik_RUNLINE:
            if (SameKeyword(key, "SPRAYMAP")) grid_.TakeCode(Field(f, 2), 2);
            else if (SameKeyword(key, "PRUNLINE")) RunLine(f);
            break;
        case eik_BOUNDARY:
        case eik_OBSTACLE: {
            const bool boundary = kind_ == eik_BOUNDARY;
            if (SameKeyword(key, "MAP")) {
                grid_.TakeCode(Field(f, 7), 3);
            } else if (SameKeyword(key, boundary ? "LINE" : "POLYGON")) {
                ++polygon_;
            } else if (SameKeyword(key, boundary ? "LINEPOINT" : "POLYPOINT")) {
                Vertex(f, boundary);
            }
            break;
        }
        case eik_RATE_MAP:
            if (SameKeyword(key, "VRTLAYER")) {
                ClosePolygon();
                layer_ = Integer(f, 2);
                settingLine_ = line_;
            } else if (SameKeyword(key, "VRTPOLY")) {
                ClosePolygon();
                layer_ = Integer(f, 2);
                rate_ = Number(f, 3);
                ++polygon_;
                settingLine_ = line_;
            } else if (SameKeyword(key, "VRTPOINT")) {
                RatePoint(f);
            }
            break;
        default:
            break;
        }
    }

    void End() {
        if (kind_ == eik_RATE_MAP) ClosePolygon();
        if (progress_ && *progress_) (*progress_)(result.Records, total_);
    }

    SImportResult result;

private:
    void Emit(const CJobPersistObject& r) {
        if (sink_ && !sink_->Put(r)) throw LineError{sink_->Reason()};
        ++result.Records;
        if (progress_ && *progress_ && result.Records % kProgressEvery == 0) (*progress_)(result.Records, total_);
    }

    void RunLine(const std::vector<std::string>& f) {
        ++runLines_;  // numbered before the fields are read
        double x1 = Coordinate(f, 2), y1 = Coordinate(f, 3);
        double x2 = Coordinate(f, 4), y2 = Coordinate(f, 5);
        grid_.Convert(x1, y1);
        grid_.Convert(x2, y2);
        CParRunLineData r(runLines_);
        r.JobId = 1;
        r.LEasting = x1;
        r.LNorthing = y1;
        r.REasting = x2;
        r.RNorthing = y2;
        r.StatusField = 2;
        r.LineSet = 1;
        Emit(r);
        ++recordLines_;
    }

    void Vertex(const std::vector<std::string>& f, bool boundary) {
        double e = Coordinate(f, 2), n = Coordinate(f, 3);
        grid_.Convert(e, n);
        if (boundary) {
            CBoundaryData r(nextId_++);
            r.JobId = 1;
            r.PolyId = polygon_;
            r.Easting = e;
            r.Northing = n;
            Emit(r);
        } else {
            CObstacleData r(nextId_++);
            r.JobId = 1;
            r.PolyId = polygon_;
            r.Easting = e;
            r.Northing = n;
            r.TagId = 1;
            Emit(r);
        }
        ++recordLines_;
    }

    void RatePoint(const std::vector<std::string>& f) {
        const double e = Coordinate(f, 2), n = Coordinate(f, 3);
        if (!open_) {
            open_ = true;
            firstE_ = e;
            firstN_ = n;
            skipping_ = !CApplicationMap::AcceptsPolygon(layer_, rate_);
            if (skipping_) {
                if (result.SkippedPolygons++ == 0) result.FirstSkippedLine = settingLine_ ? settingLine_ : line_;
            }
        }
        if (!skipping_) EmitRatePoint(e, n);
        ++recordLines_;
    }

    void ClosePolygon() {
        if (!open_) return;
        open_ = false;
        if (!skipping_) EmitRatePoint(firstE_, firstN_);
        skipping_ = false;
    }

    void EmitRatePoint(double e, double n) {
        CRateMapData r(nextId_++);
        r.JobId = 1;
        r.LayerId = layer_;
        r.PolyId = polygon_;
        r.Easting = e;
        r.Northing = n;
        r.Rate = rate_;
        Emit(r);
    }

    uint8_t kind_;
    IImportSink* sink_;
    const TImportProgress* progress_;
    uint32_t total_;
    uint64_t line_ = 0;
    GridState grid_;
    uint32_t runLines_ = 0;
    uint32_t nextId_ = 1;
    uint64_t recordLines_ = 0;  // run-line and point lines read
    int32_t polygon_ = 0;
    // Rate map.
    int32_t layer_ = 0;
    double rate_ = 0.0;
    bool open_ = false;
    bool skipping_ = false;
    double firstE_ = 0.0, firstN_ = 0.0;
    uint64_t settingLine_ = 0;
};

std::string NothingOfKind(uint8_t kind) {
    switch (kind) {
    case eik_RUNLINE: return "NO RUNLINES IN THIS FILE";
    case eik_BOUNDARY: return "NO BOUNDARY IN THIS FILE";
    case eik_OBSTACLE: return "NO OBSTACLES IN THIS FILE";
    default: return "NO RATE MAP IN THIS FILE";
    }
}

}  // namespace

SImportResult ReadImportFile(const std::filesystem::path& file, uint8_t kind, IImportSink* sink,
                             const TImportProgress& progress, uint32_t total) {
    SImportResult failed;
    if (kind < eik_RUNLINE || kind > eik_RATE_MAP) {
        failed.Reason = "NO DATA TYPE TO IMPORT";
        return failed;
    }
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        failed.Reason = "FILE NOT FOUND";
        return failed;
    }
    CLineReader reader(file);
    if (!reader.IsOpen()) {
        failed.Reason = "FILE CANNOT BE OPENED";
        return failed;
    }
    CImporter importer(kind, sink, progress, total);
    std::string line;
    std::vector<std::string> fields;
    try {
        while (reader.Next(line)) {
            if (!SplitFields(line, fields)) throw LineError{"NUL CHARACTER IN LINE"};
            if (fields.empty()) continue;  // blank lines carry nothing
            importer.Line(fields, reader.LineNumber());
        }
        if (reader.TooLong())
            throw LineError{"LINE LONGER THAN " + platform::FormatUInt(kMaxLineBytes) + " CHARACTERS"};
        if (reader.Failed()) {
            failed.Reason = "FILE CANNOT BE READ";
            return failed;
        }
        // A tail that holds nothing (blanks, a DOS end-of-file mark) is no
        // lost line; anything else refuses the whole file. A tail that reads
        // as a whole record may still be cut between digits, so it is refused
        // too, but the driver is told that a file ending with a break imports.
        const bool nul = !SplitFields(reader.CutTail(), fields);
        if (nul || !fields.empty()) {
            SImportResult r = importer.result;
            r.Ok = false;
            r.Line = reader.LineNumber() + 1;
            r.Reason = !nul && importer.ReadsAsRecord(fields, r.Line) ? kNoFinalBreakText : kLastLineCutText;
            return r;
        }
        importer.End();
    } catch (const LineError& e) {
        SImportResult r = importer.result;
        r.Ok = false;
        r.Line = reader.LineNumber();
        r.Reason = e.reason;
        return r;
    }
    SImportResult r = importer.result;
    r.Ok = r.Records > 0;
    if (!r.Ok) r.Reason = NothingOfKind(kind);
    return r;
}

}  // namespace exchange
