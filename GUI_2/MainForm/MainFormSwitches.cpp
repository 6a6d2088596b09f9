// The master switch, the section and line buttons, STEER and ABS.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::BButton6Click() {}

void TMainForm::Line1BtnClick() {}

void TMainForm::Line2BtnClick() {}

void TMainForm::SteerBtnClick() {}

void TMainForm::ToggleAutoSteer() {}

void TMainForm::MainSwitchTimerTimer() {}

void TMainForm::ToggleMasterSwitch() {}

void TMainForm::UpdateMasterSwitch() {}

void TMainForm::WireSwitchesPart() {}
