#pragma once
// What a job or setup page works with, in one struct, as the run screen takes
// SMainFormEnv: start-up's objects (or a test's own). The pages keep the
// pointers they are given and hand the struct on to the pages they open.
//
//   pages::SPageEnv env{config, work, job, store, app};
//   TPageFlags f = OpenSetupPage<TSomePage>(nullptr, env);
//
// A page that opens a page of another page library does it through a hook:
// the program fills them (GUI_2/Main); an empty hook opens nothing.
#include <functional>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"

class CAgrivueApp;
class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CRigParams;
class CWorkCollection;
class IVolumeSource;
class QWidget;

namespace pages {

struct SPageEnv;

// Each takes the opener (may be null) and the environment; each hands back
// the flags of the page it opened.
struct SPageHooks {
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env)> OpenJobSelection;
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env)> OpenJobDetails;
    // Bin 1..4.
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env, int bin)> OpenBinSetup;
    // The variable-rate controller chain of `rig`.
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env, CRigParams* rig)> OpenRateControllerPages;
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env)> OpenExport;
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env)> OpenImport;
    // In pick mode `chosenTag` (may be null) gets the tag text the driver chose.
    std::function<TPageFlags(QWidget* owner, const SPageEnv& env, bool pickMode, std::string* chosenTag)> OpenTagNames;
};

struct SPageEnv {
    CConfigParams* Config = nullptr;     // required
    CWorkCollection* Work = nullptr;     // required
    CJobCollection* Job = nullptr;       // required: the open job
    CJobStoreHolder* Store = nullptr;    // may be null: no store, nothing queued
    CAgrivueApp* App = nullptr;          // null at start-up and in page tests
    // The run screen's map-update drain; empty without a run screen.
    std::function<void()> DrainMapUpdates;
    IVolumeSource* Volumes = nullptr;    // null: the machine's own
    SPageHooks Hooks;
};

// The objects most pages take; the others stay empty.
inline SPageEnv PageEnvOf(CConfigParams* config, CWorkCollection* work, CJobCollection* job,
                          CJobStoreHolder* store = nullptr) {
    SPageEnv env;
    env.Config = config;
    env.Work = work;
    env.Job = job;
    env.Store = store;
    return env;
}

}  // namespace pages
