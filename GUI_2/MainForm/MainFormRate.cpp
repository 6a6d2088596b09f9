// Rate, pressure and valve controls.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::UpPressed() {}

void TMainForm::DownPressed() {}

bool TMainForm::UpReleased() { return false; }

bool TMainForm::DownReleased() { return false; }

void TMainForm::ManualValveTimerTimer() {}

void TMainForm::ToggleTimerTimer() {}

void TMainForm::ControlsTimerTimer() {}

void TMainForm::WireRatePart() {}
