#pragma once
// Start-up probe of the terminal's own input/output controller on "COM1":
// the brightness/query frame goes out up to twice, and a well-formed 'E'
// reply anywhere in what comes back means the controller is there.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "API/Platform/PortMap.h"

// 0xFF minus the low byte of the plain sum of the bytes.
uint8_t TerminalFrameChecksum(const uint8_t* data, size_t length);

constexpr size_t kTerminalQueryLength = 9;
constexpr size_t kTerminalReplyLength = 12;
// At most this many bytes are read after each query.
constexpr int kTerminalProbeReadLength = 30;

// STX 'D' 0F 1A 00 00 00 CS ETX (CS 0x92).
void BuildTerminalQueryFrame(uint8_t (&frame)[kTerminalQueryLength]);

// True when a whole reply (STX 'E' eight data bytes CS ETX, CS over 'E' and
// the data) starts at some position of the bytes: twelve bytes as they stand
// with the plain sum, or with DLE escapes in data and CS undone and CS the
// plain sum's or the end-around sum's complement.
bool FindTerminalReply(const uint8_t* bytes, size_t count);

// Opens "COM1" at 19200 baud through the map, sends the query at most twice,
// waits `pause` after each (100 ms; tests pass their own wait) and reads what
// has arrived. False when the port cannot be opened or no reply comes.
using TProbePause = std::function<void(std::chrono::milliseconds)>;
bool ProbeTerminalController(platform::PortMap& map = platform::DefaultPortMap(), const TProbePause& pause = {});

// The controller link's log from the last run, "RQ9000.Log" in the data root,
// is removed at start-up. False only when it exists and cannot be removed.
bool RemoveTerminalLog(const std::filesystem::path& dataRoot);
