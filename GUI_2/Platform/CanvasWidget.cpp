/*
 * Hands each paint event to a replaceable callback and reports whatever it throws, as exceptions
 * must not escape into Qt's event handling.
 */
#include "GUI_2/Platform/CanvasWidget.h"

#include "API/Geometry/LogHub.h"

TCanvasWidget::TCanvasWidget(QWidget* parent, std::function<void(TCanvas&)> paint)
    : QWidget(parent), OnPaint(std::move(paint)) {}

void TCanvasWidget::paintEvent(QPaintEvent*) {
    try {
        TPaintCanvas canvas(this);
        if (OnPaint) OnPaint(canvas);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
