/*
 * Locates source files and built programs from paths set at compile time, reads and writes whole
 * files, and makes repeatable random bytes and self-removing folders.
 */
#include "support/Files.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace Qiv::Test {

namespace fs = std::filesystem;

fs::path SourcePath(std::string_view relative)
{
    return fs::path(QIV_SOURCE_DIR) / relative;
}

fs::path ProgramPath(std::string_view name)
{
    return fs::path(QIV_BIN_DIR) / name;
}

std::string PythonPath()
{
    return QIV_PYTHON;
}

Bytes ReadFile(const fs::path& path)
{
    // The read asks for exactly the size found here, so a file that comes up short throws.
    Bytes content(fs::file_size(path));
    if (!std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(content.data()), std::ssize(content)))
        throw std::runtime_error("cannot read " + path.string());
    return content;
}

void WriteFile(const fs::path& path, ByteView content)
{
    // Flushed before the test, as an error on closing would go unnoticed.
    if (!(std::ofstream(path, std::ios::binary) << AsText(content) << std::flush))
        throw std::runtime_error("cannot write " + path.string());
}

Bytes RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

CTempDir::CTempDir()
{
    // mkdtemp replaces the six X in place, so this ends up as the real path.
    std::string pattern = fs::temp_directory_path() / "qiv-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make " + pattern);
    m_path = pattern;
}

CTempDir::~CTempDir()
{
    // Taking an error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

} // namespace Qiv::Test
