#pragma once
// File helpers for diagnostics and data folders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Appends text to path as one write and closes the file again, so a line is
// never held open across a crash. False when the file cannot be written.
bool AppendToFile(const std::filesystem::path& path, std::string_view text);

// As AppendToFile, but when the file would grow past maxBytes it is first
// renamed to path + ".1" (replacing an older copy), so a log never fills the
// disk. Serialised process-wide so two threads do not rotate at once.
bool AppendToFileCapped(const std::filesystem::path& path, std::string_view text, uint64_t maxBytes);

// Writes data to path through a temporary file in the same folder, fsync and
// rename, so a power cut leaves either the old or the new file whole.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

// Copies from -> to through a temporary file, fsync and rename.
bool CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// The folder that holds the running executable.
std::filesystem::path ExecutableFolder();

// The program's data root: where the configuration database, "Jobs",
// "MasterFiles" and the logs live. Defaults to ExecutableFolder(); main may
// set it once at start-up. Classes take a root explicitly; this is only the
// default they are handed.
std::filesystem::path DataRoot();
void SetDataRoot(const std::filesystem::path& root);

}  // namespace platform
