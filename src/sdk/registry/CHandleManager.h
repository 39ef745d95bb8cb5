#pragma once

#include "qiv/types.h"
#include "sdk/registry/CApiRef.h"

#include <cstdint>
#include <string>

namespace QivSdk {

struct tagSdkill {
    int reason = 0;
};

// The process's table of device objects. It issues handles (1, 2, 3, ..., never reused) and frees an object only after
// its last holder has let go and its last call has ended. It also keeps the RSA pairs of the key exchanges.
// Every operation may be called from any thread.
class CHandleManager {
public:
    static void Init();
    static int IsInit();
    static int IsDeInit();

    // Marks the SDK as stopped and waits until other threads have released every handle. Meanwhile it keeps telling
    // the devices to end their waits.
    static void ReleaseInstance();

    // Issues the next handle and makes its device, with one holder and no pin. Null when the type has no maker.
    static CApiRef* CreateApiManager(uint32_t& handle, DEVTYPE type);

    // Drops one holder. The call that drops the last one kills the handle, waits for the calls in flight and deletes
    // the device, so its thread must not hold a pin of that handle.
    static void DeleteApiManager(uint32_t handle, DEVTYPE type);

    // The device's GetHandleState, or QIVCMDRET_HANDLE_ERROR. RetainHandle also adds a holder.
    static int CheckState(uint32_t handle, int* state);
    static int RetainHandle(uint32_t handle, int* state);

    // Pins and unpins the device of a live handle. CHandlePin pairs them.
    static CApiRef* GetApiManager(uint32_t handle, DEVTYPE type);
    static int ReleaseApiManager(uint32_t handle);

    // The same with the snapshot lock. `valid` is set when the handle was good, whether or not the lock was free.
    // CSnapPin pairs them.
    static CApiRef* GetApiManagerOfSnap(uint32_t handle, QIV_BOOL& valid, DEVTYPE type);
    static void ReleaseApiManagerOfSnap(uint32_t handle);

    // A hook for the IDLINK session connector. The SDK takes no action on it.
    static void SdkIsill(tagSdkill /*info*/) {}

    // The cameras' key pair, made on first use. See CEncrypt for both operations.
    static int GetPubKeyFromRsa(char* buf, int* len);
    static int RsaDecode(const char* in, int len, char* out, QIV_BOOL flag);

    // The recorders' key pair, made on first use: the 16 words of its modulus, least significant first.
    static const uint32_t* GetPubKeyValueFromRsa();
    // Decrypts hexadecimal text with that pair into upper-case hexadecimal text without leading zeros.
    // Empty when the number is too large to hold.
    static std::string DecodeKeyFromRsa(const char* hex);

    // The rank of each road to a recorder.
    static void setConnectLev(uint32_t ip, uint32_t p2p, uint32_t ddns);
    static void getConnectLev(uint32_t* ip, uint32_t* p2p, uint32_t* ddns);
};

} // namespace QivSdk
