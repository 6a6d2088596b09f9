// The fields a farm row offers, as the job setup, import and job filter
// pages list them: the farm found by name ignoring case, only its fields,
// in the name list's order, as "name=Id" entries; nothing for no farm or
// one that is not listed (even when fields carry a farm Id nobody has).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "API/Config_Stuff/NameLists.h"
#include "GUI_2/Pages/PageRows.h"

namespace {

void AddFarm(CPicklists& lists, int32_t id, const std::string& name) {
    auto farm = std::make_unique<CFarm>(id);
    farm->Name = name;
    lists.FarmList.AddObject(name + "=" + std::to_string(id), std::move(farm));
}

void AddField(CPicklists& lists, int32_t id, int32_t farmId, const std::string& name) {
    auto field = std::make_unique<CField>(id);
    field->Name = name;
    field->FarmId = farmId;
    lists.FieldList.AddObject(name + "=" + std::to_string(id), std::move(field));
}

std::vector<std::string> Entries(const CStringList& list) { return list.Items(); }

}  // namespace

TEST(FieldsOfFarm, OnlyTheNamedFarmsFieldsInListOrder) {
    CPicklists lists;
    AddFarm(lists, 3, "HILLVIEW");
    AddFarm(lists, 4, "RIVERSIDE");
    AddField(lists, 10, 3, "NORTH PADDOCK");
    AddField(lists, 11, 4, "CREEK");
    AddField(lists, 12, 3, "BACK BLOCK");
    AddField(lists, 13, 0, "ORPHAN");  // a farm Id no farm has

    const struct {
        const char* farm;
        std::vector<std::string> fields;
    } cases[] = {
        {"HILLVIEW", {"BACK BLOCK=12", "NORTH PADDOCK=10"}},
        {"hillview", {"BACK BLOCK=12", "NORTH PADDOCK=10"}},
        {"RIVERSIDE", {"CREEK=11"}},
        {"GONE", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Entries(pages::FieldsOfFarm(lists, c.farm)), c.fields) << c.farm;
}
