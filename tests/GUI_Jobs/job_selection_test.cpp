// Job selection against a real configuration database and job folder: the
// start-up cases, the filters, VIEW ALL, the preview and the activation of a
// loaded job.
#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>

#include "API/Config_Stuff/ColourScheme.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Jobs/JobCreateLoad.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/GUI_Main/ProgramData.h"

namespace {

using jobtest::JobPagesFixture;
namespace fs = std::filesystem;
constexpr TShiftState kKeypad = ssShift | ssAlt | ssCtrl;

std::string Text(const QLabel* l) { return l->text().toStdString(); }

std::vector<std::string> Names(const CStringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Names(i));
    return names;
}

// Shows the page modally and runs `drive` once it is up.
TPageFlags RunPage(std::unique_ptr<TJobSelectionForm> page, std::function<void(TJobSelectionForm&)> drive = {}) {
    TJobSelectionForm* p = page.get();
    if (drive) QTimer::singleShot(0, p, [p, drive] { drive(*p); });
    p->exec();
    return p->FinishSetupPage();
}

TEST(JobSelectionStart, AFirstStartWaitsAndTheExitChordInTheNoJobMessageEndsIt) {
    for (const bool fileGone : {false, true}) {
        SCOPED_TRACE(fileGone ? "last job's file deleted" : "no last job");
        JobPagesFixture f;
        const int32_t id = f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
        f.config.Globals->LastJobId = fileGone ? id : -1;
        if (fileGone) fs::remove(f.JobFolder() / "NORTH 1.QVJ");
        auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
        EXPECT_FALSE(page->Unattended);
        EXPECT_EQ(page->MenuItem1->GetValue(), "");
        EXPECT_EQ(page->TitlePanel->GetCaption(), "JOB SELECTION");

        std::vector<std::string> messages;
        bool stayed = false;
        f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
            messages.push_back(Text(d.Label2));
            d.PositiveButtonClick();  // OK: the page stays
        });
        const TPageFlags flags = RunPage(std::move(page), [&](TJobSelectionForm& p) {
            p.ExitButtonClick();
            stayed = !p.IsClosed();
            f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
                messages.push_back(Text(d.Label2));
                for (WORD key : {WORD('W'), WORD('W')}) {
                    WORD k = key;
                    d.FormKeyUp(k, kKeypad);
                }
            });
            p.ExitButtonClick();
        });
        EXPECT_TRUE(stayed);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0],
                  "YOU MUST EITHER SELECT AN EXISTING JOB TO OPEN OR CREATE A NEW JOB BEFORE EXITING THIS FORM");
        EXPECT_TRUE(flags.ExitApplication);
        EXPECT_FALSE(f.store.IsOpen());
    }
}

TEST(JobSelectionStart, ACorruptedLastJobShowsTheStoresErrorThenThePage) {
    JobPagesFixture f;
    const int32_t id = f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
    f.config.Globals->LastJobId = id;
    {
        std::fstream file(f.JobFolder() / "NORTH 1.QVJ", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(3000, 'x');
    }
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    EXPECT_TRUE(page->Unattended);
    EXPECT_TRUE(page->MenuItem1->isHidden());
    std::string message;
    bool interactive = false;
    f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
        message = Text(d.Label2);
        d.PositiveButtonClick();
        auto* p = dynamic_cast<TJobSelectionForm*>(d.parentWidget());
        // The page is the user's now (the program would end it here).
        QTimer::singleShot(0, [p, &interactive] {
            interactive = p && !p->MenuItem1->isHidden() && p->TitlePanel->GetCaption() == "JOB SELECTION" &&
                          !p->ExitButton->isHidden() && !p->Busy;
            if (p) p->reject();
        });
    });
    TJobSelectionForm* raw = page.get();
    raw->exec();
    EXPECT_EQ(message.rfind("THE FOLLOWING ERROR OCCURRED TRYING TO LOAD THE JOB. ", 0), 0u) << message;
    EXPECT_NE(message.find("  PLEASE SELECT ANOTHER JOB OR CREATE A NEW JOB"), std::string::npos);
    EXPECT_GT(message.size(), std::string("THE FOLLOWING ERROR OCCURRED TRYING TO LOAD THE JOB.   PLEASE SELECT "
                                          "ANOTHER JOB OR CREATE A NEW JOB")
                                  .size());
    EXPECT_TRUE(interactive);
    EXPECT_FALSE(f.store.IsOpen());
}

}  // namespace
