#pragma once
// What the job pages share beside the page base: the rig badge of the title
// band, the open job's application switch, their pickers, and the versioned
// job record (a changed sundry, weather, bin or product record is written as
// a new record with the next Id; the newest one is in force).
//
//   ShowJobBadge(*this, env);                      // "  " + the job's rig
//   jobpages::AddJobRecord(env, this, env.Job->SundryRecords, std::move(copy), "the sundry record");
//   jobpages::FinishJobWrites(env);                 // the store's queue written, committed
#include <memory>
#include <string>

#include "API/Geometry/AvlTree.h"
#include "API/Geometry/Line.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "GUI_2/Controls/PickList.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageRows.h"
#include "GUI_2/Pages/PageSave.h"

class CRigParams;
class CUIMenu;
class CUIMenuItem;
class CWorkCollection;
class QWidget;
class TUIBaseForm;

// The badge's caption, made smaller until it fits the badge (a long rig
// name would run past its end).
void FitBadgeCaption(CUIMenu* badge, const std::string& caption);

namespace jobpages {

// The page's badge shown and disabled: "  " and the open job's rig while a
// job store runs, else "  ".
void ShowJobBadge(TUIBaseForm& page, const pages::SPageEnv& env);

// The work state's application switch (read under its lock).
bool IsApplicationOn(CWorkCollection* work);

// A widget's background (the comments memo follows the row's colours).
void SetBackground(QWidget* widget, TColor colour);

// ---- the rows the pages share ----
// Row n (placed on the base grid by the page) named and shown, enabled,
// with its button, value kind, units and help text.
void DescribeRow(TUIBaseForm& page, int n, const std::string& caption, int menuType, int buttonType,
                 const std::string& units, const std::string& help);
// A double row bound to `value` within min..max, shown with `decimals`.
using pages::BindDouble;

// A name row's list attached at the row's value and the change opened,
// with the arrows. `withAdd`: ADD shown, and with an empty list typing a
// name starts at once.
void OpenPicker(TUIBaseForm& page, CUIMenuItem* item, TPickList list, bool withAdd);
// The name the picker stands on ("" for none).
std::string PickedName(const TUIBaseForm& page);
// After a typed name: the list attached again at `name`, ADD shown; the
// next ENTER commits.
void ReturnToPicker(TUIBaseForm& page, CUIMenuItem* item, TPickList list, const std::string& name);

using pages::AddJobRecord;
using pages::FinishJobWrites;

// The rig's pod record saved once it took a tank (CopyTankToPodRecord).
void SavePodRecord(TUIBaseForm* page, const pages::SPageEnv& env, CRigParams& rig);

}  // namespace jobpages
