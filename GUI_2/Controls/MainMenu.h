#pragma once
// The main menu the run screen's MENU button opens: eight headers in two
// columns; JOBS, SYSTEM and MACHINERY open their setup pages, the fourth
// switches the screens between day and night colours, the fifth starts a
// nudge of the parallel run lines while the work state is in parallel mode.
// Same face and key conventions as the setup pages.
//
//   TMainMenuForm menu(nullptr, app, WorkCollection, ConfigParams, &pages);
//   menu.exec();
//   if (menu.ExitApplication) ...
#include <array>
#include <string>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/SymbolPanel.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Controls/UIMenu.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"

class CAgrivueApp;
class CWorkCollection;

// What the tag-type page chose for a mark: the tag name, and whether the
// page was opened at all and closed with the exit request.
struct TTagPick {
    bool Opened = false;
    bool ExitApplication = false;
    std::string TagName;
};

// Opens the setup pages the menu leads to and hands back their flags.
class IMainMenuPages {
public:
    virtual ~IMainMenuPages() = default;
    virtual TPageFlags OpenJobs(QWidget* menu, CAgrivueApp* app) = 0;
    virtual TPageFlags OpenSystem(QWidget* menu, CAgrivueApp* app) = 0;
    virtual TPageFlags OpenMachinery(QWidget* menu, CAgrivueApp* app) = 0;
    // The run screen's MARK: the tag-type page in pick mode (none: nothing
    // opens and the mark takes the first tag type's name).
    virtual TTagPick PickTagType(QWidget* /*runScreen*/) { return {}; }
};

// Until the job and setup pages exist: opens nothing, sets no flag.
class TNoSetupPages : public IMainMenuPages {
public:
    TPageFlags OpenJobs(QWidget*, CAgrivueApp*) override { return {}; }
    TPageFlags OpenSystem(QWidget*, CAgrivueApp*) override { return {}; }
    TPageFlags OpenMachinery(QWidget*, CAgrivueApp*) override { return {}; }
};

class TMainMenuForm : public TFramedPage, public IKeyPreview {
    Q_OBJECT
public:
    TMainMenuForm(QWidget* owner, CAgrivueApp* app, CWorkCollection* work, CConfigParams* config,
                  IMainMenuPages* pages);
    ~TMainMenuForm() override;

    TMessageBar* MessageBar1;
    TFormPanel* Panel2;
    std::array<CUIMenu*, 8> Menus{};
    CAVButton *DownButton, *UpButton, *EnterButton, *LeftButton, *RightButton, *ExitButton;
    TScreenTimer* Timer2;

    CAgrivueApp* App;
    CUIMenu* CurrentMenu = nullptr;
    int ColumnLeft1 = 0, ColumnLeft2 = 0;
    int RowTop[4] = {};
    int MenuWidth = 0, MenuHeight = 0;
    TButtonGrid Grid;
    bool ButtonRepeatRunning = false;
    bool ButtonRepeatUp = false;
    bool ReturnToRunScreen = false;
    bool ExitApplication = false;

    void SelectMenu(CUIMenu* menu, const std::string& helpText);
    // Header n (1..8): its click (selection) and its button.
    void MenuClick(int n);
    void MenuButtonClick(int n);
    void DownButtonClick();
    void UpButtonClick();
    void LeftButtonClick();
    void RightButtonClick();
    void EnterButtonClick();
    void ExitButtonClick();
    void DownButtonPressed() { StartRepeat(false); }
    void UpButtonPressed() { StartRepeat(true); }
    void DownButtonReleased(bool click);
    void UpButtonReleased(bool click);
    void Timer2Timer();
    void FormKeyDown(WORD& key, TShiftState shift) override;
    void FormKeyUp(WORD& key, TShiftState shift) override;
    void ApplyMenuColours(CUIMenu* menu);
    bool IsClosed() const { return closed_; }

private:
    void FormCreate();
    void StartRepeat(bool up);
    bool StopRepeat();
    void OpenPage(int n);
    void ToggleDayNight();
    bool ParallelMode() const;
    int IndexOf(const CUIMenu* menu) const;
    void FireClick(int index);
    bool Shown(const QWidget* w) const { return w && !w->isHidden() && w->isEnabled(); }

    CWorkCollection* work_;
    CConfigParams* config_;
    IMainMenuPages* pages_;
    TSchemeSource colours_;
    bool closed_ = false;
};
