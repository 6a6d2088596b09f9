/*
 * Creates a bar, owned by its parent, whose style sheet replaces the native drawing with flat
 * fills from the palette.
 */
#include "GUI_2/Controls/ProgressBar.h"

#include <QProgressBar>

QProgressBar* NewProgressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setStyleSheet(
        "QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
        "QProgressBar::chunk { background: palette(highlight); }");
    return bar;
}
