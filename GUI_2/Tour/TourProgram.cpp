// Tour entries of the program's own screens: the splash, and the
// communications diagnostics page with GPS and controller traffic.
#include <cstring>

#include "GUI_2/Program/DebugForm.h"
#include "GUI_2/Program/SplashScreen.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// Counters of a receiver that has run a while; no links behind it.
class TTourComms : public ICommsSource {
public:
    void AddRawObserver(TRawObserverCallback, void*) override {}
    void RemoveRawObserver(TRawObserverCallback, void*) override {}
    int32_t GetGpsTxCount() override { return 1824; }
    int32_t GetGpsRxCount() override { return 402117; }
    int32_t GetGpsBadCount() override { return 3; }
    int32_t GetInterfaceTxCount() override { return 9120; }
    int32_t GetInterfaceRxCount() override { return 7344; }
};

TTourComms g_comms;

QWidget* DiagnosticsPage() {
    auto page = CreateSetupPage<TDebugForm>(nullptr, &g_comms);
    const char* traffic[] = {
        "$GPGGA,101530.00,3351.6214,S,15112.4128,E,4,12,0.8,41.2,M,22.1,M,1.0,0042*6B\r\n",
        "$GPVTG,87.4,T,,M,6.21,N,11.50,K,D*2C\r\n",
        "$TX-02-55-72-71-05-8A-10-02-01-00-64-3F-03-\n",
        "$RX-02-55-71-72-04-8B-00-64-00-00-9B-03-\n",
        "$PMJW1,B,-0.12,0.00,1*4E\r\n",
        "$GPGGA,101530.10,3351.6215,S,15112.4131,E,4,12,0.8,41.2,M,22.1,M,1.0,0042*66\r\n",
        "$GPVTG,87.5,T,,M,6.20,N,11.48,K,D*27\r\n",
        "\x01\x02 noise from a device \xe9\x85\r\n",
    };
    for (int repeat = 0; repeat < 4; ++repeat)
        for (const char* t : traffic) page->AppendRawText(int32_t(std::strlen(t)), t);
    page->DebugUpdateTimerTimer();
    return page.release();
}

}  // namespace

void AddProgramTour(TTour& tour) {
    tour.Add("splash", [](TScreenSize) { return new TSplashScreenForm; });
    tour.Add("comms_diagnostics", [](TScreenSize) { return DiagnosticsPage(); });
}
