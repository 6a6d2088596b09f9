#pragma once
// The bin fixture with the program's application object and a simulated
// controller on the rig's controller port: started, answering, the job
// seeded with a bin and a product for each of the four bins.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "GUI_2/MainForm/MainForm.h"
#include "tests/GUI_RateControl/RateControlFixture.h"
#include "tests/Support/VrcSim.h"

namespace ratetest {

struct LinkedBin {
    explicit LinkedBin(int32_t type) : b(type, true) {
        using testsupport::VrcSim;
        TMainForm& form = b.f.Start();
        b.App = form.App.get();
        EXPECT_NE(b.App, nullptr);
        EXPECT_NE(b.f.ControllerPort, nullptr);
        sim = std::make_unique<VrcSim>(b.f.ControllerPort->MasterFd(),
                                       type == ect_VRC_8000 ? VrcSim::Model::VRC8000 : VrcSim::Model::VRC8500);
        sim->Start();
        EXPECT_TRUE(Frames(VrcSim::IsRun, 1));
        EXPECT_TRUE(Pump([&] { return b.f.Work.GetVrcCommsOk(); }));
        b.SeedJob();
    }
    ~LinkedBin() { sim->Stop(); }
    // Runs the links' message ticks (20 ms of dispatch time a round) until
    // `done` holds or the real bound passes.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            b.f.AdvanceDispatch(20);
            b.f.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool Frames(const std::function<bool(const testsupport::VrcFrame&)>& pred, size_t n) {
        return Pump([&] { return sim->Count(pred) >= n; });
    }
    // The newest drive-setup frame.
    bool WaitDriveSetup(testsupport::VrcFrame& out) {
        using testsupport::VrcSim;
        if (!Frames([](const testsupport::VrcFrame& f) { return VrcSim::IsType(f, 0x03); }, 1)) return false;
        for (const testsupport::VrcFrame& f : sim->Frames())
            if (VrcSim::IsType(f, 0x03)) out = f;
        return true;
    }
    BinFixture b;
    std::unique_ptr<testsupport::VrcSim> sim;
};

}  // namespace ratetest
