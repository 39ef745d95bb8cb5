// The record of connection errors that both P2P roads keep for GetInfo4APP: distinct codes, in the order of their first
// occurrence, with 0 in the empty slots. One thread may take the codes while another records.
#pragma once

#include "qiv/camera.h"

#include <atomic>
#include <span>

namespace QivSdk {

// False when the record was full; the code has then replaced the first one.
inline bool PutErrorCode(std::span<int> record, int code)
{
    bool isKnown = false;
    for (int& slot : record) {
        const int held = std::atomic_ref(slot);
        isKnown |= held == code;
        if (held == 0) {
            if (!isKnown)
                std::atomic_ref(slot).store(code);
            return true;
        }
    }
    std::atomic_ref(record.front()).store(code);
    return false;
}

// Empties the record into `info`, which must have no codes yet.
inline void TakeErrorCodes(std::span<int> record, _INFO_4_APP_& info)
{
    for (int& slot : record) {
        if (const int code = std::atomic_ref(slot).exchange(0))
            info.errorCodes[info.errorCount++] = code;
    }
}

} // namespace QivSdk
