#pragma once

#include "base/Bytes.h"

#include <filesystem>
#include <string>

namespace Qiv::Test {

// A path from the top of the source tree, a program of this build, and the interpreter for the stand-in peers.
std::filesystem::path SourcePath(std::string_view relative);
std::filesystem::path ProgramPath(std::string_view name);
std::string PythonPath();

// Both throw on failure.
Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, ByteView content);

// The same bytes for the same seed.
Bytes RandomBytes(size_t count, uint32_t seed = 1);

// A fresh folder that is removed with its content.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace Qiv::Test
