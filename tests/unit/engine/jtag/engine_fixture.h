#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine_test_base.h"
#include "sim/board/bsdl_device.h"
#include "sim_probe_link.h"

// The engine on a simulated board through the probe's scan interpreter, with a library of
// the board's BSDL files and scripted answers.
class EngineOnSim : public EngineTestBase {
protected:
    ~EngineOnSim() override { engine.reset(); }
    // The demo board; its library holds the three demo parts.
    void UseDemoBoard() {
        board = DemoBoard(library);
        Start(board);
    }
    void Start(std::shared_ptr<IJtagTarget> target) {
        chain = std::make_shared<SwitchableTarget>(std::move(target));
        link = std::make_unique<SimProbeLink>(chain);
        engine = std::make_unique<CJTAGManager>(*link, &prompts);
        engine->SetBSDLManager(&library.Manager());
    }
    // The demo project connected, and the commands so far forgotten.
    void ConnectDemoProject() {
        EngineTestBase::ConnectDemoProject();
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

    std::shared_ptr<SwitchableTarget> chain;
    std::unique_ptr<SimProbeLink> link;
};
