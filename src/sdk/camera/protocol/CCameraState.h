#pragma once

#include "base/Bytes.h"

#include <map>
#include <mutex>

namespace QivSdk::Protocol {

// What the camera has said about itself: the init block of the login, patched by notifications, and the last record of
// every other notification. Any thread may use it.
class CCameraState {
public:
    // The state at one moment.
    class CSnapshot {
    public:
        // The record that a frame of this command last brought; zeros when none came.
        Qiv::ByteView Record(uint32_t command) const;
        Qiv::ByteView InitMsg() const;
        bool HasArrived(uint32_t command) const { return m_records.contains(command); }

    private:
        friend class CCameraState;
        std::span<uint8_t> Writable(uint32_t command);

        std::map<uint32_t, Qiv::Bytes> m_records;
    };

    // False, and nothing changes, when the command is not a state's or the payload is shorter than its record.
    bool Store(uint32_t command, Qiv::ByteView payload);

    // Replaces the init block's first word.
    void SetLoginResult(int result);

    CSnapshot Snapshot() const;
    int UsrRight() const;

private:
    mutable std::mutex m_mutex;
    CSnapshot m_state;
};

} // namespace QivSdk::Protocol
