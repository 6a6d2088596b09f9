/*
 * Puts the whole process into a locale that writes 1.5 as 1,5. The constructor first tries the
 * system's locales through TrySet; when none fits, BuildPrivateLocale prepares one in the
 * temporary folder and TrySet runs again. Locale and environment are shared by all threads, so
 * others that format numbers are affected too.
 */
#include "tests/Support/Locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <mutex>

namespace testsupport {

namespace {

// Leaves the locale it returns set. A name that setlocale accepts counts only if its decimal point
// is a comma; otherwise the next one is tried.
const char* TrySet() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name)) {
            const std::lconv* lc = std::localeconv();
            if (lc && lc->decimal_point && lc->decimal_point[0] == ',') return name;
        }
    }
    return nullptr;
}

bool BuildPrivateLocale() {
    static std::once_flag once;
    static bool built = false;
    std::call_once(once, [] {
        // Test programs run in parallel: each builds into its own folder and
        // renames it into place, so none ever reads a half-written locale.
        const auto base = std::filesystem::temp_directory_path();
        const auto dir = base / "avtest-locales";
        std::error_code ec;
        if (!std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC", ec)) {
            std::string pattern = (base / "avtest-locales-XXXXXX").string();
            if (::mkdtemp(pattern.data())) {
                const std::filesystem::path mine = pattern;
                std::string cmd = "localedef -i de_DE -f UTF-8 '" + (mine / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
                std::system(cmd.c_str());
                // Fails when another program's filled folder is already there; that one is then
                // used and this one removed.
                if (std::rename(mine.c_str(), dir.c_str()) != 0) std::filesystem::remove_all(mine, ec);
            }
        }
        ::setenv("LOCPATH", dir.c_str(), 1);
        built = true;
    });
    return built;
}

}  // namespace

DecimalCommaLocale::DecimalCommaLocale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    oldLocale_ = old ? old : "C";
    const char* name = TrySet();
    if (!name && BuildPrivateLocale()) name = TrySet();
    active_ = name != nullptr;
    if (active_) {
        try {
            // Also sets the C library's locale to the same name.
            std::locale::global(std::locale(name));
        } catch (...) {
            // std::locale throws for a name the C++ library cannot load; the C library still gets
            // the comma.
            std::setlocale(LC_ALL, name);
        }
    }
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_ALL, oldLocale_.c_str());
    std::locale::global(std::locale::classic());
}

}  // namespace testsupport
