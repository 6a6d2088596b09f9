#pragma once
// What the communications diagnostics page reads of the application object:
// the raw-text observers of the GPS and controller links and the links' byte
// counters. RemoveRawObserver returns only after a notification in progress
// has ended (the links notify under their observer lock), so after it the
// callback never runs again.
//
//   TCommsSourceOf<CAgrivueApp> comms(app);     // any type with these members
//   OpenSetupPage<TDebugForm>(nullptr, &comms, config);
#include <cstdint>

#include "API/External/InterfaceBase.h"

class ICommsSource {
public:
    virtual ~ICommsSource() = default;
    virtual void AddRawObserver(TRawObserverCallback callback, void* form) = 0;
    virtual void RemoveRawObserver(TRawObserverCallback callback, void* form) = 0;
    virtual int32_t GetGpsTxCount() = 0;
    virtual int32_t GetGpsRxCount() = 0;
    // Sentences of the receiver's line refused or cut short.
    virtual int32_t GetGpsBadCount() = 0;
    virtual int32_t GetInterfaceTxCount() = 0;
    virtual int32_t GetInterfaceRxCount() = 0;
};

// Forwards to an object with the same members (the application object).
template <class App>
class TCommsSourceOf : public ICommsSource {
public:
    explicit TCommsSourceOf(App& app) : app_(app) {}
    void AddRawObserver(TRawObserverCallback callback, void* form) override { app_.AddRawObserver(callback, form); }
    void RemoveRawObserver(TRawObserverCallback callback, void* form) override {
        app_.RemoveRawObserver(callback, form);
    }
    int32_t GetGpsTxCount() override { return int32_t(app_.GetGpsTxCount()); }
    int32_t GetGpsRxCount() override { return int32_t(app_.GetGpsRxCount()); }
    int32_t GetGpsBadCount() override { return int32_t(app_.GetGpsBadCount()); }
    int32_t GetInterfaceTxCount() override { return int32_t(app_.GetInterfaceTxCount()); }
    int32_t GetInterfaceRxCount() override { return int32_t(app_.GetInterfaceRxCount()); }

private:
    App& app_;
};
