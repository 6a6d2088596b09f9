// The coverage map, the guidance view and their redraw timers.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::DrawMap() {}

void TMainForm::DrawGuidancePoint(TCanvas&) {}

void TMainForm::DrawGuidanceView() {}

void TMainForm::ATimerTimer() {}

void TMainForm::GTimerTimer() {}

void TMainForm::WireDrawPart() {}
