#pragma once

#include "sdk/net/CQuitFlag.h"

#include <string>

// Turns a host name into a dotted IPv4 address. Unlike the system's resolver, it can be abandoned at once.
// The operations return 1 and write up to 16 bytes to `out`, or return 0.
class TinyDNSResolver {
public:
    // `resolverFile` names the system's name servers, and is read anew for each resolution.
    explicit TinyDNSResolver(const char* resolverFile = "/etc/resolv.conf") : m_resolverFile(resolverFile) {}

    // Asks the system's first two name servers, and then the fallback resolvers of the settings.
    int DirectResolve(const char* host, int length, char* out);

    // Asks two servers at once and takes the first answer, within 5 s. A server's text may be empty.
    int Resolve(const char* host, int length, char* out, const char* first, const char* second);

    // From any thread: ends a running resolution, and fails later ones until PrepareParseDNS.
    void QuitParseDNS() { m_quit.Set(); }
    void PrepareParseDNS() { m_quit.Clear(); }

    // Why the last resolution that returned 0 found no address, in words.
    const std::string& FailureReason() const { return m_failure; }

private:
    std::string m_resolverFile;
    std::string m_failure;
    QivSdk::CQuitFlag m_quit;
};
