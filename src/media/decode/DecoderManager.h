#pragma once

#include "base/Bytes.h"
#include "qiv/types.h"

#include <memory>
#include <mutex>

enum VCodecID : int { VCODEC_MJPEG = 0, VCODEC_H264 = 1, VCODEC_H265 = 2 };

// The FFmpeg objects of one open decoder.
struct DecoderInstance;

// Decodes one stream of compressed frames to pictures, and keeps the last picture for JPEG captures.
// Every call may come from any thread: the calls of one manager exclude each other, different managers
// run in parallel.
class DecoderManager {
public:
    // Prepare and release what all managers share. FFmpeg opens and closes coders safely from any thread,
    // so there is no lock to make and a manager also works outside this pair.
    static void InitDecordManager() {}
    static void ReleaseDecordManager() {}

    DecoderManager();
    ~DecoderManager();

    // Opens a decoder whose pictures come behind `headerRoom` free bytes. Null when that fails, and also
    // when a decoder of the same codec is open already: that one stays.
    DecoderInstance* CreateDecoderInstance(VCodecID id, unsigned headerRoom, int threads);
    // The same, but any open decoder is dropped first. The block handed out last stays readable.
    DecoderInstance* RecreateDecoderInstance(VCodecID id, unsigned headerRoom, int threads);
    // 0, or -1 when there is no decoder.
    int DestroyDecoderInstance();

    // Decodes one Annex B access unit or one JPEG image: 1 with a picture, 0 without, -1 on error.
    // `*outPic` is the start of the header room and `*outLen` the size of the picture behind it. The block
    // belongs to the manager and is valid until the next decode or the decoder's destruction.
    int DecoderVideo(const unsigned char* in, unsigned inLen, unsigned char** outPic, unsigned* outLen,
                     unsigned* outWidth, unsigned* outHeight, QIVDECFMT fmt);
    // The same for a caller that only wants to capture the picture.
    int DecoderVideo2(const unsigned char* in, unsigned inLen, unsigned* outWidth, unsigned* outHeight, QIVDECFMT fmt);
    // At the end of a stream: gives the next of the pictures that reordering or threading has held back, as
    // DecoderVideo does. The frame decoded after this must be a key frame.
    int DrainVideo(unsigned char** outPic, unsigned* outLen, unsigned* outWidth, unsigned* outHeight, QIVDECFMT fmt);
    // How many frames the decoder has taken since the one that the last picture was coded in.
    unsigned PictureAge();

    // Encodes the last picture as JPEG into `buf` and into the file `path`, each where not null. A destination
    // width or height below 1 stands for the source size. Returns the size of the JPEG, -1 on failure, and 0
    // when `buf` is too small (it is left untouched) and there is no path.
    int CaptureFrame(int srcWidth, int srcHeight, unsigned char* buf, int bufSize, const char* path, int dstWidth,
                     int dstHeight);
    // Shorthands for CaptureFrame. A path must be shorter than 260 characters.
    int SavePicture(const char* path);
    int SavePicture2Buf(unsigned char* buf, int bufSize);
    int CapturePicture(unsigned char* buf, int bufSize, int dstWidth, int dstHeight);

private:
    // The callers of these hold m_mutex.
    DecoderInstance* Open(VCodecID id, unsigned headerRoom, int threads);
    bool CanDecodeTo(QIVDECFMT fmt) const;
    int HandOut(unsigned char** outPic, unsigned* outLen, unsigned* outWidth, unsigned* outHeight, QIVDECFMT fmt);

    std::mutex m_mutex;
    std::unique_ptr<DecoderInstance> m_instance;
    VCodecID m_codec = VCODEC_H264;
    unsigned m_headerRoom = 0;
    Qiv::Bytes m_block;
};
