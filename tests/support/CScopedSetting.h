// Sets an environment variable that Settings or the C library's time zone reads, for as long as it lives, and puts back
// what was there before. Only while no other thread reads the settings.
#pragma once

#include "base/Settings.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace Qiv::Test {

class CScopedSetting {
public:
    // Null unsets the variable.
    CScopedSetting(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~CScopedSetting() { Set(m_old ? m_old->c_str() : nullptr); }

    CScopedSetting(const CScopedSetting&) = delete;
    CScopedSetting& operator=(const CScopedSetting&) = delete;

private:
    void Set(const char* value)
    {
        value ? ::setenv(m_name.c_str(), value, 1) : ::unsetenv(m_name.c_str());
        Settings::Reload();
        ::tzset();
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace Qiv::Test
