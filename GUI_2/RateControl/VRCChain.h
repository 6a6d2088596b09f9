#pragma once
// The variable-rate controller setup chain: one description, by model, of
// the pages a rig walks, their titles and what NEXT opens, and the base of
// every page of the chain.
//
//   VRC8000 (type 9):  1, 2, 3A, 5, 7        titled "VRC 8000 SETUP - 1" .. "- 5"
//   VRC8500 (type 11): 1, 2, 3, 4, 5, 6, 7, 8 titled "VRC 8500 SETUP - 1" .. "- 8"
//
//   TPageFlags f = vrc::OpenRateControllerPages(nullptr, env, rig);
//
// Each page keeps a working copy of the columns it edits, loaded when it is
// built; StoreToRig writes it back and saves at NEXT and as the page goes.
// A flag a later page returns with (keypad D, W twice) closes every page of
// the chain in turn, each storing once more.
#include <optional>
#include <span>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Platform/ScreenTimer.h"

class CDBObjectBase;
class CRigParams;
class CVRC8000Params;
class CVRC8500Params;

namespace vrc {

// Drive: the drive setup page page 7 opens; of the chain's conventions but
// in no model's order (no title by place, no NEXT).
enum class EPage { P1, P2, P3, P3A, P4, P5, P6, P7, P8, Drive };

// The pages a rig of `controlType` walks, in order; empty for any other type.
std::span<const EPage> Chain(int controlType);
// "VRC 8000 SETUP - n" by the page's place in its model's chain; empty when
// the model does not walk the page.
std::string Title(int controlType, EPage page);
// The page NEXT opens; none on the last page.
std::optional<EPage> Next(int controlType, EPage page);

// Opens `page` of the chain for `rig` modally and hands back its flags
// (nothing for Drive, which page 7 opens for one drive).
TPageFlags OpenPage(EPage page, const pages::SPageEnv& env, CRigParams* rig);
// The chain from page 1 (the machine setup page's CONTROL row, types 9, 11).
TPageFlags OpenRateControllerPages(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

// The base of every page of the chain.
class TSetupPage : public TUIBaseForm {
    Q_OBJECT
public:
    TSetupPage(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig, EPage page);

    pages::SPageEnv Env;
    CRigParams* Rig;
    const EPage Page;
    const int Model;  // the rig's ControlType when the page was built
    std::string Title;
    // Every 1000 ms while a page with live read-outs is open.
    TScreenTimer LiveUpdateTimer;

    bool Is8000() const;
    bool Is8500() const;
    CVRC8000Params& Vrc8000() const;
    CVRC8500Params& Vrc8500() const;
    // True when the page's rig is the rig in use (live values only then).
    bool IsLiveRig() const;

    // Writes the working copy back into the rig and saves.
    virtual void StoreToRig() = 0;

    void FormCreate() override;
    void FormDestroy() override;
    void NextButtonAction() override;

protected:
    // The row made current when the page opens.
    virtual int FirstRow() const { return 1; }
    virtual bool HasLiveUpdate() const { return false; }
    virtual void LiveUpdate() {}

    // NEXT, where the chain goes on (hides every first-position button).
    void ShowNext();
    // A row shown at its grid place with caption, units and help text.
    CUIMenuItem* Row(int n, const std::string& caption, const std::string& units, const std::string& help);
    // Number rows: binding leaves the value as stored, also outside min..max.
    CUIMenuItem* IntRow(int n, const std::string& caption, const std::string& units, const std::string& help,
                        int min, int max, int* value);
    // ... except where a value outside the limits is unusable for the
    // controller (a ratio, a related bin, a drive's PWM or factor): that
    // one is held at the nearer limit as the row is set up, and stored so.
    CUIMenuItem* HeldIntRow(int n, const std::string& caption, const std::string& units, const std::string& help,
                            int min, int max, int* value);
    CUIMenuItem* DoubleRow(int n, const std::string& caption, const std::string& units, const std::string& help,
                           double min, double max, int decimals, double* value);
    // A read-only text row (disabled, no button).
    CUIMenuItem* ReadOnlyRow(int n, const std::string& caption, const std::string& value);
    // A number row's change: the first press starts it (NEXT hidden), the
    // second ends it (NEXT shown). True when this press ended it.
    bool ValueRowPress(CUIMenuItem* item);
    // A pick row's change. Begin: the list attached at the shown value.
    // On the second press PickPress hands back the chosen name (none when no
    // entry is chosen); the caller stores it, then EndPick shows `shown`.
    // Returns false on the first press.
    bool PickPress(CUIMenuItem* item, const TPickList& list, std::optional<std::string>& chosen);
    void EndPick(CUIMenuItem* item, const std::string& shown);
    // An ENABLED / DISABLED row of `flag`, whole; true when this press
    // committed it.
    bool EnabledRowPress(CUIMenuItem* item, bool& flag);
    // The controller record's own row saved (log line and message on failure).
    void SaveRow(CDBObjectBase& record);
    // Bin n's own row saved, the same way; true when it was.
    bool SaveBin(CDBObjectBase& bin, int n);
    // The controller row and its four bin rows: a power cut must not lose
    // what the page said it stored.
    template <class Record>
    void SaveRecordAndBins(Record& record) {
        SaveRow(record);
        for (int n = 1; n <= 4; ++n)
            if (auto* bin = record.GetBin(n)) SaveBin(*bin, n);
    }
    std::string Key() const;
};

}  // namespace vrc
