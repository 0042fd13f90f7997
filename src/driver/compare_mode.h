// Compare mode: two lists and a skip list into four result files.
#pragma once

// Runs compare mode.
void RunCompareMode();
