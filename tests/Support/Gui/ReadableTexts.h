#pragma once
// Texts as the driver sees them: each text a self-painted part draws, with
// the face its letters stand on in a picture of the screen, and the rule the
// run screen's texts keep (ReadableTextOn): 3:1 or better.
#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "GUI_2/Platform/Graphics.h"

namespace testsupport {

inline constexpr double kReadableContrast = 3.0;

inline bool Reads(TColor face, TColor ink) { return ContrastRatio(face, ink) >= kReadableContrast; }

struct TShownText {
    std::string Text;
    std::string Part;  // the part's class
    TColor Ink = 0;
    TColor Face = 0;
};

// Every text the visible self-painted parts under `root` draw (each part is
// painted again onto a recording canvas), with its face in `picture` (root
// grabbed): the colour most often next to the text's own pixels inside the
// text's box. A text none of whose pixels show (covered, clipped, drawn
// into a bitmap first) is left out.
std::vector<TShownText> ShownTexts(QWidget& root, const QImage& picture);
// The shown texts under 3:1 on their faces, a line each; empty when all read.
std::string UnreadableTexts(QWidget& root, const QImage& picture);

}  // namespace testsupport
