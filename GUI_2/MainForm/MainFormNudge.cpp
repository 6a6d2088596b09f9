// Nudging the parallel lines, and the legend panel.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::SetNudgeModeDisplay(bool) {}

void TMainForm::LeftButtonClick() {}

void TMainForm::RightButtonClick() {}

void TMainForm::NudgeToMachine() {}

void TMainForm::ShowLegendPanel() {}

void TMainForm::HideLegendPanel() {}

void TMainForm::WireNudgePart() {}
