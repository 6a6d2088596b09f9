// The variable-rate tiles and priming.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::UpdateVrcTiles() {}

void TMainForm::PrimeTimerTimer() {}

void TMainForm::PrimeStopTimerTimer() {}

void TMainForm::WireVrcPart() {}
