// The program's entry: the display check, the platform's application
// object, then TProgram (start-up, the run screen, the end).
#include <cstdio>

#include "API/Platform/DisplayCheck.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/Platform/Application.h"

int main(int argc, char** argv) {
    // Without a display Qt would abort; say how to run instead.
    if (auto hint = platform::MissingDisplayHint()) {
        std::fputs(hint->c_str(), stderr);
        return platform::kNoDisplayExitCode;
    }
    TApplication app(argc, argv);
    SProgramOptions options;
    options.DataRoot = ProgramDataRoot();
    for (int i = 1; i < argc; ++i) options.Args.emplace_back(argv[i]);
    TProgram program(std::move(options));
    return program.Run();
}
