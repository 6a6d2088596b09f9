// Tour entries of the touch components.
#include "GUI_2/Tour/Tour.h"

void AddControlsTour(TTour& tour) {}
