#pragma once
// Replays a recorded NMEA file in place of the receiver: each GGA and its
// VTG (other sentences in between are passed over) become packets for the
// observers, one pass every 186 ms, with a latest coordinate kept like the
// GPS link's. A sentence that is no such pair's GGA costs a pass of its
// own; bytes that are no sentence, and pieces of sentences the next "$"
// cut short (but a GGA's or VTG's), cost none. The file is read as the receiver's line (RecordedSentences.h): LF,
// CR or both end a line, and a sentence is found wherever its "$" stands.
// A GGA's VTG is the one of its epoch where other time-stamped sentences
// (RMC, ZDA, GLL) tell it (before or after the GGA; a VTG after an epoch
// that is done, its GGA come, leads the next one); without them the
// order of the file's first GGA and VTG is taken and logged. On a rig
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
// A GGA line that cannot be read (cut short, no position, a checksum that
// does not match, a field the GPS link refuses too) is logged and skipped with its VTG: no update, no
// notification; the pass still costs its 186 ms. A whole GGA without a
// position (a receiver without a fix) is skipped the same way but counted
// apart from the unreadable lines. A VTG line with a wrong
// checksum is logged and skipped the same way.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "API/External/InterfaceBase.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/GPS_Interface/RecordedSentences.h"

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
    // Controller type of rigs with the boom-status module.
    static constexpr int32_t kRowlinkControlType = 1;

    // The injected boom-status sentence for f = line count mod 25:
    // "$MWNG,<s1>,<s2>,<s1 XOR s2 as two hex digits>" + LF CR.
    static std::string BoomStatusSentence(int f);

    // A GGA or VTG line the replay delivers (checksum, fields, position).
    static bool IsReadableGga(const std::string& line);
    static bool IsReadableVtg(const std::string& line);
    // What a file holds, read as the replay reads it: at least one fix (a
    // readable GGA next to a readable VTG, either first), readable GGAs but
    // no VTG at all (the receiver sends none), neither; or the reading was
    // stopped by `stop` (asked between reads, which wait at most 100 ms: a
    // file that never ends, or a huge one, is read until then).
    enum class EFileFix { Fix, NoVtg, NoFix, Stopped };
    // `ggaRefusal` (may be null): for NoFix, why the file's GGAs were
    // refused when it held some with a position and none was readable (the
    // last one's error text, "QUALITY ERROR"); empty otherwise.
    static EFileFix CheckFile(const std::string& fileName, const std::function<bool()>& stop,
                              std::string* ggaRefusal = nullptr);
    static bool HasReadableFix(const std::string& fileName);

    // Which VTG a GGA was paired with where the file's time stamps could
    // not tell (no RMC, ZDA or GLL in it): the order of the file's first GGA
    // and VTG was taken.
    enum class EOrder { Told, GgaFirst, VtgFirst };
    static std::string OrderText(EOrder order);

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
    // Once the file is read: Told, or the order taken (also logged).
    EOrder GetGuessedOrder() const { return m_GuessedOrder.load(); }
    // Why the replay ended without a fix ("the GPS file "x" does not
    // exist", "no GPS fix in "x""); empty while it runs or after a file
    // that gave fixes. Also told to the driver (SendDriverNotice) and logged.
    std::string GetEndText();

protected:
    bool InternalInit() override;
    bool InternalExecute() override;
    // Kinds 1 and 2 are declared by the constructor; this adds none.
    bool DeclareKinds() override { return true; }

private:
    // The next sentence (with CR LF) or line without one; false at the end
    // of the file or once the replay is stopped.
    bool ReadLine(std::string& line);
    // True when the line was delivered.
    bool HandleGga(const std::string& line);
    bool HandleVtg(const std::string& line);
    // The VTG of the GGA just handled (and the boom status after it).
    void DeliverVtg(bool haveFix, const std::string& line);
    void InjectBoomStatus();
    void GgaUpdate(const CGPS_GGAPacket& p);
    void VtgUpdate(const CGPS_VTGPacket& p);
    // Counted and logged with why (`packet`: the one that refused it).
    void SkipLine(const std::string& line, const CMessagePacketBase* packet);
    void Pace();
    void RaiseAlarm(uint8_t id, uint8_t category, uint8_t priority);
    void ClearAlarm(uint8_t id);
    void TellEnd(const std::string& text);

    std::string m_FileName;
    TGpsReplaySetup m_Setup;
    CRecordedSentences m_Reader;

    std::mutex m_Lock;
    // Guarded by m_Lock.
    CCoordinate m_Coordinate;
    int32_t m_ForcedZone = -1;
    std::string m_EndText;
    // The replay thread's own: what the file gave so far.
    bool m_GgaDelivered = false;
    bool m_VtgSeen = false;
    bool m_FixDelivered = false;

    std::atomic<int32_t> m_LineCount{0};
    std::atomic<int32_t> m_SkippedCount{0};
    std::atomic<int32_t> m_NoPositionCount{0};
    std::atomic<EOrder> m_GuessedOrder{EOrder::Told};
};

}  // namespace Agrivue

using Agrivue::GPSSimulatorFileInput;
