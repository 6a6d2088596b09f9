#pragma once
// The guidance lightbar across the top of the run screen: on a black band
// (navy without comms or fix) it shows how far and to which side the machine
// is off the guide line, with speed, satellites and the areas in the
// corners, or a status text when there is no guidance. Two styles: segments
// with a bar, or a gradient arrow with a flashing on-line mark.
#include "GUI_2/Controls/CustomPanel.h"

enum eLightBarType : uint8_t { elbt_NORMAL = 0, elbt_GRADIENT = 1 };

class TLightBar : public TCustomPanel {
    Q_OBJECT
public:
    explicit TLightBar(QWidget* parent = nullptr);

    eLightBarType GetLightBarType() const { return lightBarType_; }
    bool GetTesting() const { return testing_; }
    bool GetUSImperial() const { return usImperial_; }
    bool GetAutoPaint() const { return autoPaint_; }
    bool GetHaveComms() const { return haveComms_; }
    bool GetHaveFix() const { return haveFix_; }
    bool GetAreGuiding() const { return areGuiding_; }
    double GetCrossTrackError() const { return crossTrackError_; }
    double GetSwathWidth() const { return swathWidth_; }
    int GetRunLineIndex() const { return runLineIndex_; }
    bool GetDisplayRunlineIndex() const { return displayRunlineIndex_; }
    double GetSpeed() const { return speed_; }
    double GetSats() const { return sats_; }
    double GetAreaBoundary() const { return areaBoundary_; }
    double GetAreaCompleted() const { return areaCompleted_; }

    // Each stores a different value and then invalidates when AutoPaint is set.
    void SetLightBarType(eLightBarType type);
    void SetTesting(bool on);
    void SetUSImperial(bool on);
    void SetAutoPaint(bool on);
    void SetHaveComms(bool on);
    void SetHaveFix(bool on);
    void SetAreGuiding(bool on);
    // Metres, positive to the right of the line.
    void SetCrossTrackError(double metres);
    // The width a full-length bar stands for, metres.
    void SetSwathWidth(double metres);
    void SetRunLineIndex(int index);
    void SetDisplayRunlineIndex(bool on);
    void SetSpeed(double kmh);
    void SetSats(double sats);
    void SetAreaBoundary(double hectares);
    void SetAreaCompleted(double hectares);

    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;

    // Paints at once.
    void DoRePaint();
    // The bar's picture on a W x H canvas: the background and the style's
    // drawing (the off-screen bitmap gets exactly this).
    void PaintLightBar(TCanvas& c, int W, int H);
    // The rectangle inside the bevels and the border, where the bar is drawn.
    TRect BarRect() const;

protected:
    void Paint() override;

private:
    void PaintNormalLightBar(TCanvas& c, int W, int H);
    void PaintGradientLightBar(TCanvas& c, int W, int H);
    // "NO GPS COMMS", "NO FIX AVAILABLE" or "NOT GUIDING", centred near the top.
    // `corner`: the width the corner values take at either end; the text
    // shrinks until it fits between them.
    void PaintStatusText(TCanvas& c, int W, int H, int corner = 0) const;
    bool ShowsGuidance() const { return areGuiding_ && haveComms_ && haveFix_; }
    // The bar's length for the error within w pixels: limited to w, and all of
    // w without a usable swath width.
    int BarLength(double error, int w) const;
    std::string Distance(double metres, int decimals) const;
    template <typename T>
    void Change(T& field, T value) {
        if (field == value) return;
        field = value;
        if (autoPaint_) update();
    }

    eLightBarType lightBarType_ = elbt_NORMAL;
    bool testing_ = false;
    bool usImperial_ = false;
    bool autoPaint_ = false;
    bool haveComms_ = false;
    bool haveFix_ = false;
    bool areGuiding_ = false;
    double crossTrackError_ = 0.0;
    double swathWidth_ = 12.0;
    int runLineIndex_ = 0;
    bool displayRunlineIndex_ = false;
    double speed_ = 0.0;
    double sats_ = 0.0;
    double areaBoundary_ = 0.0;
    double areaCompleted_ = 0.0;
    TColor flashColor_ = clTeal;
};
