#pragma once
// Members of the rig's device records that a link thread or the kernel
// writes while the screens read them: numbers are std::atomic, texts are a
// CSharedText (a string behind its own lock). The column table binds plain
// members only, so such a member is bound through a shadow copy (see
// CColumnShadows) that is filled just before a statement is built and copied
// back once a row has been read whole.
//
// The larger records list their members once as a field table
//   #define MY_FIELDS(F) F(double, RateStep, 10.0) F(std::atomic<double>, TankLevel, 5000.0)
// and expand it with AV_FIELD_DECLARE / AV_FIELD_DEFAULT / AV_FIELD_COPY /
// AV_FIELD_SAME, so SetDefaults, CopyFrom and Equals can never miss a member.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "API/Config_Stuff/DBObjectBase.h"

// A text shared between threads. Reads return a copy taken under the lock.
class CSharedText {
public:
    CSharedText() = default;
    CSharedText(const char* text) : text_(text) {}
    CSharedText(std::string text) : text_(std::move(text)) {}
    CSharedText(const CSharedText&) = delete;
    CSharedText& operator=(const CSharedText& other) {
        if (&other != this) Set(other.Get());
        return *this;
    }

    std::string Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    void Set(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = std::move(text);
    }
    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.empty();
    }
    operator std::string() const { return Get(); }
    CSharedText& operator=(const std::string& text) {
        Set(text);
        return *this;
    }
    CSharedText& operator=(const char* text) {
        Set(text);
        return *this;
    }
    friend bool operator==(const CSharedText& a, const CSharedText& b) { return a.Get() == b.Get(); }
    friend bool operator==(const CSharedText& a, const std::string& b) { return a.Get() == b; }
    friend bool operator==(const CSharedText& a, const char* b) { return a.Get() == b; }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

namespace avfields {

template <class T>
void Assign(T& field, const T& value) {
    field = value;
}
template <class T, class V>
void Assign(std::atomic<T>& field, const V& value) {
    field.store(static_cast<T>(value));
}
inline void Assign(CSharedText& field, const char* value) { field.Set(value); }
template <class T, size_t N, class V>
void Assign(std::array<T, N>& field, const V& value) {
    for (auto& f : field) Assign(f, value);
}
template <class T, class V>
void Assign(T& field, const V& value) {
    field = static_cast<T>(value);
}

template <class T>
void Copy(T& to, const T& from) {
    to = from;
}
template <class T>
void Copy(std::atomic<T>& to, const std::atomic<T>& from) {
    to.store(from.load());
}
inline void Copy(CSharedText& to, const CSharedText& from) {
    if (&to != &from) to.Set(from.Get());
}
template <class T, size_t N>
void Copy(std::array<T, N>& to, const std::array<T, N>& from) {
    for (size_t i = 0; i < N; ++i) Copy(to[i], from[i]);
}

template <class T>
bool Same(const T& a, const T& b) {
    return a == b;
}
template <class T>
bool Same(const std::atomic<T>& a, const std::atomic<T>& b) {
    return a.load() == b.load();
}
template <class T, size_t N>
bool Same(const std::array<T, N>& a, const std::array<T, N>& b) {
    for (size_t i = 0; i < N; ++i)
        if (!Same(a[i], b[i])) return false;
    return true;
}

}  // namespace avfields

#define AV_FIELD_DECLARE(type, name, def) type name{};
#define AV_FIELD_DEFAULT(type, name, def) ::avfields::Assign(name, def);
#define AV_FIELD_COPY(type, name, def) ::avfields::Copy(name, other.name);
#define AV_FIELD_SAME(type, name, def) &&::avfields::Same(name, other.name)

// Plain copies of shared members for the column table. Bind() is called from
// DescribeColumns: it takes the live value now and hands the column a plain
// member; Pull() copies the shadows back once a whole row has been read.
class CColumnShadows {
public:
    CColumnShadows() = default;
    CColumnShadows(const CColumnShadows&) = delete;
    CColumnShadows& operator=(const CColumnShadows&) = delete;

    void Clear() { items_.clear(); }

    template <class T>
    T& Bind(std::atomic<T>& live) {
        auto item = std::make_unique<AtomicShadow<T>>(live);
        T& ref = item->value;
        items_.push_back(std::move(item));
        return ref;
    }
    std::string& Bind(CSharedText& live) {
        auto item = std::make_unique<TextShadow>(live);
        std::string& ref = item->value;
        items_.push_back(std::move(item));
        return ref;
    }
    void Pull() {
        for (auto& item : items_) item->Pull();
    }

private:
    struct Shadow {
        virtual ~Shadow() = default;
        virtual void Pull() = 0;
    };
    template <class T>
    struct AtomicShadow : Shadow {
        explicit AtomicShadow(std::atomic<T>& l) : live(l), value(l.load()) {}
        void Pull() override { live.store(value); }
        std::atomic<T>& live;
        T value;
    };
    struct TextShadow : Shadow {
        explicit TextShadow(CSharedText& l) : live(l), value(l.Get()) {}
        void Pull() override { live.Set(value); }
        CSharedText& live;
        std::string value;
    };
    std::vector<std::unique_ptr<Shadow>> items_;
};

// A record with shared members among its columns. Its DescribeColumns starts
// with Shadows.Clear() and binds shared members through Shadows.Bind(...).
class CSharedRecord : public CDBObjectBase {
public:
    int ReadRow(const DBRow& row) override {
        const uint8_t before = RowLoaded;
        RowLoaded = 0;
        int result = CDBObjectBase::ReadRow(row);
        if (RowLoaded) Shadows.Pull();
        RowLoaded = static_cast<uint8_t>(RowLoaded | before);
        return result;
    }

protected:
    CSharedRecord() = default;
    CSharedRecord(const CSharedRecord&) = delete;
    CSharedRecord& operator=(const CSharedRecord&) = delete;

    CColumnShadows Shadows;
};
