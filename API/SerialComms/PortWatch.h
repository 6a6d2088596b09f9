#pragma once
// Tells a link when its port goes missing and when it is there again, once
// per episode. A port that cannot be opened (not plugged in yet, held by
// another program) is tried again by the port holder's passes every
// CSerialPort3::kRetryMs; the watch writes one log line when the episode
// starts instead of one per try, and the link raises or clears its port
// alarm on the change it reports.
//
//   EnsurePort();
//   if (m_PortWatch.Update(m_Port.get(), GetName()) == CPortWatch::EChange::Missing) RaiseAlarm(...);
//   m_Port->ReadPass(...);
//   ... Update again after the pass (the pass may have reopened it) ...
#include <string>

class CSerialPort3;

class CPortWatch {
public:
    enum class EChange { None, Missing, Back };

    // After EnsurePort and after each pass, on the link's thread. Missing
    // when the port is not open and was not known missing under this name
    // (one log line: "<link>: port <name> cannot be opened; trying again
    // every 2 s"); Back when it is open and was missing or not yet seen (so
    // a new link clears an alarm an earlier one left); None otherwise.
    EChange Update(const CSerialPort3* port, const std::string& linkName);
    bool IsMissing() const { return m_State == State::Missing; }

private:
    enum class State { Unknown, Open, Missing };
    State m_State = State::Unknown;
    std::string m_MissingName;
};
