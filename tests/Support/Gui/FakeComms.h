#pragma once
// A stand-in for the application object's raw-text side: two real observer
// lists (the GPS link's and the controller link's) behind one subscription
// lock, as the kernel keeps them, so Notify holds the list's lock during the
// callback and RemoveRawObserver waits for a running one. Counters are set
// by the test.
#include <atomic>
#include <mutex>
#include <string_view>

#include "API/External/InterfaceBase.h"
#include "GUI_2/Program/CommsSource.h"

namespace testsupport {

class FakeComms : public ICommsSource {
public:
    void AddRawObserver(TRawObserverCallback callback, void* form) override {
        std::lock_guard<std::mutex> g(rawLock_);
        gps.Subscribe(callback, form);
        controller.Subscribe(callback, form);
    }
    void RemoveRawObserver(TRawObserverCallback callback, void* form) override {
        std::lock_guard<std::mutex> g(rawLock_);
        gps.Unsubscribe(callback, form);
        controller.Unsubscribe(callback, form);
    }
    int32_t GetGpsTxCount() override { return gpsTx; }
    int32_t GetGpsRxCount() override { return gpsRx; }
    int32_t GetGpsBadCount() override { return gpsBad; }
    int32_t GetInterfaceTxCount() override { return interfaceTx; }
    int32_t GetInterfaceRxCount() override { return interfaceRx; }

    // Link side: the text with its length, as the links notify.
    void FromGps(std::string_view text) { gps.Notify(int32_t(text.size()), text.data()); }
    void FromController(std::string_view text) { controller.Notify(int32_t(text.size()), text.data()); }
    size_t Subscribers() const { return CountSet(gps) + CountSet(controller); }

    CRawObserverManager gps;
    CRawObserverManager controller;
    std::atomic<int32_t> gpsTx{0}, gpsRx{0}, gpsBad{0}, interfaceTx{0}, interfaceRx{0};

private:
    static size_t CountSet(const CRawObserverManager& m) {
        size_t n = 0;
        for (const auto& e : m.Entries()) n += e.Callback != nullptr;
        return n;
    }
    std::mutex rawLock_;
};

}  // namespace testsupport
