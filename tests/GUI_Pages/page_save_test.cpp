// The pages' save helper: a failed save is logged with its table, key and
// the database's text, shown once per page visit, and a save made as a page
// closes reaches the opener's message bar.
#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>
#include <sstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageSave.h"
#include "tests/Support/TempDir.h"

namespace {

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A configuration in a temporary folder whose writes can be refused, as a
// full disk or a locked file would refuse them.
struct SaveRig {
    testsupport::TempDir dir;
    CConfigParams config{dir.Path()};
    CJobsHistory* record = nullptr;

    SaveRig() {
        SetLogFolder(dir.Path());
        EXPECT_TRUE(config.AddJobsHistory("FIELD 7"));
        EXPECT_TRUE(config.AddRig("TEST RIG"));
        record = config.GetJobsHistoryByName("FIELD 7");
    }
    void RefuseWrites(bool refuse) { config.Db->ExecBatch(refuse ? "PRAGMA query_only=1;" : "PRAGMA query_only=0;"); }
    std::string Log() const { return ReadFile(dir.Path() / "AVLog.Log"); }
};

// Saves its record as it goes, as most job and setup pages do.
class TSavingPage : public TUIBaseForm {
public:
    TSavingPage(CConfigParams* config, CJobsHistory* record) : TUIBaseForm(nullptr, config), config_(config), record_(record) {}
    void FormDestroy() override {
        record_->AreaCovered = 4.5;
        pages::SaveRecord(this, config_->Db, *record_, "Id " + std::to_string(record_->Id));
    }

private:
    CConfigParams* config_;
    CJobsHistory* record_;
};

TEST(PageSave, AFailedSaveIsLoggedAndShownOncePerVisit) {
    SaveRig r;
    auto page = CreateSetupPage<TUIBaseForm>(nullptr, &r.config);
    r.RefuseWrites(true);
    r.record->Name = "FIELD 8";
    EXPECT_FALSE(pages::SaveRecord(page.get(), r.config.Db, *r.record, "Id 1"));
    EXPECT_EQ(page->MessageBar1->GetCaption(), kSaveFailedText);
    EXPECT_EQ(r.record->Name, "FIELD 8");  // kept in memory
    const std::string log = r.Log();
    EXPECT_NE(log.find("JobsHistories Id 1"), std::string::npos) << log;
    EXPECT_NE(log.find("readonly"), std::string::npos) << log;

    // The next failure of the visit logs again but leaves the bar's help text.
    page->MessageBar1->SetCaption("PLEASE SELECT A JOB TO OPEN");
    EXPECT_FALSE(pages::SaveAll(page.get(), r.config.Db, *r.config.GetRigByName("TEST RIG"), "TEST RIG"));
    EXPECT_EQ(page->MessageBar1->GetCaption(), "PLEASE SELECT A JOB TO OPEN");
    EXPECT_NE(r.Log().find("Rigs TEST RIG"), std::string::npos);
    EXPECT_TRUE(page->Flags().SaveFailed);

    r.RefuseWrites(false);
    EXPECT_TRUE(pages::SaveRecord(page.get(), r.config.Db, *r.record, "Id 1"));
    // Without a connection: only the log line.
    EXPECT_FALSE(pages::SaveRecord(nullptr, nullptr, *r.record, "Id 1"));
    EXPECT_NE(r.Log().find("no database"), std::string::npos);
}

TEST(PageSave, ASaveAsThePageClosesShowsInTheOpenersBar) {
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "written");
        SaveRig r;
        auto opener = CreateSetupPage<TUIBaseForm>(nullptr, &r.config);
        opener->MessageBar1->SetCaption("HELP");
        r.RefuseWrites(refuse);
        auto child = CreateSetupPage<TSavingPage>(&r.config, r.record);
        QTimer::singleShot(0, child.get(), [page = child.get()] { page->ExitButtonClick(); });
        const TPageFlags flags = ShowSetupPage(std::move(child));
        EXPECT_EQ(flags.SaveFailed, refuse);
        opener->TakeChildFlags(flags);
        EXPECT_EQ(opener->MessageBar1->GetCaption(), refuse ? kSaveFailedText : "HELP");
        EXPECT_FALSE(opener->IsClosed());
    }
}

}  // namespace
