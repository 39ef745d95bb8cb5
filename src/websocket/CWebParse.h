#pragma once

#include "websocket/I_Parse.h"

#include <string>
#include <string_view>

// The server's parser. It answers handshakes, control frames and requests for static files itself, and gives messages
// and CGI requests to the callback. Each unit is judged by its first byte; a frame on a connection that has made no
// handshake closes it with 1002, so that nothing skips the handshake's check of the page's origin.
class CWebParse : public I_Parse {
public:
    static constexpr const char* kDocumentRoot = "E://OpenSource/pepper_45/examples/www";

    // The most that a frame or a fragmented message may take on the wire.
    static constexpr size_t kMaxUnitSize = 1024 * 1024;
    // The most that a request head may take. A browser's heads, cookies included, stay far below it.
    static constexpr size_t kMaxHeadSize = 64 * 1024;

    CWebParse();
    ~CWebParse() override;

    void onParseMsg(I_Sock& connection, std::span<const char> head, WebSvrCallback callback, void** context) override;
    void onParseKey(I_Sock& connection, std::span<char> frame, WebSvrCallback callback, void** context) override;
    tagUnit onCheckData(std::span<const char> held, tagParseState& state) override;
    void onTooLarge(I_Sock& connection, std::span<const char> held) override;
    int DataNoComp(std::span<const char> held, int& fill) override;

private:
    // Answers with an empty reply of this status, and ends the connection.
    static void RefuseHead(I_Sock& connection, const std::string& status);
    static void Upgrade(I_Sock& connection, std::string_view key, WebSvrCallback callback, void** context);
    void ServeFile(I_Sock& connection, std::string_view target) const;
    std::string getFullFileName(std::string_view target) const;
    static const char* getContentType(std::string_view target);

    const std::string m_root = kDocumentRoot;
};
