#pragma once
// A widget that paints itself through a canvas callback: the base of
// self-painted views (and a quick way to show canvas drawing in the tour).
#include <QWidget>
#include <functional>

#include "GUI_2/Platform/Canvas.h"

class TCanvasWidget : public QWidget {
    Q_OBJECT
public:
    explicit TCanvasWidget(QWidget* parent = nullptr, std::function<void(TCanvas&)> paint = {});
    std::function<void(TCanvas&)> OnPaint;

protected:
    void paintEvent(QPaintEvent* e) override;
};
