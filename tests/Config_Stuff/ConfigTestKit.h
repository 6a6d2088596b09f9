#pragma once
// Small helpers shared by the configuration object's test programs: file
// bytes, direct SQL on a database file, a notifier that records what the
// operator would be shown, and open options without the machine's ports.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/SerialPortLister.h"
#include "tests/Support/TempDir.h"

namespace configkit {

using Bytes = std::string;

inline Bytes ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& p, const Bytes& b) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

class RecordingNotifier : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& m) override { messages.push_back(m); }
    int Count(eUserMessageKind kind) const {
        int n = 0;
        for (const auto& m : messages) n += m.Kind == kind ? 1 : 0;
        return n;
    }
    std::vector<TUserMessage> messages;
};

// No serial ports: the pick list does not depend on the machine.
inline const CCommPortLister& NoPorts() {
    static testsupport::TempDir emptySys;
    static CCommPortLister lister(emptySys.Path());
    return lister;
}

inline TConfigOpenOptions Options(IUserNotifier* n) {
    TConfigOpenOptions o;
    o.Notifier = n;
    o.PortLister = &NoPorts();
    o.BusyWaitMs = 150;
    return o;
}

// One value of a database file, read directly (nullopt when unreadable).
inline std::optional<std::string> QueryText(const std::filesystem::path& file, const std::string& sql) {
    if (!std::filesystem::exists(file)) return std::nullopt;
    sqlite3* db = nullptr;
    std::optional<std::string> out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

inline bool ExecOn(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace configkit
