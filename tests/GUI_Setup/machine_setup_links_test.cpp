// The machine setup page with the program's application object: a change of
// the rig in use's controller reaches the kernel at its next pass.
#include <gtest/gtest.h>

#include <memory>

#include "API/Interfaces/Interface7300.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

std::shared_ptr<CInterfaceBase> Link(CAgrivueApp& app) {
    return app.GetKernel() ? app.GetKernel()->GetControllerLinkShared() : nullptr;
}

void Choose(TMachineSetupForm& page, const std::string& name) { setuptest::ChooseNamed(page, 2, name); }

TEST(MachineSetupLinks, ControllerChangesOfTheRigInUseReachTheKernel) {
    auto o = setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106);
    o.RealApp = true;
    setuptest::SetupFixture s(o);
    TMainForm& form = s.f.Start();
    ASSERT_NE(form.App, nullptr);
    s.App = form.App.get();
    CAgrivueApp& app = *form.App;
    ASSERT_TRUE(s.f.WaitFor([&] { return dynamic_cast<CKV_D70Interface*>(Link(app).get()) != nullptr; }));
    const std::shared_ptr<CInterfaceBase> pod = Link(app);

    auto page = CreateSetupPage<TMachineSetupForm>(nullptr, s.Env());
    // Between two pod models the link stays.
    Choose(*page, "AUTO_SPRAY_BOOM_6110");
    s.f.WaitFor([] { return false; }, std::chrono::milliseconds(600));  // a few kernel passes
    EXPECT_EQ(Link(app), pod);

    // The ASCII variant makes a new pod link at 9600 baud.
    Choose(*page, "AUTO_SPRAY_BOOM_ASCII");
    ASSERT_TRUE(s.f.WaitFor([&] { return Link(app) && Link(app) != pod; }));
    auto* ascii = dynamic_cast<CKV_D70Interface*>(Link(app).get());
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(ascii->GetBaudRate(), 9600);

    // A spray controller replaces the pod link.
    Choose(*page, "7300");
    ASSERT_TRUE(s.f.WaitFor([&] { return dynamic_cast<CInterface7300*>(Link(app).get()) != nullptr; }));
    page->FinishSetupPage();
}

}  // namespace
