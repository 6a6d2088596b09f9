#pragma once
// Finds the serial ports present on the machine so the port pick list
// offers only ports that exist. Devices come from the tty class in sysfs
// (entries with a device behind them: ttyS, ttyUSB, ttyACM); each is offered
// under its stored name through the port map ("COM1" for /dev/ttyS0, or the
// name an installation maps to it). Names the port map maps explicitly to a
// device that exists (a pseudo-terminal, say) are offered too.
#include <filesystem>

#include "API/Config_Stuff/StringList.h"
#include "API/Platform/PortMap.h"

class CCommPortLister {
public:
    // sysRoot: folder holding "sys/class/tty" ("/" on a real machine; a
    // test points it at a fake tree).
    explicit CCommPortLister(std::filesystem::path sysRoot = "/",
                             const platform::PortMap* portMap = &platform::DefaultPortMap());

    // Appends the names found, in a stable order ("COMn" by number, then the
    // others by name), never adding a name the list already holds (ignoring
    // case). The list is not cleared. A machine without ports adds nothing.
    void GetPortNames(CStringList& out) const;

private:
    std::filesystem::path sysRoot_;
    const platform::PortMap* portMap_;
};
