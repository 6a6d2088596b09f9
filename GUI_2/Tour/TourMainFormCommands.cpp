// Tour entries of the run screen after its commands: an A-B line waiting
// for its B point ("MARK B Point" on the map) and the guidance view widened
// by a touch, by day and by night.
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Tour/Tour.h"

void AddMainFormCommandsTour(TTour& tour) {
    for (bool night : {false, true}) {
        const std::string time = night ? "_night" : "_day";
        TTourRunScreen markB;
        markB.Night = night;
        // Point A marked on the first pass and no B yet: the map asks for B.
        markB.MarkB = false;
        tour.AddShot("runscreen_mark_b_point" + time, [markB](TScreenSize s) { return MakeTourRunScreen(s, markB); });

        TTourRunScreen wide;
        wide.Night = night;
        // After the set-up, the first touch on the guidance view widens it.
        wide.Adjust = [](TMainForm& form) { form.GuidancePaintBoxClick(); };
        tour.AddShot("runscreen_guidance_wide" + time, [wide](TScreenSize s) { return MakeTourRunScreen(s, wide); });
    }
}
