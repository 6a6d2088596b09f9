#pragma once
// The program's pages: what the run screen's main menu opens, and the hooks
// by which a page of one page library opens a page of another. A hook
// whose page is not built yet stays empty (opens nothing).
//
//   TProgramPages pages(env);                       // env: start-up's objects
//   pages.SetDrain([form] { form->DrainMapUpdates(); });
//   form->MenuPages = &pages;
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Pages/PageEnv.h"

class TProgramPages : public IMainMenuPages {
public:
    // `base`: the objects every page takes; App and the drain are set per
    // opening. The hooks are filled here.
    explicit TProgramPages(pages::SPageEnv base);

    void SetDrain(std::function<void()> drain) { env_.DrainMapUpdates = std::move(drain); }
    // The environment a page opened now gets.
    pages::SPageEnv Env(CAgrivueApp* app) const;

    TPageFlags OpenJobs(QWidget* menu, CAgrivueApp* app) override;
    TPageFlags OpenSystem(QWidget* menu, CAgrivueApp* app) override;
    TPageFlags OpenMachinery(QWidget* menu, CAgrivueApp* app) override;
    TTagPick PickTagType(QWidget* runScreen) override;

private:
    void FillHooks();

    pages::SPageEnv env_;
};
