#pragma once
// One open serial port: raw 8N1, no flow control, DTR on, RTS off, opened
// exclusively. A stored name ("COM1") resolves to a device through the port
// map; only an existing character device that is a terminal is opened.
//
//   CSerialPort2 port("COM1", 19200, 300);
//   if (port.IsOpen()) { port.Write(frame, n); int got; port.Read(buf, got, sizeof buf); }
//
// A port that failed to open exists all the same: Write swallows the bytes
// (true) and Read returns nothing. Not locked: CSerialPort3 serialises it.
#include <atomic>
#include <cstdint>
#include <string>

#include "API/Platform/PortMap.h"

class CSerialPort2 {
public:
    // Open, SetBaudRate, SetTimeouts, Purge, each only when the step before
    // succeeded; IsOpen() only when all four did.
    CSerialPort2(const std::string& portName, int baudRate, int readTimeoutMs,
                 platform::PortMap& portMap = platform::DefaultPortMap());
    // RTS off, DTR off, Close.
    ~CSerialPort2();
    CSerialPort2(const CSerialPort2&) = delete;
    CSerialPort2& operator=(const CSerialPort2&) = delete;

    // Opens the named device read/write, exclusively, never creating a file.
    bool Open(const std::string& name);
    // Baud as decimal text; sets raw 8N1 without flow control, DTR on, RTS
    // off. Any positive rate the driver takes (non-standard ones through the
    // driver's arbitrary-rate interface); false when it refuses.
    bool SetBaudRate(const std::string& baudText);
    // Read time-out: a read waits up to ms for the first byte, then returns
    // what is buffered; 0 never waits.
    bool SetTimeouts(int ms);
    // Discards both the receive and the transmit buffers.
    bool Purge();
    void Close();
    bool SetRts(bool on);
    bool SetDtr(bool on);

    // count = bytes read (0 on time-out). False on a read error or hang-up
    // (the port is then marked hung up; see IsHungUp). True at once with
    // count 0 when not open.
    bool Read(uint8_t* buffer, int& count, int length);
    // Reads what is buffered now, without waiting; as Read otherwise.
    bool ReadNoWait(uint8_t* buffer, int& count, int length);
    // Writes all bytes, waiting for room at most the write bound (a device
    // that stops reading never holds a writer for good). True without writing
    // when not open; false when the bytes could not all be written in time.
    bool Write(const uint8_t* buffer, int length);

    bool IsOpen() const { return m_Open; }
    // The line was hung up (cable pulled, adapter gone) since it opened.
    bool IsHungUp() const { return m_HungUp; }
    const std::string& GetPortName() const { return m_PortName; }
    const std::string& GetDevicePath() const { return m_DevicePath; }
    int GetBaudRate() const { return m_BaudRate; }
    int GetReadTimeout() const { return m_ReadTimeoutMs; }
    // The descriptor (-1 when closed), for poll() by the holder.
    int GetFd() const { return m_Fd; }

    // Longest a single Write may wait for the device to take its bytes,
    // beyond the bytes' own time on the line.
    static constexpr int kWriteBoundMs = 500;

private:
    int m_Fd = -1;
    bool m_Open = false;
    std::atomic<bool> m_HungUp{false};
    // A write already ran out of time; later writes do not wait again until
    // the device takes bytes.
    bool m_WriteStalled = false;
    std::string m_PortName;
    std::string m_DevicePath;
    int m_BaudRate;
    int m_ReadTimeoutMs = 0;
    platform::PortMap& m_PortMap;
};

// The line speeds the GPS, pod and variable-rate links choose by index.
constexpr int kBaudRateTable[15] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                                    19200, 38400, 56000, 57600, 115200, 128000, 256000};
// Baud of a table index; 0 outside the table.
constexpr int BaudRateFromIndex(int index) { return index >= 0 && index < 15 ? kBaudRateTable[index] : 0; }
