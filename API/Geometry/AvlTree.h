#pragma once
// Ordered tree of (key1, key2) -> data, guarded by its own re-entrant lock.
// Keys compare as unsigned 32-bit numbers, key1 first. The tree never owns
// what its data points to: Clear and the destructor free only the nodes.
//
// Nodes stay put until they are removed, so the walking idiom
//     for (n = t.GetFirst(); n; n = next) { next = t.GetNext(n); t.Remove(n->key1, n->key2); }
// is safe. A walk of a tree that other threads change must hold GetLock()
// (re-entrant, so the tree's own calls still work inside it).
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// Search modes of Find, FindNode and Remove.
inline constexpr uint8_t kAvlExact = 0;
inline constexpr uint8_t kAvlLargest = 1;    // the largest key pair, keys ignored
inline constexpr uint8_t kAvlSmallest = 255; // the smallest key pair, keys ignored

// key1 = 0xffffffff (-1) is never stored.
inline constexpr uint32_t kAvlRefusedKey = 0xffffffffu;

template <class T>
class CAvlTree;

template <class T>
struct CAvlNode {
    CAvlNode(uint32_t k1, uint32_t k2, T d) : key1(k1), key2(k2), data(std::move(d)) {}
    const uint32_t key1;
    const uint32_t key2;
    T data;

private:
    friend class CAvlTree<T>;
    using Map = std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<CAvlNode>>;
    typename Map::iterator self_;  // where the tree keeps this node: O(1) steps
};

template <class T>
class CAvlTree {
public:
    using Node = CAvlNode<T>;

    CAvlTree() = default;
    CAvlTree(const CAvlTree&) = delete;
    CAvlTree& operator=(const CAvlTree&) = delete;
    virtual ~CAvlTree() = default;

    // Stores data under the key pair and returns T{} (null); when the pair is
    // stored already, returns the data held there and changes nothing. key1
    // -1 is refused and also answers T{}: use TryInsert to tell the cases
    // apart.
    T Insert(uint32_t key1, uint32_t key2, T data)
    {
        T existing{};
        TryInsert(key1, key2, std::move(data), &existing);
        return existing;
    }

    // True when the entry was stored. False when key1 is -1 or the pair is
    // taken (then *existing, if given, receives the data held there); the
    // caller still owns what it offered.
    bool TryInsert(uint32_t key1, uint32_t key2, T data, T* existing = nullptr)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (key1 == kAvlRefusedKey) return false;
        auto [it, fresh] = nodes_.try_emplace(Key{key1, key2});
        if (!fresh) {
            if (existing != nullptr) *existing = it->second->data;
            return false;
        }
        try {
            it->second = std::make_unique<Node>(key1, key2, std::move(data));
        } catch (...) {
            nodes_.erase(it);
            throw;
        }
        it->second->self_ = it;
        return true;
    }

    // Removes the entry found by mode and returns its data, or T{}.
    T Remove(uint32_t key1, uint32_t key2, uint8_t mode = kAvlExact)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = Locate(key1, key2, mode);
        if (it == nodes_.end()) return T{};
        T data = std::move(it->second->data);
        nodes_.erase(it);
        return data;
    }

    T Find(uint32_t key1, uint32_t key2, uint8_t mode = kAvlExact) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = Locate(key1, key2, mode);
        return it == nodes_.end() ? T{} : it->second->data;
    }

    // Nodes come out mutable from a const tree as well: the tree's constness
    // covers its shape, not the data it files.
    Node* FindNode(uint32_t key1, uint32_t key2, uint8_t mode = kAvlExact) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return FindNodeHeld(key1, key2, mode);
    }

    // The same for a caller that holds the lock (GetLock).
    Node* FindNodeHeld(uint32_t key1, uint32_t key2, uint8_t mode = kAvlExact) const
    {
        auto it = Locate(key1, key2, mode);
        return it == nodes_.end() ? nullptr : it->second.get();
    }

    // The first node in key order with this key1 (any key2), or null.
    Node* FindFirstNodeWithKey(uint32_t key1) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = nodes_.lower_bound(Key{key1, 0});
        return (it == nodes_.end() || it->first.first != key1) ? nullptr : it->second.get();
    }

    Node* GetFirst() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return nodes_.empty() ? nullptr : nodes_.begin()->second.get();
    }

    Node* GetLast() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return nodes_.empty() ? nullptr : nodes_.rbegin()->second.get();
    }

    // In-order neighbours of a node that is still stored; null at the ends.
    Node* GetNext(const Node* node) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return GetNextHeld(node);
    }

    Node* GetPrev(const Node* node) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return GetPrevHeld(node);
    }

    // The same for a caller that holds the lock (GetLock) over a long walk:
    // no lock taken per step.
    Node* GetNextHeld(const Node* node) const
    {
        if (node == nullptr) return nullptr;
        auto it = std::next(node->self_);
        return it == nodes_.end() ? nullptr : it->second.get();
    }

    Node* GetPrevHeld(const Node* node) const
    {
        if (node == nullptr) return nullptr;
        auto it = node->self_;
        return it == nodes_.begin() ? nullptr : std::prev(it)->second.get();
    }

    // Frees every node (not what the data points to).
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        nodes_.clear();
    }

    int32_t GetCount() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return static_cast<int32_t>(nodes_.size());
    }

    // For callers that hold the lock around a series of calls.
    std::recursive_mutex& GetLock() const { return lock_; }
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

private:
    using Key = std::pair<uint32_t, uint32_t>;
    using Map = typename Node::Map;

    typename Map::iterator Locate(uint32_t key1, uint32_t key2, uint8_t mode)
    {
        if (nodes_.empty()) return nodes_.end();
        if (mode == kAvlSmallest) return nodes_.begin();
        if (mode == kAvlLargest) return std::prev(nodes_.end());
        return nodes_.find(Key{key1, key2});
    }
    typename Map::const_iterator Locate(uint32_t key1, uint32_t key2, uint8_t mode) const
    {
        return const_cast<CAvlTree*>(this)->Locate(key1, key2, mode);
    }

    Map nodes_;
    mutable std::recursive_mutex lock_;
};
