// Short ways to have FFmpeg make a file, and to ask it about one.
#pragma once

#include "base/Text.h"
#include "support/Clip.h"

namespace Qiv::Test {

// `options` are separated by blanks.
inline std::string Ffmpeg(std::string_view options, const std::string& output)
{
    Command command{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    for (const std::string_view option : Split(options, ' '))
        command.emplace_back(option);
    command.push_back(output);
    return RunCommand(command);
}

// The values of `entries` in the streams of `kind` ("v" or "a"): commas within a row, blanks between rows.
inline std::string Probe(const std::string& file, const std::string& kind, const std::string& entries)
{
    const std::string listing = RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", entries, "-of", "csv=p=0", file});
    std::string rows;
    for (std::string_view row : Split(listing, '\n')) {
        row = row.substr(0, row.find_last_not_of(',') + 1);
        if (!row.empty())
            rows.append(rows.empty() ? "" : " ").append(row);
    }
    return rows;
}

inline const QIVDEC_DATA* AsRecord(const Bytes& record)
{
    return reinterpret_cast<const QIVDEC_DATA*>(record.data());
}

inline QIVDEC_DATA& HeaderOf(Bytes& record)
{
    return *reinterpret_cast<QIVDEC_DATA*>(record.data());
}

} // namespace Qiv::Test
