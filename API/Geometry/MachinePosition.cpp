/*
 * Puts a machine record back to its start state by assigning a freshly constructed one.
 */
#include "API/Geometry/MachinePosition.h"

void CMachinePosition::Reset() {
    *this = CMachinePosition();
    MachineHeading = 0.0;
}
