/*
 * Turns the port state seen at each Update call into a single report per change, remembering the
 * last state and the name that was missing.
 */
#include "API/SerialComms/PortWatch.h"

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"
#include "API/SerialComms/SerialPort3.h"

namespace {

// "COM1 (/dev/ttyS0)": which device a port's name stood for.
std::string PortAndDevice(const CSerialPort3& port) {
    const std::string device = port.GetDevicePath();
    return port.GetPortName() + " (" + (device.empty() ? std::string("no device") : device) + ")";
}

}  // namespace

CPortWatch::EChange CPortWatch::Update(const CSerialPort3* port, const std::string& linkName) {
    if (port != nullptr && port->IsOpen()) {
        // The first call finds Unknown, so a port already open then also counts as a change.
        const bool change = m_State != State::Open;
        m_State = State::Open;
        m_MissingName.clear();
        if (change) WriteToLogFile(linkName + ": port " + PortAndDevice(*port) + " opened");
        return change ? EChange::Back : EChange::None;
    }
    const std::string name = port != nullptr ? port->GetPortName() : std::string();
    // The name is part of the episode: going from a missing COM1 to a missing COM2 reports again.
    // A null port counts as an empty name, so repeated nulls stay quiet.
    if (m_State == State::Missing && name == m_MissingName) return EChange::None;
    m_State = State::Missing;
    m_MissingName = name;
    WriteToLogFile(linkName + ": port " + (port != nullptr ? PortAndDevice(*port) : name) +
                   " cannot be opened; trying again every " + platform::FormatInt(CSerialPort3::kRetryMs / 1000) +
                   " s");
    return EChange::Missing;
}
