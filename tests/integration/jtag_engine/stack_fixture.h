#pragma once

#include <memory>

#include "unit/engine/jtag/engine_test_base.h"
#include "unit/engine/jtag/probe_stack.h"

// The engine on a board behind the whole probe road, with a library of its own.
class EngineOnStack : public EngineTestBase {
protected:
    ~EngineOnStack() override { engine.reset(); }
    void Start(std::shared_ptr<CSimBoard> target) {
        board = std::move(target);
        chain = std::make_shared<SwitchableTarget>(board);
        stack = std::make_unique<ProbeStack>(chain);
        engine = std::make_unique<CJTAGManager>(stack->EngineLink(), &prompts);
        engine->SetBSDLManager(&library.Manager());
        ASSERT_TRUE(engine->InitializeInterface());
    }

    // The board behind the probe, which a test may replace.
    std::shared_ptr<SwitchableTarget> chain;
    std::unique_ptr<ProbeStack> stack;
};
