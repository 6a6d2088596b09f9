// The tour's pages by night, family by family: each is built under the
// scheme it is named for, so its night picture differs from its day twin,
// and every text on it reads on its face by day and by night.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/UIMenuItem.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Tour/Tour.h"
#include "tests/Support/Gui/ReadableTexts.h"

namespace {

struct TPicture {
    TTourShot Shot;
    std::unique_ptr<QWidget> Owned;  // goes before the shot's owner
    QImage Image;
    QWidget& Widget() const { return *Shot.Widget; }
};

std::unique_ptr<TPicture> Take(const TTourEntry& e, TScreenSize s) {
    auto p = std::make_unique<TPicture>();
    p->Shot = e.Make(s);
    if (!p->Shot.Widget) return nullptr;
    if (!p->Shot.Owner) p->Owned.reset(p->Shot.Widget);
    p->Image = TakeTourPicture(*p->Shot.Widget);
    return p;
}

// The night scheme changes only the selected row's colour on a page, so a
// page whose current row is being edited looks the same by night. The first
// plain row is then selected, as a row is when the driver steps onto it.
bool SelectARow(QWidget& page) {
    for (CUIMenuItem* row : page.findChildren<CUIMenuItem*>())
        if (row->isVisibleTo(&page) && row->GetMenuState() == emss_NORMAL) {
            row->SetMenuState(emss_SELECTED);
            return true;
        }
    return false;
}

// The day twin of a night entry: "_night" as "_day", or without it.
const TTourEntry* DayTwin(const TTour& tour, const std::string& night) {
    std::map<std::string, const TTourEntry*> byName;
    for (const TTourEntry& e : tour.Entries()) byName[e.Name] = &e;
    const size_t at = night.find("_night");
    for (const std::string& name : {night.substr(0, at) + "_day" + night.substr(at + 6),
                                    night.substr(0, at) + night.substr(at + 6)})
        if (auto it = byName.find(name); it != byName.end()) return it->second;
    return nullptr;
}

// The check itself: a text under 3:1 on its face is found, one that reads
// or does not show is not.
TEST(ReadableTextsCheck, FindsTheTextThatDoesNotReadOnItsFace) {
    QWidget root;
    root.resize(300, 120);
    auto panel = [&](int x, TColor face, TColor ink, const char* text) {
        auto* p = new TFormPanel(&root);
        p->setGeometry(x, 10, 90, 40);
        p->SetColor(face);
        TFont f = BoldArial(-20);
        f.Color = ink;
        p->SetFont(f);
        p->SetCaption(text);
        return p;
    };
    panel(0, RGB(255, 212, 0), clWhite, "LOW");
    panel(100, clBlack, clWhite, "HIGH");
    panel(200, clWhite, RGB(255, 255, 200), "GONE")->hide();
    const QImage picture = TakeTourPicture(root);
    std::map<std::string, TColor> faces;
    for (const testsupport::TShownText& t : testsupport::ShownTexts(root, picture)) faces[t.Text] = t.Face;
    EXPECT_EQ(faces, (std::map<std::string, TColor>{{"LOW", RGB(255, 212, 0)}, {"HIGH", clBlack}}));
    const std::string unreadable = testsupport::UnreadableTexts(root, picture);
    EXPECT_NE(unreadable.find("\"LOW\""), std::string::npos) << unreadable;
    EXPECT_EQ(unreadable.find("HIGH"), std::string::npos) << unreadable;
}

struct TFamily {
    const char* Name;
    void (*Add)(TTour&);
};

class TourNightPages : public testing::TestWithParam<TFamily> {};

TEST_P(TourNightPages, DifferFromDayAndTheirTextsRead) {
    TTour tour;
    GetParam().Add(tour);
    const TScreenSize size{800, 600};
    int pairs = 0;
    for (const TTourEntry& e : tour.Entries()) {
        if (e.Name.find("_night") == std::string::npos) continue;
        SCOPED_TRACE(e.Name);
        const TTourEntry* twin = DayTwin(tour, e.Name);
        ASSERT_NE(twin, nullptr) << "no day picture";
        SetScreenSize(size.W, size.H);
        const auto night = Take(e, size);
        SetScreenSize(size.W, size.H);
        const auto day = Take(*twin, size);
        ASSERT_TRUE(night && day);
        ++pairs;
        EXPECT_EQ(testsupport::UnreadableTexts(night->Widget(), night->Image), "");
        EXPECT_EQ(testsupport::UnreadableTexts(day->Widget(), day->Image), "") << twin->Name;
        if (night->Image != day->Image) continue;
        // A page without rows (a dialog, a progress page) shows nothing the night scheme changes.
        if (night->Widget().findChildren<CUIMenuItem*>().isEmpty()) continue;
        ASSERT_TRUE(SelectARow(night->Widget()) && SelectARow(day->Widget())) << "the same as by day";
        EXPECT_NE(TakeTourPicture(night->Widget()), TakeTourPicture(day->Widget())) << "the same as by day";
    }
    EXPECT_GT(pairs, 0);
    ClearScreenSize();
}

INSTANTIATE_TEST_SUITE_P(Families, TourNightPages,
                         testing::Values(TFamily{"SetupPage", AddSetupPageTour}, TFamily{"MachineSetup", AddSetupTour},
                                         TFamily{"MainMenu", AddMenusTour}, TFamily{"Import", AddImportTour},
                                         TFamily{"JobSelection", AddJobSelectionTour},
                                         TFamily{"JobSetup", AddJobSetupTour}, TFamily{"Export", AddExchangeTour},
                                         TFamily{"SystemPages", AddSystemPagesTour},
                                         TFamily{"JobDetails", AddJobDetailsTour}, TFamily{"BinSetup", AddBinSetupTour},
                                         TFamily{"RateControl", AddRateControlTour}, TFamily{"Guidance", AddGuidanceTour},
                                         TFamily{"Map", AddMapLayersTour}),
                         [](const testing::TestParamInfo<TFamily>& info) { return std::string(info.param.Name); });

}  // namespace
