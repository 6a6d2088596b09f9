#pragma once
// Doubly linked list of (int key, data) nodes kept in ascending key order,
// guarded by its own re-entrant lock. The head holds the smallest key; a key
// equal to existing ones goes after them, so a list keyed by a running
// number is a queue with the oldest entry at the head. The list never owns
// what its data points to.
//
// Walk with GetHead() and node->next while holding GetLock(); a node stays
// valid until it is removed, so "next = n->next; Remove(...)" is safe.
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

template <class T>
struct CNode {
    CNode* next = nullptr;
    CNode* prev = nullptr;
    T data{};
    int32_t key = -1;
};

template <class T>
class CLList {
public:
    using Node = CNode<T>;

    CLList() = default;
    CLList(const CLList&) = delete;
    CLList& operator=(const CLList&) = delete;
    ~CLList() = default;

    // Inserts after every node with a key not above it. T{} (null) when
    // stored; the caller's data back when no node could be allocated.
    T Add(int32_t key, T data)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        try {
            auto it = nodes_.emplace(key, Node{});  // goes after equal keys
            Link(it, key, std::move(data));
            return T{};
        } catch (const std::bad_alloc&) {
            return data;
        }
    }

    // As Add, unless a node with this key exists: then the caller's data
    // comes back and nothing changes.
    T AddUnique(int32_t key, T data)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (nodes_.find(key) != nodes_.end()) return data;
        return Add(key, std::move(data));
    }

    // Unlinks and frees the first node from the head with this key and
    // returns its data, or T{}.
    T Remove(int32_t key)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = nodes_.lower_bound(key);
        if (it == nodes_.end() || it->first != key) return T{};
        Node& n = it->second;
        if (n.prev != nullptr) n.prev->next = n.next; else head_ = n.next;
        if (n.next != nullptr) n.next->prev = n.prev; else tail_ = n.prev;
        T data = std::move(n.data);
        nodes_.erase(it);
        return data;
    }

    T Find(int32_t key) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = nodes_.lower_bound(key);
        return (it == nodes_.end() || it->first != key) ? T{} : it->second.data;
    }

    Node* FindNode(int32_t key)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = nodes_.lower_bound(key);
        return (it == nodes_.end() || it->first != key) ? nullptr : &it->second;
    }

    // True when Add(key) would go straight to the tail.
    bool BelongsAtTail(int32_t key) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return tail_ == nullptr || tail_->key < key;
    }

    Node* GetHead() const { std::lock_guard<std::recursive_mutex> g(lock_); return head_; }
    Node* GetTail() const { std::lock_guard<std::recursive_mutex> g(lock_); return tail_; }

    int32_t GetCount() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return static_cast<int32_t>(nodes_.size());
    }

    // Frees every node (not what the data points to).
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        nodes_.clear();
        head_ = tail_ = nullptr;
    }

    std::recursive_mutex& GetLock() const { return lock_; }
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

private:
    using Map = std::multimap<int32_t, Node>;

    void Link(typename Map::iterator it, int32_t key, T data)
    {
        Node& n = it->second;
        n.key = key;
        n.data = std::move(data);
        n.prev = it == nodes_.begin() ? nullptr : &std::prev(it)->second;
        auto after = std::next(it);
        n.next = after == nodes_.end() ? nullptr : &after->second;
        if (n.prev != nullptr) n.prev->next = &n; else head_ = &n;
        if (n.next != nullptr) n.next->prev = &n; else tail_ = &n;
    }

    Map nodes_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    mutable std::recursive_mutex lock_;
};
