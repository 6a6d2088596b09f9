#pragma once
// The fixed day and night colour sets that the main menu's day/night toggle
// writes over the colour scheme in memory.
class CColorDefines;
class CConfigParams;

void ApplyDayColours(CColorDefines& scheme);
void ApplyNightColours(CColorDefines& scheme);
// Day or night as the toggle leaves them: the option set and the
// configuration's scheme overwritten in memory (nothing saved). Pages take
// their colours when they are built, so this comes before the page.
void SetDayOrNight(CConfigParams& config, bool night);

// The face of a selected value tile: amber by day; by night a grey that
// differs from the black tiles and keeps their white text readable.
unsigned SelectedTileFace(bool night);
