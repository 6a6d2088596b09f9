#pragma once
// What the 7300 and 73V1 spray-controller links share: the port (opened and
// replaced by the link's own thread only), the receive loop with its
// per-pass settings load, the restart request, the rate source and the map
// rate. Everything a link does with a received byte - the answer included -
// happens on the link's thread; the kernel thread only calls the setters.
//
// A pass: reopen the port when asked or when its name changed; read what has
// arrived (up to the read time-out); LoadSettings; hand each byte to OnByte.
// A pass that throws is reported by the catch convention and the loop goes
// on, so the link never dies behind the kernel's back.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "API/External/ControllerFrame.h"
#include "API/External/InterfaceBase.h"
#include "API/Interfaces/SprayLinkEnvironment.h"
#include "API/Platform/Files.h"
#include "API/Platform/PortMap.h"
#include "API/SerialComms/PortWatch.h"
#include "API/SerialComms/SerialPort3.h"

class CDispatchTimer;

// Optional plumbing of a spray-controller link.
struct TSprayLinkOptions {
    // Null: platform::DefaultPortMap().
    platform::PortMap* PortMap = nullptr;
    // Folder of "Error.Log"; empty: platform::DataRoot().
    std::filesystem::path DataRoot;
    // The pod and variable-rate links' transmit clock: disabled at
    // construction when nobody owns it (these links send no periodic frames).
    CDispatchTimer* DispatchTimer = nullptr;
    // Read time-out of the port; 0: kReadTimeoutMs.
    int ReadTimeoutMs = 0;
};

// A rate as the 16-bit integer on the wire: saturated, never wrapped.
inline uint16_t SaturatedWireValue(double value) { return uint16_t(ctlframe::Saturated(value, 1.0, 0xFFFF)); }

class CSprayControllerLink : public CInterfaceBase {
public:
    static constexpr int kReadTimeoutMs = 1100;
    static constexpr int kPassMs = 2200;

    ~CSprayControllerLink() override;

    // Port name for the next reopen.
    void SetCommPort(const std::string& port);
    std::string GetPortName() const;
    // Asks the link's thread to drop the frame in progress, lower DTR and
    // reopen the port on its next pass.
    void RestartLink();
    // A port exists and reports open.
    bool IsPortOpen() const;
    int GetBaudRate() const { return m_Baud; }
    // Ports opened (attempted) so far (diagnostics, tests).
    uint32_t GetPortOpenCount() const { return m_PortOpens.load(); }
    // Passes that failed with an exception (diagnostics, tests).
    uint32_t GetFailedPassCount() const { return m_FailedPasses.load(); }

    // 0 = the record's TargetRate, 2 = the map rate, other values leave the
    // target rate alone.
    void SetRateSource(uint8_t source) { m_RateSource.store(source); }
    uint8_t GetRateSource() const { return m_RateSource.load(); }
    void SetMapRate(double rate) { m_MapRate.store(rate); }
    double GetMapRate() const { return m_MapRate.load(); }

protected:
    CSprayControllerLink(uint32_t id, const std::string& name, eSprayController model, int baud, int32_t controlType,
                         ISprayLinkEnvironment& environment, const TSprayLinkOptions& options);

    bool InternalExecute() override;
    bool InternalInit() override { return true; }
    void OnTerminate() override;
    void OnPauseRequested() override;

    // Per pass, after the read, with the current rig's record (not called
    // without a rig). The base then follows a changed CommsPort.
    virtual void LoadRateSettings(const TSprayControllerSettings& settings) = 0;
    // One received byte (raw, escapes included).
    virtual void OnByte(uint8_t b) = 0;
    // Receive state back to Idle (restart, failed pass, a line that broke
    // mid-frame).
    virtual void ResetReceive() = 0;

    // Writes a whole frame to the port; nothing without an open port. Link
    // thread only (the only thread that replaces the port).
    void WriteFrame(const ctlframe::TxFrame& frame);
    // The current rig's "CONTROL RATE" of this controller; false without a rig.
    bool ControlRateSet();

    ISprayLinkEnvironment& m_Env;
    const eSprayController m_Model;

private:
    void LoadSettings();
    void EnsurePort();
    void ServiceRestart();
    void InterruptRead();
    // Port swaps of the link's thread: the old port leaves both locks before
    // it is closed; a new one is published with any interrupt it missed.
    std::unique_ptr<CSerialPort3> TakePort();
    void PublishPort(std::unique_ptr<CSerialPort3> port);

    const int m_Baud;
    const int m_ReadTimeoutMs;
    const int32_t m_ControlType;
    platform::PortMap& m_PortMap;

    std::atomic<uint8_t> m_RateSource{0};
    std::atomic<double> m_MapRate{0.0};

    mutable std::mutex m_NameLock;
    std::string m_PortName;

    // Replaced by the link's thread only, with both locks held; other
    // threads read it under either one. IsPortOpen takes m_PortLock (and then
    // the port's own lock, which a stalled write may hold), the interrupts
    // take only m_InterruptLock, so an interrupt never waits for, nor skips
    // because of, a status query or a write.
    mutable std::mutex m_PortLock;
    std::mutex m_InterruptLock;
    std::unique_ptr<CSerialPort3> m_Port;
    // An interrupt asked for since the last read began (m_InterruptLock): a
    // port published meanwhile gets it too, so it is never lost in a swap.
    bool m_InterruptPending = false;
    std::atomic<bool> m_RestartRequested{false};
    std::atomic<uint32_t> m_PortOpens{0};
    std::atomic<uint32_t> m_FailedPasses{0};
    // Link thread only: one log line per episode of a port that cannot be
    // opened (the port holder tries it again every 2 s).
    CPortWatch m_PortWatch;
};
