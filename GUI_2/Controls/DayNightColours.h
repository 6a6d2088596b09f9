#pragma once
// The fixed day and night colour sets that the main menu's day/night toggle
// writes over the colour scheme in memory.
class CColorDefines;

void ApplyDayColours(CColorDefines& scheme);
void ApplyNightColours(CColorDefines& scheme);

// The face of a selected value tile: amber by day; by night a grey that
// differs from the black tiles and keeps their white text readable.
unsigned SelectedTileFace(bool night);
