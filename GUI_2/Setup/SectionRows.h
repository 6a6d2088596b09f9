#pragma once
// The section rows of a controller page: row 1 the section count, row 2 the
// total width, and while row 2 changes the width of one section after the
// other (SET moves on, wrapping). Both bind working copies and go into the
// rig's section record at each commit, through the job edit for the rig in
// use: the kernel must see a count with its widths.
//
//   SectionRows.InitCountRow(15);  SectionRows.InitWidthRow();
//   SectionRows.BeginWidth();  ...  SectionRows.NextSection();  SectionRows.EndWidth();
#include <array>

#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CRigParams;
class CSectionParams;
class TUIBaseForm;

namespace setup {

class CSectionRows {
public:
    static constexpr double kMaxWidth = 200.0;  // metres

    CSectionRows(TUIBaseForm& page, const pages::SPageEnv& env, CRigParams* rig);

    CSectionParams* Sections;
    int SectionCount = 1;  // row 1's working copy
    double TotalWidth = 0.0;
    std::array<double, 15> SectionWidths{};
    int SectionIndex = 0;

    // Row 1: "SECTIONS", 1..maxSections, the working count clamped into it.
    void InitCountRow(int maxSections);
    // Row 2: "WIDTH", the total in metres or feet.
    void InitWidthRow();
    // The working count into the rig (when it differs).
    void StoreCount();
    // Row 2 shows and binds the width of section SectionIndex + 1.
    void BeginWidth();
    // SET: the width back into the rig, the next section (wrapping).
    void NextSection();
    // Commit: the width back into the rig, row 2 the total again.
    void EndWidth();
    // Row 2's action: the first press shows SET and the first section, the
    // second commits (true; the caller shows its first-position button).
    bool WidthRowAction();
    // SET while row 2 changes: the next section.
    void SetPressed();

private:
    void StoreWidth();
    pages::SRowUnits Units() const;
    pages::TUnitRow WidthRow;  // row 2 over the total or the section's stored metres
    TUIBaseForm& page_;
    pages::SPageEnv env_;
    CRigParams* rig_;
};

}  // namespace setup
