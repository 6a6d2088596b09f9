// agrivue2-headless: runs a recorded GPS file against a data root's
// configuration and job folder without screens and prints what the run
// recorded. See HeadlessRun.h.
#include <exception>
#include <iostream>
#include <mutex>
#include <string>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Files.h"
#include "API/Platform/SignalPipe.h"
#include "Headless/HeadlessRun.h"

namespace {

constexpr const char* kUsage =
    "usage: agrivue2-headless [--data-root DIR] [--job NAME | --new-job] [--rig NAME] [--pace real|fast]\n"
    "                         [--application on|off] [-s] FILE\n"
    "  -s  simulate the sprayer pod (its data only, no switch box: it switches no application on)\n";

int Fail(int code, const std::string& text) {
    std::cerr << "agrivue2-headless: " << text << "\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        headless::SRunOptions o;
        bool newJob = false;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&](std::string& out) {
                if (i + 1 >= argc) return false;
                out = argv[++i];
                return true;
            };
            std::string v;
            if (a == "-h" || a == "--help") {
                std::cout << kUsage;
                return 0;
            } else if (a == "--data-root" && value(v)) {
                o.DataRoot = v;
            } else if (a == "--job" && value(v)) {
                // An empty name would quietly make a new job.
                if (v.empty()) return Fail(headless::kExitUsage, "--job needs a job name (--new-job makes a new one)");
                o.JobName = v;
            } else if (a == "--new-job") {
                newJob = true;
            } else if (a == "--rig" && value(v)) {
                o.RigName = v;
            } else if (a == "--pace" && value(v) && (v == "real" || v == "fast")) {
                o.Pace = v == "real" ? headless::ePace::Real : headless::ePace::Fast;
            } else if (a == "--application" && value(v) && (v == "on" || v == "off")) {
                o.ApplicationOn = v == "on";
            } else if (a == "-s") {
                o.SimulatePod = true;
            } else if (!a.empty() && a[0] != '-' && o.GpsFile.empty()) {
                o.GpsFile = a;
            } else {
                std::cerr << kUsage;
                return Fail(headless::kExitUsage, "cannot use the argument \"" + a + "\"");
            }
        }
        if (o.GpsFile.empty()) {
            std::cerr << kUsage;
            return Fail(headless::kExitUsage, "no GPS file given");
        }
        if (newJob && !o.JobName.empty()) return Fail(headless::kExitUsage, "--job and --new-job exclude each other");
        if (o.DataRoot.empty()) o.DataRoot = platform::DataRoot();
        platform::SetDataRoot(o.DataRoot);  // the logs go beside the configuration

        // Ctrl+C, SIGTERM and SIGHUP end the replay; the run then closes in
        // order (the job's writes, the job list, the summary).
        // A signal after the close began (a second one, when a signal ended
        // the replay) ends its waits for a configuration or job file another
        // program holds; what the files then lack is told.
        platform::CSignalPipe signals;
        std::mutex signalsLock;  // the tank saver's and the job store's threads ask too
        int closeFrom = 1;       // signals counted before the close began
        o.Interrupt = [&] {
            std::lock_guard<std::mutex> g(signalsLock);
            return signals.First();
        };
        o.EndWait = [&] {
            std::lock_guard<std::mutex> g(signalsLock);
            return signals.Count() > closeFrom;
        };

        headless::CHeadlessRun run(o);
        run.Open();
        run.Run();
        {
            std::lock_guard<std::mutex> g(signalsLock);
            closeFrom = signals.Count();
        }
        const headless::SRunSummary summary = run.Finish();
        std::cout << headless::FormatSummary(summary);
        std::cout.flush();
        // Every failure is told; the status is the one that matters most.
        int status = 0;
        if (summary.InterruptedBy != 0)
            status = Fail(headless::kExitInterrupted,
                          std::string("the run was ended by ") + platform::SignalName(summary.InterruptedBy) +
                              " before the end of the GPS file");
        if (!summary.JobListFailure.empty()) status = Fail(headless::kExitDataRoot, summary.JobListFailure);
        if (!summary.TankFailure.empty()) status = Fail(headless::kExitDataRoot, summary.TankFailure);
        if (!summary.StoreFailure.empty()) status = Fail(headless::kExitRun, summary.StoreFailure);
        return status;
    } catch (const headless::CRunError& e) {
        return Fail(e.ExitCode, e.what());
    } catch (...) {
        return Fail(headless::kExitRun, "the run failed: " + AV_REPORT_EXCEPTION());
    }
}
