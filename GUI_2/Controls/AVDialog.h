#pragma once
// The one modal dialog of the screens, full-screen like a setup page: a
// title band, a large centred message and two buttons. Its opener makes it a
// confirmation (YES / NO or other captions), a message (one OK button) or a
// password entry (yes only when the typed text equals the expected text,
// exactly). exec() answers mrYes or mrNo; the keypad's exit chord works here
// too and leaves ExitApplication set for the opener to pass on.
//
//   TAVDialogForm dlg(this, config);
//   dlg.SetTitle("DELETE CONFIRMATION");
//   dlg.SetMessage("DELETE THIS PRODUCT?");
//   const bool yes = dlg.exec() == mrYes;
//   if (dlg.ExitApplication) { ExitApplication = true; ExitButtonClick(); }
#include <QLabel>
#include <QLineEdit>

#include "API/Config_Stuff/UserNotifier.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/SymbolPanel.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/Screen.h"

constexpr int mrYes = 6;
constexpr int mrNo = 7;

class TAVDialogForm : public TFramedPage, public IKeyPreview {
    Q_OBJECT
public:
    // scheme: colours to use instead of the configuration's (may be null).
    explicit TAVDialogForm(QWidget* owner = nullptr, CConfigParams* config = nullptr,
                           const CColorDefines* scheme = nullptr);

    // The message's margin each side, in percent of the panel's width.
    static constexpr int kMessageMarginPercent = 4;

    TFormPanel* Panel2;
    QLabel* Label1;     // spacer above the message
    QLabel* Label2;     // the message
    QLabel* Password;   // hidden: the expected text of a password entry
    QLineEdit* Edit1;   // hidden: the password entry, shown masked
    CAVButton* PositiveButton;
    CAVButton* NegativeButton;
    bool ExitApplication = false;
    TButtonGrid Grid;
    TFont FormFont;

    void SetTitle(const std::string& title) { TitlePanel->SetCaption(title); }
    // The message, in the form's font or, where it would not fit the panel,
    // a smaller one (a close's report of lost records runs long).
    void SetMessage(const std::string& text);
    // One OK button.
    void MakeMessage();
    // A masked entry at (x, y) that must equal expected.
    void MakePassword(const std::string& expected, int x, int y);

    void PositiveButtonClick();
    void NegativeButtonClick();
    void FormKeyUp(WORD& key, TShiftState shift) override;

protected:
    void AlignControls() override;

private:
    void FormCreate();
    void FitMessage();

    TSchemeSource colours_;
};

// The configuration's messages to the operator: the dialog's message form
// (title, text, one OK), or a plain box for PlainBox messages.
class TDialogUserNotifier : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& message) override;
};
