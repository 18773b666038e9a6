#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conntest/connection_test.h"

// Reads a text with one of the test's file readers into a test without a board; the error list
// lines it wrote are kept.
template <class File>
class CtFileReading : public testing::Test {
protected:
    bool Read(const std::string& text) {
        test.OpenErrorList();
        const bool ok = file.ReadText(test, text);
        lines = test.CloseErrorList();
        return ok;
    }

    CConnectionTest test{"t", nullptr};
    File file;
    std::vector<std::string> lines;
};
