#pragma once
// Rules every rig setup page follows:
//   - Commit: rows bind working copies. Fields a link thread or the dispatch
//     clock reads are shared fields (atomics, CSharedText); values of the rig
//     in use that the kernel must see together (a section count with its
//     widths, the controller type with the light-bar mark) are written
//     through the job edit, so no pass sees half of them. On a time-out the
//     page keeps its working copy and shows the save-failed text.
//   - Pick rows: committed with no entry chosen because the stored value is
//     not in the list (index -1: a port absent at start-up, a type the page
//     does not offer), the row keeps the stored value and shows its name.
//   - Look-ahead: only the rig in use refills the work state's queues.
//
//   if (!setup::CommitRigEdit(env, this, rig, [&] { rig->ControlType = type; })) return;
//   const std::string name = setup::PickRowName(PickList, PickListIndex, MenuItem2->GetValue());
#include <functional>
#include <optional>
#include <string>

#include "GUI_2/Controls/PickList.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CRigParams;
class CUIMenuItem;
class TUIBaseForm;

namespace setup {

// True when `rig` is the rig in use.
bool IsRigInUse(const pages::SPageEnv& env, const CRigParams* rig);

// Writes `edit` into `rig`: through the job edit for the rig in use, at once
// for any other rig (nothing reads it). False (working copy kept, the
// save-failed text shown) when the job edit timed out.
bool CommitRigEdit(const pages::SPageEnv& env, TUIBaseForm* page, const CRigParams* rig,
                   const std::function<void()>& edit);

// The pick-row and row helpers every page shares (GUI_2/Pages/PageRows.h).
using pages::BeginPickRow;
using pages::NumberRowPress;
using pages::SNumberRowSteps;
using pages::EndPickRow;
using pages::HideRow;
using pages::PickedName;
using pages::PickRowName;
using pages::ShowRow;

// Refills the work state's section look-ahead queues, only for the rig in use.
void RefillLookAhead(const pages::SPageEnv& env, const CRigParams* rig, double on, double off);

// A toggle row (two values the arrows flip): its change begins with an
// always empty list attached, so the arrows act as single clicks, Left and
// Right hidden; true. Called again it ends the change (list detached,
// browsing, the band's buttons shown) and answers false: the caller shows
// the row again.
bool ToggleRowPress(TUIBaseForm& page, CUIMenuItem* item, const TPickList& emptyList);

// The header badge of a rig's page (visible, disabled, "  " and the rig's
// name), no row current, then row 1 made current.
void ShowRigHeader(TUIBaseForm& page, const CRigParams& rig);

}  // namespace setup
