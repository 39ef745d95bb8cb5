#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Keeps the record-path file, "defaultpath.text" in the data folder, whose whole content is the record folder's path.
// The file is replaced in one step, so readers in any thread or core see the old content or the new.
class FileHandleManager {
public:
    FileHandleManager();

    const std::filesystem::path& DocumentPath() const { return m_documentPath; }
    void setDocumentPath(std::filesystem::path path) { m_documentPath = std::move(path); }

    // Makes the file with this content, in place of any that exists.
    bool CreateDocument(const std::string& text) const;
    // Makes the file, naming its own folder, unless it exists.
    bool CreateDocument() const;

    // The file's content; the path of its folder when it is missing or is not UTF-8 text.
    std::string ReadDocumentContent() const;
    bool WriteDocumentContent(const std::string& text) const;

    // Makes a folder that is missing, with its parents, and returns its path whether or not that worked.
    static std::filesystem::path CreateFilePath(const std::filesystem::path& folder);
    static bool JudgePathOrFile(const std::filesystem::path& path);

    // Nothing for ill-formed text.
    static std::optional<std::string> getStringFromWChar(std::wstring_view wide);
    static std::optional<std::wstring> getWCharFromString(std::string_view text);

    // Nothing calls these three. They give and log the user's document folder, and store a sample path.
    static std::string getpath();
    static void getPath();
    void testApp() const;

private:
    std::filesystem::path m_documentPath;
};
