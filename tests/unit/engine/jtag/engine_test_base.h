#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "chain_fixture.h"
#include "engine/jtag/jtag_manager.h"
#include "support/recording_messages.h"

// What the engine's tests on a simulated board share: recorded messages, a library of its
// own, scripted answers, the board, the engine and the project's side of the chain. The
// derived fixture makes the engine on its own link, and resets it before that link goes.
class EngineTestBase : public ::testing::Test {
protected:
    bool Detect(CIDeviceTable& records, bool& cancelled, std::int32_t& total) {
        bool forced = false, atom = false;
        cancelled = false;
        return engine->DetectChain(records, total, forced, atom, cancelled);
    }
    bool Detect(CIDeviceTable& records, bool& cancelled) {
        std::int32_t total = 0;
        return Detect(records, cancelled, total);
    }
    bool Detect(CIDeviceTable& records) {
        bool cancelled = false;
        return Detect(records, cancelled);
    }
    // Connects the project's devices.
    bool Connect() {
        std::int32_t total = 0;
        return engine->ConnectProjectDevices(project.Devices(), total);
    }
    // The demo chain as a project: detected (irTotal: the IR length the detection reports)
    // and the SRAM's description assigned by the user, as it has no IDCODE.
    void DetectDemoProject(std::int32_t& irTotal) {
        CIDeviceTable records;
        bool cancelled = false;
        EXPECT_FALSE(Detect(records, cancelled, irTotal)) << "the SRAM has no IDCODE";
        ASSERT_EQ(records.size(), 3u) << Messages();
        records[2].m_bsdlFileName = library.CompiledFile("KLM_SRAM16", "");
        records[2].m_bypass = false;
        ASSERT_TRUE(project.Build(*engine, records));
    }
    // The demo project detected and connected; the messages so far forgotten.
    void ConnectDemoProject() {
        std::int32_t detected = 0;
        ASSERT_NO_FATAL_FAILURE(DetectDemoProject(detected));
        std::int32_t total = 0;
        ASSERT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
        ASSERT_EQ(total, 17);
        messages.Clear();
    }
    std::string Messages() const {
        std::string all;
        for (const auto& t : messages.Texts()) all += "[" + t + "]";
        return all;
    }
    // Marks a port to be driven with a value.
    static void Drive(const std::shared_ptr<CPort>& port, PINVALUE value, int direction = 1) {
        port->SetChecked(true);
        port->SetDirection(direction);
        port->SetOutputValue(value);
    }

    RecordingMessageService messages;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::shared_ptr<CSimBoard> board;
    std::unique_ptr<CJTAGManager> engine;
    TestProject project;
};
