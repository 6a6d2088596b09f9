#pragma once
// A pick list as the setup pages attach it to a row: a non-owning view of a
// name list (entries "name=value") that is either a plain string list or a
// list of records. Null when no list is attached.
//
//   PickList = &ConfigParams->Picklists.ProductList;
//   PickListIndex = PickList.IndexOfName(row->GetValue());
//   ...
//   PickList = nullptr;
#include <cstddef>
#include <string>

#include "API/Config_Stuff/StringList.h"

class TPickList {
public:
    TPickList() = default;
    TPickList(std::nullptr_t) {}
    TPickList(const CStringList* list) {
        if (list) Bind(list);
    }
    template <class T>
    TPickList(const TObjectList<T>* list) {
        if (list) Bind(list);
    }

    explicit operator bool() const { return list_ != nullptr; }
    bool operator==(std::nullptr_t) const { return list_ == nullptr; }
    bool operator==(const TPickList& other) const { return list_ == other.list_; }
    // The list viewed (for comparisons), null when none.
    const void* Source() const { return list_; }

    int Count() const { return list_ ? count_(list_) : 0; }
    std::string Strings(int i) const { return entry_(list_, i); }
    std::string Names(int i) const { return NameOfEntry(Strings(i)); }
    // First entry whose name equals text ignoring case; -1 when there is
    // none, the text is empty or no list is attached.
    int IndexOfName(const std::string& text) const {
        if (!list_ || text.empty()) return -1;
        for (int i = 0, n = Count(); i < n; ++i)
            if (SameTextNoCase(Names(i), text)) return i;
        return -1;
    }

private:
    template <class L>
    void Bind(const L* list) {
        list_ = list;
        count_ = [](const void* l) { return static_cast<const L*>(l)->Count(); };
        entry_ = [](const void* l, int i) { return std::string(static_cast<const L*>(l)->Strings(i)); };
    }

    const void* list_ = nullptr;
    int (*count_)(const void*) = nullptr;
    std::string (*entry_)(const void*, int) = nullptr;
};
