#pragma once
// Replays a recorded NMEA file in place of the receiver: each GGA line and
// the next VTG line before the next GGA (other sentences in between are
// passed over) become packets for the observers, one pass every 186 ms,
// with a latest coordinate kept like the GPS link's. A line that is no such
// pair's GGA costs a pass of its own. On a rig
// with the boom-status module it also makes up one "$MWNG" sentence after
// every VTG, cycling through a fixed set of section patterns. No port is
// used and nothing is written (SendData is the base's and drops steering).
//
//   TGpsReplaySetup setup;
//   setup.Work = WorkCollection;
//   setup.ControlType = [&] { return currentRigControlType(); };
//   auto* replay = new Agrivue::GPSSimulatorFileInput(1001, "GPS Simulator FileInput", path, setup);
//   replay->Subscribe(0x306, &CKernel::QueuePacket, kernel);
//   replay->Start();
//
// A GGA line that cannot be read (no line end, no position, a checksum that
// does not match) is logged and skipped with its VTG: no update, no
// notification; the pass still costs its 186 ms. A whole GGA without a
// position (a receiver without a fix) is skipped the same way but counted
// apart from the unreadable lines. A VTG line with a wrong
// checksum is logged and skipped the same way.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "API/External/InterfaceBase.h"
#include "API/GPS_Interface/GPSInterface.h"

class CAlarmRegistry;
class CGPS_GGAPacket;
class CGPS_VTGPacket;
class CWorkCollection;

// What the replay reads and writes.
struct TGpsReplaySetup {
    // The shared work state (required).
    CWorkCollection* Work = nullptr;
    // The current rig's controller type, read after every VTG (1: boom-status
    // module); empty: 0.
    std::function<int32_t()> ControlType;
    // Null: the program-wide registry.
    CAlarmRegistry* Alarms = nullptr;
    // Folder of "Error.Log"; empty: platform::DataRoot().
    std::filesystem::path DataRoot;
    // The pause after each pass; returns early when the replay is stopped.
    // Empty: waits on the link's event (Wake, Terminate and Pause end it).
    std::function<void(int milliseconds)> Sleep;
    // Called with every GGA line (readable or not) before it is handled.
    std::function<void(const std::string& line)> OnGgaLine;
};

namespace Agrivue {

class GPSSimulatorFileInput : public CInterfaceBase, public IGpsPositionSource {
public:
    static constexpr uint32_t kId = 1001;
    static constexpr int kLinePeriodMs = 186;
    // A longer line is read in pieces.
    static constexpr int kMaxLineLength = 199;
    // Controller type of rigs with the boom-status module.
    static constexpr int32_t kRowlinkControlType = 1;

    // The injected boom-status sentence for f = line count mod 25:
    // "$MWNG,<s1>,<s2>,<s1 XOR s2 as two hex digits>" + LF CR.
    static std::string BoomStatusSentence(int f);

    // A GGA or VTG line the replay delivers (checksum, fields, position).
    static bool IsReadableGga(const std::string& line);
    static bool IsReadableVtg(const std::string& line);
    // The file holds at least one fix the replay would deliver: a readable
    // GGA with a readable VTG after it before the next GGA.
    static bool HasReadableFix(const std::string& fileName);

    // Throws std::invalid_argument without a work state.
    GPSSimulatorFileInput(uint32_t id, const std::string& name, const std::string& fileName,
                          const TGpsReplaySetup& setup);
    ~GPSSimulatorFileInput() override;

    void GetCoordinate(CCoordinate& out) override;
    void SetUtmZone(int32_t zone) override;
    // Packets made so far (the next packet's sequence number - 1).
    int32_t GetLineCount() const { return m_LineCount.load(); }
    // Lines skipped because they could not be read.
    int32_t GetSkippedCount() const { return m_SkippedCount.load(); }
    // Whole GGAs skipped because they hold no position (no fix yet); not
    // among the lines above.
    int32_t GetNoPositionCount() const { return m_NoPositionCount.load(); }

protected:
    bool InternalInit() override;
    bool InternalExecute() override;
    // Kinds 1 and 2 are declared by the constructor; this adds none.
    bool DeclareKinds() override { return true; }

private:
    // One line with its line end, at most kMaxLineLength characters; false
    // at the end of the file.
    bool ReadLine(std::string& line);
    // True when the line was delivered.
    bool HandleGga(const std::string& line);
    bool HandleVtg(const std::string& line);
    // The VTG of the GGA just handled (and the boom status after it).
    void DeliverVtg(bool haveFix, const std::string& line);
    void InjectBoomStatus();
    void GgaUpdate(const CGPS_GGAPacket& p);
    void VtgUpdate(const CGPS_VTGPacket& p);
    void SkipLine(const std::string& line);
    void Pace();
    void CloseFile();
    void RaiseAlarm(uint8_t id, uint8_t category, uint8_t priority);
    void ClearAlarm(uint8_t id);

    std::string m_FileName;
    TGpsReplaySetup m_Setup;
    std::FILE* m_File = nullptr;

    std::mutex m_Lock;
    // Guarded by m_Lock.
    CCoordinate m_Coordinate;
    int32_t m_ForcedZone = -1;

    std::atomic<int32_t> m_LineCount{0};
    std::atomic<int32_t> m_SkippedCount{0};
    std::atomic<int32_t> m_NoPositionCount{0};
};

}  // namespace Agrivue

using Agrivue::GPSSimulatorFileInput;
