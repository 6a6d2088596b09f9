#pragma once
// A pseudo-terminal pair standing in for a serial device: the code under test
// opens the slave side through a port name ("COM7") mapped in a PortMap, and
// the test plays the device on the master side.
//
//   platform::PortMap map;
//   testsupport::PtyPair pty(map, "COM7");
//   CSerialPort3 port("COM7", 300, map);
//   port.SetBaudRate(19200);
//   pty.Write("$GPGGA,...\r\n");                      // device -> link
//   std::string got = pty.Read(5, 1000ms);            // link -> device
//   EXPECT_EQ(pty.LineBaud(), 19200);                 // speed the link set
//   pty.Vanish();                                     // cable pulled
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "API/Platform/PortMap.h"

namespace testsupport {

class PtyPair {
public:
    // Opens a pair and maps portName to the slave device in map (unmapped
    // again by the destructor). Throws when no pseudo-terminal is available.
    PtyPair(platform::PortMap& map, const std::string& portName);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return m_SlavePath; }
    const std::string& PortName() const { return m_PortName; }
    int MasterFd() const { return m_Master; }

    // Device -> link. True when every byte was written.
    bool Write(std::string_view bytes);
    // Link -> device: up to `want` bytes, waiting at most timeout in all.
    std::string Read(size_t want, std::chrono::milliseconds timeout);
    // Everything that arrives until the line stays quiet for `quiet` (or
    // timeout passes).
    std::string ReadAll(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
    // Bytes sitting in the slave's output not yet read by the device.
    int PendingFromLink() const;
    // Bytes the device wrote that have reached the slave's input and are not
    // yet read by the link (0 once the line is gone).
    int PendingToLink() const;
    // The line speed the link set (read back on the device side); 0 when it
    // cannot be read.
    int LineBaud() const;
    // The line is in raw mode (no echo, no line editing, 8 bits, no flow
    // control).
    bool LineIsRaw8N1() const;
    // The device goes away: the master closes and the slave device node
    // disappears; the link's open side sees a hang-up.
    void Vanish();
    bool Vanished() const { return m_Master < 0; }

private:
    platform::PortMap& m_Map;
    std::string m_PortName;
    std::string m_SlavePath;
    int m_Master = -1;
    // Keeps the line alive between the link's closes and reopens, so the
    // device side never reads end-of-file meanwhile.
    int m_SlaveHold = -1;
};

}  // namespace testsupport
