/*
 * Builds the setups from which the link factory makes receiver, replay and controller links, and
 * the function that makes the application object over that factory. The factory gets callables
 * rather than finished setups, so the rig and settings are looked up when a callable runs. The
 * configuration, work state and alarm registry are borrowed and must outlive this object.
 */
#include "GUI_2/Main/ProgramLinks.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"

CProgramLinks::CProgramLinks(CConfigParams& config, CWorkCollection& work, CAlarmRegistry* alarms,
                             std::filesystem::path dataRoot)
    : config_(config), work_(work), alarms_(alarms), dataRoot_(std::move(dataRoot)) {
    factory_ = std::make_unique<CKernelLinkFactory>([this] { return GpsSetup(); }, [this] { return ReplaySetup(); });
    SControllerLinkSetup s;
    s.Work = &work_;
    s.CurrentRig = [this] { return config_.CurrentRig.Get(); };
    s.SimulatePod = [this] { return config_.SimulatePod.load(); };
    s.ScreenBrightness = [this] { return config_.Globals ? config_.Globals->ScreenBrightness.load() : 10; };
    s.DisplayUnits = [this] { return config_.Globals ? config_.Globals->DisplayUnits.load() : 0; };
    s.DispatchTimer = &timer_;
    s.Alarms = alarms_;
    s.DataRoot = dataRoot_;
    factory_->SetControllerSetup(std::move(s));
}

CProgramLinks::~CProgramLinks() {
    // Links made by the factory are gone with the kernel; the clock's
    // handler with them.
    timer_.Release();
}

TGpsLinkSetup CProgramLinks::GpsSetup() {
    TGpsLinkSetup s;
    s.Work = &work_;
    CRigParams* rig = config_.CurrentRig.Get();
    // Without a rig the link works on the member fallback, and SaveGpsParams stays empty, so those
    // settings are not written to the database.
    s.GpsParams = rig ? &rig->GPSParams : &noRigGps_;
    if (rig) {
        // The rig is looked up again on each call, so a rig change is followed and null comes back
        // once none is set; GpsParams above keeps the pointer found at setup.
        s.AutoSteer = [this]() -> CAutoSteerParams* {
            CRigParams* r = config_.CurrentRig.Get();
            return r ? &r->AutoSteerParams : nullptr;
        };
        if (config_.Db) s.SaveGpsParams = GpsParamsSaver(*config_.Db);
    }
    s.Alarms = alarms_;
    s.DataRoot = dataRoot_;
    return s;
}

TGpsReplaySetup CProgramLinks::ReplaySetup() {
    TGpsReplaySetup s;
    s.Work = &work_;
    s.ControlType = [this] {
        CRigParams* r = config_.CurrentRig.Get();
        return r ? r->ControlType.load() : int32_t(ect_SCREEN);
    };
    s.Alarms = alarms_;
    s.DataRoot = dataRoot_;
    return s;
}

std::function<std::unique_ptr<CAgrivueApp>()> CProgramLinks::AppFactory(CJobCollection& job, CJobStoreHolder* store) {
    // The job is captured by reference and this object by pointer, so both must outlive the
    // returned function.
    return [this, &job, store] {
        CKernelContext ctx;
        ctx.Work = &work_;
        ctx.Job = &job;
        ctx.JobStore = store;
        ctx.CurrentRig = [this] { return config_.CurrentRig.Get(); };
        ctx.Globals = [this] { return config_.Globals.get(); };
        // Flags are read once per application object, whereas the refusal of configuration writes
        // is asked anew on each call.
        ctx.Flags = KernelFlagsFrom(config_);
        ctx.ConfigWritesRefused = [this] { return config_.RunWritesRefused(); };
        ctx.Alarms = alarms_;
        CKernelLinkFactory* links = factory_.get();
        // The inner function copies the context, because the local one is gone once this call
        // returns.
        return std::make_unique<CAgrivueApp>(ctx, [ctx, links] { return std::make_unique<CKernel>(ctx, *links); });
    };
}
