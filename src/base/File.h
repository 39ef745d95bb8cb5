// Reading and writing files whole: a short transfer is finished or fails.
#pragma once

#include "base/Bytes.h"
#include "base/CFd.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace Qiv {

struct InputFile {
    CFd fd;
    size_t size = 0;
};

// Nothing unless `path` is a regular file that can be read. A pipe or a device in its place cannot hang the caller.
std::optional<InputFile> OpenInputFile(const char* path);

// The content of such a file.
std::optional<std::string> ReadWholeFile(const char* path);

// False also when the file ends first.
bool ReadAt(int fd, int64_t position, void* buffer, int64_t size);

// One of our own packed records.
template <class Record>
std::optional<Record> ReadAt(int fd, int64_t position)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    Record record;
    return ReadAt(fd, position, &record, sizeof record) ? std::optional(record) : std::nullopt;
}

// Writes up to six pieces in a row, normally with one system call.
bool WriteAt(int fd, int64_t position, std::initializer_list<ByteView> pieces);

// Puts `content` in place of the file in one step, or leaves everything as it was, even across a power cut.
bool ReplaceFile(const std::string& path, ByteView content);

} // namespace Qiv
