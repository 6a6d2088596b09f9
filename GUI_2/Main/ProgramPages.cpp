/*
 * Keeps one page environment for the program and opens pages with copies of it. The constructor
 * fills the hooks, through which pages open one another; each opening then copies the environment
 * and adds the application object of that moment.
 */
#include "GUI_2/Main/ProgramPages.h"

#include "GUI_2/Exchange/ExportPage.h"
#include "GUI_2/Exchange/ImportPage.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/RateControl/BinSetupForm.h"
#include "GUI_2/RateControl/VRCChain.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/SystemForm.h"
#include "GUI_2/Setup/TagNameForm.h"
#include "GUI_2/Jobs/UIJob1.h"

TProgramPages::TProgramPages(pages::SPageEnv base) : env_(std::move(base)) { FillHooks(); }

// Hooks that came in with the base environment are dropped first, so only those assigned here can
// be set.
void TProgramPages::FillHooks() {
    // A hook stays empty until its page's library is built.
    env_.Hooks = {};
    env_.Hooks.OpenJobSelection = [](QWidget* owner, const pages::SPageEnv& env) {
        return OpenSetupPage<TJobSelectionForm>(owner, env, false);
    };
    env_.Hooks.OpenExport = [](QWidget* owner, const pages::SPageEnv& env) {
        return OpenSetupPage<TExportDataForm>(owner, env);
    };
    env_.Hooks.OpenImport = [](QWidget* owner, const pages::SPageEnv& env) {
        return OpenSetupPage<TImportDataForm>(owner, env);
    };
    env_.Hooks.OpenTagNames = &OpenTagNamesPage;
    env_.Hooks.OpenJobDetails = [](QWidget* owner, const pages::SPageEnv& env) {
        return OpenSetupPage<TJob1Form>(owner, env, false);
    };
    env_.Hooks.OpenBinSetup = [](QWidget* owner, const pages::SPageEnv& env, int bin) {
        return OpenSetupPage<TBinSetupForm>(bin, owner, env);
    };
    env_.Hooks.OpenRateControllerPages = &vrc::OpenRateControllerPages;
}

// Returns a copy, so the application pointer is not kept in the member, and a drain set later
// reaches only pages opened after it.
pages::SPageEnv TProgramPages::Env(CAgrivueApp* app) const {
    pages::SPageEnv env = env_;
    env.App = app;
    return env;
}

TPageFlags TProgramPages::OpenJobs(QWidget* menu, CAgrivueApp* app) {
    const pages::SPageEnv env = Env(app);
    return env.Hooks.OpenJobDetails ? env.Hooks.OpenJobDetails(menu, env) : TPageFlags{};
}

// The menu widget is ignored and the page opens with a null owner, unlike job details, which gets
// the menu as owner.
TPageFlags TProgramPages::OpenSystem(QWidget*, CAgrivueApp* app) {
    return OpenSetupPage<TUISystemForm>(nullptr, Env(app));
}

// No application object is passed to this page. With an empty hook the default pick returns and
// Opened is not set; otherwise the page gets a pointer to TagName for its result, and of its flags
// only the exit request is carried over.
TTagPick TProgramPages::PickTagType(QWidget* runScreen) {
    const pages::SPageEnv env = Env(nullptr);
    TTagPick pick;
    if (!env.Hooks.OpenTagNames) return pick;
    pick.Opened = true;
    pick.ExitApplication = env.Hooks.OpenTagNames(runScreen, env, true, &pick.TagName).ExitApplication;
    return pick;
}

TPageFlags TProgramPages::OpenMachinery(QWidget*, CAgrivueApp* app) {
    return OpenSetupPage<TMachineSetupForm>(nullptr, Env(app));
}
