#pragma once

#include <filesystem>

namespace Qiv {

// Opens the desktop's file viewer at a folder, without waiting. Does nothing unless `folder` is the absolute path of
// an existing folder: the viewer would also run a program or fetch a URL.
void ShowFolder(const std::filesystem::path& folder);

} // namespace Qiv
