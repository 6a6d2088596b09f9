// Allocations the leak checker must not report, compiled into every test
// program: the sanitizer runtime asks for them at start-up, so they apply
// however the test is started (ctest, by hand, a child run).
// - glibc's setlocale keeps a small allocation for the life of the process.
// - Qt, fontconfig, D-Bus and GLib keep theirs for the life of the process
//   (the screen tests). A block our code allocates and loses is still
//   reported: its allocation stack has no frame in those libraries.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:setlocale\n"
           "leak:libfontconfig\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Core\n"
           "leak:libQt6Widgets\n"
           "leak:libdbus\n"
           "leak:libglib\n";
}
