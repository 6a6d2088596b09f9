#pragma once
// The pages' progress bar, drawn in plain fills. The default style strokes
// its chunk in thick lines, and Qt's raster engine spreads such strokes over
// its pooled threads: no gain for a bar this size, and threads the thread
// checker cannot follow into Qt.
//
//   ProgressBar1 = NewProgressBar(this);   // range 0..100, no text
class QProgressBar;
class QWidget;

QProgressBar* NewProgressBar(QWidget* parent);
