/*
 * Builds and lays out a page with a message, a percent read-out and a bar, and starts the page's
 * work from the event loop. The constructor creates the controls, FormCreate sizes and colours
 * them, and AlignControls places them in one of two layouts chosen by barAtFoot_. ShowProgress
 * then updates the bar and the percent together. When a start message is set, the first show posts
 * it, and event() answers it by running StartWork.
 */
#include "GUI_2/Pages/ProgressPage.h"

#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <algorithm>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/ProgressBar.h"
#include "GUI_2/Platform/Messages.h"
#include "GUI_2/Platform/Screen.h"


TProgressPage::TProgressPage(QWidget* owner, CConfigParams* config) : TFramedPage(owner), colours_(config) {
    Panel2 = new TFormPanel(this);
    Client = Panel2;
    Panel2->SingleBorder = true;
    Label1 = new QLabel(Panel2);
    Label2 = new QLabel(Panel2);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    PercentPanel = new TFormPanel(Panel2);
    ProgressPanel = new TFormPanel(Panel2);
    ProgressBar1 = NewProgressBar(ProgressPanel);
    NegativeButton = new CAVButton(Band6);
    NegativeButton->SetCaption("NO");
    NegativeButton->OnClick = [this](QWidget*) { done(kProgressNo); };
    PositiveButton = new CAVButton(Band6);
    PositiveButton->SetCaption("YES");
    PositiveButton->OnClick = [this](QWidget*) { done(kProgressYes); };
    // Comes after the controls are created, because FormCreate sizes and colours them through
    // their pointers.
    FormCreate();
    ShowProgress(1, 0);
}

void TProgressPage::FormCreate() {
    const CColorDefines& cs = colours_.Colors();
    const TScreenSize s = ScreenSize();
    setGeometry(0, 0, s.W, s.H);
    SizeBands(s.W, s.H, 80);
    TFont title = TitlePanel->GetFont();
    title.Color = cs.ControlTextColor;
    TitlePanel->SetFont(title);
    for (TFormPanel* p : {Band1, TitlePanel, Band6}) p->SetColor(cs.BaseColor);
    SymbolPanel->SetColor(cs.BaseColor);

    Panel2->SetColor(cs.BaseBGColor);
    ColourWidget(Label1, cs.BaseBGColor);
    ColourWidget(Label2, cs.BaseBGColor, cs.ControlTextColor);
    Label2->setFont(ToQFont(BoldArial(-(s.H * 6 / 100))));
    Label1->resize(s.W, PercentOf(s.W, 10));
    PercentPanel->resize(s.W, PercentOf(s.H, 8));
    ProgressPanel->resize(s.W, PercentOf(s.H, 8));
    // At the foot the bar stands outside ProgressPanel and needs a height of its own; otherwise
    // AlignControls gives it the panel's.
    if (barAtFoot_) ProgressBar1->resize(s.W, PercentOf(s.H, 8));
    PercentPanel->SetColor(cs.BaseBGColor);
    ProgressPanel->SetColor(cs.BaseBGColor);
    TFont percent = BoldArial(-(PercentPanel->height() * 80 / 100));
    percent.Color = cs.ControlTextColor;
    PercentPanel->SetFont(percent);

    Grid = TButtonGrid::For(s.W, Band6->height());
    // Both buttons end up hidden and disabled on each run, so a page that had shown them must show
    // and enable them again after a change of colour scheme.
    for (CAVButton* b : {NegativeButton, PositiveButton}) {
        b->SetFont(BoldArial(-16));
        ApplyButtonColours(b, cs);
        b->hide();
        b->setEnabled(false);
    }
    Grid.Place(NegativeButton, 1);
    Grid.Place(PositiveButton, 7);
    AlignControls();
}

void TProgressPage::PlaceBarAtFoot() {
    // Set before FormCreate runs again below, since the bar's size and the branch in AlignControls
    // depend on it.
    barAtFoot_ = true;
    Panel2->SingleBorder = false;
    ProgressPanel->hide();
    ProgressBar1->setParent(this);
    // Qt hides a widget when its parent changes, so the bar has to be shown again.
    ProgressBar1->show();
    BottomStack = {ProgressBar1};
    FormCreate();
}

void TProgressPage::AlignControls() {
    TFramedPage::AlignControls();
    const TRect inner = Panel2->InnerRect();
    const int w = inner.Width();
    if (barAtFoot_) {
        // The spacer and the message above the percent at the panel's foot.
        const int percentTop = std::max(inner.Top, inner.Bottom - PercentPanel->height());
        // The top edge is held at or below the panel's inner top, so a panel lower than the
        // percent does not push it upwards out of the frame.
        PercentPanel->setGeometry(inner.Left, percentTop, w, PercentPanel->height());
        Label1->setGeometry(inner.Left, inner.Top, w, Label1->height());
        const int textTop = inner.Top + Label1->height();
        Label2->setGeometry(inner.Left, textTop, w, std::max(0, percentTop - textTop));
        return;
    }
    const int barH = ProgressPanel->height();
    // Message on top, the percent and the bar below it, centred in the lower part.
    Label1->setGeometry(inner.Left, inner.Top, w, std::min(Label1->height(), inner.Height() / 6));
    // An eighth of the height stays free under the bar. With an inner top of 0, a height of 400
    // and a bar of 38, the bar starts at 312, and a percent panel of 38 starts at 274.
    const int barTop = inner.Top + inner.Height() - barH - inner.Height() / 8;
    const int percentTop = barTop - PercentPanel->height();
    // QRect's bottom() is the last row inside, so one more is the first row below the spacer.
    const int messageTop = Label1->geometry().bottom() + 1;
    Label2->setGeometry(inner.Left, messageTop, w, std::max(0, percentTop - messageTop));
    PercentPanel->setGeometry(inner.Left, percentTop, w, PercentPanel->height());
    // A tenth of the width stays free on either side: a width of 800 gives a bar from 80 that is
    // 640 wide.
    ProgressPanel->setGeometry(inner.Left + w / 10, barTop, w - w / 5, barH);
    ProgressBar1->setGeometry(0, 0, ProgressPanel->width(), barH);
}

void TProgressPage::ShowProgress(int total, int done) {
    // A negative total counts as 0, which also keeps the bounds of the clamp below in order.
    const int max = std::max(total, 0);
    PercentPanel->SetCaption(PercentText(total, done));
    // Nothing counted yet: an empty bar that stands still (a range of 0..0
    // would run the busy animation beside "0.00%").
    ProgressBar1->setRange(0, std::max(max, 1));
    ProgressBar1->setValue(std::clamp(done, 0, max));
    // The bar repaints at once; the percent goes with it, or a load that ends
    // within one tick shows its bar full beside "0.00%" as the page closes.
    PercentPanel->repaint();
}

std::string TProgressPage::PercentText(int total, int done) {
    // The cast makes this a floating-point division, so 127 of 200 gives 63.5 and not 0. A total
    // of 0 is caught before the division.
    const double percent = total != 0 ? static_cast<double>(done) / total * 100.0 : 0.0;
    return platform::FormatFixed(percent, 2) + "%";
}

// Accepted without calling the base class, so the key stops here and does not go on to parent
// widgets.
void TProgressPage::keyPressEvent(QKeyEvent* e) { e->accept(); }

void TProgressPage::showEvent(QShowEvent* e) {
    TFramedPage::showEvent(e);
    // A negative message means the page has no work to start. Spontaneous shows come from the
    // window system, for example when a window is restored, and do not count as the first show.
    if (startMessage_ < 0 || e->spontaneous() || startPosted_) return;
    // Set before posting and not cleared afterwards, so later shows post nothing.
    startPosted_ = true;
    PostAppMessage(QPointer<QObject>(this), startMessage_);
}

bool TProgressPage::event(QEvent* e) {
    if (startMessage_ < 0 || AppMessageOffset(e) != startMessage_) return TFramedPage::event(e);
    // An exception from the work is reported here and does not reach the event loop; the message
    // counts as handled either way.
    try {
        StartWork();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return true;
}
