// screen_tour <folder> [part]: writes <folder>/<W>x<H>/<entry>.png for every
// tour entry (or those whose name holds `part`) at 800x600 and 1024x768, and
// lists them (stdout and <folder>/index.txt). Exit status 1 when an entry
// failed.
#include "GUI_2/Platform/Application.h"
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "API/Geometry/LogHub.h"
#include "GUI_2/Tour/Tour.h"

// Registers the entries of each area first, then renders them size by size. A failing entry is
// reported and counted without stopping the rest, while a folder that cannot be created ends the
// run at once.
int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this has to come
    // before it. A value already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: screen_tour <folder> [part of the entries' names]\n");
        return 2;
    }
    TTour tour;
    AddPlatformTour(tour);
    AddControlsTour(tour);
    AddGuidanceTour(tour);
    AddMapLayersTour(tour);
    AddSetupPageTour(tour);
    AddSetupTour(tour);
    AddMenusTour(tour);
    AddTilesTour(tour);
    AddProgramTour(tour);
    AddMainFormTour(tour);
    AddMainFormRateTour(tour);
    AddMainFormVrcTour(tour);
    AddMainFormCommandsTour(tour);
    AddImportTour(tour);
    AddJobSelectionTour(tour);
    AddJobSetupTour(tour);
    AddExchangeTour(tour);
    AddSystemPagesTour(tour);
    AddJobDetailsTour(tour);
    AddBinSetupTour(tour);
    AddRateControlTour(tour);

    int failures = 0;
    QStringList written;
    const TScreenSize sizes[] = {{800, 600}, {1024, 768}};
    for (const TScreenSize size : sizes) {
        SetScreenSize(size.W, size.H);
        const QString folder = QString("%1/%2x%3").arg(argv[1]).arg(size.W).arg(size.H);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
            return 1;
        }
        for (const TTourEntry& e : tour.Entries()) {
            // A plain, case-sensitive substring test: "Setup" matches "JobSetup" but not "setup".
            if (argc == 3 && e.Name.find(argv[2]) == std::string::npos) continue;
            SetScreenSize(size.W, size.H);  // a run-screen scene clears it when it goes
            try {
                TTourShot shot = e.Make(size);
                // Holds the widget only when the shot names no owner; otherwise it stays null, as
                // the owner frees the widget and a second delete would follow. It also cleans up
                // when a throw below leaves the block.
                std::unique_ptr<QWidget> owned(shot.Owner ? nullptr : shot.Widget);  // goes before the owner
                QWidget* w = shot.Widget;
                if (!w) throw std::runtime_error("no widget");
                const QString file = folder + "/" + QString::fromStdString(e.Name) + ".png";
                if (!TakeTourPicture(*w).save(file)) throw std::runtime_error("cannot write " + file.toStdString());
                // Added only after the save succeeded, so the list names no picture that failed in
                // this run.
                written << QString("%1x%2/%3.png").arg(size.W).arg(size.H).arg(QString::fromStdString(e.Name));
            } catch (...) {
                std::fprintf(stderr, "tour entry %s: %s\n", e.Name.c_str(), AV_REPORT_EXCEPTION().c_str());
                ++failures;
            }
        }
    }
    // The list of pictures, for whoever looks at them.
    QFile index(QString("%1/index.txt").arg(argv[1]));
    // Truncating makes the list cover this run alone: after a run with a name part, older pictures
    // remain in the folders but are no longer listed.
    if (index.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        index.write((written.join('\n') + '\n').toUtf8());
    for (const QString& f : written) std::printf("%s\n", qPrintable(f));
    std::printf("screen tour: %zu entries at 2 sizes in %s (list: index.txt)\n", tour.Entries().size(), argv[1]);
    // Failures count per size, so one entry failing at both adds 2. The status is reduced to 1
    // because POSIX keeps only the low eight bits, and 256 failures would read as success.
    return failures ? 1 : 0;
}
