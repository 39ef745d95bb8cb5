#pragma once

#include "base/Bytes.h"
#include "base/CThread.h"
#include "qiv/camera.h"

#include <optional>
#include <string>
#include <vector>

namespace QivSdk {

// The LAN search: broadcasts every 3 s and lists the devices that have answered in the last 8 s.
// Any thread may call any operation.
class CDevSearch {
public:
    // The process's one search, which runs from this call on.
    static CDevSearch* GetInstance();
    // Stops it and forgets the list. Pointers stay valid.
    static void ReleaseInstance();

    // The devices in the order in which they were first heard. Texts are terminated, IDs in upper case.
    std::vector<QIVDISCOVERY_NODE> GetNodes() const;
    // Copies up to `*count` of them and sets `*count`. Returns 0.
    int GetSearchNode(QIVDISCOVERY_NODE* nodes, int* count) const;

    // Nothing for a packet that is not a device's answer.
    static std::optional<QIVDISCOVERY_NODE> ParseAnswer(Qiv::ByteView packet);

private:
    struct Heard {
        QIVDISCOVERY_NODE node;
        Qiv::Deadline expiry;
    };

    CDevSearch() = default;
    static CDevSearch& TheSearch();

    void Search(const std::stop_token& stop);
    void Remember(const QIVDISCOVERY_NODE& node);

    mutable std::mutex m_listMutex;
    std::vector<Heard> m_list;

    std::mutex m_threadMutex;
    CThread m_thread;
};

// A node's address in dotted form.
std::string AddressText(const QIVDISCOVERY_NODE& node);

} // namespace QivSdk
