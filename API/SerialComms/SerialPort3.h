#pragma once
// The port holder every device-link thread owns: remembers name and read
// time-out, owns at most one CSerialPort2 and replaces it when another baud
// is asked for. The link's receive pass:
//
//   if (!m_Port || m_Port->GetBaudRate() != wanted || m_Port->GetPortName() != m_Name) {
//       delete m_Port;                                  // under the link's lock
//       m_Port = new CSerialPort3(m_Name, 600, portMap);
//       m_Port->SetBaudRate(wanted);                    // opens the port
//       m_Port->SetDtr(true);                           // controller links
//   }
//   uint8_t buf[256]; int n = 0;
//   m_Port->ReadPass(buf, n, sizeof buf, 1200);         // bounded wait
//   for (int i = 0; i < n; ++i) Feed(buf[i]);           // one byte at a time
//
// Write may be called from any thread; the port and its replacement inside
// the holder are under one lock. Interrupt() (any thread) ends a ReadPass
// wait early, e.g. from the link's OnTerminate.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "API/Platform/PortMap.h"
#include "API/SerialComms/SerialPort2.h"

class CSerialPort3 {
public:
    CSerialPort3(const std::string& portName, int readTimeoutMs,
                 platform::PortMap& portMap = platform::DefaultPortMap());
    // Deletes the port (RTS and DTR dropped, closed).
    ~CSerialPort3();
    CSerialPort3(const CSerialPort3&) = delete;
    CSerialPort3& operator=(const CSerialPort3&) = delete;

    // Same baud as now: nothing. Otherwise the old port is closed first, then
    // a new one opened with (name, baud, read time-out). The only place a
    // port is opened besides the retries of ReadPass.
    void SetBaudRate(int baud);
    // Thread-safe. True when there is no open port (bytes swallowed).
    bool Write(const uint8_t* buffer, int length);
    bool Write(const std::string& bytes) {
        return Write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    // One read of the owning link's thread: waits up to the read time-out and
    // returns what is buffered in count. No open port: true at once, count
    // left as it was.
    bool Read(uint8_t* buffer, int& count, int length);
    // The receive step of a link pass. count := 0; with an open port as Read;
    // with no usable port the call waits passMs (no busy loop). A port that
    // could not be opened (missing, held by another program) is tried again
    // every kRetryMs (the wait ends when the next try is due); one that hangs
    // up is closed and tried again on every later pass (same name and baud).
    // Interrupt() ends the wait early. False when the line broke in this
    // pass (hung up, or the read failed): the bytes in count came before
    // the break, and the caller drops a frame it has not finished, which
    // would otherwise swallow the start of the first frame after the
    // re-open.
    bool ReadPass(uint8_t* buffer, int& count, int length, int passMs);
    static constexpr int kRetryMs = 2000;
    // Ends a ReadPass wait early (any thread).
    void Interrupt();

    bool SetDtr(bool on);
    bool SetRts(bool on);
    // A port exists and reports open.
    bool IsOpen() const;
    const std::string& GetPortName() const { return m_PortName; }
    // The device the name stands for ("COM1": /dev/ttyS0 unless ports.map
    // says otherwise); empty when it stands for none.
    std::string GetDevicePath() const { return m_PortMap.Resolve(m_PortName); }
    int GetBaudRate() const;
    int GetReadTimeout() const { return m_ReadTimeoutMs; }
    // How many times a port was opened (attempted) by this holder.
    int GetOpenCount() const;

private:
    void ReplacePort(int baud);
    // Waits ms on the interrupt descriptor only.
    void IdleWait(int ms);

    const std::string m_PortName;
    const int m_ReadTimeoutMs;
    platform::PortMap& m_PortMap;
    mutable std::mutex m_Lock;
    std::unique_ptr<CSerialPort2> m_Port;
    int m_CurrentBaud = 0;
    int m_OpenCount = 0;
    // No open port although one was asked for: ReadPass tries again, at
    // once on every pass after a hang-up, else at m_RetryAt.
    bool m_Lost = false;
    bool m_RetryEachPass = false;
    std::chrono::steady_clock::time_point m_RetryAt{};
    int m_WakeFd = -1;
};
