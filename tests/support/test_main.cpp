#include <gtest/gtest.h>

#include <clocale>

#include "support/shm_namespace.h"
#include "support/skip_report.h"

int main(int argc, char** argv) {
    // Tests run in the C locale unless a test sets another on purpose.
    std::setlocale(LC_ALL, "C");
    const TestShmNamespace shm;
    ::testing::InitGoogleTest(&argc, argv);
    RecordSkippedCases(argv[0]);
    return RUN_ALL_TESTS();
}
