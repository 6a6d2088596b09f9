#pragma once
// The wait panel that creates a new rig: a plain full-screen page with a
// title and a centred message, no button. Showing it posts WM_NEWRIG_CREATE
// to itself, so it is painted before the rig is made; then it closes.
//
//   TNewRigForm panel(this, config, "SPRAYER");
//   panel.exec();
//   if (!panel.Created) MessageBar1->SetCaption(TNewRigForm::kFailedText);
#include <QLabel>
#include <string>

#include "GUI_2/Controls/PageFrame.h"

class CConfigParams;
class CColorDefines;

class TNewRigForm : public TFramedPage {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "CREATING RIG";
    static constexpr const char* kMessage = "PLEASE WAIT WHILE A NEW RIG \n IS CREATED.\n\nTHIS MAY TAKE A FEW SECONDS";
    static constexpr const char* kFailedText = "RIG COULD NOT BE CREATED";

    TNewRigForm(QWidget* owner, CConfigParams* config, std::string rigName);

    std::string RigName;
    TFormPanel* Panel2;
    TFormPanel* Label1;
    QLabel* Label2;
    // The rig was added and saved whole.
    bool Created = false;

    // Adds the rig (defaults, the GPS settings of the rig in use) and closes.
    void CreateRig();
    // Colours to read instead of the configuration's (the screen tour).
    void SetColorScheme(const CColorDefines* scheme);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayoutForScreen();
    void ApplyColours();

    CConfigParams* config_;
    TSchemeSource colours_;
    bool createPosted_ = false;
};
