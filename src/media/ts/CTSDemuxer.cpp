/*
 * Reads a transport stream file packet by packet and hands the payloads to a callback on the
 * caller's thread. ParseNextPacket opens the file if need be, takes one packet from the buffer,
 * reads its header into m_packet and passes the payload on by its PID. The PAT gives the PID of
 * the PMT, which gives those of video and audio. m_video and m_audio keep the last PES header of
 * their streams for the packets that continue it.
 */
#include "media/ts/CTSDemuxer.h"

#include <algorithm>

using Qiv::ByteView;
using Qiv::CByteReader;

namespace {

constexpr size_t kPacketSize = 188;
constexpr size_t kPacketsPerRead = 512;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kPidMask = 0x1FFF;
constexpr uint16_t kLengthMask = 0x0FFF;
constexpr int kPatPid = 0;

} // namespace

CTSDemuxer::CTSDemuxer(std::string path, Callback callback, void* user) : m_path(std::move(path))
{
    SetCallback(callback, user);
}

void CTSDemuxer::SetCallback(Callback callback, void* user)
{
    m_callback = callback;
    m_user = user;
}

// A failure sticks: once an open or a read has failed, m_failed keeps the file from being tried
// again.
bool CTSDemuxer::Open()
{
    if (!m_file && !m_failed) {
        m_file = Qiv::OpenInputFile(m_path.c_str());
        m_failed = !m_file;
    }
    return !m_failed;
}

// The view points into m_buffer, so it lasts only until the next refill.
ByteView CTSDemuxer::GetNextData()
{
    if (m_position == m_buffer.size()) {
        m_position = 0;
        // Only whole packets are read: with 1000 bytes left, 1000 / 188 gives 5 packets or 940
        // bytes, and the last 60 are dropped. At the end the size becomes 0, which ends the
        // parsing.
        m_buffer.resize(std::min((m_file->size - m_offset) / kPacketSize, kPacketsPerRead) * kPacketSize);
        m_failed = !Qiv::ReadAt(m_file->fd.Get(), m_offset, m_buffer.data(), m_buffer.size());
        m_offset += m_buffer.size();
        if (m_failed || m_buffer.empty())
            return {};
    }
    m_position += kPacketSize;
    return ByteView(m_buffer).subspan(m_position - kPacketSize, kPacketSize);
}

// Gives 0 at the end of the file or after a failure, and 1 for a packet taken, even when its
// header makes it skipped.
int CTSDemuxer::ParseNextPacket()
{
    CByteReader packet(Open() ? GetNextData() : ByteView());
    if (packet.Remaining() == 0)
        return 0;
    if (ParseHead(packet))
        ParsePlayload(packet);
    return 1;
}

// Moves to the payload. False when the packet has none.
bool CTSDemuxer::ParseHead(CByteReader& packet)
{
    constexpr uint16_t kUnitStart = 0x4000;
    constexpr uint8_t kHasAdaptationField = 0x20;
    constexpr uint8_t kHasPayload = 0x10;
    constexpr uint8_t kContinuityMask = 0x0F;

    const uint8_t sync = packet.U8();
    const uint16_t address = packet.U16Be();
    const uint8_t control = packet.U8();
    if (control & kHasAdaptationField)
        packet.Skip(packet.U8());
    m_packet.pid = address & kPidMask;
    m_packet.start = address & kUnitStart ? _DATA_INFO_::kBegins : _DATA_INFO_::kContinues;
    m_packet.continuity = control & kContinuityMask;
    m_packet.payload = packet.Remaining();
    return sync == kSyncByte && (control & kHasPayload) && packet.Ok();
}

void CTSDemuxer::ParsePlayload(CByteReader& packet)
{
    const auto pid = static_cast<int>(m_packet.pid);
    if (pid == kPatPid)
        ParseSection(packet, _DATA_INFO_::kPat);
    else if (pid == m_pmtPid)
        ParseSection(packet, _DATA_INFO_::kPmt);
    else if (pid == m_videoPid)
        ParsePES(packet, m_video, _DATA_INFO_::kVideo);
    else if (pid == m_audioPid)
        ParsePES(packet, m_audio, _DATA_INFO_::kAudio);
}

// Of a table that goes on in the next packet, only the entries in this one are read.
void CTSDemuxer::ParseSection(CByteReader& packet, _DATA_INFO_::Type type)
{
    constexpr uint8_t kPatTable = 0;
    constexpr uint8_t kPmtTable = 2;
    constexpr size_t kIdAndNumbersSize = 5;
    constexpr size_t kCrcSize = 4;

    if (m_packet.start != _DATA_INFO_::kBegins)
        return;
    packet.Skip(packet.U8()); // The pointer field.
    _DATA_INFO_ info = m_packet;
    info.type = type;
    // For a table both lengths are minus the offset it begins at, not a byte count: -5 after a
    // 4-byte header and a pointer field of 0.
    info.length = info.pesLength = -static_cast<int>(packet.Position());
    const ByteView bytes = packet.Rest();

    CByteReader section(bytes);
    const uint8_t table = section.U8();
    const size_t length = section.U16Be() & kLengthMask;
    section.Skip(kIdAndNumbersSize);
    if (!section.Ok() || table != (type == _DATA_INFO_::kPat ? kPatTable : kPmtTable) ||
        length < kIdAndNumbersSize + kCrcSize)
        return;
    // The length counts what follows it, so a PAT with one program has 13: 5 of numbers, 4 of
    // entry and 4 of CRC.
    const CByteReader entries(section.Take(std::min(length - kIdAndNumbersSize - kCrcSize, section.Remaining())));
    if (type == _DATA_INFO_::kPat)
        ParsePAT(entries);
    else
        ParsePMT(entries);
    if (m_callback)
        m_callback(bytes.data() + (type == _DATA_INFO_::kPat ? 0 : section.Position()), &info, m_user);
}

// The first program with a number other than 0 wins; without one, m_pmtPid stays as it was.
void CTSDemuxer::ParsePAT(CByteReader entries)
{
    constexpr size_t kEntrySize = 4;
    while (entries.Remaining() >= kEntrySize) {
        const uint16_t program = entries.U16Be();
        const int pid = entries.U16Be() & kPidMask;
        if (program != 0) { // 0 names the network table.
            m_pmtPid = pid;
            return;
        }
    }
}

void CTSDemuxer::ParsePMT(CByteReader entries)
{
    constexpr size_t kEntrySize = 5;
    constexpr uint8_t kH264 = 0x1B;
    constexpr uint8_t kAacInAdts = 0x0F;

    entries.Skip(2); // The PID of the clock.
    entries.Skip(entries.U16Be() & kLengthMask);
    // Of several streams of one type the last listed wins, and a type not listed keeps its PID.
    while (entries.Remaining() >= kEntrySize) {
        const uint8_t streamType = entries.U8();
        const int pid = entries.U16Be() & kPidMask;
        entries.Skip(entries.U16Be() & kLengthMask);
        if (streamType == kH264)
            m_videoPid = pid;
        else if (streamType == kAacInAdts)
            m_audioPid = pid;
    }
}

void CTSDemuxer::ParsePES(CByteReader& packet, _DATA_INFO_& stream, _DATA_INFO_::Type type)
{
    constexpr uint32_t kStartCode = 1;
    constexpr uint16_t kHasPts = 0x80;
    constexpr uint16_t kHasDts = 0x40;

    _DATA_INFO_ info = m_packet;
    if (info.start == _DATA_INFO_::kBegins) {
        const uint32_t startCode = packet.U24Be();
        packet.Skip(1); // The stream id.
        info.pesLength = packet.U16Be();
        const uint16_t flags = packet.U16Be();
        // Taken by its own length, the header leaves the packet at the first payload byte, past
        // stuffing and fields not read here.
        CByteReader header(packet.Take(packet.U8()));
        if (flags & kHasPts)
            info.pts = ParsePts(header);
        if ((flags & kHasPts) && (flags & kHasDts))
            info.dts = ParsePts(header);
        if (startCode != kStartCode || !packet.Ok() || !header.Ok())
            return;
        // This also clears the stamps of the unit before when the new one has none. A damaged
        // header has returned above and leaves them.
        stream = info;
    }
    info.type = type;
    info.pesLength = stream.pesLength;
    info.pts = stream.pts;
    info.dts = stream.dts;
    info.length = static_cast<int>(packet.Remaining());
    if (m_callback)
        m_callback(packet.Rest().data(), &info, m_user);
}

// The lowest byte comes first: 01 00 00 00 02 gives 0x200000001. Fewer than five bytes give 0.
uint64_t CTSDemuxer::U64_5Bytes_ByBSLBF(ByteView bytes)
{
    CByteReader reader(bytes);
    const uint64_t low = reader.U32Le();
    const uint64_t high = reader.U8();
    return reader.Ok() ? high << 32 | low : 0;
}

// 33 bits in groups of 3, 15 and 15, each followed by a marker bit.
uint64_t CTSDemuxer::ParsePts(CByteReader& header)
{
    // For example, 21 00 05 BF 21 gives 0, 2 and 24464, so 2 * 32768 + 24464 = 90000, one second.
    const uint64_t high = (header.U8() >> 1) & 7;
    const uint64_t middle = header.U16Be() >> 1;
    const uint64_t low = header.U16Be() >> 1;
    return high << 30 | middle << 15 | low;
}
