// Creation of the run screen, its deferred set-up and its message dispatch.
#include "GUI_2/MainForm/MainForm.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/ClippingEngine.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Messages.h"
#include "GUI_2/Platform/ScreenTimer.h"

// ---- paint box -------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TPaintBox::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    repaint();
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick();
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

void TPaintBox::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(e->position().toPoint().x(), e->position().toPoint().y());
}

// ---- the form ----------------------------------------------------------------

TMainForm::TMainForm(SMainFormEnv env, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), env_(std::move(env)) {
    scheme_ = std::make_unique<TSchemeSource>(env_.Config);
    ButtonStates.fill(-1);
    CreateParts();
    WireDrawPart();
    WirePanelsPart();
    WireKeysPart();
    WireSwitchesPart();
    WireMarksPart();
    WireRatePart();
    WireNudgePart();
    WireVrcPart();
}

TMainForm::~TMainForm() = default;

CRigParams* TMainForm::Rig() const { return env_.Config ? env_.Config->CurrentRig.Get() : nullptr; }

const CColorDefines* TMainForm::Colours() const { return &scheme_->Colors(); }

void TMainForm::CreateParts() {
    auto panel = [](QWidget* parent) { return new TFormPanel(parent); };
    Band1 = panel(this);
    Panel2 = panel(Band1);
    LightBar = new TLightBar(Panel2);
    Panel4 = panel(Band1);
    Panel4->hide();
    for (auto& p : DisplayPanels) p = new TDisplayPanel(Panel4);

    MainPanel = panel(this);
    LegendPanel = panel(MainPanel);
    LegendPanel->hide();
    for (auto& p : LPanels) p = panel(LegendPanel);
    Splitter1 = new QWidget(MainPanel);
    Panel1 = panel(MainPanel);
    GuidancePaintBox = new TPaintBox(Panel1);
    Panel3 = panel(MainPanel);
    CoveragePaintBox = new TPaintBox(Panel3);
    VRCMainPanel = panel(MainPanel);
    VRCLPanel = panel(VRCMainPanel);
    VRCMPanel = panel(VRCMainPanel);
    VRCRPanel = panel(VRCMainPanel);
    for (size_t i = 0; i < VRCControls.size(); ++i) {
        QWidget* column = i < 4 ? VRCLPanel : (i < 8 ? VRCMPanel : VRCRPanel);
        VRCControls[i] = new TStraightValueControlWide(column);
    }

    LBand = panel(this);
    for (auto& c : ValueControls) c = new TStraightValueControl(LBand);
    MessageBar1 = new TMessageBar(this);

    Band4 = panel(this);
    for (auto& b : SprayBtns) b = new CAVButton(Band4);
    Line1Btn = MakeBandButton(Band4, "L1");
    Line2Btn = MakeBandButton(Band4, "L2");
    SteerBtn = MakeBandButton(Band4, "STEER");

    Band6 = panel(this);
    BButton1 = MakeBandButton(Band6, "AUTO");
    BButton2 = MakeBandButton(Band6, "", ebt_DOWN);
    BButton3 = MakeBandButton(Band6, "", ebt_UP);
    BButton4 = MakeBandButton(Band6, "MENU");
    BButton5 = MakeBandButton(Band6, "RESET");
    BButton6 = MakeBandButton(Band6, "ABS");
    BButton7 = MakeBandButton(Band6, "OFF");
    LeftButton = MakeBandButton(Band6, "", ebt_LEFT);
    RightButton = MakeBandButton(Band6, "", ebt_RIGHT);
    LeftButton->hide();
    RightButton->hide();

    TScreenClock* clock = env_.Clock;
    auto timer = [this, clock](uint32_t ms, std::function<void()> tick) {
        auto* t = new TScreenTimer(this, clock);
        t->SetEnabled(false);
        t->SetInterval(ms);
        t->OnTimer = std::move(tick);
        return t;
    };
    ATimer = timer(200, [this] { ATimerTimer(); });
    GTimer = timer(200, [this] { GTimerTimer(); });
    LBTimer = timer(200, [this] { LBTimerTimer(); });
    MainSwitchTimer = timer(200, [this] { MainSwitchTimerTimer(); });
    ToggleTimer = timer(200, [this] { ToggleTimerTimer(); });
    ManualValveTimer = timer(200, [this] { ManualValveTimerTimer(); });
    PrimeTimer = timer(200, [this] { PrimeTimerTimer(); });
    ControlsTimer = timer(2000, [this] { ControlsTimerTimer(); });
    PrimeStopTimer = timer(1000, [this] { PrimeStopTimerTimer(); });
    AlarmTimer = timer(2500, [this] { AlarmTimerTimer(); });
    AlarmTimer->SetEnabled(true);
}

void TMainForm::FormCreate() {}

void TMainForm::FormShow() {}

void TMainForm::DeferredSetUp() {}

void TMainForm::LayOutScreen() {
    LayOutStatusBand();
    LayOutButtonBand();
    LayOutValueTiles();
    LayOutVrcPanels();
    LayOutSectionBand();
}

void TMainForm::FormResize() {}

void TMainForm::Splitter1Moved() {}

bool TMainForm::event(QEvent* e) {
    const int message = AppMessageOffset(e);
    if (message < 0) return QWidget::event(e);
    try {
        if (message == WM_MAINFORM_STATUS) DrainStatusQueue();
        else if (message == WM_MAINFORM_MAPUPDATE) DrainMapUpdates();
        else if (message == WM_MAINFORM_INIT) DeferredSetUp();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    return true;
}

void TMainForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    try {
        FormShow();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TMainForm::closeEvent(QCloseEvent* e) {
    try {
        FormClose();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    e->accept();
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    try {
        FormResize();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
