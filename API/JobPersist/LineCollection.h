#pragma once
// The open job's run lines by number: a straight A-B line is one entry, a
// curved line a chain of entries with consecutive numbers, one per segment.
// Lines go in and come out as copies. No lock of its own: callers hold the
// work-state lock.
#include <cstdint>
#include <map>

#include "API/Geometry/Line.h"

class CLineCollection {
public:
    CLineCollection() = default;
    CLineCollection(const CLineCollection&) = delete;
    CLineCollection& operator=(const CLineCollection&) = delete;
    virtual ~CLineCollection();

    void Clear();
    // False when the number exists (the stored line stays).
    bool Add(int32_t number, const CLine& line);
    // False when the number is absent.
    bool Get(int32_t number, CLine& out) const;
    bool Get(int32_t number, CLine* out) const { return out && Get(number, *out); }
    // False when the number is absent (nothing is added).
    bool Set(int32_t number, const CLine& line);
    // The lowest number; false when empty.
    bool GetFirst(int32_t& number, CLine& out) const;
    bool GetFirst(int32_t* number, CLine* out) const { return number && out && GetFirst(*number, *out); }
    // The entry after (before) `number`, which must exist; on success
    // `number` becomes the found entry's number, so repeated calls walk.
    bool GetNext(int32_t& number, CLine& out) const;
    bool GetNext(int32_t* number, CLine* out) const { return number && out && GetNext(*number, *out); }
    bool GetPrevious(int32_t& number, CLine& out) const;
    bool GetPrevious(int32_t* number, CLine* out) const { return number && out && GetPrevious(*number, *out); }
    int32_t GetCount() const { return static_cast<int32_t>(lines_.size()); }

private:
    std::map<int32_t, CLine> lines_;
};
