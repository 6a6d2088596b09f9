// The run screen's keys and its AUTO, RESET, MENU, OFF and section commands.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::FormKeyDown(WORD&, TShiftState) {}

void TMainForm::FormKeyUp(WORD&, TShiftState) {}

void TMainForm::BButton1Click() {}

void TMainForm::BButton4Click() {}

void TMainForm::BButton5Click() {}

void TMainForm::BButton7Click() {}

void TMainForm::PressSection(int) {}

void TMainForm::WireKeysPart() {}
