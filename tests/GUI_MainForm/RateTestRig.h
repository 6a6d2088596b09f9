#pragma once
// The run screen over a real configuration database, work state, job and
// application object, with the screen timers, the kernel's clock and the
// pod link's valve spacing on one manual clock. The pod is simulated ("-s":
// nothing is written to a port); a variable-rate rig talks to a
// pseudo-terminal. The kernel runs by hand: one pass makes the rig's link.
#include <chrono>
#include <memory>
#include <stdexcept>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/KernelLinks.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "tests/Kernel/KernelTestKit.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/PtyPair.h"

namespace ratetest {

class Links : public kerneltest::FakeLinkFactory {
public:
    Links(const std::filesystem::path& dir, CWorkCollection& work, std::function<CRigParams*()> rig,
          const platform::Clock& clock)
        : FakeLinkFactory(dir), real_(nullptr, nullptr) {
        SControllerLinkSetup s;
        s.Work = &work;
        s.CurrentRig = std::move(rig);
        s.SimulatePod = [] { return true; };
        s.DispatchTimer = &timer_;
        s.PortMap = &ports_;
        s.DataRoot = dir;
        s.Clock = &clock;
        real_.SetControllerSetup(std::move(s));
    }
    SControllerLink CreateControllerLink(int32_t type) override { return real_.CreateControllerLink(type); }
    platform::PortMap& Ports() { return ports_; }

private:
    platform::ManualClock timerClock_;
    CDispatchTimer timer_{timerClock_};
    platform::PortMap ports_;
    CKernelLinkFactory real_;
};

class FormRig {
public:
    explicit FormRig(int32_t controlType) {
        rig_ = config_.RigList.Objects(0);
        config_.CurrentRig = rig_;
        rig_->ControlType = controlType;
        if (controlType == ect_VRC_8000 || controlType == ect_VRC_8500) {
            pty_ = std::make_unique<testsupport::PtyPair>(links_.Ports(), "COM9");
            rig_->VRC8000Params.CommsPort = std::string("COM9");
            rig_->VRC8500Params.CommsPort = std::string("COM9");
        }
        SMainFormEnv env;
        env.Config = &config_;
        env.Work = &f_.Work;
        env.Job = &f_.Job;
        env.Alarms = &f_.Alarms;
        env.Clock = &screen_;
        env.HandOver = &handOver_;
        form_ = std::make_unique<TMainForm>(env);
        form_->resize(800, 600);
        CKernelContext ctx = f_.Context();
        ctx.CurrentRig = [r = rig_] { return r; };
        CConfigGlobals* globals = config_.Globals.get();
        ctx.Globals = [globals] { return globals; };
        form_->App = std::make_unique<CAgrivueApp>(
            ctx, [this, ctx] { return std::make_unique<CKernel>(ctx, links_, SKernelOptions{}); });
        if (!form_->App->CreateKernel()) throw std::runtime_error("no kernel");
        Kernel().PrepareLoop();
        Pass();
    }
    ~FormRig() { form_.reset(); }

    TMainForm& Form() { return *form_; }
    CRigParams& Rig() { return *rig_; }
    CConfigParams& Config() { return config_; }
    CWorkCollection& Work() { return f_.Work; }
    CKernel& Kernel() { return *form_->App->GetKernel(); }
    void Pass() { Kernel().RunPass(std::chrono::milliseconds(0)); }
    // Moves the one clock on, running the screen timers that fall due.
    void Advance(int ms) { screen_.Advance(std::chrono::milliseconds(ms)); }

    CKV_D70Interface& Pod() {
        auto pod = Kernel().GetPodLinkShared();
        if (!pod) throw std::runtime_error("no pod link");
        return *pod;
    }
    // Frames the pod link sent (the periodic ones never run here: their
    // timer's clock stands still), so: the valve commands.
    uint64_t ValveFrames() { return Pod().GetCounters().PodFramesSent; }

private:
    testsupport::KernelFixture f_;
    CConfigParams config_{f_.Dir.Path() / "config"};
    TScreenClock screen_{f_.Clock};
    CRunScreenHandOver handOver_{[](int) { return true; }};
    Links links_{f_.Dir.Path(), f_.Work, [this] { return rig_; }, f_.Clock};
    std::unique_ptr<testsupport::PtyPair> pty_;
    CRigParams* rig_ = nullptr;
    std::unique_ptr<TMainForm> form_;
};

}  // namespace ratetest
