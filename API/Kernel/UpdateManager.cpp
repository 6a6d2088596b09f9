/*
 * Compares update packets field by field and hands them to a list of callbacks. Subscribing
 * appends a slot, unsubscribing blanks the matching slots, and a notification walks the slots by
 * index. All of it runs under one recursive lock, so a callback may change the list from inside
 * its own call.
 */
#include "API/Kernel/UpdateManager.h"

#include "API/Kernel/KernelContext.h"

bool CUpdatePacket::operator==(const CUpdatePacket& o) const {
    // Points compared exactly: a message is a copy, never a measurement.
    auto same = [](const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; };
    if (Kind != o.Kind || Operation != o.Operation || !same(Point1, o.Point1) || !same(Point2, o.Point2) ||
        Index != o.Index || Tag != o.Tag || SectionId != o.SectionId || SectionMask != o.SectionMask ||
        Status != o.Status || Colour != o.Colour)
        return false;
    for (int i = 0; i < 4; ++i)
        if (Rates[i] != o.Rates[i]) return false;
    return true;
}

void CUpdateManager::Subscribe(TUpdateCallback callback) {
    if (!callback) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    entries_.push_back(callback);
}

void CUpdateManager::Unsubscribe(TUpdateCallback callback) {
    if (!callback) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Slots are blanked, not erased, so a Notify further up the same call stack keeps its place:
    // with A, B, C in the list, B removing itself still leaves C at index 2.
    for (auto& e : entries_)
        if (e == callback) e = nullptr;
}

void CUpdateManager::Notify(CUpdatePacket* packet) {
    if (!packet) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    // By index: a subscriber may subscribe another one from inside its call.
    for (size_t i = 0; i < entries_.size(); ++i) {
        TUpdateCallback cb = entries_[i];
        if (!cb) continue;
        try {
            cb(packet);
        } catch (...) {
            AV_REPORT_KERNEL_EXCEPTION();
        }
    }
}

size_t CUpdateManager::GetEntryCount() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return entries_.size();
}

size_t CUpdateManager::GetSubscriberCount() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    size_t n = 0;
    for (auto e : entries_)
        if (e) ++n;
    return n;
}
