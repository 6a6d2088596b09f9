#pragma once
// Program-wide registry of active alarms. The GPS link, the controller links,
// the kernel and the work state raise and clear alarms by number; the run
// screen's alarm timer cycles through the active ones. A newly raised alarm
// plays the alarm sound, on a player thread of its own so that no raiser
// ever waits for the sound (raisers may hold the work-state lock).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum eAlarmId : uint8_t {
    eai_GPS_PORT_OPEN_FAILED = 0,
    eai_GPS_NO_COMMS = 1,
    eai_GPS_NO_VALID_POSITION = 2,
    eai_GPS_AUTONOMOUS = 3,
    eai_GPS_POOR_HDOP = 4,
    eai_GPS_INSUFFICIENT_SATELLITES = 5,
    eai_MISTBOX_PORT_OPEN_FAILED = 6,
    eai_MISTBOX_NO_COMMS = 7,
    eai_MISTBOX_ON_HOLD = 8,
    eai_MISTBOX_SLOW_HOLD = 9,
    eai_MISTBOX_PRESSURE_HIGH = 10,
    eai_MISTBOX_PRESSURE_LOW = 11,
    eai_MISTBOX_RATE_ALARM = 12,
    eai_MISTBOX_TANK_LOW = 13,
    eai_VRC_EEPROM_WILL_NOT_PROGRAM = 14,
    eai_VRC_EEPROM_CALS_CORRUPT = 15,
    eai_VRC_NO_COMMS = 16,
    eai_VRC_PORT_OPEN_FAILED = 17,
    eai_VRC_UNIT_ON_HOLD = 18,
    eai_VRC_SLOW_TO_ENGAGE = 19,
    eai_VRC_BIN1_RATE_AT_MAX = 20,
    eai_VRC_BIN2_RATE_AT_MAX = 21,
    eai_VRC_BIN3_RATE_AT_MAX = 22,
    eai_VRC_BIN4_RATE_AT_MAX = 23,
    eai_VRC_BIN1_LOW = 24,
    eai_VRC_BIN2_LOW = 25,
    eai_VRC_BIN3_LOW = 26,
    eai_VRC_BIN4_LOW = 27,
    eai_VRC_DEPTH_HOLD = 28,
    eai_VRC_FAN_STOPPED = 29,
    eai_VRC_FAN_SLOW = 30,
    eai_VRC_FAN_FAST = 31,
    eai_VRC_AIR_PRESSURE_LOW = 32,
    eai_VRC_AIR_PRESSURE_HIGH = 33,
    eai_VRC_DRIVE1_SLOW = 34,
    eai_VRC_DRIVE2_SLOW = 35,
    eai_VRC_DRIVE3_SLOW = 36,
    eai_VRC_DRIVE4_SLOW = 37,
    eai_VRC_DRIVE1_FAST = 38,
    eai_VRC_DRIVE2_FAST = 39,
    eai_VRC_DRIVE3_FAST = 40,
    eai_VRC_DRIVE4_FAST = 41,
    eai_VRC_DRIVE1_STOPPED = 42,
    eai_VRC_DRIVE2_STOPPED = 43,
    eai_VRC_DRIVE3_STOPPED = 44,
    eai_VRC_DRIVE4_STOPPED = 45,
    eai_VRC_GPS_FAILED = 46,
    eai_VRC_CARD_REMOVED = 47,
    eai_VRC_MEM_CARD_FULL = 48,
    eai_VRC_CARD_ERROR = 49,
    eai_VRC_BIN1_RATE_HIGH = 50,
    eai_VRC_BIN2_RATE_HIGH = 51,
    eai_VRC_BIN3_RATE_HIGH = 52,
    eai_VRC_BIN4_RATE_HIGH = 53,
    eai_VRC_BIN1_RATE_LOW = 54,
    eai_VRC_BIN2_RATE_LOW = 55,
    eai_VRC_BIN3_RATE_LOW = 56,
    eai_VRC_BIN4_RATE_LOW = 57,
    eai_VRC_BIN1_RATE_ZERO = 58,
    eai_VRC_BIN2_RATE_ZERO = 59,
    eai_VRC_BIN3_RATE_ZERO = 60,
    eai_VRC_BIN4_RATE_ZERO = 61,
    eai_VRC_RESET_LOAD_AREA = 62,
    eai_VRC_OIL_FILTER = 63,
    eai_VRC_LIQUID_PRESSURE = 64,
    eai_VRC_BIN1_NO_FEEDBACK = 65,
    eai_VRC_BIN2_NO_FEEDBACK = 66,
    eai_VRC_BIN3_NO_FEEDBACK = 67,
    eai_VRC_BIN4_NO_FEEDBACK = 68,
    eai_VRC_FAN2_STOPPED = 69,
    eai_VRC_FAN2_SLOW = 70,
    eai_VRC_FAN2_FAST = 71,
    eai_VRC_AIR2_PRESSURE_LOW = 72,
    eai_VRC_AIR2_PRESSURE_HIGH = 73,
    eai_VRC_BLOCKAGE1 = 74,
    eai_VRC_BLOCKAGE2 = 75,
    eai_VRC_LIQUID1_LOW = 76,
    eai_VRC_LIQUID1_HIGH = 77,
    eai_VRC_LIQUID2_LOW = 78,
    eai_VRC_LIQUID2_HIGH = 79,
    eai_VRC_LIQUID3_LOW = 80,
    eai_VRC_LIQUID3_HIGH = 81,
    eai_VRC_LIQUID4_LOW = 82,
    eai_VRC_LIQUID4_HIGH = 83,
    eai_VRC_PUMP1_STOP = 84,
    eai_VRC_PUMP1_SLOW = 85,
    eai_VRC_PUMP1_FAST = 86,
    eai_VRC_PUMP2_STOP = 87,
    eai_VRC_PUMP2_SLOW = 88,
    eai_VRC_PUMP2_FAST = 89,
    eai_VRC_LOST_GPS_LOCK = 90,
    eai_VRC_GPS_DISABLED = 91,
    eai_VRC_GPS_AUTONOMOUS = 92,
    eai_VRC_BIN1_LEVEL_LOW = 93,
    eai_VRC_BIN2_LEVEL_LOW = 94,
    eai_VRC_BIN3_LEVEL_LOW = 95,
    eai_VRC_BIN4_LEVEL_LOW = 96,
    eai_NG_NO_COMMS = 97,
    eai_STEERING_NO_MESSAGES = 98,
    eai_STEERING_NOT_SELECTED = 99,
    eai_HDOP_HIGH_STEERING_DISABLED = 100,
    eai_STEERING_SPEED_TOO_HIGH = 101,
    // The open job's file refuses writes (a full disk...): records are being lost.
    eai_JOB_FILE_WRITE_FAILED = 102,
    // The configuration refuses the run's writes of the tank figures or the
    // job list's areas (a full disk, another program holding it).
    eai_CONFIG_WRITE_FAILED = 103,
    // The receiver talks but its set-up makes no fixes (a fix needs a GGA and
    // a VTG): it sends no VTG, or its VTG at a lower rate than its GGA.
    eai_GPS_NO_VTG = 104,
    eai_GPS_VTG_SLOWER_THAN_GGA = 105,
    // The receiver talks but every GGA it sends is refused: no fix, and the
    // alarm's detail says why (the field refused).
    eai_GPS_GGA_REFUSED = 106,
};

constexpr int kAlarmCount = 107;

// Category codes the raisers use.
constexpr uint8_t kAlarmCategoryLink = 1;      // port open failed, no comms, steering messages
constexpr uint8_t kAlarmCategoryNoFix = 2;     // no valid position, autonomous
constexpr uint8_t kAlarmCategoryMeasured = 3;  // reported or measured conditions

// An active alarm, in this field order.
struct CAlarm {
    uint8_t Priority;
    uint8_t AlarmId;
    uint8_t Category;
};

// Plays the "Alarm" sound. The screens provide one; tests count calls.
class IAlarmSound {
public:
    virtual ~IAlarmSound() = default;
    virtual void Play() = 0;
};

// The text of an alarm id; empty for an id outside the table.
const char* AlarmText(int alarmId);

class CAlarmRegistry {
public:
    CAlarmRegistry();
    ~CAlarmRegistry();
    CAlarmRegistry(const CAlarmRegistry&) = delete;
    CAlarmRegistry& operator=(const CAlarmRegistry&) = delete;

    void Enable();
    bool IsEnabled() const { return enabled_.load(); }
    // Whether the run screen's alarm timer is running (decides the sound).
    void SetAlarmTimerEnabled(bool enabled) { timerEnabled_.store(enabled); }
    bool IsAlarmTimerEnabled() const { return timerEnabled_.load(); }
    // Null: silent. Returns once no sound of the old sink is playing, so
    // the old sink may be freed then (must not be called from Play).
    void SetSoundSink(IAlarmSound* sink);
    // Sounds requested and not yet started on the player thread: at most
    // one (a raise while one waits adds nothing).
    int QueuedSounds() const;

    void Raise(uint8_t alarmId, uint8_t category, uint8_t priority);
    void Clear(uint8_t alarmId);
    bool IsActive(uint8_t alarmId) const;
    int Count() const { return count_.load(); }
    // The alarm's text, then " - " and its detail when it has one.
    int GetNextText(std::string& text, uint8_t& alarmId, uint8_t& priority);
    // What the alarm's fixed text cannot say (which field a receiver's
    // sentences are refused for); empty: none. Kept until set again.
    void SetDetail(uint8_t alarmId, const std::string& detail);
    std::string Detail(uint8_t alarmId) const;
    std::vector<CAlarm> Snapshot() const;
    // Times an alarm became active since the registry was made: every raise
    // counts, also one cleared again before anybody looked.
    int RaiseCount(uint8_t alarmId) const;
    // Alarm id -> raise count, for the alarms raised at least once.
    std::map<int, int> RaiseCounts() const;

private:
    void PlayerLoop();

    mutable std::mutex mutex_;
    std::vector<CAlarm> active_;
    std::array<int, kAlarmCount> raises_{};  // guarded by mutex_
    std::array<std::string, kAlarmCount> details_{};  // guarded by mutex_
    std::atomic<int> count_{0};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> timerEnabled_{false};
    uint8_t lastShownId_ = 1;
    int32_t lastShownIndex_ = 0;

    mutable std::mutex soundMutex_;
    std::condition_variable soundWake_;
    std::condition_variable soundIdle_;
    IAlarmSound* sink_ = nullptr;
    IAlarmSound* playingSink_ = nullptr;  // the sink whose Play runs now
    int pendingSounds_ = 0;
    bool stopping_ = false;
    std::thread player_;
};

// Program-wide registry. InitAlarmTable creates it (main does so at start);
// until then, and until EnableAlarms, the functions below do nothing.
void InitAlarmTable();
void FreeAlarmTable();
CAlarmRegistry* AlarmRegistry();
void EnableAlarms();
void SetAlarmTimerEnabled(bool enabled);
void SetAlarmSoundSink(IAlarmSound* sink);
void RaiseAlarm(uint8_t alarmId, uint8_t category, uint8_t priority);
void ClearAlarm(uint8_t alarmId);
bool IsAlarmActive(uint8_t alarmId);
int GetAlarmCount();
int GetNextAlarmText(std::string& text, uint8_t& alarmId, uint8_t& priority);
