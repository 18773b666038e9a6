#pragma once

#include <memory>

class CProject;

// Base of the project's elements that need their owning project. Holds it weakly.
class CProjectObject {
public:
    virtual ~CProjectObject() = default;

    void SetProject(const std::shared_ptr<CProject>& project) { m_project = project; }
    // Throws std::bad_weak_ptr when no project was set or it is gone.
    std::shared_ptr<CProject> GetProject() const { return std::shared_ptr<CProject>(m_project); }

private:
    std::weak_ptr<CProject> m_project;
};
