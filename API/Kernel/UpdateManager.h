#pragma once
// Map-update messages. The kernel's line managers tell the run screen about
// every boundary vertex, coverage line, run line and parallel run line they
// add or change with a small fixed-size CUpdatePacket, built on the
// producer's stack:
//
//   CUpdatePacket p(static_cast<int32_t>(record.Id), euc_RUN_LINE);  // operation add
//   p.Point1.Set(record.LEasting, record.LNorthing);
//   p.Point2.Set(record.REasting, record.RNorthing);
//   context.PostUpdate(p);            // every subscriber runs before this returns
//
// CUpdateManager keeps the subscribers. Notify calls them synchronously,
// in subscription order, holding the manager's lock; a subscriber copies
// what it keeps (CopyFrom) and returns. Because the lock is held for the
// whole notification, Unsubscribe on another thread waits for a running
// notification to end: once it returns, the callback is never called again.
// Lock order: the kernel's queue lock, then this lock, then whatever lock a
// subscriber takes (the run screen's map-update queue lock). Never post a
// message while holding the work-state lock.
#include <cstdint>
#include <mutex>
#include <vector>

#include "API/Geometry/Point.h"

// Which collection a message is about.
enum eUpdateCollection : uint8_t {
    euc_NONE = 0,
    euc_BOUNDARY_VERTEX = 2,   // Index: vertex key; Tag: the polygon's id
    euc_COVERAGE_LINE = 3,     // Index: record Id; SectionId, SectionMask, Rates
    euc_RUN_LINE = 4,          // Index: record Id
    euc_PAR_RUN_LINE = 5,      // Index: record Id
    euc_TEST_LINE = 10,        // Index: list position (consumed only)
};

// What happens to the item.
enum eUpdateOperation : uint8_t {
    euo_NONE = 0,
    euo_ADD = 1,      // append
    euo_INSERT = 2,   // insert at Index
    euo_UPDATE = 3,   // replace at Index
    euo_DELETE = 4,   // delete at Index
};

// Status bits.
constexpr int32_t kUpdateStatusCovered = 1;  // first flag: a covered line
constexpr int32_t kUpdateStatusGap = 2;      // second flag: a gap or hidden line

class CUpdatePacket {
public:
    uint8_t Kind = euc_NONE;         // eUpdateCollection
    uint8_t Operation = euo_NONE;    // eUpdateOperation
    CPoint Point1;                   // line start, or the boundary vertex; unset by default
    CPoint Point2;                   // line end; unset by default
    int32_t Index = 0;
    int32_t Tag = 0;                 // kind 2: polygon id; other producers write 1
    int32_t SectionId = 0;           // kind 3: section record of the coverage line
    uint32_t SectionMask = 0;        // kind 3: the 16-bit section mask in the low half
    int32_t Status = 0;              // kUpdateStatusCovered | kUpdateStatusGap
    float Rates[4] = {};             // kind 3: actual rates of bins 1..4
    uint32_t Colour = 0;             // platform colour value (0x00BBGGRR)

    CUpdatePacket() = default;
    // Default state, then index and kind, operation add.
    CUpdatePacket(int32_t index, uint8_t kind) : Kind(kind), Operation(euo_ADD), Index(index) {}
    CUpdatePacket(const CUpdatePacket&) = default;
    CUpdatePacket& operator=(const CUpdatePacket&) = default;

    // Copies every field; nothing when other is this record.
    void CopyFrom(const CUpdatePacket& other) {
        if (&other != this) *this = other;
    }
    bool operator==(const CUpdatePacket& other) const;
};

// A subscriber: called on the kernel thread with a message that lives only
// for the call. The result is ignored.
using TUpdateCallback = int (*)(CUpdatePacket* packet);

class CUpdateManager {
public:
    CUpdateManager() = default;
    CUpdateManager(const CUpdateManager&) = delete;
    CUpdateManager& operator=(const CUpdateManager&) = delete;

    // Appends the callback (the same callback twice is called twice). A
    // null callback is ignored.
    void Subscribe(TUpdateCallback callback);
    // Clears every entry equal to the callback; waits for a notification in
    // progress on another thread. Entries are never removed.
    void Unsubscribe(TUpdateCallback callback);
    // Calls every set entry in list order. A throwing subscriber is reported
    // (the others still run).
    void Notify(CUpdatePacket* packet);

    // Entries, cleared ones included (diagnostics and tests).
    size_t GetEntryCount() const;
    size_t GetSubscriberCount() const;

private:
    // Recursive: a subscriber may unsubscribe itself from inside its call.
    mutable std::recursive_mutex lock_;
    std::vector<TUpdateCallback> entries_;
};
