/*
 * Moves whole files and blocks through descriptors, giving each transfer an explicit offset, so no
 * call uses or shifts the descriptor's own file position. ReadWholeFile sizes its buffer from what
 * OpenInputFile measured and fills it with ReadAt; ReplaceFile fills a temporary file with WriteAt
 * and renames it over the target. Both transfer loops repeat interrupted calls and carry on after
 * short ones.
 */
#include "base/File.h"

#include "base/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

namespace Qiv {

std::optional<InputFile> OpenInputFile(const char* path)
{
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO; S_ISREG then
    // turns the FIFO away.
    CFd fd(path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    struct stat status {};
    if (!fd || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return InputFile{std::move(fd), static_cast<size_t>(status.st_size)};
}

std::optional<std::string> ReadWholeFile(const char* path)
{
    const auto file = OpenInputFile(path);
    std::string content(file ? file->size : 0, '\0');
    // A file that shrank since it was measured makes ReadAt fail; bytes appended since are left
    // out. An empty file gives an empty string, as a read of size 0 succeeds at once.
    if (!file || !ReadAt(file->fd.Get(), 0, content.data(), std::ssize(content)))
        return std::nullopt;
    return content;
}

bool ReadAt(int fd, int64_t position, void* buffer, int64_t size)
{
    for (int64_t done = 0; done < size;) {
        const ssize_t result =
            pread(fd, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(size - done), position + done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        done += result;
    }
    return true;
}

bool WriteAt(int fd, int64_t position, std::initializer_list<ByteView> pieces)
{
    constexpr size_t kMaxPieces = 6;
    std::array<iovec, kMaxPieces> vectors{};
    size_t count = 0;
    for (const ByteView piece : pieces) {
        // Empty pieces take no slot; a seventh piece with content makes at() throw.
        if (!piece.empty())
            vectors.at(count++) = {const_cast<uint8_t*>(piece.data()), piece.size()};
    }

    for (std::span rest(vectors.data(), count); !rest.empty();) {
        const ssize_t result = pwritev(fd, rest.data(), static_cast<int>(rest.size()), position);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        position += result;
        auto written = static_cast<size_t>(result);
        // Skips the pieces that are fully written, then trims the next. With pieces of 4 and 10
        // bytes and a result of 7, the first goes and the second resumes at its byte 3 with 7
        // left.
        for (; !rest.empty() && written >= rest.front().iov_len; rest = rest.subspan(1))
            written -= rest.front().iov_len;
        if (!rest.empty())
            rest.front() = {static_cast<uint8_t*>(rest.front().iov_base) + written, rest.front().iov_len - written};
    }
    return true;
}

bool ReplaceFile(const std::string& path, ByteView content)
{
    constexpr mode_t kPermissions = 0666;
    // The draft lies beside the target because rename() works only within one file system.
    const std::string draft = Format("%s.%08x.tmp", path.c_str(), std::random_device()());
    CFd file(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPermissions));
    if (!file)
        return false;
    // The order matters: the content must be on disk before the name points to it. close() is
    // called by hand because its result counts too.
    const bool replaced = WriteAt(file.Get(), 0, {content}) && ::fsync(file.Get()) == 0 &&
                          ::close(file.Release()) == 0 && std::rename(draft.c_str(), path.c_str()) == 0;
    if (!replaced)
        ::unlink(draft.c_str());
    return replaced;
}

} // namespace Qiv
