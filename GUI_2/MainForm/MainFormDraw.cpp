// The coverage map, the guidance view and their redraw timers.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/KernelContext.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

constexpr int kMaxSpan = 20000;       // metres: the widest view the settings may ask for
constexpr int kRedrawStep = 200;      // ms: the redraw intervals move in these steps
constexpr int64_t kTickLogMs = 5000;  // one failure line per timer at most this often

// A point counts as set only when both coordinates differ from -1.0, so (-1.0, 50.0) is treated as
// unset too.
bool IsSetPoint(const CPoint& p) { return p.x != -1.0 && p.y != -1.0; }

TScreenClock& ClockOf(const SMainFormEnv& env) { return env.Clock ? *env.Clock : ScreenClock(); }

}  // namespace

// The state that the two redraw timers keep between ticks. Their handlers use it without a null
// check, so WireDrawPart has to run before either timer fires.
struct TMainForm::TDrawState {
    explicit TDrawState(const platform::Clock& clock)
        : GuidanceWatch(clock), MapLog(kTickLogMs, &clock), GuidanceLog(kTickLogMs, &clock) {}
    CPrecisionTimer GuidanceWatch;
    CRateLimitedLog MapLog;
    CRateLimitedLog GuidanceLog;
    int64_t LastRedrawLineUs = 0;  // time of the previous redraw-log line
};

// Copies everything under one hold of the work-state lock, so position, flags and job extent
// belong to the same moment. The drawing then works from the copy and does not keep the lock while
// it paints.
TMainForm::SMapTick TMainForm::CopyMapTick() const {
    CWorkCollection& work = Work();
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    SMapTick t;
    t.Position = work.MachinePosition;
    t.Parallel = work.ParallelMode != 0;
    t.SteeringEnabled = work.GetSteeringEnabled();
    t.HavePosition = work.GetHavePosition();
    t.MapViewInitialised = work.GetMapViewInitialised();
    t.NudgeMode = work.GetNudgeMode();
    t.MinEasting = work.MinEasting;
    t.MaxEasting = work.MaxEasting;
    t.MinNorthing = work.MinNorthing;
    t.MaxNorthing = work.MaxNorthing;
    return t;
}

// Lowers the height from -9 one step at a time until the text is at least as wide as asked, or
// until -96 ends the search. It measures with the canvas's current font name and style, so the
// caller sets those first. The canvas gets its old height back; the caller applies the result.
int TMainForm::FitTextFontHeight(TCanvas& canvas, int width, const std::string& text) {
    const int kept = canvas.Font.Height;
    int height = -9;
    canvas.Font.Height = height;
    int measured = canvas.TextWidth(text);
    while (height >= -95 && measured < width) {
        --height;
        canvas.Font.Height = height;
        measured = canvas.TextWidth(text);
    }
    canvas.Font.Height = kept;
    return height;
}

// The wider the view, the smaller the marker, in pixels: a 100 m view gives 5, 101 m gives 4, and
// beyond 400 m it stays at 1.
int TMainForm::MarkerRadius(int viewWidthMetres) {
    if (viewWidthMetres <= 100) return 5;
    if (viewWidthMetres <= 200) return 4;
    if (viewWidthMetres <= 300) return 3;
    if (viewWidthMetres <= 400) return 2;
    return 1;
}

void TMainForm::DrawMap() {
    if (Closing || !MapTransform) return;
    const SMapTick tick = CopyMapTick();
    const CColorDefines& cs = *Colours();
    CRigParams* rig = Rig();

    // "STEER" shows the steering state whether or not the map is on screen.
    if (rig && rig->AutoSteerParams.Type == 1) {
        SteerBtn->show();
        if (Work().GetAutoSteerCommsOk()) {
            // The button is recoloured only when the state differs from the one last shown;
            // SteeringEnabledShown remembers that between ticks.
            if (tick.SteeringEnabled && !SteeringEnabledShown) {
                SteerBtn->SetButtonColor(cs.OnColor);
                SteerButtonState = 1;
            } else if (!tick.SteeringEnabled && SteeringEnabledShown) {
                SteerBtn->SetButtonColor(cs.OffColor);
                SteerButtonState = 0;
            }
            SteeringEnabledShown = tick.SteeringEnabled;
        } else {
            SteerBtn->SetButtonColor(cs.OffColor);
            SteerButtonState = 0;
            // Cleared so that, once communication is back with steering still enabled, the branch
            // above sees a change and restores the "on" colour.
            SteeringEnabledShown = false;
        }
    } else {
        SteerBtn->hide();
    }

    // Expanded variable-rate tiles hide the map: no picture (and no view
    // fitted to a zero height), but the areas, panels and tiles still follow.
    const int w = CoveragePaintBox->width(), h = CoveragePaintBox->height();
    if (!Panel3->isVisibleTo(this) || w <= 0 || h <= 0) {
        // Without a canvas DrawMachine refreshes the panels and tiles and returns before it draws.
        DrawMachine(nullptr, tick);
        return;
    }

    // The picture is built off screen and handed over whole, so a drawing that throws half-way
    // leaves the previous picture in the box.
    TBitmap bitmap(w, h);
    DrawMapPicture(bitmap.Canvas(), w, h, tick);
    CoveragePaintBox->SetPicture(bitmap.Image());
}

// Paints from back to front: background, layers, texts, machine, guidance point. The view is
// placed before the layers because everything after it converts world positions through
// MapTransform.
void TMainForm::DrawMapPicture(TCanvas& c, int w, int h, const SMapTick& tick) {
    const CColorDefines& cs = *Colours();
    CRigParams* rig = Rig();
    c.Brush.Color = cs.CoverageBGColor;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, w, h));
    if (MapTransform->ScreenRight != w || MapTransform->ScreenBottom != h) MapTransform->Resize(w, h);

    // Place the view.
    const CPoint& antenna = tick.Position.Antenna;
    const double heading = tick.Position.MachineHeading;
    // Acts only while the work state's flag is unset. A stored width of 30000 m is cut to 20000 m
    // and written back. A width of exactly 1.0, or one no wider than the implement, is not applied
    // to the transform, which then keeps the width it has.
    auto initialiseViewWidth = [&](bool follow) {
        if (tick.MapViewInitialised) return;
        const double implementWidth = rig ? rig->SectionParams.GetTotalWidth() : 1.0;
        double viewWidth = 100.0;
        if (rig && env_.Config->Globals) viewWidth = std::min(env_.Config->Globals->ViewPortWidth, double(kMaxSpan));
        if (viewWidth != 1.0 && viewWidth > implementWidth) MapTransform->SetViewWidth(viewWidth);
        if (env_.Config->Globals) env_.Config->Globals->ViewPortWidth = viewWidth;
        // Set only at initialisation and not on each tick, so an anchor moved afterwards with the
        // Y key stays where the operator put it.
        if (follow) MapTransform->AnchorY = 0.4;
        Work().SetMapViewInitialised(true);
    };
    if (antenna.x != -1.0 || antenna.y != -1.0) {
        initialiseViewWidth(true);
        MapTransform->SetCentreAndHeading(antenna.x, antenna.y, heading);
        // Remembered for ticks that have a position but no antenna point: the branch below then
        // keeps this centre and only turns the view to the current heading.
        LastMapCentre = antenna;
    } else if (tick.HavePosition) {
        initialiseViewWidth(false);
        MapTransform->SetCentreAndHeading(LastMapCentre.x, LastMapCentre.y, heading);
    } else if (tick.MaxEasting >= tick.MinEasting && tick.MaxNorthing >= tick.MinNorthing) {
        // No position yet: the whole job, north up and centred (the anchor
        // is set before centring so this very picture is centred too). A
        // job without any extent yet keeps the view it has.
        double spanX = std::min(tick.MaxEasting - tick.MinEasting, double(kMaxSpan));
        const double spanY = std::min(tick.MaxNorthing - tick.MinNorthing, double(kMaxSpan));
        // Widens the view until the job's height fits as well. With an 800 x 400 box and a job 100
        // m by 100 m, 800 * 100 / 400 gives 200 m, so the view becomes 200 m wide and 100 m high.
        // DrawMap has already ruled out a zero h.
        if (double(w) * spanY / h > spanX) spanX = double(w) * spanY / h;
        MapTransform->Resize(w, h);
        MapTransform->SetViewWidth(spanX);
        MapTransform->AnchorY = 0.5;
        MapTransform->SetCentreAndHeading((tick.MinEasting + tick.MaxEasting) / 2.0,
                                          (tick.MinNorthing + tick.MaxNorthing) / 2.0, 0.0);
    }

    if (tick.NudgeMode) {
        c.Font.Name = "Arial";
        c.Font.Style = 0;
        c.Font.Color = cs.CoverageLineColor;
        // Fitted to half the box width and started at a quarter of it, which puts the text roughly
        // in the middle. Font name and style are set before this because the fit measures with
        // them.
        c.Font.Height = FitTextFontHeight(c, int(w * 0.5), "NUDGE MODE");
        c.TextOut(int(w * 0.25), int(h * 0.1), "NUDGE MODE");
    }

    // Gives the layers a known font height, whatever the nudge text has just set.
    c.Font.Height = -12;
    for (auto& [key, layer] : Layers)
        if (layer) layer->Draw(c);

    // Scale and mode texts.
    c.Brush.Color = cs.CoverageBGColor;
    c.Brush.Style = bsSolid;
    c.Font.Name = "Arial";
    c.Font.Style = fsBold;
    c.Font.Color = cs.CoverageLineColor;
    // Text height follows the box: 480 pixels give 480 * 3 / 100 = 14 in whole numbers.
    c.Font.Height = -(h * 3 / 100);
    std::string scale;
    if (UseUSUnits) {
        const auto feet = [](int metres) {
            // Feet are cut, not rounded: 100 m is about 328.08 ft and shows as 328.
            return platform::FormatInt(int64_t(std::trunc(ConvertUnits(metres, eut_METRE, eut_FOOT))));
        };
        scale = feet(MapTransform->GetViewWidthMetres()) + "ft * " + feet(MapTransform->GetViewHeightMetres()) + "ft";
    } else {
        scale = platform::FormatInt(MapTransform->GetViewWidthMetres()) + "m * " +
                platform::FormatInt(MapTransform->GetViewHeightMetres()) + "m";
    }
    // Beside a tile band the texts start a text height further in, so they
    // do not run on from the tiles' captions on the same line.
    const bool besideTiles = (LBand && !LBand->isHidden()) ||
                             (VRCMainPanel && !VRCMainPanel->isHidden() && !Panel3->isHidden());
    const int left = besideTiles ? 3 + h * 3 / 100 : 3;
    c.TextOut(left, 10, scale);
    // Measured while the small font is still set; the larger font of the "MARK B Point" branch
    // would give a wrong end for the scale text.
    const int tw = left - 3 + c.TextWidth(scale);
    if (ABLineIdle) {
        c.TextOut(tw + 10, 10, tick.Parallel ? "PARALLEL" : "CONTOUR");
    } else {
        c.Font.Height = -(h * 5 / 100);
        c.TextOut(tw + 20, 4, "MARK B Point");
    }

    DrawMachine(&c, tick);
    DrawGuidancePoint(c);
    c.Brush.Color = cs.CoverageBGColor;
}

// Called on every map tick, with a null canvas when the map is not on screen. The panels and tiles
// therefore have to be updated before the early return.
void TMainForm::DrawMachine(TCanvas* canvas, const SMapTick& tick) {
    // Panels and tiles follow the map drawing, not a timer of their own.
    UpdateStatusPanels();
    UpdatePodTiles();
    UpdateVrcTiles();
    if (!canvas || !MapTransform) return;

    TCanvas& c = *canvas;
    const CColorDefines& cs = *Colours();
    const CMachinePosition& P = tick.Position;
    CRigParams* rig = Rig();
    // Fails for an unset point or when the transform cannot place it. The output may be used only
    // after a true result.
    auto pixel = [this](const CPoint& p, TPoint& out) {
        return IsSetPoint(p) && MapTransform->WorldToScreen(p.x, p.y, &out.X, &out.Y);
    };
    auto blackPen = [&c](int width) {
        c.Pen.Color = clBlack;
        c.Pen.Width = width;
        c.Pen.Style = psSolid;
    };
    // A line of no length, so the pen width chosen beforehand decides the size of the spot.
    auto dot = [&c](const TPoint& at) {
        c.MoveTo(at.X, at.Y);
        c.LineTo(at.X, at.Y);
    };
    TPoint antenna{}, hitch{}, axle{}, boom{}, left{}, right{}, forward{};
    const bool haveAntenna = pixel(P.Antenna, antenna);
    const bool haveHitch = pixel(P.Hitch, hitch);

    // Trailed implement: drawbar triangle and the links.
    if (rig && !rig->LayoutParams.FixedBoom) {
        blackPen(1);
        c.Brush.Color = cs.MachineColor;
        c.Brush.Style = bsSolid;
        if (haveHitch && pixel(P.BoomLeft, left) && pixel(P.BoomRight, right)) c.Polygon({hitch, left, right});
        const bool haveAxle = pixel(P.ImplementAxle, axle), haveBoom = pixel(P.BoomCentre, boom);
        // The links are drawn only when all four points are on hand; a single missing one would
        // otherwise leave the chain running to pixel (0, 0).
        if (haveAntenna && haveHitch && haveAxle && haveBoom) {
            c.MoveTo(antenna.X, antenna.Y);
            c.LineTo(hitch.X, hitch.Y);
            c.LineTo(axle.X, axle.Y);
            c.LineTo(boom.X, boom.Y);
            blackPen(5);
            dot(hitch);
            dot(axle);
            dot(boom);
            blackPen(1);
        }
    }

    // Boom sections: a strip one metre deep behind each section's piece of
    // the boom, green while the section applies.
    CSectionData* sections = env_.Job ? env_.Job->GetLatestSectionData() : nullptr;
    if (rig && sections && IsSetPoint(P.BoomLeft) && IsSetPoint(P.BoomRight)) {
        CCoverageLine boomLine(P.BoomLeft, P.BoomRight);
        boomLine.SectionDataId = sections->Id;
        // Left to right along the boom plus a quarter turn points backwards: driving north the
        // boom runs at 90 degrees, and 180 is south.
        const double behind = P.BoomLeft.GetHeadingTo(P.BoomRight) + 90.0;
        const int count = std::clamp(int(rig->SectionParams.NumberOfSections), 0, 15);
        bool havePrevious = false;
        CPoint corner[4];
        blackPen(1);
        c.Brush.Style = bsSolid;
        for (int i = 0; i < count; ++i) {
            CLine segment;
            if (!boomLine.GetSectionSpan(i, i, segment, *env_.Job)) {
                // Without a span there is no edge to share, so the next section starts from its
                // own start point.
                havePrevious = false;
                continue;
            }
            if (havePrevious) {
                // Takes over the end edge of the previous strip, front corner 3 and rear corner 2,
                // so neighbouring strips meet without a gap even where their spans were computed
                // separately. Corners 0 to 3 run round the outline, as the polygon needs.
                corner[0] = corner[3];
                corner[1] = corner[2];
            } else {
                corner[0] = segment.Start;
                corner[1] = segment.Start;
                corner[1].MoveByHeading(behind, 1.0);
            }
            corner[3] = segment.End;
            corner[2] = segment.End;
            corner[2].MoveByHeading(behind, 1.0);
            havePrevious = true;
            std::vector<TPoint> quad(4);
            bool ok = true;
            for (int k = 0; k < 4 && ok; ++k) ok = MapTransform->WorldToScreen(corner[k].x, corner[k].y, &quad[k].X, &quad[k].Y);
            // Only this strip is skipped. Its world corners are valid, so havePrevious stays true
            // and the next strip can still join on to them.
            if (!ok) continue;
            // The loop counts sections from 0, IsSectionOn from 1. Without an App every section
            // shows red.
            c.Brush.Color = App && App->IsSectionOn(i + 1) ? clGreen : clRed;
            c.Polygon(quad);
        }
    }

    // The tractor.
    if (haveHitch && pixel(P.ForwardPoint, forward)) {
        // The tractor is a triangle with its tip at the forward point and its base 2 m to either
        // side of the hitch, square to the line between the two.
        const double heading = P.Hitch.GetHeadingTo(P.ForwardPoint);
        CPoint l = P.Hitch, r = P.Hitch;
        l.MoveByHeading(heading + 270.0, 2.0);
        r.MoveByHeading(heading + 90.0, 2.0);
        TPoint lp{}, rp{};
        blackPen(1);
        c.Brush.Color = cs.MachineColor;
        c.Brush.Style = bsSolid;
        if (MapTransform->WorldToScreen(l.x, l.y, &lp.X, &lp.Y) && MapTransform->WorldToScreen(r.x, r.y, &rp.X, &rp.Y))
            c.Polygon({forward, lp, rp});
        c.MoveTo(forward.X, forward.Y);
        c.LineTo(hitch.X, hitch.Y);
    }
    // Drawn after the tractor so the antenna spot is not covered by its filled shape.
    if (haveAntenna) {
        c.Pen.Color = clBlue;
        c.Pen.Width = 3;
        dot(antenna);
    }
    blackPen(1);

    // Where the next pass starts, outside parallel guidance.
    if (rig && !tick.Parallel && haveAntenna) {
        // One pass further over: a 24 m implement with 0.5 m overlap puts the marker 23.5 m to the
        // side. Direction 0 means left and 1 right; with any other value the marker stays on the
        // antenna.
        const double offset = rig->SectionParams.GetTotalWidth() - rig->LayoutParams.Overlap;
        CPoint marker = P.Antenna;
        const uint8_t direction = rig->LayoutParams.Direction.load();
        if (direction == 0) marker.MoveByHeading(P.MachineHeading + 270.0, offset);
        else if (direction == 1) marker.MoveByHeading(P.MachineHeading + 90.0, offset);
        TPoint m{};
        if (pixel(marker, m)) {
            c.Pen.Color = clTeal;
            c.Pen.Width = 1;
            c.MoveTo(antenna.X, antenna.Y);
            c.LineTo(m.X, m.Y);
            const int radius = MarkerRadius(MapTransform->GetViewWidthMetres());
            c.Brush.Color = clYellow;
            c.Brush.Style = bsSolid;
            for (const TPoint& at : {antenna, m}) c.Ellipse(at.X - radius, at.Y - radius, at.X + radius, at.Y + radius);
            blackPen(1);
        }
    }
}

void TMainForm::DrawGuidancePoint(TCanvas& c) {
    if (!MapTransform) return;
    // Read from the work state at this moment, not from the tick's copy, so it can be slightly
    // newer than the machine drawn beneath it.
    const CPoint g = Work().GetGuidancePoint();
    if (!IsSetPoint(g)) return;
    int x = 0, y = 0;
    if (!MapTransform->WorldToScreen(g.x, g.y, &x, &y)) return;
    c.Pen.Color = clBlack;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Brush.Color = clGreen;
    c.Brush.Style = bsSolid;
    c.Ellipse(x - 5, y - 5, x + 5, y + 5);
}

// Builds the guidance picture in a bitmap of its own, from the position and GuidanceTilt. Each
// early return comes before SetPicture, so the box goes on showing what it had.
void TMainForm::DrawGuidanceView() {
    if (Closing || !GuidanceTransform || !GuidanceView) return;
    CRigParams* rig = Rig();
    const double implementWidth = rig ? rig->SectionParams.GetTotalWidth() : 0.0;
    // Written as a negated comparison so that a width that is not a number is turned away as well
    // as zero and negative ones.
    if (!(implementWidth > 0.0)) return;
    const int w = GuidancePaintBox->width(), h = GuidancePaintBox->height();
    if (!Panel1->isVisibleTo(this) || w <= 0 || h <= 0) return;
    GuidanceTransform->Resize(w, h);
    GuidanceTransform->SetImplementWidth(implementWidth);
    TBitmap bitmap(w, h);
    TCanvas& c = bitmap.Canvas();
    c.Brush.Color = Colours()->GuideBGColor;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, w, h));
    const CMachinePosition P = Work().GetMachinePosition();
    if (!IsSetPoint(P.Antenna)) return;  // the view keeps its last picture
    GuidanceTransform->SetView(P.Antenna.x, P.Antenna.y, P.GpsHeading, GuidanceTilt);
    GuidanceView->Draw(&bitmap);
    c.Brush.Color = clWhite;
    GuidancePaintBox->SetPicture(bitmap.Image());
}

// Adapts the pause to the cost of drawing. At 400 ms, more than 300 ms of drawing gives 600, less
// than 200 ms gives 200, and anything between keeps 400. Zero or an interval off the 200 ms grid,
// such as 250, first becomes 200. There is no upper limit.
uint32_t TMainForm::NextMapInterval(uint32_t interval, int64_t elapsedMs) {
    const int64_t I = interval == 0 || interval % kRedrawStep != 0 ? kRedrawStep : interval;
    if (elapsedMs > I * 75 / 100) return uint32_t(I + kRedrawStep);
    if (elapsedMs < I * 50 / 100 && I >= 2 * kRedrawStep) return uint32_t(I - kRedrawStep);
    return uint32_t(I);
}

// Same thresholds as the map's rule, but an interval off the grid is kept as the base: at 300 ms,
// 100 ms of drawing would give 100 and is raised to 200, while 250 ms of drawing gives 500.
uint32_t TMainForm::NextGuidanceInterval(uint32_t interval, int64_t elapsedMs) {
    const int64_t I = interval == 0 ? kRedrawStep : interval;
    if (elapsedMs > I * 75 / 100) return uint32_t(I + kRedrawStep);
    // Never below one step, also from an interval set from outside.
    if (elapsedMs < I * 50 / 100 && I > kRedrawStep) return uint32_t(std::max<int64_t>(I - kRedrawStep, kRedrawStep));
    return uint32_t(I);
}

void TMainForm::GTimerTimer() {
    // Read before the interval is set to 0 below, since the next one is worked out from it.
    const uint32_t interval = GTimer->GetInterval();
    GTimer->SetEnabled(false);
    GTimer->SetInterval(0);
    // The value used if the drawing throws: the old interval, or one step when there was none.
    uint32_t next = interval == 0 ? kRedrawStep : interval;
    try {
        DrawState->GuidanceWatch.Start();
        DrawGuidanceView();
        // The watch counts microseconds, the interval rule milliseconds.
        next = NextGuidanceInterval(interval, DrawState->GuidanceWatch.Stop() / 1000);
    } catch (...) {
        // One failed drawing must not stop the guidance view for good: stale
        // guidance would then keep showing as if live.
        DrawState->GuidanceWatch.Stop();
        DrawState->GuidanceLog.Write(FormatCaughtException(__FILE__, __LINE__, std::current_exception()));
    }
    GTimer->SetInterval(next);
    GTimer->SetEnabled(true);
}

void TMainForm::ATimerTimer() {
    const int64_t t0 = RunStopwatch.GetElapsedUs();
    MapDrawStopwatch.Start();
    // Off while drawing, so a slow picture cannot have the next tick fall due on top of it. It is
    // switched on again after the catch block, which a failed drawing also reaches.
    ATimer->SetEnabled(false);
    const uint32_t interval = ATimer->GetInterval();
    try {
        DrawMap();
    } catch (...) {
        DrawState->MapLog.Write(FormatCaughtException(__FILE__, __LINE__, std::current_exception()));
    }
    // The time of a failed drawing counts too, so one that is slow to fail also lengthens the
    // interval.
    const int64_t elapsed = MapDrawStopwatch.Stop() / 1000;
    ATimer->SetInterval(NextMapInterval(interval, elapsed));
    ATimer->SetEnabled(true);
    const int64_t t1 = RunStopwatch.GetElapsedUs();
    AppendRedrawLogLine(platform::FormatInt(t1 - t0), t1);
}

// Writes one line per map tick: microseconds since the previous line, then the length of the tick.
// A tick of 35 ms that ends 235 ms after the last line gives "235000,35000". The existence of the
// folder is what switches the log on.
void TMainForm::AppendRedrawLogLine(const std::string& tickText, int64_t nowUs) {
    if (env_.WorkingFolder.empty()) return;
    // With an error code is_directory reports a failure as false and does not throw; this call is
    // outside the timer's try block.
    std::error_code ec;
    const std::filesystem::path folder = env_.WorkingFolder / "LGS";
    if (!std::filesystem::is_directory(folder, ec)) return;  // the folder is never created here
    const std::string line = platform::FormatInt(nowUs - DrawState->LastRedrawLineUs) + "," + tickText + "\n";
    DrawState->LastRedrawLineUs = nowUs;
    platform::AppendToFileCapped(folder / "MainForm.Log", line, kLogFileCap);  // a line that fails is dropped
}

// All the stopwatches and rate limits run on one clock. The timer handlers use these members at
// once, so this comes before the timers are started.
void TMainForm::WireDrawPart() {
    platform::Clock& clock = ClockOf(env_).Clock();
    RunStopwatch = CPrecisionTimer(clock);
    MapDrawStopwatch = CPrecisionTimer(clock);
    DrawState = std::make_shared<TDrawState>(clock);
}
