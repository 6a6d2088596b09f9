#pragma once
// String lists of "name=value" entries as the pick lists and the name lists
// use them. A sorted list keeps its entries in case-insensitive order
// (duplicates kept, a new equal entry goes after the others); an unsorted
// one appends. TObjectList also owns one object per entry.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Case-insensitive (ASCII) comparison, <0, 0, >0.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool SameTextNoCase(std::string_view a, std::string_view b);
// The part left of the first "=" (the whole text when there is none).
std::string NameOfEntry(std::string_view entry);
// The part right of the first "=" (empty when there is none).
std::string ValueOfEntry(std::string_view entry);

class CStringList {
public:
    bool Sorted = false;

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int i) const { return items_.at(static_cast<size_t>(i)); }
    std::string Names(int i) const { return NameOfEntry(Strings(i)); }
    std::string Values(int i) const { return ValueOfEntry(Strings(i)); }
    // Index of the new entry.
    int Add(const std::string& text);
    // An index outside the list throws std::out_of_range (as Strings does),
    // so a page that deletes the -1 of a failed IndexOfName never corrupts
    // the list.
    void Delete(int i) {
        (void)items_.at(static_cast<size_t>(i));
        items_.erase(items_.begin() + i);
    }
    void Clear() { items_.clear(); }
    // Whole entry, ignoring case; -1 when absent.
    int IndexOf(std::string_view text) const;
    // Name part, ignoring case; -1 when absent or the name is empty.
    int IndexOfName(std::string_view name) const;
    const std::vector<std::string>& Items() const { return items_; }

private:
    std::vector<std::string> items_;
};

template <class T>
class TObjectList {
public:
    struct Entry {
        std::string Text;
        std::unique_ptr<T> Object;
    };
    bool Sorted = false;

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int i) const { return items_.at(static_cast<size_t>(i)).Text; }
    std::string Names(int i) const { return NameOfEntry(Strings(i)); }
    std::string Values(int i) const { return ValueOfEntry(Strings(i)); }
    T* Objects(int i) const { return items_.at(static_cast<size_t>(i)).Object.get(); }

    int AddObject(const std::string& text, std::unique_ptr<T> object) {
        size_t at = items_.size();
        if (Sorted) {
            at = 0;
            while (at < items_.size() && CompareTextNoCase(items_[at].Text, text) <= 0) ++at;
        }
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), Entry{text, std::move(object)});
        return static_cast<int>(at);
    }
    // Removes the entry and hands its object to the caller.
    std::unique_ptr<T> Extract(int i) {
        auto obj = std::move(items_.at(static_cast<size_t>(i)).Object);
        items_.erase(items_.begin() + i);
        return obj;
    }
    void Delete(int i) {
        (void)items_.at(static_cast<size_t>(i));
        items_.erase(items_.begin() + i);
    }
    void Clear() { items_.clear(); }
    int IndexOf(std::string_view text) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (SameTextNoCase(items_[i].Text, text)) return static_cast<int>(i);
        return -1;
    }
    int IndexOfName(std::string_view name) const {
        if (name.empty()) return -1;
        for (size_t i = 0; i < items_.size(); ++i)
            if (SameTextNoCase(NameOfEntry(items_[i].Text), name)) return static_cast<int>(i);
        return -1;
    }
    // The entries' texts, as a plain list (for the pickers).
    CStringList Texts() const {
        CStringList out;
        for (const auto& e : items_) out.Add(e.Text);
        return out;
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Entry> items_;
};
