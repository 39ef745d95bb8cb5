// What the operating system knows of the network.
#pragma once

#include "idlink/session/Address.h"

#include <array>
#include <vector>

namespace Qiv::IdLink {

using Mac = std::array<uint8_t, 6>;

struct Interfaces {
    static constexpr size_t kMaxAddresses = 4;

    struct Entry {
        uint32_t ip;
        uint32_t netmask;
    };

    Mac mac{}; // Of the first interface.
    std::vector<Entry> addresses;
};

// The interfaces that are up, without the loopback.
std::optional<Interfaces> ReadInterfaces();

struct Resolution {
    int error = 0; // Of getaddrinfo.
    std::vector<uint32_t> ips;
};

// Blocks.
Resolution Resolve(const std::string& name);

} // namespace Qiv::IdLink
