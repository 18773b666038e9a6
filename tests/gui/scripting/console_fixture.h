#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "app/tarvis_app.h"
#include "base/string_table.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

class CScriptPane;

// The program started once for all tests of the process (one interpreter per process), with
// a new empty project and a clean console before each test.
class ConsolePane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Start(Language::English); }
    static void TearDownTestSuite() { Stop(); }
    // Starts the program in the language, and ends it.
    static void Start(Language language);
    static void Stop();
    void SetUp() override;

    static CTarvisApp& App() { return *s_app; }
    static CScriptPane& Pane();
    // Types text into the console, key by key, then Enter.
    static void TypeLine(const QString& text);
    // The console's text with plain line breaks.
    static std::string ConsoleText();
    // Runs action once the console waits for input (or pages), from inside its nested loop.
    static void WhenWaiting(std::function<void()> action);

    static inline std::unique_ptr<TempDir> s_temp;
    static inline std::unique_ptr<RecordingMessageService> s_messages;
    static inline std::unique_ptr<CTarvisApp> s_app;
};
