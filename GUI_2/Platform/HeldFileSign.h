#pragma once
// The sign over the screen while the program waits for a file another
// program holds (the job file or the configuration at the close). The
// screen thread is blocked in that wait, so the sign paints itself at
// once, over the window on top now, and covers it whole: nothing of a box
// closed just before (the exit question with YES lit) stays in view. Each
// Show moves it over the window on top then; with no window left (the run
// screen gone at the close) it is a window of its own over the screen.
//
//   THeldFileSign sign;
//   sign.Show("THE JOB FILE", file);   // every time the wait asks; paints when new
//   ...                                // destroyed: the sign goes
#include <QLabel>
#include <QPointer>
#include <filesystem>
#include <string>


class THeldFileSign {
public:
    THeldFileSign() = default;
    ~THeldFileSign();
    THeldFileSign(const THeldFileSign&) = delete;
    THeldFileSign& operator=(const THeldFileSign&) = delete;

    // On the screen thread only (elsewhere nothing happens).
    void Show(const std::string& what, const std::filesystem::path& file);
    // The window it is shown over is about to go (the run screen at the
    // close) while what it waits for may be waited for again: from now on a
    // window of its own over the whole screen, as it was, so the screen is
    // never bare between the waits. Nothing when it was never shown or is
    // such a window already.
    void Keep();
    // What it says for `what` ("THE JOB FILE") and the file.
    static std::string Text(const std::string& what, const std::filesystem::path& file);
    // The sign shown now; null while none.
    QLabel* Label() const;

private:
    // A new label with text_ over `over` (null: a window over the screen),
    // shown and painted.
    void Place(QWidget* over);

    QPointer<QLabel> label_;
    std::string text_;
    std::string what_;
    std::filesystem::path file_;
};
