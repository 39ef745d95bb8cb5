// The folder that recordings go to, and the paths that the page names.
#pragma once

#include <optional>
#include <string>

// The stored record folder, or the data folder when none or the empty one is stored.
std::string GetRecordPath();

// Creates the folder and stores its path. On false the stored path is as it was.
bool SaveRecordPath(const std::string& folder);

namespace Qiv {

// The longest path that the SDK is given, in bytes.
inline constexpr size_t kMaxSdkPath = 255;

// Decodes a percent-coded path. Nothing when it is too long or holds a NUL, since a cut path names another file.
std::optional<std::string> DecodePagePath(const std::string& coded);

} // namespace Qiv
