// The pod link over the real rig and work state: which pod record gives the
// port, what the link reads of the rig, and the terminal controller taking
// COM1 into the record of the rig's type.
#include <gtest/gtest.h>

#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Mistbox/PodLinkEnvironment.h"
#include "tests/Support/TempDir.h"

namespace {

struct RigCase {
    int32_t type;
    const char* port;  // the port the link reads for this type
};

// Every pod record gets its own port, so a mix-up shows.
void GiveEachRecordItsPort(CRigParams& rig) {
    rig.Mistbox6106Params.CommsPort.Set("COM3");
    rig.Mistbox6107Params.CommsPort.Set("COM4");
    rig.Mistbox6110Params.CommsPort.Set("COM5");
    rig.Mistbox6107HParams.CommsPort.Set("COM6");
    rig.Mistbox6109HParams.CommsPort.Set("COM7");
    rig.MistboxXXXXParams.CommsPort.Set("COM8");
}

std::string PortsOf(CRigParams& rig) {
    return rig.Mistbox6106Params.CommsPort.Get() + "," + rig.Mistbox6107Params.CommsPort.Get() + "," +
           rig.Mistbox6110Params.CommsPort.Get() + "," + rig.Mistbox6107HParams.CommsPort.Get() + "," +
           rig.Mistbox6109HParams.CommsPort.Get() + "," + rig.MistboxXXXXParams.CommsPort.Get();
}

}  // namespace

TEST(PodLinkEnvironment, EachPodTypeReadsAndWritesItsOwnRecord) {
    const RigCase cases[] = {{2, "COM3"}, {12, "COM3"}, {3, "COM4"}, {4, "COM5"},
                             {5, "COM6"}, {6, "COM7"},  {10, ""},    {9, ""}};
    for (const RigCase& c : cases) {
        SCOPED_TRACE(c.type);
        CRigParams rig(4);
        GiveEachRecordItsPort(rig);
        rig.ControlType = c.type;
        EXPECT_EQ(PodRigSettingsFrom(rig).PodCommsPort, c.port);

        const std::string before = PortsOf(rig);
        EXPECT_EQ(SetPodRecordCommsPort(rig, "COM1"), *c.port != '\0');
        std::string expected = before;
        if (*c.port) expected.replace(expected.find(c.port), 4, "COM1");
        EXPECT_EQ(PortsOf(rig), expected);
    }
}

TEST(PodLinkEnvironment, RigSettingsComeFromTheRecords) {
    CRigParams rig(4);
    rig.ControlType = ect_AUTO_SPRAY_BOOM_6110;
    rig.ExternalLightBar.Brightness = kLightBarAsciiMark;
    rig.SectionParams.NumberOfSections = 3;
    rig.SectionParams.Width[0] = 6.0;
    rig.SectionParams.Width[1] = 6.5;
    rig.SectionParams.Width[2] = 6.0;
    rig.SectionParams.Width[3] = 9.0;  // beyond the section count
    rig.Mistbox6106Params.TargetRate = 75.5;
    rig.Mistbox6106Params.MinimumPwm = 40;
    rig.Mistbox6106Params.SectionValve = 1;

    CWorkCollection work;
    CRigPodEnvironment env(&work, [&] { return &rig; }, [] { return false; }, [] { return 4; });
    TPodRigSettings s;
    ASSERT_TRUE(env.GetRig(s));
    EXPECT_EQ(s.ControlType, 4);
    EXPECT_EQ(s.LightBarBrightness, 1);
    EXPECT_EQ(s.NumberOfSections, 3);
    EXPECT_DOUBLE_EQ(s.TotalWidthMetres, 18.5);
    EXPECT_EQ(s.Pod6106.TargetRate, 75.5);
    EXPECT_EQ(s.Pod6106.MinimumPwm, 40);
    EXPECT_EQ(s.Pod6106.SectionValve, 1);
    EXPECT_EQ(env.ScreenBrightness(), 4);
    EXPECT_FALSE(env.SimulatePod());

    // Application-on and the terminal controller come from the work state.
    EXPECT_FALSE(env.IsApplicationOn());
    EXPECT_FALSE(env.IsRQ9000Present());
    work.SetApplicationOn(true);
    work.SetRQ9000Present(true);
    EXPECT_TRUE(env.IsApplicationOn());
    EXPECT_TRUE(env.IsRQ9000Present());

    // No current rig, no configuration: nothing to read, nothing written.
    CRigPodEnvironment empty(nullptr, static_cast<CConfigParams*>(nullptr));
    EXPECT_FALSE(empty.GetRig(s));
    EXPECT_FALSE(empty.SimulatePod());
    EXPECT_EQ(empty.ScreenBrightness(), 10);
    EXPECT_FALSE(empty.IsApplicationOn());
    empty.SetPodCommsPort("COM1");
}

TEST(PodLinkEnvironment, TerminalControllerPutsThePodOnCom1) {
    // A 6107 rig with the terminal controller present: the link takes COM1 at
    // 19200 baud and the 6107 record reads COM1 afterwards; the other pod
    // records keep their ports.
    testsupport::TempDir dir;
    CRigParams rig(4);
    GiveEachRecordItsPort(rig);
    rig.ControlType = ect_AUTO_SPRAY_BOOM_6107;
    CWorkCollection work;
    work.SetRQ9000Present(true);
    CRigPodEnvironment env(&work, [&] { return &rig; }, [] { return false; }, [] { return 10; });
    platform::ManualClock clock;
    TTimers timers(clock);
    platform::PortMap map;
    CKV_D70Interface link(env, timers.DispatchTimer, map, clock, dir.Path());
    EXPECT_EQ(link.GetPortName(), "COM1");
    EXPECT_EQ(link.GetBaudRate(), 19200);
    EXPECT_EQ(PortsOf(rig), "COM3,COM1,COM5,COM6,COM7,COM8");

    // Without it the record's own port, at 9600 for the ASCII 6110.
    work.SetRQ9000Present(false);
    rig.ControlType = ect_AUTO_SPRAY_BOOM_6110;
    rig.ExternalLightBar.Brightness = kLightBarAsciiMark;
    CKV_D70Interface ascii(env, timers.DispatchTimer, map, clock, dir.Path());
    EXPECT_EQ(ascii.GetPortName(), "COM5");
    EXPECT_EQ(ascii.GetBaudRate(), 9600);
}
