#include "GUI_2/Main/ProgramPages.h"

TProgramPages::TProgramPages(pages::SPageEnv base) : env_(std::move(base)) { FillHooks(); }

void TProgramPages::FillHooks() {
    // Each hook opens its page once the page's library is built.
    env_.Hooks = {};
}

pages::SPageEnv TProgramPages::Env(CAgrivueApp* app) const {
    pages::SPageEnv env = env_;
    env.App = app;
    return env;
}

TPageFlags TProgramPages::OpenJobs(QWidget* menu, CAgrivueApp* app) {
    const pages::SPageEnv env = Env(app);
    return env.Hooks.OpenJobDetails ? env.Hooks.OpenJobDetails(menu, env) : TPageFlags{};
}

TPageFlags TProgramPages::OpenSystem(QWidget*, CAgrivueApp*) { return {}; }

TPageFlags TProgramPages::OpenMachinery(QWidget*, CAgrivueApp*) { return {}; }
