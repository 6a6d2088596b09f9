#pragma once
// The setup pages over a real configuration database, work state and job
// file (the run screen's fixture without its form), and a way to act on the
// page the next modal loop shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace setuptest {

inline testsupport::MainFormOptions Rig(int32_t type, int sections = 5, double width = 4.8) {
    testsupport::MainFormOptions o;
    o.ControlType = type;
    o.Sections = sections;
    o.SectionWidth = width;
    o.RealApp = false;
    return o;
}

struct SetupFixture {
    explicit SetupFixture(const testsupport::MainFormOptions& o = Rig(0)) : f(o) {}
    testsupport::MainFormFixture f;
    CAgrivueApp* App = nullptr;

    pages::SPageEnv Env() const {
        pages::SPageEnv env;
        env.Config = f.Config.get();
        env.Work = const_cast<CWorkCollection*>(&f.Work);
        env.Job = const_cast<CJobCollection*>(&f.Job);
        env.Store = const_cast<CJobStoreHolder*>(&f.JobStore);
        env.App = App;
        return env;
    }
    CConfigParams& Config() { return *f.Config; }
    // Makes every write to `table` fail, as a full disk would.
    void RefuseWrites(const std::string& table) {
        Config().Db->ExecBatch("CREATE TRIGGER IF NOT EXISTS no_upd_" + table + " BEFORE UPDATE ON " + table +
                               " BEGIN SELECT RAISE(ABORT, 'refused'); END; CREATE TRIGGER IF NOT EXISTS no_ins_" +
                               table + " BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    std::string Log() const {
        std::ifstream in(f.Dir.Path() / "AVLog.Log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Runs `act` on the setup page the next modal loop shows, then leaves it.
inline void OnNextPage(std::function<void(TUIBaseForm&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* page = dynamic_cast<TUIBaseForm*>(QApplication::activeModalWidget());
        if (!page) return;
        act(*page);
        page->ExitButtonClick();
    });
}

// Presses a row's button (as ENTER on the current row does).
inline void Press(TUIBaseForm& page, int row) {
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
}

// The arrows pressed and released `times` times (a click each).
inline void StepValue(TUIBaseForm& page, bool up, int times = 1) {
    for (int i = 0; i < times; ++i) {
        up ? page.UpButtonPressed() : page.DownButtonPressed();
        up ? page.UpButtonReleased(true) : page.DownButtonReleased(true);
    }
}

// One step of the current row's value (Up or Down pressed and released).
inline void Step(TUIBaseForm& page, bool up) {
    up ? page.UpButtonPressed() : page.DownButtonPressed();
    up ? page.UpButtonReleased(true) : page.DownButtonReleased(true);
}

// Row `row` moved to the entry named `name` and committed.
inline void ChooseNamed(TUIBaseForm& page, int row, const std::string& name) {
    Press(page, row);
    CUIMenuItem* item = page.MenuItems[size_t(row - 1)];
    for (int i = 0; i < 20 && item->GetValue() != name; ++i) page.DownButtonClick();
    ASSERT_EQ(item->GetValue(), name);
    page.EnterButtonClick();
}

}  // namespace setuptest
