/*
 * Records what the link reports so that a test on another thread can wait for it and inspect it.
 * The static callbacks get the log back from the untyped self pointer and append under one mutex,
 * then wake the waiters. Readers return copies, so a test can examine them while notifications go
 * on arriving.
 */
#pragma once
// Test observer for the GPS link and the replay: copies what each notified
// packet carries (the packet itself is the link's and is reused) and lets the
// test wait for a number of packets or raw texts.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"

namespace gpstest {

// The kind tells which group of fields was filled; the others keep their defaults. Quality and
// satellites start at -1 because 0 can be a real reading.
struct Received {
    int kind = 0;
    int32_t seq = 0;
    bool complete = false;
    std::string raw;
    // GGA
    double latitude = 0, longitude = 0, hdop = 0;
    int quality = -1, satellites = -1;
    // VTG
    double heading = 0, speedKph = 0;
    // boom status
    uint8_t status1 = 0, status2 = 0;
    // whatever the test's hook records at notification time
    std::vector<int> extra;
};

class ObserverLog {
public:
    // Runs on the link's thread inside the notification.
    std::function<void(Received&)> hook;

    // The self pointer must be the ObserverLog given at subscription, since the cast cannot check
    // it.
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* packet) {
        static_cast<ObserverLog*>(self)->Add(kind, *packet);
    }
    static void OnRaw(void* self, int32_t code, const char* text) {
        auto* log = static_cast<ObserverLog*>(self);
        std::lock_guard<std::mutex> lock(log->mutex_);
        log->raw_.emplace_back(code, std::string(text));
        log->changed_.notify_all();
    }

    std::vector<Received> Packets() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }
    std::vector<std::pair<int32_t, std::string>> RawTexts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return raw_;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_.size();
    }
    size_t Count(int kind) const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& r : packets_) n += r.kind == kind;
        return n;
    }
    // Counts from construction or the last Clear, not from the call, so a packet that arrived
    // earlier is included and the wait can return at once. Returns false if the total is still
    // below n at the timeout.
    bool WaitForPackets(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return packets_.size() >= n; });
    }
    bool WaitForRaw(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return raw_.size() >= n; });
    }
    // Waits after this count from zero again.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.clear();
        raw_.clear();
    }

private:
    // The casts rely on kind matching the packet's real class. Other kinds are still recorded,
    // with just the common fields.
    void Add(int32_t kind, const CMessagePacketBase& p) {
        Received r;
        r.kind = kind;
        r.seq = p.GetSequenceNumber();
        r.complete = p.IsComplete();
        r.raw = p.GetRawText();
        if (kind == emk_GGA) {
            const auto& g = static_cast<const CGPS_GGAPacket&>(p);
            r.latitude = g.GetLatitude();
            r.longitude = g.GetLongitude();
            r.quality = g.GetQuality();
            r.satellites = g.GetSatellites();
            r.hdop = g.GetHdop();
        } else if (kind == emk_VTG) {
            const auto& v = static_cast<const CGPS_VTGPacket&>(p);
            r.heading = v.TrueHeading;
            r.speedKph = v.SpeedKph;
        } else if (kind == emk_RL_NG) {
            const auto& b = static_cast<const CRL_NG_Packet&>(p);
            r.status1 = b.GetBoomStatus1();
            r.status2 = b.GetBoomStatus2();
        }
        // Called before the lock is taken, so the hook may use the log's own readers without
        // deadlocking on the non-recursive mutex. The current packet is not yet counted then: for
        // the first one, Size() gives 0. A waiter sees the record after the hook has finished with
        // it.
        if (hook) hook(r);
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(std::move(r));
        changed_.notify_all();
    }

    // Mutable, as is the condition variable, because the const readers and waits must lock too.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received> packets_;
    std::vector<std::pair<int32_t, std::string>> raw_;
};

}  // namespace gpstest
