#include "API/Interfaces/SprayControllerLink.h"

#include <cmath>

#include "API/External/DispatchTimer.h"
#include "API/Geometry/LogHub.h"

CSprayControllerLink::CSprayControllerLink(uint32_t id, const std::string& name, eSprayController model, int baud,
                                           int32_t controlType, ISprayLinkEnvironment& environment,
                                           const TSprayLinkOptions& options)
    : CInterfaceBase(id, name, options.DataRoot.empty() ? platform::DataRoot() : options.DataRoot),
      m_Env(environment),
      m_Model(model),
      m_Baud(baud),
      m_ReadTimeoutMs(options.ReadTimeoutMs > 0 ? options.ReadTimeoutMs : kReadTimeoutMs),
      m_ControlType(controlType),
      m_PortMap(options.PortMap ? *options.PortMap : platform::DefaultPortMap()) {
    // Nothing of ours ticks on the transmit clock; a clock left running by
    // an earlier link must not keep firing.
    if (options.DispatchTimer != nullptr && options.DispatchTimer->GetOwner() == nullptr)
        options.DispatchTimer->SetEnabled(false);

    if (m_Env.IsRQ9000Present()) {
        // The terminal controller moves every controller link to COM1.
        m_PortName = "COM1";
        m_Env.SetCommsPort(m_Model, "COM1");
    } else {
        TSprayControllerSettings s;
        m_PortName = m_Env.GetSettings(m_Model, s) ? s.CommsPort : std::string("COM2");
    }
}

CSprayControllerLink::~CSprayControllerLink() {
    TerminateAndWait();
    TakePort().reset();
}

void CSprayControllerLink::SetCommPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(m_NameLock);
    m_PortName = port;
}

std::string CSprayControllerLink::GetPortName() const {
    std::lock_guard<std::mutex> lock(m_NameLock);
    return m_PortName;
}

void CSprayControllerLink::RestartLink() {
    // Only the link's thread touches its port; this records the request and
    // cuts the current wait short.
    m_RestartRequested.store(true);
    InterruptRead();
}

bool CSprayControllerLink::IsPortOpen() const {
    std::lock_guard<std::mutex> lock(m_PortLock);
    return m_Port && m_Port->IsOpen();
}

void CSprayControllerLink::InterruptRead() {
    // Held by others only for a pointer move or another interrupt, never
    // across a port operation that can wait.
    std::lock_guard<std::mutex> lock(m_InterruptLock);
    m_InterruptPending = true;
    if (m_Port) m_Port->Interrupt();
}

std::unique_ptr<CSerialPort3> CSprayControllerLink::TakePort() {
    std::lock_guard<std::mutex> status(m_PortLock);
    std::lock_guard<std::mutex> interrupt(m_InterruptLock);
    return std::move(m_Port);
}

void CSprayControllerLink::PublishPort(std::unique_ptr<CSerialPort3> port) {
    std::lock_guard<std::mutex> status(m_PortLock);
    std::lock_guard<std::mutex> interrupt(m_InterruptLock);
    m_Port = std::move(port);
    if (m_InterruptPending && m_Port) m_Port->Interrupt();
}

void CSprayControllerLink::OnTerminate() { InterruptRead(); }

void CSprayControllerLink::OnPauseRequested() { InterruptRead(); }

bool CSprayControllerLink::ControlRateSet() {
    TSprayControllerSettings s;
    return m_Env.GetSettings(m_Model, s) && s.ControlRate;
}

void CSprayControllerLink::WriteFrame(const ctlframe::TxFrame& frame) {
    if (m_Port) m_Port->Write(frame.Data(), static_cast<int>(frame.Length()));
}

void CSprayControllerLink::LoadSettings() {
    TSprayControllerSettings s;
    if (!m_Env.GetSettings(m_Model, s)) return;
    LoadRateSettings(s);
    if (s.ControlType == m_ControlType && s.CommsPort != GetPortName()) {
        SetCommPort(s.CommsPort);
        RestartLink();
    }
}

void CSprayControllerLink::ServiceRestart() {
    ResetReceive();
    std::unique_ptr<CSerialPort3> old = TakePort();
    if (old) old->SetDtr(false);
}

void CSprayControllerLink::EnsurePort() {
    const std::string name = GetPortName();
    if (m_Port && m_Port->GetPortName() == name) return;
    // The old port closes first: the device is opened exclusively.
    TakePort().reset();
    auto port = std::make_unique<CSerialPort3>(name, m_ReadTimeoutMs, m_PortMap);
    port->SetBaudRate(m_Baud);
    port->SetDtr(true);
    // Counted before it is published: whoever sees the port open also sees
    // it counted, so a count read then is the base of the next restart.
    ++m_PortOpens;
    PublishPort(std::move(port));
}

bool CSprayControllerLink::InternalExecute() {
    ResetReceive();
    while (!IsTerminated()) {
        if (!ParkIfPaused()) break;
        try {
            if (m_RestartRequested.exchange(false)) ServiceRestart();
            EnsurePort();
            m_PortWatch.Update(m_Port.get(), GetName());
            if (IsTerminated()) break;
            {
                // Interrupts from here on reach the port read below (its
                // wake is kept until the read takes it).
                std::lock_guard<std::mutex> lock(m_InterruptLock);
                m_InterruptPending = false;
            }
            uint8_t buffer[256];
            int count = 0;
            const bool lineHeld = m_Port->ReadPass(buffer, count, static_cast<int>(sizeof buffer), kPassMs);
            m_PortWatch.Update(m_Port.get(), GetName());
            LoadSettings();
            for (int i = 0; i < count; ++i) OnByte(buffer[i]);
            if (!lineHeld) ResetReceive();
        } catch (...) {
            // One bad pass costs at most the frame in progress. Reported
            // before it is counted, so a watcher of the count sees the text.
            AV_REPORT_EXCEPTION();
            ++m_FailedPasses;
            try {
                ResetReceive();
            } catch (...) {
                AV_REPORT_EXCEPTION();
            }
            WaitForWake(50);  // a pass that keeps failing must not spin
        }
    }
    return true;
}
