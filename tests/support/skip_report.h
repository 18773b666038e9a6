#pragma once

// Keeps a record of the cases the test program skipped: when KELMORA_SKIP_REPORT_DIR names a
// folder, the program leaves there one file with a line per skipped case, "Suite.Case", a tab
// and the reason the case gave (tools/test sums them up). Call before RUN_ALL_TESTS.
void RecordSkippedCases(const char* program);
