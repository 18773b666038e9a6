#pragma once

#include <memory>

#include "app/document_kind.h"
#include "conntest/gui/ct_frame.h"
#include "gui/app/app_fixture.h"

// The program with the real connection test window in place of the fake one.
class ConnectionTestInTheProgram : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        m_fake = AddDocumentKind(MakeConnectionTestKind());
    }
    void TearDown() override {
        AppFixture::TearDown();
        AddDocumentKind(std::move(m_fake));
    }
    std::unique_ptr<CDocumentKind> m_fake;
};
