// The run screen's bands, status panels, tiles, alarm texts and status texts.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::LayOutStatusBand() {}

void TMainForm::LayOutButtonBand() {}

void TMainForm::LayOutValueTiles() {}

void TMainForm::LayOutVrcPanels() {}

void TMainForm::LayOutSectionBand() {}

void TMainForm::UpdateStatusPanels() {}

void TMainForm::UpdatePodTiles() {}

void TMainForm::LBTimerTimer() {}

void TMainForm::ShowNextAlarm() {}

void TMainForm::AlarmTimerTimer() {}

void TMainForm::DrainStatusQueue() {}

void TMainForm::WirePanelsPart() {}
