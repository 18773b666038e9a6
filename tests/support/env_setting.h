#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with null, unsets) an environment variable until the object goes, then puts back
// what was there.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvSetting() { m_old ? setenv(m_name.c_str(), m_old->c_str(), 1) : unsetenv(m_name.c_str()); }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
