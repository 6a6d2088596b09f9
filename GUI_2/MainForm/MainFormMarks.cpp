// Marks, new lines, zoom and the job buttons.
#include "GUI_2/MainForm/MainForm.h"

void TMainForm::MarkPoint() {}

void TMainForm::MarkABPoint() {}

void TMainForm::ToggleGuidanceMode() {}

void TMainForm::ToggleDirection() {}

void TMainForm::ShowAllRunLines() {}

void TMainForm::FinishBoundaryOrFindLine() {}

void TMainForm::ZoomIn() {}

void TMainForm::ZoomOut() {}

void TMainForm::OpenJobPages() {}

void TMainForm::WireMarksPart() {}
