#pragma once
// A new rig as the machine setup page makes it: default records under the
// next free Id, with the GPS settings (port, baud rate, alarms) of the rig
// in use, so the new rig finds the receiver the program already talks to.
#include <string>

class CConfigParams;

// Adds the rig `name` (exact) and saves it whole. False when the rig could
// not be added or saved: the configuration keeps a rig whose save failed in
// its list for the next full save, so look it up before giving up on it.
// An existing rig of that exact name is left as it is (true).
bool CreateRigLikeCurrent(CConfigParams& config, const std::string& name);
