// The master-switch tick reads the section mask and the guiding flag while
// the kernel thread stores them: it takes them under the work-state lock, so
// the sanitizer sees no race and the buttons end on the last mask stored.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

TEST(MasterSwitchThreads, TicksReadTheMaskTheKernelStoresWithoutARace) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_SCREEN;
    o.Sections = 15;
    testsupport::MainFormFixture f(o);
    TMainForm& form = f.Start();
    f.Keyboard.SetScrollLock(true);
    f.Advance(200);
    ASSERT_TRUE(form.App->IsApplicationOn());

    std::atomic<bool> stop{false};
    std::atomic<int> stores{0};
    std::thread kernel([&] {
        uint16_t mask = 1;
        while (!stop.load()) {
            f.Work.SetSectionMask(mask);
            f.Work.SetGuiding((mask & 1u) != 0);
            mask = static_cast<uint16_t>(((mask << 1) | (mask >> 14)) & 0x7fff);
            stores.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int tick = 0; tick < 300; ++tick) {
        f.Advance(200);
        form.ToggleAutoSteer();  // reads the guiding flag the same way
    }
    // At least some ticks ran while stores were going on.
    while (stores.load() < 100) std::this_thread::yield();
    stop = true;
    kernel.join();

    f.Work.SetSectionMask(0b101);
    f.Advance(200);
    const CColorDefines& c = *form.Colours();
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), i == 0 || i == 2 ? c.OnColor : c.OffColor) << "section " << i + 1;
}

}  // namespace
