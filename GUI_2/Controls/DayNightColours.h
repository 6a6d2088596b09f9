#pragma once
// The fixed day and night colour sets that the main menu's day/night toggle
// writes over the colour scheme in memory.
class CColorDefines;

void ApplyDayColours(CColorDefines& scheme);
void ApplyNightColours(CColorDefines& scheme);
