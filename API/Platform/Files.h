#pragma once
// File helpers for diagnostics and data folders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Appends text to path as one write and closes the file again, so a line is
// never held open across a crash. False when the file cannot be written;
// a text written only in part is then cut off again.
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

// Flushes a file's or a folder's contents (a folder: its entries, so a
// rename survives a power cut) to the storage. False when it cannot.
bool SyncFile(const std::filesystem::path& path);
bool SyncFolder(const std::filesystem::path& folder);

// Renames from -> to only when `to` does not exist yet; never replaces a
// file. False (from left as it was) when `to` exists or the rename fails.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file: a rename, or across file systems a whole copy first and
// only then the removal of the original.
bool MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a new folder parent / (prefix + "-yyyymmdd-hhmmss"), local time,
// with "-2", "-3", ... appended when that name is taken. Empty when it
// cannot be made.
std::filesystem::path CreateStampedFolder(const std::filesystem::path& parent, const std::string& prefix);

// The folder that holds the running executable.
std::filesystem::path ExecutableFolder();

// The program's data root: where the configuration database, "Jobs",
// "MasterFiles" and the logs live. Defaults to ExecutableFolder(); main may
// set it once at start-up. Classes take a root explicitly; this is only the
// default they are handed.
std::filesystem::path DataRoot();
void SetDataRoot(const std::filesystem::path& root);

}  // namespace platform
