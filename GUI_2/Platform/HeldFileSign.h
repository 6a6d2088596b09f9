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
    // Once the window it was shown over has gone (the run screen at the
    // close) while what it waits for may still be waited for: shown again,
    // as it was, where it can be seen. Nothing when it was never shown.
    void Keep();
    // What it says for `what` ("THE JOB FILE") and the file.
    static std::string Text(const std::string& what, const std::filesystem::path& file);
    // The sign shown now; null while none.
    QLabel* Label() const;

private:
    QPointer<QLabel> label_;
    std::string text_;
    std::string what_;
    std::filesystem::path file_;
};
