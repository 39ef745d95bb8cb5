#include "sdk/nvr/commands/PublicRecords.h"

#include "base/CByteReader.h"
#include "base/Text.h"

namespace QivSdk {
namespace {

using namespace Protocol::NVR;

template <size_t N>
void ReadText(Qiv::CByteReader& reader, char (&field)[N])
{
    Qiv::CopyText(field, reader.Text(N));
}

template <size_t N>
void Terminate(char (&field)[N])
{
    field[N - 1] = '\0';
}

} // namespace

QIVNVR_InitInfo ToInitInfo(Qiv::ByteView block)
{
    Qiv::CByteReader reader(block);
    reader.Seek(InitInfo::kMac.offset);
    QIVNVR_InitInfo info{};
    ReadText(reader, info.mac);
    info.field2 = reader.I32Le();
    info.channelCount = reader.I32Le();
    info.field4 = reader.I32Le();
    return info;
}

QIVNVR_IPCVideoST_Compatible ToVideoStates(Qiv::ByteView block)
{
    auto states = Qiv::CByteReader(block).Record<QIVNVR_IPCVideoST_Compatible>();
    for (auto& channel : states.channels) {
        Terminate(channel.shortText);
        Terminate(channel.longText);
    }
    return states;
}

QIVNVR_Ability ToIpcAbility(Qiv::ByteView block, int channel)
{
    Qiv::CByteReader reader(block);
    reader.Seek(InitInfo::kIpcAbilities.OffsetOf(channel));
    auto ability = reader.Record<QIVNVR_Ability>();
    for (auto& text : ability.texts)
        Terminate(text);
    return ability;
}

QIVNVR_RecordNode ToRecordNode(const tagSearchNodeResp& node)
{
    return {node.recordId, node.channel, node.fileSize, node.startTime, node.endTime, node.recordType};
}

QIVNVR_RecordNodeEx ToRecordNode(const tagMACSearchNodeResp& node)
{
    QIVNVR_RecordNodeEx result{node.field1, node.field2, node.field3};
    Qiv::CopyText(result.mac, Qiv::FieldText(node.mac));
    Qiv::CopyText(result.text, Qiv::FieldText(node.text));
    return result;
}

QIVNVR_IpcNode ToIpcNode(Qiv::ByteView node)
{
    Qiv::CByteReader reader(node);
    QIVNVR_IpcNode result{};
    ReadText(reader, result.field1);
    std::ranges::copy(reader.Take(sizeof result.field2), result.field2);
    std::ranges::copy(reader.Take(sizeof result.field3), result.field3);
    result.field4 = reader.U32Le();
    result.field5 = reader.U8();
    ReadText(reader, result.field6);
    result.field7 = reader.U32Le();
    result.field8 = reader.U16Le();
    result.field9 = reader.U16Le();
    result.field10 = reader.U8();
    result.field11 = reader.U8();
    result.field12 = reader.U32Le();
    result.field13 = reader.U32Le();
    result.field14 = reader.U32Le();
    return result;
}

} // namespace QivSdk
