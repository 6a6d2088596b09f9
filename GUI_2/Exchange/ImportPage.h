#pragma once
// IMPORT DATA: the driver picks a farm, a field of that farm, the kind of
// data and a source file (in the file picker, which starts where the data
// drive keeps its imports); IMPORT hands the choice to the import progress
// page, which stores the file as a master file of the field. JOB is taken
// out of the file-type list while the page is open.
//
//   TPageFlags f = OpenSetupPage<TImportDataForm>(nullptr, env);
#include <cstdint>
#include <functional>
#include <string>

#include "API/Config_Stuff/StringList.h"
#include "API/Exchange/MasterImport.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

// Where the file picker starts for a data-drive setting ("/media/stick --
// REMOVABLE", "/ -- FIXED DISK"): empty for none; the data root for the
// fixed volume that holds it (holdsDataRoot says which mount point does);
// mount point + "AV_Imports/" for another fixed volume; the mount point of a
// removable one. Every folder ends with "/".
std::string ImportSourceFolder(const std::string& dataDrive, const std::string& dataRoot,
                               const std::function<bool(const std::string& mountPoint)>& holdsDataRoot);

class TImportDataForm : public TUIBaseForm {
    Q_OBJECT
public:
    TImportDataForm(QWidget* owner, const pages::SPageEnv& env);
    ~TImportDataForm() override;

    std::string SourceFolder;
    std::string FileFolder;
    std::string FileName;
    // The fields of the farm in row 1: "name=Id".
    CStringList FieldList;

    // What ACTIVATE's work gave: the flags of the page it showed and the
    // import's result (Ok false and no reason: it did not run).
    struct SImportRun {
        TPageFlags Flags;
        exchange::SMasterImportResult Result;
    };
    // ACTIVATE's work for (data type, field Id, file path): the import
    // progress page by default; tests may replace it. The message bar then
    // says what became of the import.
    std::function<SImportRun(QWidget* owner, uint8_t dataType, int32_t fieldId, const std::string& path)> RunImport;
    // The picker's start folder when none was worked out: the data root.
    std::string PickerStartFolder() const;

    void FormCreate() override;
    void FormDestroy() override;
    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem4() override;
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem8() override;
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void InitMenuItem12() override;
    void MenuItem1ButtonAction() override;
    void MenuItem2ButtonAction() override;
    void MenuItem3ButtonAction() override;
    void MenuItem5ButtonAction() override;
    void ViewAllButtonAction() override;
    void ActivateButtonAction() override;

    void FillFieldList();
    // Row 5 shows FileName, shortened in the middle when it does not fit.
    void ShowFileName();
    void SetSourceFolder();
    int FindFieldId() const;
    // The farm's Id from the farm list by row 1's name; 0 when none.
    int FarmIdOfRow1() const;

private:
    // Row n with its caption, button type and help text, empty.
    void Row(int n, const char* caption, eButtonType type, const char* help);
    // Rows 1-3: the first press attaches the list, the second commits.
    // Answers true on a commit.
    bool ChooseFromList(CUIMenuItem* row, TPickList list);
    bool AllChosen() const;
    std::string ExtensionOfType() const;

    pages::SPageEnv env_;
};
