#pragma once
// The GPS receiver link: a device-link thread on the receiver's serial port.
// The same port carries the autosteer controller's "$PMJW1" sentences (both
// ways) and the boom-status sentence "$MWNG". The link frames sentences from
// "$", lets the matching packet parse itself, keeps the latest coordinate
// (GGA position + the VTG's heading and speed after it), answers autosteer
// replies and notifies its observers on its own thread (the fix alarms are
// the kernel's, from the fixes it processes). A "$" starts a sentence
// wherever it stands: a sentence cut short by it (a cable, a port opened
// mid-sentence) fails on its own and is counted. Each sentence handed over
// carries its line timing (CMessagePacketBase::SetLineTiming): its first
// byte's time is reckoned back from when the read that brought it returned,
// at the port's baud rate. The quiet before a GGA or VTG is the longest
// idle of the receiver's since the last GGA or VTG: each idle counted from
// the last byte the receiver sent (any sentence of its up to its LF, read
// or not, good or not, and the bytes between sentences, as its binary
// frames), less the time the other devices' sentences ("$PMJW1", "$MWNG")
// took on the line meanwhile. So whichever of the two follows the epoch's
// pause shows it, whatever else the receiver sends around them. A port that has brought
// bytes faster than its baud can carry (USB, Bluetooth, a network bridge)
// is timed by the bytes' arrival instead, until kPacedBytes have come no
// faster than the baud (one read whose time is late never shows it). Bytes
// that may have waited while the link's thread was busy have no known
// quiet. It is also the one writer of the GPS port: every sentence to the
// autosteer controller goes out through SendData under its lock.
//
//   TGpsLinkSetup setup;
//   setup.Work = WorkCollection;
//   setup.GpsParams = &rig->GpsParams;
//   setup.AutoSteer = [&] { return currentRigAutoSteer(); };
//   setup.SaveGpsParams = GpsParamsSaver(configDb);   // the configuration connection
//   auto* gps = new Agrivue::CGPS_Interface(CGPS_Interface::kId, "GPS_Interface", setup);
//   gps->Subscribe(0x306, &CKernel::QueuePacket, kernel);
//   gps->Start();
//   ...
//   delete gps;   // stops the thread, saves the GPS record, closes the port
//
// Lock order: the link's lock, then the work-state lock, then the alarm
// registry's; never call into the link while holding the work-state lock.
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "API/External/InterfaceBase.h"
#include "API/Geometry/Coordinate.h"
#include "API/Geometry/PrecisionTimer.h"
#include "API/Platform/Clock.h"
#include "API/Platform/PortMap.h"
#include "API/SerialComms/PortWatch.h"
#include "API/SerialComms/SerialPort3.h"

class CAlarmRegistry;
class CAutoSteerParams;
class CGPSParams;
class CGPS_GGAPacket;
class CGPS_VTGPacket;
class CAutoSteerPacket;
class CWorkCollection;
class DBConnection;

// What the kernel reads of whichever GPS source runs: the receiver link or
// the replay of a recorded file.
class IGpsPositionSource {
public:
    virtual ~IGpsPositionSource() = default;
    // A copy of the latest coordinate, taken under the source's lock.
    virtual void GetCoordinate(CCoordinate& out) = 0;
    // Later coordinates are projected into this UTM zone; -1 frees it.
    virtual void SetUtmZone(int32_t zone) = 0;
};

// Latitude or longitude for the run screen: degrees, a degree sign,
// minutes, "'", seconds, ".", ten-thousandths of a second as four digits
// and "\"" (48°7'2.2800"). A negative angle carries its "-" also below one
// degree (-0°30'0.0000"). Empty for an angle that is not a number or lies
// beyond -360..360.
std::string FormatPositionText(double angle);
// The same into out (replacing what it held).
void FormatPositionText(double angle, std::string& out);

// Saves a GPS record through the configuration connection, holding the
// connection's lock so the save never lands inside another thread's
// transaction.
std::function<bool(CGPSParams&)> GpsParamsSaver(DBConnection& db);

// Everything the link reads and writes besides its own port.
struct TGpsLinkSetup {
    // The shared work state (required).
    CWorkCollection* Work = nullptr;
    // The current rig's GPS record (required); "COM2" is written into it
    // while the terminal controller is present (its baud index is kept).
    CGPSParams* GpsParams = nullptr;
    // The current rig's autosteer record; may give null (no autosteer).
    std::function<CAutoSteerParams*()> AutoSteer;
    // Stores the GPS record; null: nothing is stored.
    std::function<bool(CGPSParams&)> SaveGpsParams;
    // Null: the program-wide registry.
    CAlarmRegistry* Alarms = nullptr;
    // Null: platform::DefaultPortMap().
    platform::PortMap* PortMap = nullptr;
    // Folder of "Error.Log" and "LGS/GPS.Log"; empty: platform::DataRoot().
    std::filesystem::path DataRoot;
    // Stopwatch of the autosteer timing log; null: the system clock.
    const platform::Clock* Clock = nullptr;
    // The pause after each of the orientation and configuration sentences;
    // empty: a real sleep (tests observe the wire at that moment).
    std::function<void(int milliseconds)> ReplyPause;
};

namespace Agrivue {

class CGPS_Interface : public CInterfaceBase, public IGpsPositionSource {
public:
    static constexpr uint32_t kId = 1001;
    static constexpr int kReadTimeoutMs = 300;
    static constexpr int kPassMs = 600;
    // A read that returns within kAtOnceUs after the thread was away from
    // the port for more than kAwayUs brings bytes of no known time.
    static constexpr int64_t kAwayUs = 20000;
    static constexpr int64_t kAtOnceUs = 1000;
    static constexpr int kReadBufferBytes = 256;
    // A read of at least kFastReadBytes that brought more bytes than the
    // baud carries in the time since the read before (and kFastMarginUs),
    // and with that read's bytes more than it carries since the read
    // before that, shows a port faster than its setting.
    static constexpr int kFastReadBytes = 16;
    static constexpr int64_t kFastMarginUs = 5000;
    // Bytes read at no more than the baud, since the last read that came
    // faster, that show the port at its baud after all.
    static constexpr int kPacedBytes = 256;
    // Where the receiver is while the terminal controller is present: 19200 baud.
    static constexpr const char* kTerminalGpsPort = "COM2";
    static constexpr int32_t kTerminalGpsBaudIndex = 8;

    // Created suspended; Start runs the thread. Throws std::invalid_argument
    // when the work state or the GPS record is missing.
    CGPS_Interface(uint32_t id, const std::string& name, const TGpsLinkSetup& setup);
    // Stops the thread, saves the GPS record and closes the port.
    ~CGPS_Interface() override;

    int32_t GetRxCount() override;
    int32_t GetTxCount() override;
    // Writes raw bytes to the port under the link's lock (whole, never
    // interleaved with another writer); nothing while there is no port.
    void SendData(const uint8_t* data, int length) override;
    void SendData(const std::string& text) {
        SendData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    }

    // Port name, baud index and minimum satellites from the GPS record; with
    // the terminal controller present "COM2" at 19200 baud instead.
    void LoadGpsParams();
    // Stores the GPS record (under the link's lock); false when it could
    // not be stored or there is no save function.
    bool SaveGpsParams();
    // Both ignored while the terminal controller is present (the record
    // keeps what was stored).
    void SetCommPort(const std::string& name);
    void SetBaudRateIndex(int32_t index);
    // Drops the sentence in progress and starts over from the header; the
    // link's own thread does it before it handles its next byte, and a
    // changed port or rate is reopened on that pass.
    void ResetLink();
    // Takes the current rig's autosteer record again.
    void RefreshAutoSteerParams();
    bool IsPortOpen();
    void GetCoordinate(CCoordinate& out) override;
    void SetUtmZone(int32_t zone) override;

    // Diagnostics.
    std::string GetPortName();
    int32_t GetBaudRateIndex();
    int32_t GetFailedCount() const { return m_FailedCount.load(); }
    // The receiver talks but its GGAs are refused: at least
    // kRefusedGgasToTell in a row since the last one read, the latest
    // within `withinUs`. `why` is that one's error text ("QUALITY ERROR").
    bool RefusesEveryGga(int64_t withinUs, std::string& why);
    static constexpr int32_t kRefusedGgasToTell = 2;

protected:
    // The bytes of one read, in order, through the receive state machine (the
    // link's thread only). readAtUs: when the read returned (line clock);
    // timed: the bytes came while the thread listened (else they may have
    // waited); without a time the sentences carry no line timing.
    void ReceiveBytes(const uint8_t* bytes, int count);
    void ReceiveBytes(const uint8_t* bytes, int count, int64_t readAtUs, bool timed);
    bool InternalExecute() override;
    bool InternalInit() override;
    bool DeclareKinds() override;
    void OnTerminate() override;
    void OnPauseRequested() override;

private:
    enum class RxState { Header, Body };

    // Opens or replaces the port when name or rate changed; false when no
    // port can be used (rate index outside the table).
    bool EnsurePort();
    // Raises the port alarm while the port cannot be opened (it is tried
    // again every 2 s), clears it once it is open.
    void WatchPort();
    void ApplyReset();
    void HandleByte(uint8_t b);
    void HeaderByte(uint8_t b);
    void BodyByte(uint8_t b);
    void FinishSentence();
    void GgaUpdate(const CGPS_GGAPacket& p);
    void VtgUpdate(const CGPS_VTGPacket& p);
    void AutoSteerReply(const CAutoSteerPacket& p);
    void WriteTimingLine(int64_t t1, int64_t t2);
    void RaiseAlarm(uint8_t id, uint8_t category, uint8_t priority);
    void ClearAlarm(uint8_t id);

    TGpsLinkSetup m_Setup;
    platform::PortMap& m_PortMap;
    std::filesystem::path m_DataRoot;

    std::recursive_mutex m_Lock;
    // Guarded by m_Lock.
    std::unique_ptr<CSerialPort3> m_Port;
    CAutoSteerParams* m_AutoSteer = nullptr;
    CCoordinate m_Coordinate;
    std::string m_PortName;
    int32_t m_BaudIndex = 8;
    int32_t m_ForcedZone = -1;

    // The link thread's own.
    // The characters collected since the last "$" (never more than seven).
    char m_Header[8] = {};
    size_t m_HeaderLength = 0;
    bool m_Collecting = false;
    int32_t m_GgaCount = 0;
    int32_t m_VtgCount = 0;
    int32_t m_NgCount = 0;
    int32_t m_AutoSteerCount = 0;
    // The sentence in progress (null between sentences): one of the
    // reusable GGA and VTG packets, or m_OtherPacket.
    CMessagePacketBase* m_Packet = nullptr;
    std::unique_ptr<CGPS_GGAPacket> m_GgaPacket;
    std::unique_ptr<CGPS_VTGPacket> m_VtgPacket;
    std::unique_ptr<CMessagePacketBase> m_OtherPacket;
    // The raw observers' line and the position texts, reused sentence after
    // sentence.
    std::string m_RawLine;
    std::string m_LatitudeText;
    std::string m_LongitudeText;
    RxState m_RxState = RxState::Header;
    int32_t m_LoggedBadBaudIndex = INT32_MIN;
    CPrecisionTimer m_Stopwatch;
    CPortWatch m_PortWatch;

    // The line timing (the link's thread only): the read being handled (its
    // end, byte count, the byte in hand; -1: no time), one byte's sending
    // time, whether the port has shown it delivers faster than its baud,
    // what is on the line (a sentence from its "$" to its LF, or a run of
    // bytes between sentences: its first byte, its last byte so far, whether
    // it is another device's sentence), the receiver's last byte before it
    // and the other devices' sending time since (each time with whether it
    // is known to be true).
    int64_t LineTimeOfByte() const { return LineTimeOfByte(m_ReadIndex); }
    int64_t LineTimeOfByte(int index) const;
    void ForgetLineTiming();
    // The read's bytes came faster than the port's baud carries them.
    void CheckReadPace(int count, int64_t readAtUs, bool timed);
    // A "$" at the byte in hand: what is on the line ends before it.
    void SentenceStarts();
    // What is on the line ended with byte `index` of the read (-1: the last
    // byte of the read before).
    void LineItemEnds(int index);
    // Byte `index` of the read follows no sentence: it starts a run of the
    // receiver's bytes between sentences.
    void OutsideBytesStart(int index);
    // The receiver's idle line before the sentence on the line (-1: not known).
    int64_t QuietBeforeSentence() const;
    void NoteReceiverIdle(int64_t quietUs);
    platform::SteadyClock m_LineClock;
    int64_t m_ReadAtUs = -1;
    int64_t m_PreviousReadAtUs = -1;
    int m_ReadCount = 0;
    int m_ReadIndex = 0;
    bool m_ReadTimed = false;
    bool m_PreviousReadFull = false;
    int64_t m_ByteUs = 0;
    bool m_PortFast = false;
    int m_PacedBytes = 0;
    bool m_SentenceOpen = false;
    bool m_OutsideRun = false;
    bool m_SentenceForeign = false;
    // The receiver's line just ended at a CR: an LF next belongs to it.
    bool m_EndedAtCr = false;
    int64_t m_SentenceFirstUs = -1;
    bool m_SentenceFirstTimed = false;
    int64_t m_SentenceLastUs = -1;
    bool m_SentenceLastTimed = false;
    int64_t m_ReceiverEndUs = -1;
    bool m_ReceiverEndTimed = false;
    // The receiver's end is the start of a read that found nothing (it has
    // sent nothing since the line was opened or reset).
    bool m_ReceiverEndIdle = false;
    int64_t m_ForeignUs = 0;
    bool m_ForeignTimed = true;
    // The longest idle since the last GGA or VTG handed on (whether each
    // was known), and whether the sentence on the line was handed on.
    int64_t m_LongestIdleUs = 0;
    bool m_IdleSinceKnown = false;
    bool m_SentenceHandedOn = false;

    std::atomic<int32_t> m_FailedCount{0};
    std::atomic<bool> m_ResetRequested{false};

    // GGAs refused since the last one read, the latest's error text and
    // when it came (line clock); whether the log has said so. Guarded by
    // m_Lock.
    void NoteGga(const CMessagePacketBase& packet, bool read);
    int32_t m_RefusedGgas = 0;
    std::string m_GgaRefusal;
    int64_t m_GgaRefusedAtUs = -1;
    bool m_RefusalLogged = false;
};

}  // namespace Agrivue

using Agrivue::CGPS_Interface;
