/*
 * Builds the widgets behind nine tour pictures: four dialogs, four main menus and a list picker.
 * AddMenusTour only registers callbacks; a widget comes into being when its callback runs. The
 * configuration, work collection, setup pages and product list are function-local statics shared
 * between calls, so a builder must set whatever its picture depends on and not rely on the order
 * in which entries run.
 */
#include "API/JobPersist/JobClosing.h"
// Tour entries of the dialog, the main menu and the list picker.
#include <QTemporaryDir>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// A configuration in a temporary folder for the menu's day/night header.
CConfigParams& TourConfig() {
    // Declared before the configuration so that it is destroyed after it: the folder is removed
    // only once nothing uses its path.
    static QTemporaryDir dir;
    static CConfigParams config(dir.path().toStdString());
    return config;
}

QWidget* Dialog(int use) {
    auto* d = new TAVDialogForm;
    // 0 asks for confirmation, 1 and 3 show messages, and any other value gives the password
    // dialog.
    if (use == 0) {
        d->SetTitle("DELETE CONFIRMATION");
        d->SetMessage("YOU ARE ABOUT TO DELETE PRODUCT \"ROUNDUP\"\nDELETE THIS PRODUCT?");
    } else if (use == 1) {
        d->SetTitle("ERROR MESSAGE");
        d->SetMessage("THE SETTINGS WERE RESTORED FROM THE BACKUP COPY.");
        d->MakeMessage();
    } else if (use == 3) {
        // The longest the close says: it must fit the box.
        SJobCloseResult r;
        r.StoreHealth.LostRecords = 183;
        r.StaleRecords = 12;
        r.FileRead = true;
        r.RunHa = 124.2345;
        r.FileHa = 94.12;
        d->SetTitle("ERROR MESSAGE");
        // Taken from the function that words the message, not from a literal, so the picture
        // follows a change of wording.
        d->SetMessage(JobRecordsLostText(r, false, true));
        d->MakeMessage();
    } else {
        d->SetTitle("DIAGNOSTICS");
        d->SetMessage("ENTER THE PASSWORD");
        const TScreenSize s = ScreenSize();
        d->MakePassword("secret", PercentOf(s.W, 30), PercentOf(s.H, 50));
        d->Edit1->setText("secret");
        d->PositiveButton->SetCaption("OK");
        d->NegativeButton->SetCaption("EXIT");
    }
    return d;
}

QWidget* Menu(bool night, bool nudge) {
    static CWorkCollection work;
    // Written on both paths because the collection outlives the call: main_menu_night must put
    // back the 0 that a nudge entry changed to 1.
    work.ParallelMode = nudge ? 1 : 0;
    CConfigParams& config = TourConfig();
    SetDayOrNight(config, night);
    static TNoSetupPages pages;
    auto* menu = new TMainMenuForm(nullptr, nullptr, &work, &config, &pages);
    if (nudge) menu->MenuClick(5);
    return menu;
}

QWidget* MenuPicker() {
    static CStringList products;
    // The list survives between calls; without this check a second picture would hold 60 products.
    if (products.Count() == 0)
        for (int i = 1; i <= 30; ++i) products.Add("PRODUCT " + std::to_string(i) + "=" + std::to_string(i));
    return new TListSelectionForm(nullptr, "PRODUCTS", &products, 4, false, true);
}

}  // namespace

void AddMenusTour(TTour& tour) {
    tour.Add("dialog_confirmation", [](TScreenSize) { return Dialog(0); });
    tour.Add("dialog_message", [](TScreenSize) { return Dialog(1); });
    tour.Add("dialog_records_lost", [](TScreenSize) { return Dialog(3); });
    tour.Add("dialog_password", [](TScreenSize) { return Dialog(2); });
    tour.Add("main_menu_day", [](TScreenSize) { return Menu(false, false); });
    tour.Add("main_menu_night_nudge", [](TScreenSize) { return Menu(true, true); });
    tour.Add("main_menu_day_nudge", [](TScreenSize) { return Menu(false, true); });
    tour.Add("main_menu_night", [](TScreenSize) { return Menu(true, false); });
    tour.Add("list_picker", [](TScreenSize) { return MenuPicker(); });
}
