#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "API/Geometry/Alarms.h"

namespace {

// Polls with a generous deadline: the player thread may start late on a
// loaded machine.
bool WaitFor(const std::atomic<int>& v, int want) {
    for (int i = 0; i < 2500 && v.load() != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return v.load() == want;
}

// A sound that plays until the test lets it end.
class GatedSound : public IAlarmSound {
public:
    void Play() override {
        started++;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return open_; });
        plays++;
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        wake_.notify_all();
    }
    std::atomic<int> started{0};
    std::atomic<int> plays{0};

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
};

class CountingSound : public IAlarmSound {
public:
    void Play() override { plays++; }
    std::atomic<int> plays{0};
};

}  // namespace

TEST(AlarmTexts, TableEnds) {
    EXPECT_STREQ(AlarmText(eai_GPS_PORT_OPEN_FAILED), "GPS Failed to open Communications port");
    EXPECT_STREQ(AlarmText(eai_VRC_AIR_PRESSURE_HIGH), "VRC Air Press High");
    EXPECT_STREQ(AlarmText(eai_STEERING_SPEED_TOO_HIGH), "Must be below 25kph to engage steering");
    EXPECT_STREQ(AlarmText(eai_JOB_FILE_WRITE_FAILED), "JOB FILE WRITE FAILED");
    EXPECT_STREQ(AlarmText(eai_CONFIG_WRITE_FAILED), "CONFIG DATABASE WRITE FAILED");
    EXPECT_STREQ(AlarmText(eai_GPS_VTG_SLOWER_THAN_GGA), "GPS VTG SLOWER THAN GGA - SET VTG TO THE GGA RATE");
    EXPECT_STREQ(AlarmText(eai_GPS_GGA_REFUSED), "GPS GGA REFUSED");
    EXPECT_STREQ(AlarmText(107), "");
    EXPECT_STREQ(AlarmText(255), "");
}

TEST(AlarmRegistry, NothingRecordedUntilEnabled) {
    CAlarmRegistry r;
    r.Raise(eai_GPS_NO_COMMS, 1, 1);
    EXPECT_FALSE(r.IsActive(eai_GPS_NO_COMMS));
    EXPECT_EQ(r.Count(), 0);
    std::string text = "x";
    uint8_t id = 9, prio = 9;
    EXPECT_EQ(r.GetNextText(text, id, prio), -1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(prio, 0);
}

TEST(AlarmRegistry, OneSoundPerNewAlarmAndRaisersNeverWaitForIt) {
    CAlarmRegistry r;
    GatedSound sound;
    r.SetSoundSink(&sound);
    r.Enable();
    r.SetAlarmTimerEnabled(true);
    // The first sound holds the player thread until the test lets it end, so
    // every later request stays queued where the test can count it.
    r.Raise(eai_GPS_NO_COMMS, 1, 1);
    ASSERT_TRUE(WaitFor(sound.started, 1));

    r.SetAlarmTimerEnabled(false);
    r.Raise(eai_MISTBOX_NO_COMMS, 1, 1);  // timer off: silent
    EXPECT_EQ(r.QueuedSounds(), 0);
    r.SetAlarmTimerEnabled(true);
    r.Raise(eai_MISTBOX_NO_COMMS, 1, 1);  // already active: silent
    EXPECT_EQ(r.QueuedSounds(), 0);
    // Raising returns while the slow sound plays, and the registry answers.
    r.Raise(eai_GPS_POOR_HDOP, 3, 1);
    EXPECT_EQ(r.QueuedSounds(), 1);
    r.Raise(eai_GPS_POOR_HDOP, 3, 1);
    EXPECT_EQ(r.QueuedSounds(), 1);
    r.Raise(eai_GPS_POOR_HDOP, 1, 1);  // another category: a new alarm, its sound already waits
    EXPECT_EQ(r.QueuedSounds(), 1);
    EXPECT_TRUE(r.IsActive(eai_GPS_POOR_HDOP));
    r.Clear(eai_GPS_NO_COMMS);
    EXPECT_EQ(r.Count(), 3);
    EXPECT_EQ(sound.plays.load(), 0);

    sound.Finish();
    EXPECT_TRUE(WaitFor(sound.plays, 2));
    EXPECT_EQ(r.QueuedSounds(), 0);
    r.SetSoundSink(nullptr);
    EXPECT_EQ(sound.started.load(), 2);
}

// A fix quality flapping at 10 Hz for a minute: 600 new alarms while one
// slow sound plays. The cab hears that one and one more, not 600 in a row.
TEST(AlarmRegistry, AFlappingAlarmLeavesAtMostOneSoundWaiting) {
    CAlarmRegistry r;
    GatedSound sound;
    r.SetSoundSink(&sound);
    r.Enable();
    r.SetAlarmTimerEnabled(true);
    r.Raise(eai_GPS_AUTONOMOUS, 2, 1);
    ASSERT_TRUE(WaitFor(sound.started, 1));
    r.Clear(eai_GPS_AUTONOMOUS);

    int mostWaiting = 0;
    for (int i = 0; i < 600; ++i) {
        r.Raise(eai_GPS_AUTONOMOUS, 2, 1);
        r.Clear(eai_GPS_AUTONOMOUS);
        mostWaiting = std::max(mostWaiting, r.QueuedSounds());
    }
    EXPECT_EQ(mostWaiting, 1);
    EXPECT_EQ(r.Count(), 0);

    sound.Finish();
    ASSERT_TRUE(WaitFor(sound.plays, 2));
    EXPECT_EQ(r.QueuedSounds(), 0);
    r.SetSoundSink(nullptr);  // returns once nothing plays
    EXPECT_EQ(sound.started.load(), 2);

    // Once quiet, the next new alarm sounds again.
    CountingSound counting;
    r.SetSoundSink(&counting);
    r.Raise(eai_GPS_AUTONOMOUS, 2, 1);
    EXPECT_TRUE(WaitFor(counting.plays, 1));
    r.SetSoundSink(nullptr);
}

TEST(AlarmRegistry, CategoriesAreSeparateEntriesAndClearTakesFirst) {
    CAlarmRegistry r;
    r.Enable();
    r.Raise(eai_GPS_NO_VALID_POSITION, 1, 1);
    r.Raise(eai_GPS_NO_VALID_POSITION, 2, 1);
    EXPECT_EQ(r.Count(), 2);
    r.Clear(eai_GPS_NO_VALID_POSITION);
    EXPECT_TRUE(r.IsActive(eai_GPS_NO_VALID_POSITION));
    ASSERT_EQ(r.Snapshot().size(), 1u);
    EXPECT_EQ(r.Snapshot()[0].Category, 2);
    r.Clear(eai_GPS_NO_VALID_POSITION);
    EXPECT_FALSE(r.IsActive(eai_GPS_NO_VALID_POSITION));
    r.Clear(eai_GPS_NO_VALID_POSITION);  // not active: silent
    EXPECT_EQ(r.Count(), 0);
}

// Every time an alarm becomes active counts, also when it is cleared again
// before anybody looked; a raise of an active alarm (in any category) does not.
TEST(AlarmRegistry, RaisesAreCountedEachTimeAnAlarmBecomesActive) {
    CAlarmRegistry r;
    r.Raise(eai_GPS_NO_COMMS, 1, 1);  // not enabled: nothing
    r.Enable();
    EXPECT_TRUE(r.RaiseCounts().empty());
    for (int i = 0; i < 3; ++i) {
        r.Raise(eai_GPS_NO_COMMS, 1, 1);
        r.Raise(eai_GPS_NO_COMMS, 1, 1);
        r.Raise(eai_GPS_NO_COMMS, 2, 1);
        r.Clear(eai_GPS_NO_COMMS);
        r.Clear(eai_GPS_NO_COMMS);
    }
    r.Raise(eai_GPS_AUTONOMOUS, 2, 1);
    r.Raise(200, 1, 1);
    EXPECT_EQ(r.RaiseCount(eai_GPS_NO_COMMS), 3);
    EXPECT_EQ(r.RaiseCount(200), 0);
    const std::map<int, int> expected = {{eai_GPS_NO_COMMS, 3}, {eai_GPS_AUTONOMOUS, 1}};
    EXPECT_EQ(r.RaiseCounts(), expected);
}

TEST(AlarmRegistry, IdsPastTheTableAreRefused) {
    CAlarmRegistry r;
    r.Enable();
    r.Raise(kAlarmCount, 3, 1);
    r.Raise(255, 3, 1);
    EXPECT_EQ(r.Count(), 0);
}

TEST(AlarmRegistry, NextTextRotation) {
    CAlarmRegistry r;
    r.Enable();
    r.Raise(1, 1, 1);
    r.Raise(5, 3, 1);
    r.Raise(8, 3, 1);
    struct Step { int index; const char* text; uint8_t id; };
    const Step steps[] = {
        {1, "GPS Insufficient Satellites", 5},
        {2, "MISTBOX On Hold", 8},
        {0, "GPS No Communications", 1},
        {1, "GPS Insufficient Satellites", 5},
    };
    for (const auto& s : steps) {
        std::string text;
        uint8_t id = 0, prio = 0;
        EXPECT_EQ(r.GetNextText(text, id, prio), s.index);
        EXPECT_EQ(text, s.text);
        EXPECT_EQ(id, s.id);
        EXPECT_EQ(prio, 1);
    }
    // The alarm last shown (5, at index 1) is cleared: index 1 now holds 8.
    r.Clear(5);
    std::string text;
    uint8_t id = 0, prio = 0;
    EXPECT_EQ(r.GetNextText(text, id, prio), 1);
    EXPECT_EQ(text, "MISTBOX On Hold");
    r.Clear(1);
    r.Clear(8);
    EXPECT_EQ(r.GetNextText(text, id, prio), -1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(prio, 0);
}

// A detail says what the fixed text cannot (why a receiver's GGAs are
// refused); it follows the text shown until it is set again.
TEST(AlarmRegistry, ADetailFollowsTheAlarmsText) {
    CAlarmRegistry r;
    r.Enable();
    r.SetDetail(eai_GPS_GGA_REFUSED, "QUALITY ERROR");
    r.Raise(eai_GPS_GGA_REFUSED, 1, 1);
    std::string text;
    uint8_t id = 0, prio = 0;
    EXPECT_EQ(r.GetNextText(text, id, prio), 0);
    EXPECT_EQ(text, "GPS GGA REFUSED - QUALITY ERROR");
    r.SetDetail(eai_GPS_GGA_REFUSED, "");
    EXPECT_EQ(r.GetNextText(text, id, prio), 0);
    EXPECT_EQ(text, "GPS GGA REFUSED");
    r.SetDetail(kAlarmCount, "past the table");  // ignored
    EXPECT_EQ(r.Detail(kAlarmCount), "");
}

TEST(AlarmRegistry, FirstCallWithoutTheStartIdShowsIndexZero) {
    CAlarmRegistry r;
    r.Enable();
    r.Raise(5, 3, 1);
    r.Raise(8, 3, 1);
    std::string text;
    uint8_t id = 0, prio = 0;
    EXPECT_EQ(r.GetNextText(text, id, prio), 0);
    EXPECT_EQ(text, "GPS Insufficient Satellites");
}

TEST(AlarmRegistry, ReplacingTheSinkWaitsForThePlayInProgress) {
    CAlarmRegistry r;
    GatedSound sound;
    r.SetSoundSink(&sound);
    r.Enable();
    r.SetAlarmTimerEnabled(true);
    r.Raise(eai_GPS_NO_COMMS, 1, 1);
    ASSERT_TRUE(WaitFor(sound.started, 1));

    // The screen drops its sink when it closes: that must wait for the play
    // in progress, after which the sink may be freed.
    std::atomic<bool> replaced{false};
    std::thread closer([&] {
        r.SetSoundSink(nullptr);
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a chance to return too early
    EXPECT_FALSE(replaced.load());
    sound.Finish();
    closer.join();
    EXPECT_TRUE(replaced.load());
    EXPECT_EQ(sound.plays.load(), 1);
    // A later alarm's sound finds no sink and is dropped.
    r.Raise(eai_GPS_AUTONOMOUS, 2, 1);
    EXPECT_EQ(sound.started.load(), 1);
}

TEST(AlarmGlobals, FunctionsFollowTheProgramRegistry) {
    RaiseAlarm(1, 1, 1);  // before InitAlarmTable: nothing
    EXPECT_EQ(GetAlarmCount(), 0);
    std::string text = "x";
    uint8_t id = 0, prio = 9;
    EXPECT_EQ(GetNextAlarmText(text, id, prio), -1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(id, 1);
    EXPECT_EQ(prio, 0);
    InitAlarmTable();
    RaiseAlarm(1, 1, 1);  // before EnableAlarms: nothing
    EXPECT_FALSE(IsAlarmActive(1));
    EnableAlarms();
    RaiseAlarm(1, 1, 1);
    EXPECT_TRUE(IsAlarmActive(1));
    EXPECT_EQ(GetAlarmCount(), 1);
    ClearAlarm(1);
    EXPECT_EQ(GetAlarmCount(), 0);
    FreeAlarmTable();
    EXPECT_FALSE(IsAlarmActive(1));
}
