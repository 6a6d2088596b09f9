/*
 * Makes a rig while a wait page stays on the screen. Showing the page posts one message to itself;
 * event() picks that message out and runs CreateRig, which sets Created and ends the dialog. The
 * post lets the first paint come before the slow work, which runs in the page's own thread and
 * holds up its events until it is done.
 */
#include "GUI_2/Setup/NewRigForm.h"

#include <QPalette>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigCreation.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Platform/Graphics.h"
#include "GUI_2/Platform/Messages.h"

TNewRigForm::TNewRigForm(QWidget* owner, CConfigParams* config, std::string rigName)
    : TFramedPage(owner), RigName(std::move(rigName)), config_(config), colours_(config) {
    Panel2 = new TFormPanel(this);
    Label1 = new TFormPanel(Panel2);
    Label2 = new QLabel(Panel2);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setText(kMessage);
    TitlePanel->SetCaption(kTitle);
    Client = Panel2;
    LayoutForScreen();
    ApplyColours();
}

void TNewRigForm::SetColorScheme(const CColorDefines* scheme) {
    colours_.Set(scheme);
    ApplyColours();
}

void TNewRigForm::ApplyColours() {
    const CColorDefines& c = colours_.Colors();
    SymbolPanel->SetColor(c.BaseColor);
    TitlePanel->SetColor(c.BaseColor);
    Band1->SetColor(c.BaseColor);
    TFont title = TitlePanel->GetFont();
    title.Color = c.ControlTextColor;
    TitlePanel->SetFont(title);
    Panel2->SetColor(c.BaseBGColor);
    Label1->SetColor(c.BaseBGColor);
    Band6->SetColor(c.BaseColor);
    QPalette pal = Label2->palette();
    pal.setColor(QPalette::Window, ToQColor(c.BaseBGColor));
    pal.setColor(QPalette::WindowText, ToQColor(c.ControlTextColor));
    Label2->setAutoFillBackground(true);
    Label2->setPalette(pal);
}

void TNewRigForm::LayoutForScreen() {
    const TScreenSize s = ScreenSize();
    resize(s.W, s.H);
    SizeBands(s.W, s.H, 80);
    // The form's font: 6% of the screen height as a character height.
    TFont font;
    font.Name = "Arial";
    // On a screen 600 pixels high this gives -36.
    font.Height = -PercentOf(s.H, 6);
    Label2->setFont(ToQFont(font));
    AlignControls();
    Label1->setGeometry(0, 0, Panel2->width(), PercentOf(s.W, 10));
    Label2->setGeometry(0, Label1->height(), Panel2->width(), std::max(0, Panel2->height() - Label1->height()));
}

void TNewRigForm::resizeEvent(QResizeEvent* e) {
    TFramedPage::resizeEvent(e);
    // Only the width follows the resize; the height stays the one LayoutForScreen took from the
    // screen width.
    Label1->setGeometry(0, 0, Panel2->width(), Label1->height());
    Label2->setGeometry(0, Label1->height(), Panel2->width(), std::max(0, Panel2->height() - Label1->height()));
}

void TNewRigForm::showEvent(QShowEvent* e) {
    TFramedPage::showEvent(e);
    // A page can be shown more than once; a second post would make a second rig.
    if (createPosted_) return;
    createPosted_ = true;
    PostAppMessage(QPointer<QObject>(this), WM_NEWRIG_CREATE);
}

bool TNewRigForm::event(QEvent* e) {
    if (AppMessageOffset(e) != WM_NEWRIG_CREATE) return TFramedPage::event(e);
    CreateRig();
    return true;
}

void TNewRigForm::CreateRig() {
    try {
        // Without a configuration nothing is tried and Created stays false, which is logged like
        // any other failure.
        Created = config_ && CreateRigLikeCurrent(*config_, RigName);
        if (!Created) WriteToLogFile("Machine setup: the rig \"" + RigName + "\" could not be created or saved");
    } catch (...) {
        AV_REPORT_EXCEPTION();
        Created = false;
    }
    // The dialog closes with Accepted after a failure too, so callers must read Created and not
    // the result of exec().
    done(QDialog::Accepted);
}
