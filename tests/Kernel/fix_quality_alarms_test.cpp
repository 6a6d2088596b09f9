// The fix-quality alarms (no position, autonomous, poor HDOP, few
// satellites) and the HDOP disengage follow the fixes the kernel processes:
// raised and cleared by each processed fix, never by a GGA that no fix came
// from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/WaitUntil.h"

namespace {

using kerneltest::KernelHarness;

std::string ReceiverGga(int second, const char* hdop) {
    char body[160];
    std::snprintf(body, sizeof body, "$GPGGA,1000%02d.00,4807.038,N,01131.000,E,4,10,%s,545.4,M,46.9,M,,",
                  second % 60, hdop);
    return nmeatest::Sentence(body);
}
const std::string kReceiverVtg = nmeatest::Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A");

// The program's receiver link on a pseudo-terminal feeding the kernel, whose
// passes the test runs on the fixture's clock.
struct SReceiverKernel {
    SReceiverKernel() {
        f.Rig().GPSParams.CommsPort = "COM5";
        h.BuildOnRealGpsLink();
    }
    // Writes the text to the port, waits until its `packets` are queued and
    // handles them, one pass each, `stepMs` on the clock before the first.
    bool Receive(const std::string& text, size_t packets, int stepMs = 200) {
        f.AdvanceMs(stepMs);
        if (!receiver.Write(text)) return false;
        if (!testsupport::WaitUntil([&] { return h.kernel->GetQueueLength() >= packets; })) return false;
        while (h.kernel->GetQueueLength() > 0) h.Pass();
        return true;
    }

    testsupport::KernelFixture f;
    KernelHarness h{f};
    testsupport::PtyPair receiver{h.ports, "COM5"};
};

// A receiver whose GGAs never become a fix (its VTG never comes) says
// HDOP 0.7 every time: no "GPS Poor HDOP". Once fixes run,
// the poor one raises it at once and the next good one clears it.
TEST(FixQualityAlarms, PoorHdopOnlyFromAProcessedFix) {
    SReceiverKernel r;
    CKernel& k = *r.h.kernel;
    testsupport::KernelFixture& f = r.f;
    int second = 0;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(r.Receive(ReceiverGga(second++, "0.7"), 1, 400));
    ASSERT_EQ(k.GetProcessedFixes(), 0u);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_POOR_HDOP), 0) << "no fix, no HDOP verdict";

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.Receive(ReceiverGga(second++, "0.7") + kReceiverVtg, 2));
    ASSERT_EQ(k.GetProcessedFixes(), 3u);
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_POOR_HDOP), 0);

    ASSERT_TRUE(r.Receive(ReceiverGga(second++, "5.0") + kReceiverVtg, 2));
    ASSERT_EQ(k.GetProcessedFixes(), 4u);
    EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_POOR_HDOP)) << "with the poor fix itself";

    ASSERT_TRUE(r.Receive(ReceiverGga(second++, "0.7") + kReceiverVtg, 2));
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_POOR_HDOP)) << "cleared by the next good fix";
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_POOR_HDOP), 1);
}

// Each processed fix sets every fix-quality alarm from its own quality,
// satellites and HDOP (the rig's limits: 4 satellites, HDOP 3.0); with the
// rig's autosteer selected a poor HDOP also disengages the controller.
TEST(FixQualityAlarms, EachProcessedFixSetsThemFromItsOwnValues) {
    struct Case {
        uint8_t autosteerType;
        int quality, satellites;
        double hdop;
        bool noPosition, autonomous, poorHdop, fewSatellites, steeringDisabled;
    } cases[] = {
        {0, 1, 5, 0.9, false, true, false, false, false},  {0, 0, 8, 0.9, true, true, false, false, false},
        {0, 2, 8, 5.0, false, false, true, false, false},  {0, 4, 3, 0.9, false, false, false, true, false},
        {0, 5, 4, 0.9, false, false, false, false, false}, {0, 1, 3, 5.0, false, true, true, true, false},
        {1, 4, 8, 5.0, false, false, true, false, true},   {1, 4, 8, 0.9, false, false, false, false, false},
    };
    testsupport::KernelFixture f;
    KernelHarness h(f);
    h.Build();
    h.Steer();  // the controller was heard: sentences reach it
    uint64_t fixes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.autosteerType) << " q" << c.quality << " sats "
                                        << c.satellites << " hdop " << c.hdop);
        f.Rig().AutoSteerParams.Type = c.autosteerType;
        CCoordinate fix(h.seq, 55, false, 0, 100.0, 500000.0, 6000000.0);
        fix.SetQuality(c.quality);
        fix.SetSatellites(c.satellites);
        fix.SetHdop(c.hdop);
        fix.SetHeading(45.0);
        h.gps->SetCoordinate(fix);
        const int disengages = h.Disengages();
        f.AdvanceMs(200);
        h.Gga();
        h.Vtg(0.0);
        if (c.autosteerType == 1) h.Steer();
        ASSERT_EQ(h.kernel->GetProcessedFixes(), ++fixes);
        EXPECT_EQ(f.Alarms.IsActive(eai_GPS_NO_VALID_POSITION), c.noPosition);
        EXPECT_EQ(f.Alarms.IsActive(eai_GPS_AUTONOMOUS), c.autonomous);
        EXPECT_EQ(f.Alarms.IsActive(eai_GPS_POOR_HDOP), c.poorHdop);
        EXPECT_EQ(f.Alarms.IsActive(eai_GPS_INSUFFICIENT_SATELLITES), c.fewSatellites);
        EXPECT_EQ(f.Alarms.IsActive(eai_HDOP_HIGH_STEERING_DISABLED), c.steeringDisabled);
        // (A rejected fix disengages anyway: only the selected rig's good fixes tell.)
        if (c.autosteerType == 1) {
            EXPECT_EQ(h.Disengages() - disengages, c.steeringDisabled ? 1 : 0);
        }
    }
}

}  // namespace
