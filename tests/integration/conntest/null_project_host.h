#pragma once

#include <string>

#include "project/project_services.h"

// The application around a project that only runs connection tests: no options, no clock,
// nothing to close.
class NullProjectHost : public IProjectHost {
public:
    ProjectOptions GetOptions() const override { return {}; }
    void SetOptions(const ProjectOptions&) override {}
    bool IsProbeProgramRunning() const override { return true; }
    void SetClockByName(const std::string&) override {}
    void ExecuteTimedSample() override {}
    void CloseSingleDocuments() override {}
    void RebuildScriptGroups() override {}
};
