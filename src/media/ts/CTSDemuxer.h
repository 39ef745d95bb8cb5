#pragma once

#include "base/CByteReader.h"
#include "base/File.h"

#include <optional>
#include <string>

// Describes the piece of data that a CTSDemuxer hands to its callback.
struct _DATA_INFO_ {
    enum Type : uint32_t { kPat = 1, kPmt = 2, kVideo = 3, kAudio = 4 };
    enum Start : uint32_t { kContinues = 1, kBegins = 2 };

    uint32_t pid = 0;
    Type type = kPat;
    uint32_t continuity = 0;
    uint32_t payload = 0; // Bytes of the packet behind its header and adaptation field.
    int pesLength = 0;    // As the PES header declares it. For a table: minus the packet's bytes in front of it.
    int length = 0;       // Bytes handed over. For a table: as pesLength.
    Start start = kBegins;
    std::optional<uint64_t> pts; // Of the current PES packet, at 90 kHz.
    std::optional<uint64_t> dts;
};

// Reads an MPEG transport stream file, and hands the H.264 and AAC data of its first program to a callback.
// Packets that are damaged or of no interest are passed over.
class CTSDemuxer {
public:
    using Callback = int (*)(const unsigned char* data, const _DATA_INFO_* info, void* user);

    CTSDemuxer() = default;
    CTSDemuxer(std::string path, Callback callback, void* user);

    // Starts over with another file.
    void SetFilePath(std::string path) { *this = CTSDemuxer(std::move(path), m_callback, m_user); }
    void SetCallback(Callback callback, void* user);

    // False unless the path names a plain file that can be read. The first ParseNextPacket opens it by itself.
    bool Open();
    // 1 when a packet was read; 0 behind the last whole one, and on failure.
    int ParseNextPacket();
    bool Failed() const { return m_failed; }

    // For a callback's own parsing: the first two bytes as a big-endian number, and the first five as a little-endian
    // one. 0 when there are fewer.
    static uint16_t ShortByBSLBF(Qiv::ByteView bytes) { return Qiv::CByteReader(bytes).U16Be(); }
    static uint64_t U64_5Bytes_ByBSLBF(Qiv::ByteView bytes);

private:
    static constexpr int kNoPid = -1;

    Qiv::ByteView GetNextData();
    bool ParseHead(Qiv::CByteReader& packet);
    void ParsePlayload(Qiv::CByteReader& packet);
    void ParseSection(Qiv::CByteReader& packet, _DATA_INFO_::Type type);
    void ParsePAT(Qiv::CByteReader entries);
    void ParsePMT(Qiv::CByteReader entries);
    void ParsePES(Qiv::CByteReader& packet, _DATA_INFO_& stream, _DATA_INFO_::Type type);
    static uint64_t ParsePts(Qiv::CByteReader& header);

    std::string m_path;
    Callback m_callback = nullptr;
    void* m_user = nullptr;

    std::optional<Qiv::InputFile> m_file;
    size_t m_offset = 0; // In the file, behind the buffer's packets.
    Qiv::Bytes m_buffer;
    size_t m_position = 0; // In the buffer.
    bool m_failed = false;

    int m_pmtPid = kNoPid;
    int m_videoPid = kNoPid;
    int m_audioPid = kNoPid;
    _DATA_INFO_ m_packet; // What the current packet's header says.
    _DATA_INFO_ m_video;  // Each stream's current PES packet.
    _DATA_INFO_ m_audio;
};
