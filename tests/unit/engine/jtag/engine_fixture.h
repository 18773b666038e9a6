#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "engine/jtag/jtag_manager.h"
#include "sim/board/board_file.h"
#include "sim/board/bsdl_device.h"
#include "sim_probe_link.h"
#include "support/paths.h"
#include "support/recording_messages.h"

// The engine on a simulated board through the probe's scan interpreter, with a library of
// the board's BSDL files and scripted answers.
class EngineOnSim : public ::testing::Test {
protected:
    // The demo board; its library holds the three demo parts.
    void UseDemoBoard() {
        for (const char* file : {"kcpld24.bsd", "kbuf8.bsd", "ksram16.bsd"})
            ASSERT_TRUE(library.Register(DemoFile(file))) << file;
        board = std::shared_ptr<CSimBoard>(LoadBoard(DemoFile("demo-board.json")));
        Start(board);
    }
    void Start(std::shared_ptr<IJtagTarget> target) {
        chain = std::make_shared<SwitchableTarget>(std::move(target));
        link = std::make_unique<SimProbeLink>(chain);
        engine = std::make_unique<CJTAGManager>(*link, &prompts);
        engine->SetBSDLManager(&library.Manager());
    }
    static std::filesystem::path DemoFile(const std::string& name) {
        return std::filesystem::path(KELMORA_DEMO_DIR) / name;
    }
    // Detection, then the project's devices from its records (the device without IDCODE
    // given its description by name when the detection could not find it).
    bool Detect(CIDeviceTable& records, bool& cancelled) {
        std::int32_t total = 0;
        bool forced = false, atom = false;
        cancelled = false;
        return engine->DetectChain(records, total, forced, atom, cancelled);
    }
    // The demo chain as a project: detected, the SRAM's description assigned by the user,
    // connected.
    void ConnectDemoProject() {
        CIDeviceTable records;
        bool cancelled = false;
        EXPECT_FALSE(Detect(records, cancelled)) << "the SRAM has no IDCODE";
        ASSERT_EQ(records.size(), 3u);
        records[2].m_bsdlFileName = library.CompiledFile("KLM_SRAM16", "");
        records[2].m_bypass = false;
        ASSERT_TRUE(project.Build(*engine, records));
        std::int32_t total = 0;
        ASSERT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
        ASSERT_EQ(total, 17);
        messages.Clear();
        link->ClearCommands();
    }
    // A board of the parts, nearest TDI first, named U1, U2, ...
    static std::shared_ptr<CSimBoard> BoardOf(const std::vector<CBSDL>& parts) {
        auto b = std::make_shared<CSimBoard>();
        for (std::size_t i = 0; i < parts.size(); ++i)
            b->AddDevice("U" + std::to_string(i + 1), DescriptionFromBsdl(parts[i]));
        return b;
    }
    // Saves the parts as compiled files and connects them as a project (nearest TDI first)
    // on the current board.
    void ConnectParts(const std::vector<CBSDL>& parts, TestProject& out) {
        CIDeviceTable records;
        for (const CBSDL& part : parts) {
            const std::string file = part.entityName + ".cbs";
            ASSERT_TRUE(library.Manager().SaveCBSDL(file, part));
            CIDevice record;
            record.m_bsdlFileName = file;
            records.push_back(record);
        }
        ASSERT_TRUE(out.Build(*engine, records));
        std::int32_t total = 0;
        ASSERT_TRUE(engine->ConnectProjectDevices(out.Devices(), total)) << Messages();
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
    std::shared_ptr<SwitchableTarget> chain;
    std::unique_ptr<SimProbeLink> link;
    std::unique_ptr<CJTAGManager> engine;
    TestProject project;
};
