#include "sdk/camera/protocol/CCameraState.h"

#include "base/CByteReader.h"
#include "qiv/camera.h"
#include "sdk/camera/protocol/Wire.h"

#include <algorithm>
#include <array>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

// Where the payload of a frame is kept: `size` bytes at `offset` in the record of the command `home`.
struct Place {
    uint32_t command;
    size_t size;
    uint32_t home = command;
    size_t offset = 0;
};

constexpr size_t kStreamParamsAt = offsetof(tagIpcProfileMsg, streamParams);
constexpr size_t kStreamParamsSize = sizeof(tagIpcProfileMsg::streamParams);

constexpr Place kPlaces[] = {
    {CONTROL_MSG_INIT_INFO, kInitBlockSize},
    {CONTROL_MSG_IRCUT_CHG, 8, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, infraLedMode)},
    {CONTROL_MSG_PRESET_CHG, 545, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, presetPointCnt)},
    {CONTROL_MSG_CRUISE_CHG, 289, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, cruiseMapCnt)},
    {CONTROL_MSG_MIRROR_FLIP_CHG, 2, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, isMirror)},
    {CONTROL_MSG_STREAM_PARAM_CHG, kStreamParamsSize, CONTROL_MSG_INIT_INFO, kStreamParamsAt},
    {CONTROL_MSG_IMG_SETTING_CHG, 5, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, brightness)},
    {CONTROL_MSG_PWR_FREQ_CHG, 1, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, pwrFreq)},
    {CONTROL_MSG_STREAM_TYPE_CHG, 1, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, mainStreamType)},
    {CONTROL_MSG_SUBSTREAM_TYPE_CHG, 1, CONTROL_MSG_INIT_INFO, offsetof(tagIpcProfileMsg, subStreamType)},
    {CONTROL_MSG_SUBSTREAM_PARAM_CHG, kStreamParamsSize},
    {CONTROL_MSG_START_PLAY_RESULT, 52},
    {CONTROL_MSG_OSD_CONFIG, 76},
    {CONTROL_MSG_RECORD_STATE_CHG, 1},
    {CONTROL_MSG_VOLUME_CHG, 2},
    {CONTROL_MSG_AUDIO_VOLUME_CHG, 2, CONTROL_MSG_VOLUME_CHG},
    {CONTROL_MSG_WIFI_STATE_CHG, 2},
    {CONTROL_MSG_ALARM_CHG, 4},
    {CONTROL_MSG_AUTO_ADJUST_CHG, 4},
    {CONTROL_MSG_MUSIC_CHG_0, 1},
    {CONTROL_MSG_MUSIC_CHG_1, 101},
    {CONTROL_MSG_MUSIC_CHG_2, 1},
    {CONTROL_MSG_MUSIC_CHG_3, 1},
    {CONTROL_MSG_MUSIC_CHG_4, 1},
    {CONTROL_MSG_MUSIC_CHG_5, 130},
    {CONTROL_MSG_TEMPERATURE_CHG, 4},
    {CONTROL_MSG_FTP_STATE_CHG, 1},
    {CONTROL_MSG_CLOUD_STATE_CHG, 1},
    {CONTROL_MSG_CARD_FULL, 4},
    {CONTROL_MSG_HUMIDITY_CHG, 4},
    {CONTROL_MSG_TEMPERATURE_DEV_CHG, 4},
    {CONTROL_MSG_HUMIDITY_DEV_CHG, 4},
    {CONTROL_MSG_PRODUCT_INFO, 342},
    {CONTROL_MSG_HDR_CHG, 4},
    {CONTROL_MSG_WDR_CHG, 4},
    {CONTROL_MSG_VIDEO_EPT_CHG, 4},
    {CONTROL_MSG_COMPRESSOR_CHG, 4},
    {CONTROL_MSG_PC_AUDIO_ALARM_CHG, 5},
    {CONTROL_MSG_GUARD_POSITION_CHG, 32},
    {CONTROL_MSG_COMMON_RESULT, 36},
    {CONTROL_MSG_UPGRADE_STATE, 12},
};

const Place* FindPlace(uint32_t command)
{
    const auto place = std::ranges::find(kPlaces, command, &Place::command);
    return place == std::end(kPlaces) ? nullptr : place;
}

} // namespace

Qiv::ByteView CCameraState::CSnapshot::Record(uint32_t command) const
{
    static constexpr std::array<uint8_t, kInitBlockSize> kZeros{};
    const Place* place = FindPlace(command);
    if (!place)
        return {};
    const auto home = m_records.find(place->home);
    return (home == m_records.end() ? Qiv::ByteView(kZeros) : home->second).subspan(place->offset, place->size);
}

Qiv::ByteView CCameraState::CSnapshot::InitMsg() const
{
    return Record(CONTROL_MSG_INIT_INFO);
}

std::span<uint8_t> CCameraState::CSnapshot::Writable(uint32_t command)
{
    const Place& place = *FindPlace(command);
    Qiv::Bytes& home = m_records[place.home];
    home.resize(FindPlace(place.home)->size);
    return std::span(home).subspan(place.offset, place.size);
}

bool CCameraState::Store(uint32_t command, Qiv::ByteView payload)
{
    const Place* place = FindPlace(command);
    if (!place || payload.size() < place->size)
        return false;

    std::lock_guard lock(m_mutex);
    std::ranges::copy(payload.first(place->size), m_state.Writable(command).begin());
    // The init block has one list of stream parameters. It stands for both streams until the camera tells them apart.
    if (command == CONTROL_MSG_INIT_INFO)
        std::ranges::copy(payload.subspan(kStreamParamsAt, kStreamParamsSize),
                          m_state.Writable(CONTROL_MSG_SUBSTREAM_PARAM_CHG).begin());
    return true;
}

void CCameraState::SetLoginResult(int result)
{
    std::lock_guard lock(m_mutex);
    std::ranges::copy(Qiv::BytesOf(result), m_state.Writable(CONTROL_MSG_INIT_INFO).begin());
}

CCameraState::CSnapshot CCameraState::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

int CCameraState::UsrRight() const
{
    std::lock_guard lock(m_mutex);
    return Qiv::CByteReader(m_state.InitMsg().subspan(kInitPrivilegeAt)).I16Le();
}

} // namespace QivSdk::Protocol
