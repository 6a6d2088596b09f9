// The rig's device records: every stored member through a real file and
// back, the defaults, and the per-record reading and copying rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/Config_Stuff/HydTableParams.h"
#include "API/Config_Stuff/LayoutParams.h"
#include "API/Config_Stuff/MistboxParams.h"
#include "API/Config_Stuff/SectionParams.h"
#include "API/Config_Stuff/SprayControllerParams.h"
#include "API/Config_Stuff/VRC8000Params.h"
#include "API/Config_Stuff/VRC8500Params.h"
#include "tests/Support/Locale.h"
#include "tests/Support/TempDir.h"

namespace {

// Gives every member a distinct value that differs from its default and
// notes, per member name, the value its column must hold.
class Filler {
public:
    // Keyed by member name; array elements appear as "Name[0]", "Name[1]" and so on. Numbers are
    // noted in the form the column holds, not the form the member has.
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;

    // A bool has only one value that differs from its default, so it is flipped and noted as 1 or
    // 0.
    void operator()(const std::string& name, bool& v) { numbers[name] = (v = !v) ? 1 : 0; }
    void operator()(const std::string& name, std::atomic<bool>& v) { numbers[name] = (v = !v.load()) ? 1 : 0; }
    void operator()(const std::string& name, double& v) { numbers[name] = v = NextReal(); }
    // Assigning to an atomic yields the plain value, so the chain notes exactly what was stored
    // without reading the atomic again.
    void operator()(const std::string& name, std::atomic<double>& v) { numbers[name] = v = NextReal(); }
    // The apostrophe would break any SQL text that did not quote or bind the value, and the
    // counter makes each text different.
    void operator()(const std::string& name, CSharedText& v) {
        std::string t = "P'" + std::to_string(++seed_);
        v = t;
        texts[name] = t;
    }
    // Takes the plain whole numbers. A bool goes to its own overload above, because an exact
    // non-template match is preferred.
    template <class T>
    std::enable_if_t<std::is_integral_v<T>> operator()(const std::string& name, T& v) {
        v = NextWhole<T>();
        numbers[name] = Stored(v);
    }
    // Takes the atomic whole numbers; atomic<bool> and atomic<double> have their own overloads
    // above. The value is made in a plain variable first, so that the same number is stored and
    // noted.
    template <class T>
    void operator()(const std::string& name, std::atomic<T>& v) {
        T x = NextWhole<T>();
        v = x;
        numbers[name] = Stored(x);
    }
    template <class T, size_t N>
    void operator()(const std::string& name, std::array<T, N>& a) {
        // Calls back into the overload for the element type, so arrays of plain and of atomic
        // values both work.
        for (size_t i = 0; i < N; ++i) (*this)(name + "[" + std::to_string(i) + "]", a[i]);
    }

private:
    // Gives 1.75, 3.25, 4.75 and so on. These are multiples of 0.25 and exact in binary, so a
    // value can go through the file and still be compared with ==.
    double NextReal() { return ++seed_ * 1.5 + 0.25; }
    template <class T>
    T NextWhole() {
        ++seed_;
        // Larger than 32 bits can hold, so the noted form is reduced: 5000000001 is noted as
        // 705032705.
        if constexpr (std::is_same_v<T, uint64_t>) return 5000000000ull + seed_;
        else if constexpr (std::is_signed_v<T> && sizeof(T) == 1) return static_cast<T>(-(seed_ % 100) - 1);
        else if constexpr (sizeof(T) == 1) return static_cast<T>(100 + seed_ % 100);
        else if constexpr (sizeof(T) == 2) return static_cast<T>(30000 + seed_);
        else if constexpr (std::is_signed_v<T>) return static_cast<T>(-1000 * seed_);
        else return static_cast<T>(3000000000u + seed_);
    }
    // Whole numbers are stored as unsigned 32-bit decimals.
    template <class T>
    static double Stored(T v) {
        // Widening to 64 bits first and then cutting to 32 turns a negative number into its
        // unsigned form: -1000 becomes 4294966296. Reader::Number must use the same rule, or equal
        // members would compare as different.
        return static_cast<double>(static_cast<uint32_t>(static_cast<int64_t>(v)));
    }
    // One counter serves texts, reals and whole numbers, so two columns that were swapped do not
    // hold the same value by accident.
    int seed_ = 0;
};

// Reads members back by name, in the form Filler notes them.
class Reader {
public:
    // Same keys and same number form as in Filler, so the maps of the two classes can be compared
    // entry by entry.
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;

    void operator()(const std::string& name, const CSharedText& v) { texts[name] = v.Get(); }
    template <class T>
    void operator()(const std::string& name, const std::atomic<T>& v) {
        // Loads the atomic once and passes the plain value on.
        numbers[name] = Number(v.load());
    }
    template <class T, size_t N>
    void operator()(const std::string& name, const std::array<T, N>& a) {
        for (size_t i = 0; i < N; ++i) (*this)(name + "[" + std::to_string(i) + "]", a[i]);
    }
    // Limited to arithmetic types, so that texts, atomics and arrays go to the overloads above.
    template <class T>
    std::enable_if_t<std::is_arithmetic_v<T>> operator()(const std::string& name, const T& v) {
        numbers[name] = Number(v);
    }

private:
    template <class T>
    static double Number(T v) {
        // Reals and bools are taken as they are; whole numbers go through the same unsigned 32-bit
        // form as Filler::Stored.
        if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, bool>) return static_cast<double>(v);
        else return static_cast<double>(static_cast<uint32_t>(static_cast<int64_t>(v)));
    }
};

// Applied to each entry of the field lists that the record headers define. It needs variables
// called `rec` and `visit` where it is used, passes the member's name as text together with the
// member, and ignores the type and the default.
#define VISIT_FIELD(type, name, def) visit(#name, rec.name);

// R may be a const or a changeable record and V a Filler or a Reader, so filling and reading back
// walk through the same members under the same names.
template <class R, class V>
void VisitAutoSteer(R& rec, V& visit) {
    visit("IsSetup", rec.IsSetup);
    AV_AUTOSTEER_COLUMNS(VISIT_FIELD)
    visit("Gyro1Steady", rec.Gyro1.Centre);
    // The gyro centres live inside the gyro objects, so they are not reached by the list; they are
    // passed under the names of the columns that hold them.
    visit("Gyro2Steady", rec.Gyro2.Centre);
    visit("Gyro3Steady", rec.Gyro3.Centre);
}
// Run-time members. They have no column, so the round trip expects them to come back at their
// defaults.
template <class R, class V>
void VisitAutoSteerRuntime(R& rec, V& visit) {
    AV_AUTOSTEER_RUNTIME(VISIT_FIELD)
}
template <class R, class V>
void Visit6106(R& rec, V& visit) {
    AV_MISTBOX6106_FIELDS(VISIT_FIELD)
}
// Shared by the 6107 and the 6109H records, whose members come from one field list.
template <class R, class V>
void VisitAuto(R& rec, V& visit) {
    AV_MISTBOX_AUTO_FIELDS(VISIT_FIELD)
}
template <class R, class V>
void VisitXXXX(R& rec, V& visit) {
    AV_MISTBOXXXXX_FIELDS(VISIT_FIELD)
}
template <class R, class V>
void Visit8000(R& rec, V& visit) {
    AV_VRC8000_FIELDS(VISIT_FIELD)
}
template <class R, class V>
void Visit8000Bin(R& rec, V& visit) {
    AV_VRC8000_BIN_FIELDS(VISIT_FIELD)
}
template <class R, class V>
void Visit8500(R& rec, V& visit) {
    AV_VRC8500_FIELDS(VISIT_FIELD)
}
template <class R, class V>
void Visit8500Bin(R& rec, V& visit) {
    AV_VRC8500_BIN_FIELDS(VISIT_FIELD)
}

std::string Lower(std::string s) {
    // The character is taken as unsigned char because tolower is undefined for negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

class DeviceRecords : public ::testing::Test {
protected:
    // Each test starts with a new file in its own folder; a table appears when a record is first
    // saved.
    void SetUp() override { ASSERT_TRUE(db.Open(dir / "Tessarow.QVD")); }

    // Fills every member, saves, checks each column's stored value by name
    // (`columnOf` renames members stored under another column), loads a
    // fresh record and compares every stored member; members that are not
    // columns must come back at their defaults.
    template <class R, class Make, class VisitFn>
    void RoundTrip(const std::string& table, Make make, VisitFn visitAll, const std::string& where,
                   std::map<std::string, std::string> columnOf = {}, std::set<std::string> notColumns = {}) {
        SCOPED_TRACE(table);
        // `make` returns a new record with its keys already set, so the record made later for
        // loading looks for the same row.
        auto rec = make();
        Filler fill;
        visitAll(*rec, fill);
        ASSERT_TRUE(rec->Save(&db));

        // Column names as the file has them, in lower case, because a column and its member may
        // differ in case.
        std::set<std::string> columnsSeen;
        // `checked` counts the columns compared with a member, `valueColumns` those that must have
        // one. A spare column holding a renamed member adds to `checked` only, which is why the
        // final check asks for at least as many and not for equality.
        size_t checked = 0, valueColumns = 0;
        ASSERT_TRUE(db.Query(DBSql{"SELECT * FROM " + table + " WHERE " + where + ";", {}}, [&](const DBRow& row) {
            for (int i = 0; i < row.ColumnCount(); ++i) {
                std::string col = Lower(row.ColumnName(i));
                columnsSeen.insert(col);
                // Names that start with "res" count as spare columns and need no member.
                bool reserved = col.rfind("res", 0) == 0;
                if (col != "rigid" && col != "binnum" && col != "prodid" && !reserved) ++valueColumns;
                std::string member;
                // Renames are looked up first, then numbers by name, then texts. A column such as
                // ResI1 matches no member name, so it can only be found through `columnOf`.
                for (auto& [m, c] : columnOf)
                    if (Lower(c) == col) member = m;
                if (member.empty())
                    for (auto& [m, v] : fill.numbers)
                        if (Lower(m) == col) member = m;
                if (member.empty())
                    for (auto& [m, v] : fill.texts)
                        if (Lower(m) == col) member = m;
                // Keys and unused spare columns end here. A value column without a member also
                // gets here, but it was counted in `valueColumns`, so the check after the query
                // fails.
                if (member.empty()) continue;
                ++checked;
                if (fill.texts.count(member))
                    EXPECT_EQ(row.Text(i), fill.texts[member]) << col;
                else
                    EXPECT_EQ(row.Double(i), fill.numbers[member]) << col;
            }
            return true;
        }));
        // Every column that is not a key or a spare one holds a member.
        EXPECT_GE(checked, valueColumns);

        auto back = make();
        ASSERT_TRUE(back->Load(&db));
        Reader got, defaults;
        visitAll(*back, got);
        // A record that is neither filled nor loaded supplies the defaults for members without a
        // column.
        auto fresh = make();
        visitAll(*fresh, defaults);
        for (auto& [name, value] : fill.numbers) {
            // Cuts "Name[3]" down to "Name", so that `notColumns` can exclude an array by one
            // entry.
            std::string base = name.substr(0, name.find('['));
            // A member counts as stored if the row has a column of its own name or of its renamed
            // one. The count test comes before columnOf[name], which would otherwise add an empty
            // entry to the map.
            bool stored = !notColumns.count(base) &&
                          (columnsSeen.count(Lower(name)) ||
                           (columnOf.count(name) && columnsSeen.count(Lower(columnOf[name]))));
            if (stored)
                EXPECT_EQ(got.numbers[name], value) << name;
            else
                EXPECT_EQ(got.numbers[name], defaults.numbers[name]) << name << " is not stored";
        }
        // Texts are looked up under their own name only; renames apply to the numbers.
        for (auto& [name, value] : fill.texts) {
            if (columnsSeen.count(Lower(name)))
                EXPECT_EQ(got.texts[name], value) << name;
            else
                EXPECT_EQ(got.texts[name], defaults.texts[name]) << name << " is not stored";
        }
    }

    testsupport::TempDir dir;
    DBConnection db;
};

TEST_F(DeviceRecords, EveryStoredMemberRoundTripsAndRuntimeMembersAreNotStored) {
    testsupport::DecimalCommaLocale comma;  // nothing stored may depend on it
    // Visits the stored and the run-time members in one pass, so the same fill shows both that
    // columns are kept and that the rest is not.
    RoundTrip<CAutoSteerParams>(
        "AutoSteer", [] { return std::make_unique<CAutoSteerParams>(6); },
        [](auto& r, auto& v) {
            VisitAutoSteer(r, v);
            VisitAutoSteerRuntime(r, v);
        },
        "RigId=6", {{"IsSetup", "IsSetup"}});
    // Two members of this record sit in spare columns. Without the rename map those columns would
    // be skipped as reserved and the members would be expected at their defaults.
    RoundTrip<CMistbox6106Params>(
        "Mistbox6106", [] { return std::make_unique<CMistbox6106Params>(6); },
        [](auto& r, auto& v) {
            Visit6106(r, v);
            // Passed by hand, under its own name, so that it is filled and compared along with the
            // members from the list.
            v("FlushVolume", r.FlushVolume);
        },
        "RigId=6", {{"MinimumPwm", "ResI1"}, {"SectionValve", "ResI2"}});
    RoundTrip<CMistbox6107Params>(
        "Mistbox6107", [] { return std::make_unique<CMistbox6107Params>(6); },
        [](auto& r, auto& v) { VisitAuto(r, v); }, "RigId=6");
    RoundTrip<CMistbox6109HParams>(
        "Mistbox6109H", [] { return std::make_unique<CMistbox6109HParams>(6); },
        [](auto& r, auto& v) { VisitAuto(r, v); }, "RigId=6");
    // Here SectionValve is kept in ResI1, while the 6106 keeps it in ResI2.
    RoundTrip<CMistboxXXXXParams>(
        "MistboxXXXX", [] { return std::make_unique<CMistboxXXXXParams>(6); },
        [](auto& r, auto& v) { VisitXXXX(r, v); }, "RigId=6", {{"SectionValve", "ResI1"}});
    RoundTrip<CVRC8000Params>(
        "newVRC8000", [] { return std::make_unique<CVRC8000Params>(6); },
        [](auto& r, auto& v) { Visit8000(r, v); }, "RigId=6");
    // The per-bin tables have two keys, so the condition needs the bin number as well as the rig.
    RoundTrip<CVRC8000BinParams>(
        "newVRC8000Bins", [] { return std::make_unique<CVRC8000BinParams>(6, 3); },
        [](auto& r, auto& v) { Visit8000Bin(r, v); }, "RigId=6 AND BinNum=3");
    RoundTrip<CVRC8500Params>(
        "newVRC8500", [] { return std::make_unique<CVRC8500Params>(6); },
        [](auto& r, auto& v) { Visit8500(r, v); }, "RigId=6");
    RoundTrip<CVRC8500BinParams>(
        "newVRC8500Bins", [] { return std::make_unique<CVRC8500BinParams>(6, 3); },
        [](auto& r, auto& v) { Visit8500Bin(r, v); }, "RigId=6 AND BinNum=3");
}

TEST_F(DeviceRecords, SmallRecordsRoundTrip) {
    testsupport::DecimalCommaLocale comma;
    CLayoutParams layout(2);
    layout.IsSetup = true;
    layout.FixedBoom = false;
    layout.Direction = 1;
    double v = 0.5;
    // Gives the ten distances -1.625, -2.75 and so on down to -11.75. They are all different, so
    // swapped columns would show, and negative, which the file must also keep. Steps of 1.125 are
    // exact in binary.
    for (double* f : {&layout.AntToSteerAxle, &layout.AntToDriveAxle, &layout.SteerAxleWidth, &layout.AntToBoom,
                      &layout.AntToHitch, &layout.HitchToAxle, &layout.AxleToBoom, &layout.Overlap,
                      &layout.AntOffset, &layout.TurnRadius})
        *f = (v += 1.125) * -1;
    ASSERT_TRUE(layout.Save(&db));
    CLayoutParams layoutBack(2);
    ASSERT_TRUE(layoutBack.Load(&db));
    EXPECT_TRUE(layoutBack.Equals(layout));

    CSectionParams sections(2);
    sections.NumberOfSections = 7;
    // Widths run from 0.75 to 4.25 in steps of 0.25, one value for each of the fifteen sections.
    for (int i = 0; i < 15; ++i) sections.Width[i] = 0.25 * (i + 3);
    ASSERT_TRUE(sections.Save(&db));
    CSectionParams sectionsBack(2);
    ASSERT_TRUE(sectionsBack.Load(&db));
    EXPECT_TRUE(sectionsBack.Equals(sections));

    // State codes live in FLOAT columns; they still read back as codes.
    CSwitchParams switches(2);
    switches.NumberOfSwitches = 8;
    // Only two of the states are changed, so the load must bring back new values and untouched
    // ones: State[0] is still expected at its default of 3.
    switches.State[1] = 1;
    switches.State[14] = 0;
    ASSERT_TRUE(switches.Save(&db));
    CSwitchParams switchesBack(2);
    ASSERT_TRUE(switchesBack.Load(&db));
    EXPECT_TRUE(switchesBack.Equals(switches));
    EXPECT_EQ(switchesBack.NumberOfSwitches, 8);
    EXPECT_EQ(switchesBack.State[1], 1);
    EXPECT_EQ(switchesBack.State[0], 3);

    // The members under their column names are the stored columns.
    sections.WidthS2 = 4.75;
    // The column names count from 1 and the array from 0: WidthS15 is the same member as
    // Width[14], which the check after the load confirms.
    sections.WidthS15 = 0.5;
    switches.StateS3 = 2;
    ASSERT_TRUE(sections.Save(&db));
    ASSERT_TRUE(switches.Save(&db));
    // Both comparisons are made inside SQLite, so the answer is 1 only if the two columns hold
    // exactly these numbers.
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT WidthS2 = 4.75 AND WidthS15 = 0.5 FROM Sections WHERE RigId=2;", {}}), 1);
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT CAST(StateS3 AS INTEGER) FROM Switches WHERE RigId=2;", {}}), 2);
    ASSERT_TRUE(sectionsBack.Load(&db));
    ASSERT_TRUE(switchesBack.Load(&db));
    EXPECT_EQ(sectionsBack.WidthS2, 4.75);
    EXPECT_EQ(sectionsBack.Width[14], 0.5);
    EXPECT_EQ(switchesBack.StateS3, 2);
    // StateS2 is State[1], set to 1 further up; changing its neighbour StateS3 must not disturb
    // it.
    EXPECT_EQ(switchesBack.StateS2, 1);

    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not stand in one list. Each one sets the two members that only its
    // own record type has.
    for (auto make : {+[](int32_t r) -> std::unique_ptr<CDBObjectBase> {
                          auto s = std::make_unique<CSprayController7300Params>(r);
                          s->Flow = 12.5;
                          s->SecondLineStatus = -3;
                          return s;
                      },
                      +[](int32_t r) -> std::unique_ptr<CDBObjectBase> {
                          auto s = std::make_unique<CSprayController73V1Params>(r);
                          s->GroundSpeed = 12.5;
                          s->RunHoldStatus = -3;
                          return s;
                      }}) {
        auto rec = make(2);
        // Generic, because the two record types share these member names but are different
        // classes; it is called with the concrete type.
        auto fill = [](auto& s) {
            s.IsSetup = true;
            s.CommsPort = "COM'5";
            s.BaudRateEnum = 3;
            s.RateStep = 2.5;
            s.RateAlarm = 7.75;
            s.ControlRate = true;
            s.TargetRate = 123.125;
            s.ActualRate = 99.5;
            s.SectionsStatus = 31;
        };
        auto back = make(2);
        // The factories return the base class, so the concrete type has to be found again before
        // `fill` and Equals can be used.
        if (auto* a = dynamic_cast<CSprayController7300Params*>(rec.get())) {
            fill(*a);
            ASSERT_TRUE(a->Save(&db));
            auto* b = dynamic_cast<CSprayController7300Params*>(back.get());
            ASSERT_TRUE(b->Load(&db));
            EXPECT_TRUE(b->Equals(*a));
        } else {
            auto* c = dynamic_cast<CSprayController73V1Params*>(rec.get());
            fill(*c);
            ASSERT_TRUE(c->Save(&db));
            auto* d = dynamic_cast<CSprayController73V1Params*>(back.get());
            ASSERT_TRUE(d->Load(&db));
            EXPECT_TRUE(d->Equals(*c));
        }
    }
}

TEST_F(DeviceRecords, GpsRecordKeepsOneDecimalAndQuotedPorts) {
    CGPSParams gps(3);
    gps.CommsPort = "CO'M3";
    gps.BaudRateEnum = 5;
    gps.HDOP_Alarm = 2.75;
    gps.Sats_Alarm = 6;
    ASSERT_TRUE(gps.Save(&db));
    // 2.75 is rounded to one decimal when it is written, so the row holds 2.8 and that is also
    // what the load returns.
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT count(*) FROM GPS_Config WHERE HDOP_Alarm=2.8;", {}}), 1);
    CGPSParams back(3);
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.CommsPort.Get(), "CO'M3");
    EXPECT_EQ(back.HDOP_Alarm, 2.8);
    EXPECT_EQ(back.BaudRateEnum, 5);
    EXPECT_EQ(back.Sats_Alarm, 6);

    // An empty port is stored as "(null)" and reads back empty.
    gps.CommsPort = "";
    ASSERT_TRUE(gps.Save(&db));
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT count(*) FROM GPS_Config WHERE CommsPort='(null)';", {}}), 1);
    // `back` still held "CO'M3" from the load before, so an empty port here shows that the load
    // replaced it.
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.CommsPort.Get(), "");
}

// Controller ports stored as "(null)" read as "COM2"; flags read any
// non-zero value as set.
TEST_F(DeviceRecords, ControllerPortsAndFlagsReadByTheirRules) {
    CSprayController7300Params spray(1);
    CMistbox6106Params pod(1);
    CMistbox6110Params autoPod(1);
    CMistboxXXXXParams generic(1);
    CVRC8000Params vrc8000(1);
    CVRC8500Params vrc8500(1);
    // Saving first creates each table with one row, which the updates below then change.
    ASSERT_TRUE(spray.Save(&db) && pod.Save(&db) && autoPod.Save(&db) && generic.Save(&db) && vrc8000.Save(&db) &&
                vrc8500.Save(&db));
    for (const char* table :
         {"SprayController7300", "Mistbox6106", "Mistbox6110", "MistboxXXXX", "newVRC8000", "newVRC8500"})
        ASSERT_TRUE(db.ExecBatch(std::string("UPDATE ") + table + " SET CommsPort='(null)', IsSetup=5;"));
    // In this table ResI1 holds the ControlRate flag, so a 5 there must read as true.
    ASSERT_TRUE(db.ExecBatch("UPDATE SprayController7300 SET ResI1=5;"));
    // Set to something other than the default, so that "COM2" below has to come from the load.
    spray.CommsPort = "X";
    ASSERT_TRUE(spray.Load(&db));
    EXPECT_EQ(spray.CommsPort.Get(), "COM2");
    EXPECT_TRUE(spray.ControlRate);
    EXPECT_TRUE(spray.IsSetup);
    // The list type is written out because pointers to five different record classes do not deduce
    // to one common type.
    for (CSharedRecord* r : std::initializer_list<CSharedRecord*>{&pod, &autoPod, &generic, &vrc8000, &vrc8500})
        ASSERT_TRUE(r->Load(&db));
    EXPECT_EQ(pod.CommsPort.Get(), "COM2");
    EXPECT_EQ(autoPod.CommsPort.Get(), "COM2");
    EXPECT_EQ(generic.CommsPort.Get(), "COM2");
    EXPECT_EQ(vrc8000.CommsPort.Get(), "COM2");
    EXPECT_EQ(vrc8500.CommsPort.Get(), "COM2");
    EXPECT_TRUE(pod.IsSetup && autoPod.IsSetup && generic.IsSetup && vrc8000.IsSetup && vrc8500.IsSetup);

    // -1 is stored as 4294967295 and comes back as -1.
    CVRC8000BinParams bin(1, 1);
    bin.DriveType = -1;
    bin.RatioAlarmLow = -1;
    ASSERT_TRUE(bin.Save(&db));
    // Read as a 64-bit number, since 4294967295 does not fit a signed 32-bit one.
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT RatioAlarmLow FROM newVRC8000Bins;", {}}), 4294967295LL);
    CVRC8000BinParams binBack(1, 1);
    ASSERT_TRUE(binBack.Load(&db));
    EXPECT_EQ(binBack.DriveType, -1);
    EXPECT_EQ(binBack.RatioAlarmLow, -1);
}

TEST_F(DeviceRecords, DefaultsAreThoseOfTheSetupTables) {
    CAutoSteerParams steer(1);
    // The values below are what a record holds before any load, and so what its first save writes.
    // Changing a default in a record changes new rows, and the matching line here has to follow.
    EXPECT_FALSE(steer.IsSetup);
    EXPECT_EQ(steer.Type, 0);
    EXPECT_TRUE(steer.UseDynamicADCCenter && steer.UseAntennaTilt);
    EXPECT_EQ(steer.WheelSensorCenter, 500);
    EXPECT_EQ(steer.PodOrientation, 1);
    EXPECT_EQ(steer.AntennaHeight, 3.0);
    EXPECT_EQ(steer.MinimumSpeed, 2.0);
    EXPECT_EQ(steer.ValuesPerDegree, 10.0);
    EXPECT_EQ(steer.DefaultValveActuation, 500.0);
    EXPECT_EQ(steer.MinValveShot, 50);
    EXPECT_EQ(steer.CenterIncX, 500);
    EXPECT_EQ(steer.CenterIncY, 500);
    EXPECT_EQ(steer.Gyro1.Centre, 500);
    EXPECT_EQ(steer.Gyro3.HalfTolerance, 10);
    EXPECT_EQ(steer.MinLookAhead, 2.0);
    EXPECT_EQ(steer.MaxLookAhead, 4.0);
    EXPECT_EQ(steer.CloseBandProportion, 0.125);
    EXPECT_EQ(steer.CloseHeadingDegrees, 3.0);
    // From here on these are run-time values, for which the constructor's defaults count because
    // no column brings them back.
    EXPECT_TRUE(steer.ConfigPending && steer.StatusFlag1 && steer.StatusFlag2);
    EXPECT_EQ(steer.SteerWheelTarget, 500);
    EXPECT_EQ(steer.ValveShotTime, 200);
    EXPECT_EQ(steer.ValveActuation, 500.0);
    EXPECT_FALSE(steer.HappyFlag || steer.CalibrateTilt || steer.ConfigRequest);
    EXPECT_EQ(steer.SentenceCount, 0u);
    EXPECT_FALSE(steer.ConfigFlagF);
    EXPECT_EQ(steer.TravelDirection, 0);
    EXPECT_EQ(steer.ValveDirection + steer.AdcValue + steer.FirmwareVersion + steer.SetupStage +
                  steer.LiveCenterIncX + steer.LiveCenterIncY,
              0);
    EXPECT_EQ(steer.SteerLineHeading + steer.SteerCrossTrack + steer.ConfigValue1 + steer.ConfigValue2 +
                  steer.AntennaTilt + steer.CorrectedHeading,
              0.0);
    for (const CGyro* g : {&steer.Gyro1, &steer.Gyro2, &steer.Gyro3}) {
        // This is the run-time flag of the gyro. The column called Gyro1Steady does not hold it:
        // it holds Centre.
        EXPECT_FALSE(g->Steady);
        EXPECT_EQ(g->Output, 0.0);
        EXPECT_EQ(g->Centre, 500);
    }

    CLayoutParams layout(1);
    EXPECT_TRUE(layout.FixedBoom);
    EXPECT_EQ(layout.Direction.load(), 0);
    EXPECT_EQ(layout.AntToDriveAxle, 3.0);
    EXPECT_EQ(layout.HitchToAxle, 8.0);
    EXPECT_EQ(layout.AxleToBoom, 1.0);
    EXPECT_EQ(layout.TurnRadius, 12.0);
    EXPECT_FALSE(layout.IsSetup);
    EXPECT_EQ(layout.SteerAxleWidth, 2.0);
    EXPECT_EQ(layout.AntToBoom, 2.0);
    EXPECT_EQ(layout.AntToHitch, 2.0);
    EXPECT_EQ(layout.AntToSteerAxle + layout.Overlap + layout.AntOffset, 0.0);

    CGPSParams gps(1);
    EXPECT_EQ(gps.CommsPort.Get(), "COM1");
    EXPECT_EQ(gps.BaudRateEnum, 8);
    EXPECT_EQ(gps.HDOP_Alarm, 3.0);
    EXPECT_EQ(gps.Sats_Alarm, 4);

    CSectionParams sections(1);
    EXPECT_EQ(sections.NumberOfSections, 15);
    // Fifteen sections of width 1.0, which is where the total of 15.0 in the section width test
    // comes from.
    EXPECT_TRUE(std::all_of(sections.Width.begin(), sections.Width.end(), [](double w) { return w == 1.0; }));
    CSwitchParams switches(1);
    EXPECT_EQ(switches.NumberOfSwitches, 5);
    EXPECT_TRUE(std::all_of(switches.State.begin(), switches.State.end(), [](uint8_t s) { return s == 3; }));

    CSprayController7300Params s7300(1);
    CSprayController73V1Params s73V1(1);
    // The two controllers differ here: the 7300 starts with no target rate and the 73V1 with 100.
    EXPECT_EQ(s7300.TargetRate, 0.0);
    EXPECT_EQ(s73V1.TargetRate, 100.0);
    EXPECT_EQ(s7300.CommsPort.Get(), "COM2");
    EXPECT_EQ(s73V1.CommsPort.Get(), "COM2");
    EXPECT_EQ(s7300.BaudRateEnum, 8);
    EXPECT_EQ(s73V1.RateStep, 10.0);
    EXPECT_FALSE(s73V1.ControlRate || s7300.ControlRate || s7300.IsSetup || s73V1.IsSetup);
    EXPECT_EQ(s73V1.BaudRateEnum, 8);
    EXPECT_EQ(s7300.RateStep, 10.0);
    EXPECT_EQ(s7300.RateAlarm, 10.0);
    EXPECT_EQ(s73V1.RateAlarm, 10.0);
    EXPECT_EQ(s7300.ActualRate + s7300.Flow + s73V1.ActualRate + s73V1.GroundSpeed, 0.0);
    EXPECT_EQ(s7300.SectionsStatus + s7300.SecondLineStatus + s73V1.SectionsStatus + s73V1.RunHoldStatus, 0);

    CMistbox6106Params pod(1);
    EXPECT_EQ(pod.CommsPort.Get(), "COM2");
    EXPECT_EQ(pod.BaudRateEnum, 8);
    EXPECT_EQ(pod.CoverageControl, 3);
    EXPECT_EQ(pod.RateStep, 10.0);
    // The tank starts full: the level equals the maximum and nothing has been used.
    EXPECT_EQ(pod.TankMax, 5000.0);
    EXPECT_EQ(pod.TankLevel, 5000.0);
    EXPECT_EQ(pod.TankUsed, 0.0);
    EXPECT_EQ(pod.TankAlarm, 10.0);
    EXPECT_EQ(pod.RateAlarm, 10.0);
    EXPECT_EQ(pod.PressureLow, 0.0);
    EXPECT_EQ(pod.PressureHigh, 600.0);
    EXPECT_EQ(pod.LookAheadOn, 1.2);
    EXPECT_EQ(pod.LookAheadOff, 0.6);
    EXPECT_EQ(pod.TargetRate, 50.0);
    EXPECT_EQ(pod.PPL, 20.0);
    EXPECT_EQ(pod.Wheel, 800.0);
    EXPECT_EQ(pod.SlowHoldPoint, 4.0);
    EXPECT_EQ(pod.SecondLineOn, 10.0);
    EXPECT_EQ(pod.SecondLineOff, 25.0);
    EXPECT_EQ(pod.ValveResponse, 1);
    EXPECT_EQ(pod.Sections, 15);
    // Kept in a spare column of the table, but its default is 1 and not 0 as for an unused one.
    EXPECT_EQ(pod.MinimumPwm, 1);
    EXPECT_EQ(pod.SectionValve + pod.SecondLine + pod.SecondLineStep + pod.PressureSensing + pod.SpeedSensing +
                  pod.LinePriority,
              0);
    EXPECT_EQ(pod.SlowHold + pod.PressureOffset + pod.FlushVolume, 0.0);

    // Both lines of the generic pod start like the 6106's one line.
    CMistboxXXXXParams generic(1);
    EXPECT_EQ(generic.TankMax1, 5000.0);
    EXPECT_EQ(generic.TankMax2, 5000.0);
    EXPECT_EQ(generic.TankLevel2, 5000.0);
    EXPECT_EQ(generic.PressureHigh2, 600.0);
    EXPECT_EQ(generic.TargetRate1, 50.0);
    EXPECT_EQ(generic.TargetRate2, 50.0);
    EXPECT_EQ(generic.PPL2, 20.0);
    EXPECT_EQ(generic.ValveResponse1, 1);
    EXPECT_EQ(generic.ValveResponse2, 1);
    EXPECT_EQ(generic.TankAlarm2, 10.0);

    // Stands for the pods built on the shared automatic field list, which start with the same
    // coverage and look-ahead values as the 6106.
    CMistbox6107HParams autoPod(1);
    EXPECT_EQ(autoPod.CoverageControl, 3);
    EXPECT_EQ(autoPod.LookAheadOn, 1.2);
    EXPECT_EQ(autoPod.LookAheadOff, 0.6);
    EXPECT_EQ(autoPod.CommsPort.Get(), "COM2");
}

// A stored row that no longer parses (here a decimal comma in a number
// column) must leave every member as it was, live ones included, and must
// not be overwritten by them: the records whose members sit behind atomics,
// locked texts or the valve table's lock read through copies of them.
TEST_F(DeviceRecords, AnUnreadableRowChangesNoMemberAndIsNotOverwritten) {
    // Saves a good row so that the table exists, then spoils one column. The UPDATE has no
    // condition and so changes each row of the table, which holds just this one.
    auto damage = [&](CDBObjectBase& saved, const std::string& table, const std::string& set) {
        ASSERT_TRUE(saved.Save(&db));
        ASSERT_TRUE(db.ExecBatch("UPDATE " + table + " SET " + set + ";"));
    };
    // Counts the rows that still match. A failed query gives -1, which cannot be taken for the
    // expected 1.
    auto stillDamaged = [&](const std::string& table, const std::string& where) {
        return db.QueryInt64(DBSql{"SELECT count(*) FROM " + table + " WHERE " + where + ";", {}}).value_or(-1);
    };

    {
        CMistbox6106Params saved(1);
        // '1,5' cannot be converted to a number, so SQLite keeps it as text in the number column.
        damage(saved, "Mistbox6106", "TankUsed='1,5'");
        CMistbox6106Params live(1);
        // These differ from the row, which holds the defaults 5000, "COM2" and 1, so a single
        // member taken from it would be noticed.
        live.TankLevel = 1234.5;
        live.CommsPort = "COM7";
        live.MinimumPwm = 40;
        EXPECT_FALSE(live.Load(&db));
        EXPECT_EQ(live.TankLevel, 1234.5);
        // Must stay 0.0; reading '1,5' up to the comma would have given 1.
        EXPECT_EQ(live.TankUsed, 0.0);
        EXPECT_EQ(live.CommsPort.Get(), "COM7");
        EXPECT_EQ(live.MinimumPwm, 40);
        EXPECT_FALSE(live.Save(&db));
        // The port in the row is still "COM2": the "COM7" of the live record was not written
        // beside the damaged value.
        EXPECT_EQ(stillDamaged("Mistbox6106", "TankUsed='1,5' AND CommsPort='COM2'"), 1);
    }
    {
        CAutoSteerParams saved(1);
        damage(saved, "AutoSteer", "Gyro3Steady='x'");
        CAutoSteerParams live(1);
        // The centre lies inside a gyro object and not directly in the record, and it too must
        // keep its value when the load fails.
        live.Gyro2.Centre = 530;
        live.WheelSensorCenter = 512;
        live.AntennaHeight = 2.25;
        EXPECT_FALSE(live.Load(&db));
        EXPECT_EQ(live.Gyro2.Centre, 530);
        EXPECT_EQ(live.WheelSensorCenter, 512);
        EXPECT_EQ(live.AntennaHeight, 2.25);
        EXPECT_FALSE(live.Save(&db));
        // The row still has the default 500, not the 512 of the live record.
        EXPECT_EQ(stillDamaged("AutoSteer", "Gyro3Steady='x' AND WheelSensorCenter=500"), 1);
    }
    {
        CVRC8000Params saved(1);
        // SaveAll writes the bins together with the record, so there is a row for bin 2 to damage.
        ASSERT_TRUE(saved.SaveAll(&db));
        ASSERT_TRUE(db.ExecBatch("UPDATE newVRC8000Bins SET BinArea='2,5' WHERE BinNum=2;"));
        CVRC8000Params live(1);
        live.Bin2->BinLevel = 77.0;
        live.Bin2->DriveState = 3;
        // A healthy bin beside the damaged one: its 66.0 should be replaced by the 0 in its row.
        live.Bin3->BinLevel = 66.0;
        // One bad bin makes the whole call return false, although the bins that can be read have
        // been loaded.
        EXPECT_FALSE(live.LoadAll(&db));
        EXPECT_EQ(live.Bin2->BinLevel, 77.0);
        EXPECT_EQ(live.Bin2->DriveState, 3);
        EXPECT_EQ(live.Bin3->BinLevel, 0.0);  // the other bins still load
        EXPECT_FALSE(live.SaveAll(&db));
        // BinLevel=0 in the damaged row shows that the 77.0 held in memory did not reach the file.
        EXPECT_EQ(stillDamaged("newVRC8000Bins", "BinNum=2 AND BinArea='2,5' AND BinLevel=0"), 1);
    }
    {
        CHydTableParams saved(1);
        damage(saved, "HydTable", "Y5='1,5'");
        CHydTableParams live(1);
        // Changes the live valve table before the load, so that it is more than a new record with
        // its defaults.
        ASSERT_TRUE(live.SetMinValve(200));
        // Both rows of the table are noted before the load, so the comparison covers all points
        // and not only the one with the damaged Y5.
        const auto x = live.GetXs();
        const auto y = live.GetYs();
        EXPECT_FALSE(live.Load(&db));
        EXPECT_EQ(live.GetXs(), x);
        EXPECT_EQ(live.GetYs(), y);
        EXPECT_FALSE(live.Save(&db));
        EXPECT_EQ(stillDamaged("HydTable", "Y5='1,5' AND X0=0"), 1);
    }
}

// The generic pod's two lines both start with the 6106's one-line values,
// and the settings it has once are the 6106's too.
TEST_F(DeviceRecords, BothLinesOfTheGenericPodStartLikeTheOneLinePod) {
    // Both records are const: this test only compares what the constructors set and uses no
    // database row.
    const CMistboxXXXXParams g(1);
    const CMistbox6106Params p(1);
    struct {
        // The name is printed when a comparison fails, since the loop below would otherwise not
        // tell which setting is wrong.
        const char* name;
        // All settings are held as doubles so that one table can take them. The whole numbers are
        // converted explicitly, because a braced list does not allow an int to turn into a double
        // by itself.
        double line1, line2, single;
    } lines[] = {
        {"TankMax", g.TankMax1, g.TankMax2, p.TankMax},
        {"TankLevel", g.TankLevel1, g.TankLevel2, p.TankLevel},
        {"TankUsed", g.TankUsed1, g.TankUsed2, p.TankUsed},
        {"TankAlarm", g.TankAlarm1, g.TankAlarm2, p.TankAlarm},
        {"RateAlarm", g.RateAlarm1, g.RateAlarm2, p.RateAlarm},
        {"PressureHigh", g.PressureHigh1, g.PressureHigh2, p.PressureHigh},
        {"PressureLow", g.PressureLow1, g.PressureLow2, p.PressureLow},
        {"TargetRate", g.TargetRate1, g.TargetRate2, p.TargetRate},
        {"PPL", g.PPL1, g.PPL2, p.PPL},
        {"ValveResponse", double(g.ValveResponse1), double(g.ValveResponse2), double(p.ValveResponse)},
        {"PressureOffset", g.PressureOffset1, g.PressureOffset2, p.PressureOffset},
        {"PressureSensing", double(g.PressureSensing1), double(g.PressureSensing2), double(p.PressureSensing)},
    };
    // Each line is compared with the 6106 and not with the other line, so the message shows which
    // of the two is off.
    for (const auto& l : lines) {
        EXPECT_EQ(l.line1, l.single) << l.name;
        EXPECT_EQ(l.line2, l.single) << l.name;
    }
    struct {
        const char* name;
        double generic, single;
    } once[] = {
        {"BaudRateEnum", double(g.BaudRateEnum), double(p.BaudRateEnum)},
        {"RateStep", g.RateStep, p.RateStep},
        {"CoverageControl", double(g.CoverageControl), double(p.CoverageControl)},
        {"LookAheadOn", g.LookAheadOn, p.LookAheadOn},
        {"LookAheadOff", g.LookAheadOff, p.LookAheadOff},
        {"Wheel", g.Wheel, p.Wheel},
        {"SlowHoldPoint", g.SlowHoldPoint, p.SlowHoldPoint},
        {"SecondLineOn", g.SecondLineOn, p.SecondLineOn},
        {"SecondLineOff", g.SecondLineOff, p.SecondLineOff},
        {"Sections", double(g.Sections), double(p.Sections)},
        {"SecondLine", double(g.SecondLine), double(p.SecondLine)},
        {"SecondLineStep", double(g.SecondLineStep), double(p.SecondLineStep)},
        {"SpeedSensing", double(g.SpeedSensing), double(p.SpeedSensing)},
        {"SlowHold", g.SlowHold, p.SlowHold},
        {"SectionValve", double(g.SectionValve), double(p.SectionValve)},
        {"LinePriority", double(g.LinePriority), double(p.LinePriority)},
    };
    for (const auto& o : once) EXPECT_EQ(o.generic, o.single) << o.name;
    // The port is text and does not fit the table of doubles, so it is compared on its own.
    EXPECT_EQ(g.CommsPort.Get(), p.CommsPort.Get());
    EXPECT_FALSE(g.IsSetup);
}

TEST_F(DeviceRecords, LayoutWheelBaseAndSectionWidth) {
    CLayoutParams layout(1);
    // The defaults put the steer axle at 0.0 and the drive axle at 3.0.
    EXPECT_EQ(layout.GetWheelBase(), 3.0);
    struct {
        double steer, drive, base;
    } cases[] = {{-1.5, 2.0, 3.5}, {4.0, 1.0, 3.0}, {0.0, 0.0, 0.0}};
    // The wheel base is the distance between the two axles whatever their order: -1.5 and 2.0 give
    // 3.5, and 4.0 and 1.0 give 3.0, not -3.0.
    for (auto c : cases) {
        layout.AntToSteerAxle = c.steer;
        layout.AntToDriveAxle = c.drive;
        EXPECT_EQ(layout.GetWheelBase(), c.base);
    }

    CSectionParams sections(1);
    EXPECT_EQ(sections.GetTotalWidth(), 15.0);
    sections.NumberOfSections = 3;
    sections.Width[0] = 2.5;
    sections.Width[1] = 3.0;
    sections.Width[2] = 2.5;
    // The fourth width lies beyond the three sections in use, so it must not count: 2.5 + 3.0 +
    // 2.5 = 8.0.
    sections.Width[3] = 99.0;
    EXPECT_EQ(sections.GetTotalWidth(), 8.0);
    sections.NumberOfSections = 0;
    EXPECT_EQ(sections.GetTotalWidth(), 0.0);
    sections.NumberOfSections = 40;  // a damaged count never reads past the fifteenth width
    // The count of 40 is held to 15: the four widths set above plus eleven defaults of 1.0 make
    // 118.0.
    EXPECT_EQ(sections.GetTotalWidth(), 2.5 + 3.0 + 2.5 + 99.0 + 11.0);
}

TEST_F(DeviceRecords, CopiesAndComparisons) {
    // The autosteer copy takes the run-time fields and the gyros, not the
    // live tilt readings; a reply received after the copy makes it differ.
    CAutoSteerParams steer(2), copy(9);
    steer.AntennaHeight = 2.5;
    steer.SteerWheelTarget = 480;
    // A live tilt reading, which CopyFrom must leave alone.
    steer.LiveCenterIncX = 77;
    steer.Gyro2.AddReading(0.0, 600);
    copy.CopyFrom(steer);
    // The key is copied as well: the record made for rig 9 now belongs to rig 2, and a save would
    // go to that row.
    EXPECT_EQ(copy.RigId, 2);
    EXPECT_EQ(copy.LiveCenterIncX, 0);
    EXPECT_TRUE(copy.Gyro2.Equals(steer.Gyro2));
    // Equal although LiveCenterIncX is 77 in one and 0 in the other, so the comparison leaves out
    // the same live readings as the copy.
    EXPECT_TRUE(copy.Equals(steer));
    steer.AdcValue = 512;
    EXPECT_TRUE(copy.Differs(steer));
    // Put back so that the gyro reading on the next line is the only difference left.
    steer.AdcValue = 0;
    steer.Gyro1.AddReading(0.0, 505);
    EXPECT_TRUE(copy.Differs(steer));
    // Copying a record onto itself must finish and leave it usable, and so must comparing it with
    // itself.
    copy.CopyFrom(copy);
    EXPECT_TRUE(copy.Equals(copy));

    // The flush volume is a working value: neither copied nor compared.
    CMistbox6106Params pod(1), podCopy(1);
    pod.FlushVolume = 12.0;
    pod.TankLevel = 4000.0;
    // A value of its own, different from the 12.0 in `pod`, so that the check can tell "kept" from
    // "copied".
    podCopy.FlushVolume = 3.0;
    podCopy.CopyFrom(pod);
    EXPECT_EQ(podCopy.FlushVolume, 3.0);
    EXPECT_EQ(podCopy.TankLevel, 4000.0);
    // Still equal with flush volumes of 3.0 and 12.0.
    EXPECT_TRUE(podCopy.Equals(pod));
    // Texts take part in the comparison too: the copy still has the port it was given before this
    // change.
    pod.CommsPort = "COM4";
    EXPECT_TRUE(podCopy.Differs(pod));

    CGPSParams gps(1), gpsCopy(2);
    gps.CommsPort = "COM5";
    gpsCopy.CopyFrom(gps);
    EXPECT_TRUE(gpsCopy.Equals(gps));
    // The copy holds the default 3.0, so this one changed number must be enough to make the
    // records differ.
    gps.HDOP_Alarm = 2.0;
    EXPECT_TRUE(gpsCopy.Differs(gps));
}

}  // namespace
