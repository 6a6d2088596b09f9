/*
 * Builds one full-screen form whose widgets serve questions, messages and password entries alike,
 * and turns buttons and keys into the result of exec. The constructor creates the widgets, then
 * FormCreate sizes and colours them and AlignControls places them; MakeMessage or MakePassword
 * adapts the finished form before it is run. Keys end in the same two click methods as the
 * buttons, so a password is compared on either route. TDialogUserNotifier runs the form for a
 * single message.
 */
#include "GUI_2/Controls/AVDialog.h"

#include <QMessageBox>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Geometry/LogHub.h"

TAVDialogForm::TAVDialogForm(QWidget* owner, CConfigParams* config, const CColorDefines* scheme)
    : TFramedPage(owner), colours_(config) {
    colours_.Set(scheme);
    Panel2 = new TFormPanel(this);
    Client = Panel2;
    Panel2->SingleBorder = true;
    Label1 = new QLabel(Panel2);
    Label2 = new QLabel(Panel2);
    // Under the spacer, so a password prompt stays clear of the entry box.
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true);
    Password = new QLabel(Panel2);
    Password->hide();
    Edit1 = new QLineEdit(Panel2);
    Edit1->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*" (Qt's own mask is a dot).
    Edit1->setStyleSheet("lineedit-password-character: 42");
    Edit1->hide();
    PositiveButton = new CAVButton(Band6);
    PositiveButton->SetCaption("YES");
    PositiveButton->OnClick = [this](QWidget*) { PositiveButtonClick(); };
    NegativeButton = new CAVButton(Band6);
    NegativeButton->SetCaption("NO");
    NegativeButton->OnClick = [this](QWidget*) { NegativeButtonClick(); };
    FormCreate();
}

void TAVDialogForm::FormCreate() {
    const CColorDefines& cs = colours_.Colors();
    const TScreenSize s = ScreenSize();
    setGeometry(0, 0, s.W, s.H);
    FormFont = BoldArial(-(s.H * 6 / 100));

    SizeBands(s.W, s.H, 80);
    ColourTitleBand(cs);

    Panel2->SetColor(cs.BaseBGColor);
    ColourWidget(Label1, cs.BaseBGColor);
    ColourWidget(Label2, cs.BaseBGColor);
    Label2->setFont(ToQFont(FormFont));
    // AlignControls keeps this height and places the message below it, so it is set before that
    // call.
    Label1->resize(s.W, PercentOf(s.W, 10));
    TFont entry = FormFont;
    entry.Style = 0;
    Edit1->setFont(ToQFont(entry));

    Band6->SetColor(cs.BaseColor);
    Grid = TButtonGrid::For(s.W, Band6->height());
    for (CAVButton* b : {NegativeButton, PositiveButton}) {
        b->SetFont(BoldArial(-16));
        b->setEnabled(true);
        b->setVisible(true);
        ApplyButtonColours(b, cs);
    }
    Grid.Place(NegativeButton, 7);
    Grid.Place(PositiveButton, 4);
    AlignControls();
}

void TAVDialogForm::AlignControls() {
    TFramedPage::AlignControls();
    const TRect inner = Panel2->InnerRect();
    Label1->setGeometry(inner.Left, inner.Top, inner.Width(), Label1->height());
    // A margin each side: a wrapped text run from edge to edge reads badly.
    const int margin = PercentOf(inner.Width(), kMessageMarginPercent);
    Label2->setGeometry(inner.Left + margin, inner.Top + Label1->height(), std::max(0, inner.Width() - 2 * margin),
                        std::max(0, inner.Height() - Label1->height()));
    Label2->lower();
    FitMessage();
}

void TAVDialogForm::SetMessage(const std::string& text) {
    Label2->setText(QString::fromStdString(text));
    FitMessage();
}

// Each call starts from FormFont, not from the label's current font, so a short text after a long
// one grows back. With a full size of 36 it tries 36 down to 12 and keeps the first that fits, or
// 12 if none does. A label without any area yet is left alone.
void TAVDialogForm::FitMessage() {
    const QRect box(0, 0, Label2->width(), Label2->height());
    if (box.width() <= 0 || box.height() <= 0) return;
    QFont font = ToQFont(FormFont);
    const int full = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    // Down to a third of the form's size; below that it is cut, not unreadable.
    for (int px = full; px >= std::max(8, full / 3); --px) {
        font.setPixelSize(px);
        const QRect need = QFontMetrics(font).boundingRect(box, int(Label2->alignment()) | Qt::TextWordWrap,
                                                           Label2->text());
        if (need.height() <= box.height() && need.width() <= box.width()) break;
    }
    Label2->setFont(font);
}

// Escape still reaches NegativeButtonClick through FormKeyUp, so a message can also end with mrNo.
void TAVDialogForm::MakeMessage() {
    NegativeButton->hide();
    NegativeButton->setEnabled(false);
    PositiveButton->SetCaption("OK");
}

// Showing Edit1 is what turns the form into a password entry: PositiveButtonClick and FormKeyUp
// both look at whether it is hidden. Raising it keeps it above the message label.
void TAVDialogForm::MakePassword(const std::string& expected, int x, int y) {
    Password->setText(QString::fromStdString(expected));
    const QFontMetrics m(Edit1->font());
    Edit1->setGeometry(x, y, PercentOf(width(), 40), m.height() + 8);
    Edit1->show();
    Edit1->raise();
    Edit1->setFocus();
}

// With Edit1 hidden the answer is plain yes; a mismatch closes the dialog with mrNo and gives no
// second try.
void TAVDialogForm::PositiveButtonClick() {
    int answer = mrYes;
    if (!Edit1->isHidden() && Edit1->text() != Password->text()) answer = mrNo;
    done(answer);
}

void TAVDialogForm::NegativeButtonClick() { done(mrNo); }

// Each branch that takes a key zeroes it. S means no only while Edit1 is hidden, since in a
// password entry it is a letter being typed. F5 means yes, but from the keypad it is only
// swallowed.
void TAVDialogForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    const WORD pressed = key;
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(pressed, keys); };
    const bool exit = ExitChordCompleted(pressed, shift);
    if (pressed == VK_RETURN || (!keypad && pressed == VK_F5) || (keypad && one({'E', 'L', VK_F11}))) {
        key = 0;
        PositiveButtonClick();
    } else if (pressed == VK_ESCAPE || (keypad && one({'D', 'I', VK_F10})) ||
               (!keypad && pressed == 'S' && Edit1->isHidden())) {
        key = 0;
        NegativeButtonClick();
    } else if (exit) {
        // Set before the click ends exec, so the opener finds it when exec returns.
        ExitApplication = true;
        key = 0;
        NegativeButtonClick();
    } else if ((keypad && pressed == VK_F5) || pressed == VK_F8 || pressed == VK_F9 || pressed == VK_SCROLL) {
        key = 0;
    }
}

// Exceptions raised while showing a message are reported here and do not reach the caller.
void TDialogUserNotifier::ShowUserMessage(const TUserMessage& message) {
    try {
        if (message.PlainBox) {
            QMessageBox box(QMessageBox::Information, QString(), QString::fromStdString(message.Text), QMessageBox::Ok);
            box.exec();
            return;
        }
        TAVDialogForm dialog(nullptr, nullptr, message.Colors);
        dialog.SetTitle(message.Title);
        dialog.SetMessage(message.Text);
        dialog.MakeMessage();
        dialog.exec();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
