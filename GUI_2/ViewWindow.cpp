#include "GUI_2/ViewWindow.h"

#include <algorithm>

CViewWindow::CViewWindow(int widthPx, int heightPx, double anchorY) : AnchorY(anchorY)
{
    SetScreen(widthPx, heightPx);
}

void CViewWindow::SetScreen(int widthPx, int heightPx)
{
    ScreenLeft = 0;
    ScreenTop = 0;
    ScreenRight = widthPx;
    ScreenBottom = heightPx;
    PictureWidth = ScreenRight - ScreenLeft;
    PictureHeight = ScreenBottom - ScreenTop;
    // A hidden picture may have a zero side (the run screen hides its map
    // behind other tiles): keep a usable aspect.
    Aspect = (PictureWidth > 0.0 && PictureHeight > 0.0) ? PictureHeight / PictureWidth : 1.0;
}

void CViewWindow::UpdateScales()
{
    // At least one pixel, so a zero-sized picture gives finite scales.
    ScaleX = std::max(PictureWidth, 1.0) / (MaxX - MinX);
    ScaleY = std::max(PictureHeight, 1.0) / (MaxY - MinY);
}

void CViewWindow::CentreOn(double cx, double cy, double defaultWidth)
{
    const double w = IsPlaced() ? MaxX - MinX : defaultWidth;
    const double h = w * Aspect;
    MinX = cx - AnchorX * w;
    MaxX = cx + (1.0 - AnchorX) * w;
    MinY = cy - AnchorY * h;
    MaxY = cy + (1.0 - AnchorY) * h;
    UpdateScales();
}

void CViewWindow::ResizeWindow(int widthPx, int heightPx, double defaultWidth)
{
    // The anchor point of the window as it is, before the new aspect.
    const double cx = MinX + (MaxX - MinX) * AnchorX;
    const double cy = MinY + (MaxY - MinY) * AnchorY;
    SetScreen(widthPx, heightPx);
    if (IsPlaced()) MaxY = MinY + (MaxX - MinX) * Aspect;
    CentreOn(cx, cy, defaultWidth);
}
