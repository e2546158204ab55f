/*
 * Small helpers for tests that work with files and environment variables: whole-file reading and
 * writing in binary mode, and a guard that changes a variable for one scope.
 */
#pragma once

#include <QTemporaryDir>

#include <optional>

#include <cstdlib>
#include <fstream>
#include <string>

namespace voxtrel::test {

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    // A null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        // Copied before the change, since setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty means the variable was not set before.
    std::optional<std::string> m_old;
};

} // namespace voxtrel::test
