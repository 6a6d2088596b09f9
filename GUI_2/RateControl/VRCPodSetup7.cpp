/*
 * Edits the drive settings of four bins on a twelve-row grid: rows 1 to 4 switch a bin on, rows 5
 * to 8 pick its drive type and rows 9 to 12 open its drive setup. LoadFromRig copies the bin
 * records into arrays, the row actions change the arrays, and StoreToRig writes them back. An
 * action redraws the rows further right that depend on it. DriveTypePicklist outlives the page, so
 * entries cut from it in FormCreate are put back in FormDestroy.
 */
#include "GUI_2/RateControl/VRCPodSetup7.h"

#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/RateControl/VRCBins.h"
#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// A list that does not exist or an entry already gone is passed over, so a second removal changes
// nothing.
void RemoveEntry(const char* entry) {
    if (!DriveTypePicklist) return;
    const int i = DriveTypePicklist->IndexOf(entry);
    if (i >= 0) DriveTypePicklist->Delete(i);
}
// Adds an entry only when it is absent, so callers may restore without knowing what was removed
// and no duplicate appears.
void RestoreEntry(const char* entry) {
    if (DriveTypePicklist && DriveTypePicklist->IndexOf(entry) < 0) DriveTypePicklist->Add(entry);
}
}  // namespace

TVRCPodSetup7Form::TVRCPodSetup7Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P7) {
    LoadFromRig();
}

void TVRCPodSetup7Form::LoadFromRig() {
    // Bins count from 1 and the arrays from 0: bin 4 is kept at index 3.
    for (int n = 1; n <= 4; ++n)
        vrc::WithBin(Rig, n, [&](auto& bin) {
            DriveEnabled[size_t(n - 1)] = bin.DriveEnabled;
            SetUp[size_t(n - 1)] = bin.IsSetup;
            DriveType[size_t(n - 1)] = bin.DriveType;
        });
}

void TVRCPodSetup7Form::StoreToRig() {
    // Nothing is written when the rig's control type differs from the page's Model.
    if (Rig->ControlType != Model) return;
    vrc::WithRecord(Rig, [&](auto& record) {
        for (int n = 1; n <= 4; ++n) {
            auto* bin = record.GetBin(n);
            if (!bin) continue;
            const size_t i = size_t(n - 1);
            bin->DriveEnabled = DriveEnabled[i];
            // The record takes the type as a signed 8-bit number, so a type must not exceed 127;
            // the entries named on this page go up to 11.
            bin->DriveType = int8_t(DriveType[i]);
            // A VRC8000 counts an enabled bin as set up.
            bin->IsSetup = Is8500() ? SetUp[i] : DriveEnabled[i];
        }
        // Called after the loop, so one save covers the changes to all four bins.
        SaveRecordAndBins(record);
    });
}

// ---- the shared drive-type list ----------------------------------------------------------

void TVRCPodSetup7Form::RemoveClutchDriveTypes() {
    // These texts must stay identical to those in RestoreClutchDriveTypes, or the list would not
    // come back as it was.
    RemoveEntry("CLUTCH_SOL=7");
    RemoveEntry("CLUTCH_LIN=8");
}
void TVRCPodSetup7Form::RestoreClutchDriveTypes() {
    RestoreEntry("CLUTCH_SOL=7");
    RestoreEntry("CLUTCH_LIN=8");
}
void TVRCPodSetup7Form::RemoveLiquidDriveTypes() {
    RemoveEntry("LIQUID=10");
    RemoveEntry("HYD_DANFOSS_L=11");
}
void TVRCPodSetup7Form::RestoreLiquidDriveTypes() {
    RestoreEntry("LIQUID=10");
    RestoreEntry("HYD_DANFOSS_L=11");
}

// ---- creation and leaving ------------------------------------------------------------------

void TVRCPodSetup7Form::FormCreate() {
    TSetupPage::FormCreate();
    if (Is8000()) {
        RemoveClutchDriveTypes();
        RemoveLiquidDriveTypes();
    } else if (Is8500()) {
        RemoveEntry("GATE_ACT=2");
    }
}

void TVRCPodSetup7Form::FormDestroy() {
    // Every entry that either model may have lost is restored, without asking for the model again;
    // RestoreEntry skips those still listed.
    RestoreEntry("GATE_ACT=2");
    RestoreLiquidDriveTypes();
    RestoreClutchDriveTypes();
    TSetupPage::FormDestroy();
}

// ---- rows --------------------------------------------------------------------------------

void TVRCPodSetup7Form::ControlRow(int bin) {
    Row(bin, "BIN " + std::to_string(bin) + " CONTROL", "", "SPECIFY IF DRIVE " + std::to_string(bin) + " IS ENABLED")
        ->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, DriveEnabled[size_t(bin - 1)]));
}

void TVRCPodSetup7Form::TypeRow(int bin) {
    const int n = bin + 4;
    // Switching a bin off only hides the row. The type stays in the array and shows again when the
    // bin is switched on.
    if (!DriveEnabled[size_t(bin - 1)]) return setup::HideRow(*this, n);
    Row(n, "DRIVE TYPE " + std::to_string(bin), "", "SELECT BIN " + std::to_string(bin) + " DRIVE TYPE")
        ->SetValue(ValueToPicklistName(eplt_DRIVE_TYPE, DriveType[size_t(bin - 1)]));
}

// The row needs both an enabled bin and a drive type with a setup page, so it is redrawn after a
// change to either. Bin 2 uses row 10.
void TVRCPodSetup7Form::SetupRow(int bin) {
    const int n = bin + 8;
    const size_t i = size_t(bin - 1);
    if (!DriveEnabled[i] || !vrc::HasDriveSetup(DriveType[i])) {
        setup::HideRow(*this, n);
        return;
    }
    CUIMenuItem* item = Row(n, "DRIVE SETUP " + std::to_string(bin), "",
                            "ACCESS DRIVE CONFIGURATION SCREEN FOR DRIVE " + std::to_string(bin));
    item->SetButtonType(ebt_DRILL_DOWN);
    item->SetValue(SetUp[i] ? "SETUP" : "NOT SETUP");
}

// ---- row actions ---------------------------------------------------------------------------

void TVRCPodSetup7Form::ControlAction(int bin) {
    if (!EnabledRowPress(MenuItems[size_t(bin - 1)], DriveEnabled[size_t(bin - 1)])) return;
    TypeRow(bin);
    SetupRow(bin);
}

void TVRCPodSetup7Form::TypeAction(int bin) {
    const int n = bin + 4;
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    const bool clutchRow = Is8000() && bin == 4;
    // On a VRC8000 the clutch types belong to bin 4 alone, so they must be in the list before
    // PickPress starts the choice.
    if (EditState == 0 && clutchRow) RestoreClutchDriveTypes();
    std::optional<std::string> chosen;
    if (!PickPress(item, DriveTypePicklist, chosen)) {
        // Remembers where the choice stood, for the comparison when it is committed.
        StartIndex = PickListIndex;
        return;
    }
    int& type = DriveType[size_t(bin - 1)];
    // No entry chosen (a stored type this model's list does not offer): kept.
    if (chosen) {
        type = PicklistNameToValue(eplt_DRIVE_TYPE, *chosen);
        // Moving to another entry, say from index 3 to 5, makes the earlier drive setup stale;
        // committing the same entry keeps the flag.
        if (PickListIndex != StartIndex && vrc::HasDriveSetup(type)) SetUp[size_t(bin - 1)] = false;
    }
    EndPick(item, ValueToPicklistName(eplt_DRIVE_TYPE, type));
    if (clutchRow) RemoveClutchDriveTypes();
    SetupRow(bin);
}

void TVRCPodSetup7Form::OpenDriveSetup(int driveType, int drive) {
    // The drive setup page works on the same Rig, so pending edits have to be in it before that
    // page opens.
    StoreToRig();
    if (!vrc::HasDriveSetup(driveType)) return;
    const TPageFlags flags = OpenSetupPage<TVRCDriveSetupForm>(nullptr, drive, Env, Rig);
    // Set up however the drive setup page was left.
    SetUp[size_t(drive - 1)] = true;
    // The new flag is so far only in the array; the next StoreToRig takes it to the bin record.
    SetupRow(drive);
    TakeChildFlags(flags);
}
