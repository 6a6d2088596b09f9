#pragma once
// Reads one exchange text file of a kind (run lines, boundary, obstacles,
// rate map) and hands its records, in file order, to a sink: the master
// store, or a vector in tests. Without a sink the file is only checked and
// counted, so a bad file is refused before anything is stored.
//
// A file that gives no record of its kind (empty, only blank lines, or a
// file of another kind) is refused: an empty master would clear what a job
// holds when it is copied in. So is a file whose last line holds anything
// but has no line break: that is what a cut copy leaves, and the shape,
// line list or rate zone it ends in is not known to be whole. When that last
// line reads whole (other programs often end a file so) the reason says the
// break is missing and that a file ending with one imports.
//
// Run-line, boundary and obstacle points under an "AMG" header code are
// converted from the Australian Map Grid to WGS84 UTM. A rate-map polygon
// whose layer or rate the job's rate map would not take is skipped and
// counted; the rest of the file is read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "API/JobPersist/JobPersistObjects.h"

namespace exchange {

// The values of the file-type pick list.
enum eImportKind : uint8_t {
    eik_JOB = 0,  // imports nothing
    eik_RUNLINE = 1,
    eik_BOUNDARY = 2,
    eik_OBSTACLE = 3,
    eik_RATE_MAP = 4,
};

class IImportSink {
public:
    virtual ~IImportSink() = default;
    // Takes a copy of the record. False stops the reading (Reason() says why).
    virtual bool Put(const CJobPersistObject& record) = 0;
    virtual std::string Reason() const = 0;
};

struct SImportResult {
    bool Ok = false;
    // The line that stopped the import (0: the file as a whole) and why,
    // upper case for the page.
    uint64_t Line = 0;
    std::string Reason;
    // Records handed to the sink (or counted).
    uint32_t Records = 0;
    // Rate-map polygons left out, and the line of the first one.
    uint32_t SkippedPolygons = 0;
    uint64_t FirstSkippedLine = 0;
};

inline constexpr const char* kLastLineCutText = "LAST LINE INCOMPLETE - FILE NOT IMPORTED";
inline constexpr const char* kNoFinalBreakText =
    "NO LINE BREAK AT THE END - THE FILE MAY BE CUT. IF IT IS WHOLE, END IT WITH A LINE BREAK AND IMPORT AGAIN";

// Called now and then with the records so far and the expected total
// (0 while unknown).
using TImportProgress = std::function<void(uint32_t done, uint32_t total)>;

// Reads `file` as `kind`. total: the count of a previous checking pass, for
// the progress (0 when none).
SImportResult ReadImportFile(const std::filesystem::path& file, uint8_t kind, IImportSink* sink,
                             const TImportProgress& progress = {}, uint32_t total = 0);

}  // namespace exchange
