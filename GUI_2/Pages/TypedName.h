#pragma once
// The rule for names typed on the in-place editor (farms, fields,
// activities, rigs): they go into lists, job names, file names and the
// comma-separated export lines, so only blanks, 0 to 9 and A to Z stay.
#include <string>

// Every other character becomes one blank (a character of several UTF-8
// bytes too); blanks at either end are dropped, so no name ends in what
// was cleaned away.
void CleanTypedName(std::string& text);
