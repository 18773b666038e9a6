#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/board/board_file.h"
#include "support/recording_messages.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/probe_stack.h"

// The engine on a board behind the whole probe road, with a library of its own.
class EngineOnStack : public ::testing::Test {
protected:
    void Start(std::shared_ptr<CSimBoard> target) {
        board = std::move(target);
        stack = std::make_unique<ProbeStack>(board);
        engine = std::make_unique<CJTAGManager>(stack->EngineLink(), &prompts);
        engine->SetBSDLManager(&library.Manager());
        ASSERT_TRUE(engine->InitializeInterface());
        // The simulated probe takes the JTAG initialisation without moving its TAP out of
        // Test-Logic-Reset, where it powers up; a real probe leaves it in Run-Test/Idle.
        ASSERT_EQ(stack->Link().ResetTap(), 0);
    }
    static std::filesystem::path DemoFile(const std::string& name) {
        return std::filesystem::path(KELMORA_DEMO_DIR) / name;
    }
    bool Detect(CIDeviceTable& records) {
        std::int32_t total = 0;
        bool forced = false, atom = false, cancelled = false;
        return engine->DetectChain(records, total, forced, atom, cancelled);
    }
    bool Connect() {
        std::int32_t total = 0;
        return engine->ConnectProjectDevices(project.Devices(), total);
    }
    std::string Messages() const {
        std::string all;
        for (const auto& t : messages.Texts()) all += "[" + t + "]";
        return all;
    }
    static void Drive(const std::shared_ptr<CPort>& port, PINVALUE value, int direction = 1) {
        port->SetChecked(true);
        port->SetDirection(direction);
        port->SetOutputValue(value);
    }

    RecordingMessageService messages;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::shared_ptr<CSimBoard> board;
    std::unique_ptr<ProbeStack> stack;
    std::unique_ptr<CJTAGManager> engine;
    TestProject project;
};
