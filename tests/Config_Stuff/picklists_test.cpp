// Enumeration pick lists, their conversions and the serial port lister.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/SerialPortLister.h"
#include "API/Platform/PortMap.h"
#include "tests/Support/TempDir.h"

namespace {

std::string Joined(const CStringList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) out += (i ? ";" : "") + list.Strings(i);
    return out;
}

// A sysfs-like tree: class/tty entries, some with a device behind them.
class FakeSys {
public:
    explicit FakeSys(const std::filesystem::path& root) : tty_(root / "sys" / "class" / "tty") {
        std::filesystem::create_directories(tty_);
    }
    void Add(const std::string& name, bool device, const char* uartType = nullptr) {
        auto dir = tty_ / name;
        std::filesystem::create_directories(dir);
        if (device) std::filesystem::create_directories(dir / "device");
        if (uartType) std::ofstream(dir / "type") << uartType << "\n";
    }

private:
    std::filesystem::path tty_;
};

class PicklistsTest : public ::testing::Test {
protected:
    void TearDown() override { FreePicklists(); }
    testsupport::TempDir dir;
};

TEST_F(PicklistsTest, ListsHoldTheirEntriesInOrder) {
    FakeSys sys(dir.Path());  // a machine without ports
    platform::PortMap map;
    CCommPortLister lister(dir.Path(), &map);
    FillPicklists(&lister);
    EXPECT_EQ(Joined(*ControlTypePicklist),
              "SCREEN=0;ROWLINK_NG_6300=1;AUTO_SPRAY_BOOM_6106=2;AUTO_SPRAY_BOOM_6107=3;AUTO_SPRAY_BOOM_6110=4;"
              "AUTO_SPRAY_BOOM_6107H=5;AUTO_SPRAY_BOOM_6109H=6;7300=7;73V1=8;AUTO_SPRAY_BOOM_6120=12;"
              "AUTO_SPRAY_BOOM_ASCII=13");
    EXPECT_EQ(Joined(*BaudRatePicklist), "57600=6;56000=5;38400=4;19200=3;14400=2;9600=1;4800=0");
    EXPECT_EQ(Joined(*OutputValvePicklist), "VALVE_2_WIRE=1;VALVE_3_WIRE=2");
    EXPECT_EQ(Joined(*PressureKpaPicklist), "DISABLED=0;600 kpa=1");
    EXPECT_EQ(CompassPicklist->Count(), 16);
    EXPECT_EQ(CompassPicklist->Strings(15), "NNW=15");
    EXPECT_EQ(DriveTypePicklist->Strings(11), "HYD_DANFOSS_L=11");
    EXPECT_EQ(CoverageControlPicklist->Strings(2), "OVERLAP < 5%=2");
    EXPECT_EQ(CommPortPicklist->Count(), 0);

    // Filling again does not double the entries.
    FillPicklists(&lister);
    EXPECT_EQ(YesNoPicklist->Count(), 2);
}

TEST_F(PicklistsTest, ConversionsIncludingTheirQuirks) {
    struct Case {
        int type;
        int32_t value;
        const char* name;
    };
    const Case toName[] = {
        {eplt_YES_NO, 1, "YES"},
        {eplt_BAUD_RATE, 3, "UnKnown"},  // the list's value is not the stored one
        {eplt_BAUD_RATE, 8, "19200"},
        {eplt_BAUD_RATE, 5, "4800"},
        {eplt_BAUD_RATE, 11, "57600"},
        {eplt_CONTROL_TYPE, 9, "VRC_8000"},
        {eplt_CONTROL_TYPE, 10, "AUTO_SPRAY_BOOM_XXXX"},
        {eplt_CONTROL_TYPE, 11, "VRC_8500"},
        {eplt_CONTROL_TYPE, 13, "AUTO_SPRAY_BOOM_ASCII"},
        {eplt_SECOND_LINE, 3, "RATE 2"},
        {eplt_OUTPUT_VALVE, 0, "NONE"},
        {eplt_PRESSURE_KPA, 1, "600 KPA"},  // names come back upper case
        {eplt_YES_NO, 256, "NO"},             // only the lowest byte counts
        {eplt_YES_NO, 257, "YES"},
        {eplt_DRIVE_TYPE, 255, "UnKnown"},    // -1 as a signed byte
        {eplt_COVERAGE_CONTROL, 7, "OVERLAP < 50%"},
        {eplt_SECTION_VALVE, 1, "BYPASS"},
        {0, 0, "UnKnown"},
        {27, 0, "UnKnown"},
        {-3, 0, "UnKnown"},
    };
    for (const auto& c : toName) EXPECT_EQ(ValueToPicklistName(c.type, c.value), c.name) << c.type << "/" << c.value;

    const Case toValue[] = {
        {eplt_BAUD_RATE, 8, "19200"},
        {eplt_BAUD_RATE, 9, "38400"},
        {eplt_OUTPUT_VALVE, 0, "NONE"},
        {eplt_SECOND_LINE, 3, "rate 2"},   // case is ignored
        {eplt_CONTROL_TYPE, 11, "VRC_8500"},
        {eplt_PRESSURE_KPA, 1, "600 KPA"},
        {eplt_HOLD_CONTROL, 2, "Stop"},
        {eplt_YES_NO, 0, "YESS"},          // unknown names give 0, the value of "NO"
        {eplt_YES_NO, 0, ""},
        {eplt_TEXT, 0, "COM1"},
        {40, 0, "YES"},
    };
    for (const auto& c : toValue) EXPECT_EQ(PicklistNameToValue(c.type, c.name), c.value) << c.type << "/" << c.name;

    // Text values pass through unchanged.
    EXPECT_EQ(ValueToPicklistName(eplt_TEXT, std::string("COM3")), "COM3");
    std::string out;
    std::string port = "/dev/ttyUSB0";
    ValueToPicklistName(out, eplt_TEXT, &port);
    EXPECT_EQ(out, "/dev/ttyUSB0");
    uint8_t day = 1;
    ValueToPicklistName(out, eplt_DAY_NIGHT, &day);
    EXPECT_EQ(out, "NIGHT");
}

// A page removes an entry while it is open and adds it back when it closes;
// a name that is not there gives -1, and deleting that must not harm the list.
TEST_F(PicklistsTest, RemovingAndAddingBackEntries) {
    platform::PortMap map;
    CCommPortLister lister(dir / "nothing-here", &map);
    FillPicklists(&lister);
    CStringList& list = *SecondLinePicklist;
    int at = list.IndexOfName("full line");
    ASSERT_EQ(at, 1);
    std::string entry = list.Strings(at);
    list.Delete(at);
    list.Add(entry);  // appended: the order changes for later visits
    EXPECT_EQ(Joined(list), "DISABLED=0;SPLIT LINE=2;FULL LINE=1");
    EXPECT_EQ(list.IndexOfName("RATE 2"), -1);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    EXPECT_THROW(list.Delete(list.Count()), std::out_of_range);
    EXPECT_EQ(list.Count(), 3);
    // The conversions keep their own tables.
    EXPECT_EQ(PicklistNameToValue(eplt_SECOND_LINE, "FULL LINE"), 1);

    TObjectList<int> objects;
    objects.AddObject("A=1", std::make_unique<int>(1));
    EXPECT_THROW(objects.Delete(-1), std::out_of_range);
    EXPECT_THROW(objects.Extract(1), std::out_of_range);
    EXPECT_EQ(*objects.Extract(0), 1);
    EXPECT_EQ(objects.Count(), 0);
}

TEST_F(PicklistsTest, PortListerWalksTheTtyClass) {
    FakeSys sys(dir.Path());
    sys.Add("ttyS0", true, "4");
    sys.Add("ttyS1", true, "0");    // a legacy slot without a UART
    sys.Add("ttyS10", true, "4");
    sys.Add("ttyS2", true);         // no type attribute: trusted
    sys.Add("ttyUSB0", true);
    sys.Add("ttyACM0", true);
    sys.Add("ttyUSB1", false);      // no device behind it
    sys.Add("tty1", true);          // a console, not a serial port
    sys.Add("ptmx", false);

    platform::PortMap map;
    map.Map("COM5", "/dev/ttyUSB0");
    CCommPortLister lister(dir.Path(), &map);
    CStringList names;
    names.Add("com3");  // already present (any case): not added again
    lister.GetPortNames(names);
    // ttyS2 is COM3, already listed; ttyUSB0 is offered under its mapped name.
    EXPECT_EQ(Joined(names), "com3;COM1;COM5;COM11;/dev/ttyACM0");
    CStringList fresh;
    lister.GetPortNames(fresh);
    EXPECT_EQ(Joined(fresh), "COM1;COM3;COM5;COM11;/dev/ttyACM0");

    // The pick list numbers the ports by position.
    FillPicklists(&lister);
    EXPECT_EQ(Joined(*CommPortPicklist), "COM1=0;COM3=1;COM5=2;COM11=3;/dev/ttyACM0=4");
}

TEST_F(PicklistsTest, PseudoTerminalMappedAsCom3IsOffered) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);

    FakeSys sys(dir.Path());
    platform::PortMap map;
    map.Map("COM3", slave);
    map.Map("COM8", (dir / "gone").string());  // maps to nothing that exists
    CCommPortLister lister(dir.Path(), &map);
    CStringList names;
    lister.GetPortNames(names);
    EXPECT_EQ(Joined(names), "COM3");
    EXPECT_EQ(map.Resolve(names.Strings(0)), slave);
    close(master);
}

TEST_F(PicklistsTest, MissingTreeGivesNoPorts) {
    platform::PortMap map;
    CCommPortLister lister(dir / "nothing-here", &map);
    CStringList names;
    lister.GetPortNames(names);
    EXPECT_EQ(names.Count(), 0);
}

}  // namespace
