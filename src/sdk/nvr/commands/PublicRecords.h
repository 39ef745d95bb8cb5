// The application's records, from the recorder's. Their texts come out terminated.
#pragma once

#include "sdk/nvr/protocol/NvrRecords.h"

namespace QivSdk {

// From the block in which the recorder describes itself.
QIVNVR_InitInfo ToInitInfo(Qiv::ByteView block);
QIVNVR_IPCVideoST_Compatible ToVideoStates(Qiv::ByteView block);
QIVNVR_Ability ToIpcAbility(Qiv::ByteView block, int channel);

QIVNVR_RecordNode ToRecordNode(const Protocol::NVR::tagSearchNodeResp& node);
QIVNVR_RecordNodeEx ToRecordNode(const Protocol::NVR::tagMACSearchNodeResp& node);
QIVNVR_IpcNode ToIpcNode(Qiv::ByteView node);

} // namespace QivSdk
