#include "GUI_2/Exchange/ExportProgressPage.h"

#include <QApplication>
#include <algorithm>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ProgressBar.h"
#include "GUI_2/Platform/Messages.h"

namespace {

struct TTexts {
    const char* Title;
    const char* Text;
};

TTexts TextsOf(uint8_t dataType) {
    switch (dataType) {
        case exchange::eedt_JOB: return {"EXPORTING JOB", "PLEASE WAIT WHILE THE CURRENT \n JOB IS EXPORTED.\n\n"};
        case exchange::eedt_RUNLINE:
            return {"EXPORTING RUNLINES", "PLEASE WAIT WHILE THE CURRENT \n JOBS RUNLINES ARE EXPORTED.\n\n"};
        case exchange::eedt_BOUNDARY:
            return {"EXPORTING BOUNDARY", "PLEASE WAIT WHILE THE CURRENT \n JOBS BOUNDARY IS EXPORTED.\n\n"};
        case exchange::eedt_OBSTACLE:
            return {"EXPORTING OBSTACLES", "PLEASE WAIT WHILE THE CURRENT \n JOBS OBSTACLES ARE EXPORTED.\n\n"};
        default: return {"", ""};
    }
}

}  // namespace

TDoExportDataForm::TDoExportDataForm(uint8_t dataType, std::filesystem::path jobFile, std::filesystem::path baseFolder,
                                     exchange::SExportOptions options, QWidget* owner, CConfigParams* config)
    : TFramedPage(owner),
      dataType_(dataType),
      jobFile_(std::move(jobFile)),
      baseFolder_(std::move(baseFolder)),
      options_(std::move(options)),
      colours_(config) {
    Panel2 = new TFormPanel(this);
    Client = Panel2;
    Label1 = new QLabel(Panel2);
    Label2 = new QLabel(Panel2);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    PercentPanel = new TFormPanel(Panel2);
    ProgressBar1 = NewProgressBar(this);
    BottomStack = {ProgressBar1};
    PositiveButton = new CAVButton(Band6);
    PositiveButton->SetCaption("YES");
    PositiveButton->OnClick = [this](QWidget*) { PositiveButtonClick(); };
    NegativeButton = new CAVButton(Band6);
    NegativeButton->SetCaption("NO");
    NegativeButton->OnClick = [this](QWidget*) { NegativeButtonClick(); };
    Timer1 = new TScreenTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(kStartDelayMs);
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2 = new TScreenTimer(this);
    Timer2->SetEnabled(false);
    Timer2->SetInterval(kCloseCheckMs);
    Timer2->OnTimer = [this] { Timer2Timer(); };
    FormCreate();
}

TDoExportDataForm::~TDoExportDataForm() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
}

void TDoExportDataForm::SetColorScheme(const CColorDefines* scheme) {
    colours_.Set(scheme);
    FormCreate();
}

void TDoExportDataForm::FormCreate() {
    const CColorDefines& cs = colours_.Colors();
    const TScreenSize s = ScreenSize();
    setGeometry(0, 0, s.W, s.H);
    const TFont pageFont = BoldArial(-(s.H * 6 / 100));

    SizeBands(s.W, s.H, 80);
    ColourTitleBand(cs);

    Panel2->SetColor(cs.BaseBGColor);
    ColourWidget(Label1, cs.BaseBGColor);
    ColourWidget(Label2, cs.BaseBGColor, cs.ControlTextColor);
    Label2->setFont(ToQFont(pageFont));
    Label1->resize(s.W, PercentOf(s.W, 10));
    PercentPanel->SetColor(cs.BaseBGColor);
    const int barHeight = PercentOf(s.H, 8);
    PercentPanel->resize(s.W, barHeight);
    TFont percent = BoldArial(-(barHeight * 80 / 100));
    percent.Color = cs.ControlTextColor;
    PercentPanel->SetFont(percent);
    ProgressBar1->resize(s.W, barHeight);

    Band6->SetColor(cs.BaseColor);
    const TButtonGrid grid = TButtonGrid::For(s.W, Band6->height());
    for (CAVButton* b : {NegativeButton, PositiveButton}) {
        b->SetFont(BoldArial(-16));
        ApplyButtonColours(b, cs);
        b->setEnabled(false);
        b->setVisible(false);
    }
    grid.Place(NegativeButton, 1);
    grid.Place(PositiveButton, 7);

    const TTexts texts = TextsOf(dataType_);
    TitlePanel->SetCaption(texts.Title);
    Label2->setText(QString::fromStdString(std::string(texts.Text) + (*texts.Text ? "THIS MAY TAKE A FEW SECONDS" : "")));
    AlignControls();
}

void TDoExportDataForm::AlignControls() {
    TFramedPage::AlignControls();
    const TRect inner = Panel2->InnerRect();
    const int percentTop = std::max(inner.Top, inner.Bottom - PercentPanel->height());
    PercentPanel->setGeometry(inner.Left, percentTop, inner.Width(), PercentPanel->height());
    Label1->setGeometry(inner.Left, inner.Top, inner.Width(), Label1->height());
    const int textTop = inner.Top + Label1->height();
    Label2->setGeometry(inner.Left, textTop, inner.Width(), std::max(0, percentTop - textTop));
}

void TDoExportDataForm::showEvent(QShowEvent* e) {
    TFramedPage::showEvent(e);
    if (startPosted_) return;
    startPosted_ = true;
    PostAppMessage(QPointer<QObject>(this), WM_EXPORT_START);
}

bool TDoExportDataForm::event(QEvent* e) {
    if (AppMessageOffset(e) != WM_EXPORT_START) return TFramedPage::event(e);
    try {
        StartWork();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return true;
}

void TDoExportDataForm::StartWork() {
    // Answered before the message arrived: nothing starts.
    if (pendingAnswer_ != 0 || !isVisible()) return;
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
}

void TDoExportDataForm::UpdateProgress(uint32_t done, uint32_t total) {
    doneCount_ = done;
    total_ = total;
    // The line count passes the total on the boundary files' two passes.
    const uint32_t shown = std::min(done, total);
    ProgressBar1->setMaximum(total > 0 ? static_cast<int>(std::min<uint32_t>(total, INT32_MAX)) : 100);
    ProgressBar1->setValue(total > 0 ? static_cast<int>(shown) : 0);
    const double percent = total > 0 ? 100.0 * shown / total : 0.0;
    PercentPanel->SetCaption(platform::FormatFixed(percent, 2) + "%");
    QApplication::processEvents();
}

void TDoExportDataForm::Timer1Timer() {
    Timer1->SetEnabled(false);
    if (done_ || pendingAnswer_ != 0) return;
    working_ = true;
    try {
        exchange::SExportOptions options = options_;
        options.Clock = &ScreenClock().Clock();
        options.OnProgress = [this](uint32_t done, uint32_t total) { UpdateProgress(done, total); };
        result_ = exchange::ExportJob(dataType_, jobFile_, baseFolder_, options);
    } catch (...) {
        result_ = exchange::SExportResult{};
        result_.Error = "EXPORT STOPPED BY AN ERROR";
        result_.Detail = AV_REPORT_EXCEPTION();
    }
    working_ = false;
    done_ = true;
    if (pendingAnswer_ != 0) Answer(pendingAnswer_);
}

void TDoExportDataForm::Timer2Timer() {
    if (!done_) return;
    Timer2->SetEnabled(false);
    done(QDialog::Accepted);
}

void TDoExportDataForm::Answer(int answer) {
    if (working_) {
        pendingAnswer_ = answer;
        return;
    }
    pendingAnswer_ = answer;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    done(answer);
}

void TDoExportDataForm::NegativeButtonClick() { Answer(mrNo); }

void TDoExportDataForm::PositiveButtonClick() { Answer(mrYes); }

void TDoExportDataForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    const WORD pressed = key;
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(pressed, keys); };
    if (ExitChordCompleted(pressed, shift)) {
        ExitApplication = true;
        key = 0;
        NegativeButtonClick();
    } else if (pressed == VK_RETURN || pressed == VK_ESCAPE || (keypad && one({'D', 'E', 'I', 'L', VK_F10, VK_F11})) ||
               (!keypad && pressed == VK_F5) || (!keypad && pressed == 'S')) {
        key = 0;
        PositiveButtonClick();
    } else if ((keypad && one({'U', VK_F5})) || (!keypad && pressed == 'P')) {
        key = 0;
        NegativeButtonClick();
    } else if (one({VK_F8, VK_F9, VK_SCROLL})) {
        key = 0;
    }
}
