#pragma once
// The job setup page ("JOB SETUP"): the open job's farm, field, activity and
// rig, chosen from the configuration's lists or typed (a typed name joins
// its list at once), and the import rows that copy the field's master files
// (run lines, boundary, obstacles, rate map) into the job. Closing names
// the job after its farm, field, activity and file.
//
//   Mode 1, a new job (job selection's NEW, kernel parked): every row.
//   Mode 0, the open job (job details' NEXT, kernel guiding): farm, field
//   and activity shown but fixed; RIG current. Whatever the kernel reads
//   (the header, the rig, section records, copied shapes) changes through
//   the application object's job edit.
//
//   TPageFlags f = OpenSetupPage<TJob2Form>(this, env, 1);
#include <filesystem>
#include <string>

#include "API/Config_Stuff/StringList.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/NewJobSeeding.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/TypedName.h"

class CPicklists;
class CRigParams;
struct SMasterCopyResult;
struct SMasterCopyTarget;


inline constexpr const char* kCreatedRig = "Created Rig";
inline constexpr const char* kMasterUnreadableText = "MASTER FILE COULD NOT BE READ";

class TJob2Form : public TUIBaseForm {
    Q_OBJECT
public:
    TJob2Form(QWidget* owner, const pages::SPageEnv& env, int mode);
    ~TJob2Form() override;

    int Mode;
    CJobData* JobHeader;
    // Entries name=Id: the fields of the farm in row 1, and the master
    // files of the field in row 2.
    CStringList FieldList;
    CStringList MasterRunLineList, MasterBoundaryList, MasterObstacleList, MasterRateMapList;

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
    void MenuItem4ButtonAction() override;
    void MenuItem5ButtonAction() override;
    void MenuItem6ButtonAction() override;
    void MenuItem7ButtonAction() override;
    void MenuItem8ButtonAction() override;
    void DownButtonAction() override;
    void UpButtonAction() override;

    void BuildFieldList();
    void BuildMasterRunLineList();
    void BuildMasterBoundaryList();
    void BuildMasterObstacleList();
    void BuildMasterRateMapList();

    // Each copies the master file at `path` into the open job; false when
    // nothing was copied (the operator was told when the file could not be
    // read).
    bool CopyMasterRunLines(const std::string& path);
    bool CopyMasterBoundary(const std::string& path);
    bool CopyMasterObstacles(const std::string& path);
    bool CopyMasterRateMap(const std::string& path);

private:
    enum class eNameRow { Farm, Field, Activity, Rig };

    CPicklists& Lists() const;
    TPickList ListOf(eNameRow row) const;
    // Adds a name to the row's list (a rig: unless it exists); the failure
    // is reported. True when added.
    bool AddName(eNameRow row, const std::string& name);
    // Rows 1 to 4 show the header's name, completed and added when missing.
    void InitNameRow(eNameRow row);
    // Writes one of the header's names (through the job edit).
    bool SetHeaderName(std::string CJobData::*member, const std::string& value);
    // The same, and the header queued to the store (inside the job edit).
    bool QueueHeader(std::string CJobData::*member, const std::string& value);
    void PlaceRow(CUIMenuItem* item, int left, int top, const char* caption);
    void InitMasterRow(int n, const CStringList& list, const char* caption, const char* help);
    void BuildMasterLists();
    // The masters of the field shown in row 2 (none without a farm in row 1).
    template <class T>
    void BuildMasterList(CStringList& out, const TObjectList<T>& masters);
    void InitMasterRows();
    int32_t FarmIdOfRow1() const;
    void ChooseNameRow(eNameRow row);
    void CommitNameRow(eNameRow row);
    void TakeTypedName(eNameRow row);
    void ImportRow(int n, const CStringList& list);
    // `previous`: the rig the job ran on, kept when the new one cannot be added.
    void ChangeRig(const std::string& previous);
    // The open job's jobs-history record takes its new rig (saved).
    void RecordJobRig(const CRigParams& rig);
    // A name that could not be added stays shown without a list entry.
    void NoteNotAdded(const char* table, const std::string& name);
    void ShowMasterUnreadable();
    using TMasterCopy = SMasterCopyResult (*)(const SMasterCopyTarget&, const std::filesystem::path&);
    // Copies unless no store is open; tells the operator of a master that
    // cannot be read. True when the job took the copy.
    bool RunCopy(TMasterCopy copy, const std::string& path);
    // The master of that Id copied; its Imported flag (when given) set.
    template <class T>
    void ImportMaster(const TObjectList<T>& masters, int32_t id, bool (TJob2Form::*copy)(const std::string&),
                      uint8_t CJobData::*imported);

    pages::SPageEnv env_;
};
