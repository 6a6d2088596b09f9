#pragma once
// Growable array of items guarded by its own re-entrant lock. Slots beyond
// the count hold T{} (null). The list never owns what its items point to.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

template <class T>
class CGenericList {
public:
    static constexpr int32_t kMaximum = 134217727;  // 0x7ffffff items

    CGenericList() : items_(4) {}
    CGenericList(const CGenericList&) = delete;
    CGenericList& operator=(const CGenericList&) = delete;
    virtual ~CGenericList() { CGenericList::Clear(); }

    // Index of the new item, or -1 when the list is at its maximum.
    int32_t Add(T item)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (count_ == Capacity()) Grow();
        if (count_ == Capacity()) return -1;
        items_[static_cast<size_t>(count_)] = std::move(item);
        return count_++;
    }

    // Ignores an index outside 0..count-1.
    void RemoveAt(int32_t index)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (index < 0 || index >= count_) return;
        std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
        items_[static_cast<size_t>(--count_)] = T{};
    }

    T GetAt(int32_t index) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (index < 0 || index >= count_) return T{};
        return items_[static_cast<size_t>(index)];
    }

    // For callers that hold the owner's lock; takes this list's own lock too
    // (re-entrant and uncontended then) so that it is safe in any case.
    T GetAtUnlocked(int32_t index) const { return GetAt(index); }

    int32_t GetCount() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return count_;
    }

    int32_t GetCapacity() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return Capacity();
    }

    // Acts only for count <= n <= kMaximum; keeps the items in use.
    void SetCapacity(int32_t n)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (n < count_ || n > kMaximum || n == Capacity()) return;
        if (n == 0) {
            std::vector<T>().swap(items_);
            return;
        }
        std::vector<T> fresh(static_cast<size_t>(n));
        std::move(items_.begin(), items_.begin() + count_, fresh.begin());
        items_.swap(fresh);
    }

    // Acts only for 0 <= n <= kMaximum: new slots are null, surplus items
    // are removed from the end.
    void SetCount(int32_t n)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (n < 0 || n > kMaximum) return;
        if (n > Capacity()) SetCapacity(n);
        while (count_ > n) RemoveAt(count_ - 1);
        count_ = n;
    }

    // Nulls every slot in use and frees the array (count and capacity 0).
    virtual void Clear()
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        std::vector<T>().swap(items_);
        count_ = 0;
    }

    std::recursive_mutex& GetLock() const { return lock_; }
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

    // +4 below 9, +16 up to 64, a quarter more above that.
    virtual void Grow()
    {
        const int32_t cap = Capacity();
        int32_t delta;
        if (cap < 9) delta = 4;
        else if (cap <= 64) delta = 16;
        else delta = cap / 4;
        SetCapacity(static_cast<int32_t>(std::min<int64_t>(int64_t{cap} + delta, kMaximum)));
    }

protected:
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<T> items_;
    int32_t count_ = 0;
    mutable std::recursive_mutex lock_;
};
