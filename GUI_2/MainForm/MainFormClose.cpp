// Closing the run screen and the map-update drain.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::DrainMapUpdates() {}

void TMainForm::FormClose() {}
