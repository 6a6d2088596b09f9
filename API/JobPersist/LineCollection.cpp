/*
 * Keeps run lines in an ordered map keyed by number, so a walk goes by ascending number whatever
 * the order of adding, and a caller resumes by number alone, with no iterator held between calls.
 */
#include "API/JobPersist/LineCollection.h"

#include <iterator>

CLineCollection::~CLineCollection() { Clear(); }

void CLineCollection::Clear() { lines_.clear(); }

bool CLineCollection::Add(int32_t number, const CLine& line) { return lines_.emplace(number, line).second; }

bool CLineCollection::Get(int32_t number, CLine& out) const {
    auto it = lines_.find(number);
    if (it == lines_.end()) return false;
    out = it->second;
    return true;
}

bool CLineCollection::Set(int32_t number, const CLine& line) {
    auto it = lines_.find(number);
    if (it == lines_.end()) return false;
    it->second = line;
    return true;
}

bool CLineCollection::GetFirst(int32_t& number, CLine& out) const {
    if (lines_.empty()) return false;
    number = lines_.begin()->first;
    out = lines_.begin()->second;
    return true;
}

// With entries 3, 4 and 7, a call with 4 gives 7; a call with 7 or with the absent 5 returns false
// and leaves both arguments as they were.
bool CLineCollection::GetNext(int32_t& number, CLine& out) const {
    auto it = lines_.find(number);
    if (it == lines_.end()) return false;
    ++it;
    if (it == lines_.end()) return false;
    number = it->first;
    out = it->second;
    return true;
}

bool CLineCollection::GetPrevious(int32_t& number, CLine& out) const {
    auto it = lines_.find(number);
    if (it == lines_.end() || it == lines_.begin()) return false;
    --it;
    number = it->first;
    out = it->second;
    return true;
}
