#pragma once

#include "base/Text.h"
#include "support/CRemotePeer.h"
#include "support/Clip.h"

namespace Qiv::Test {

// tests/peers/recorder.py. `arguments` are those of Python's Recorder(...), which listens when the constructor returns.
class CStandInRecorder : public CRemotePeer {
public:
    static constexpr const char* kUser = "admin";
    static constexpr const char* kPassword = "s3cret-pass";

    explicit CStandInRecorder(std::string_view arguments = "") : CRemotePeer("recorder.py", arguments) {}

    uint16_t Port() { return static_cast<uint16_t>(RunForInt("web_port")); }

    // What the channel shows: live, in playbacks and in downloads.
    void SetClip(int channel, const Clip& clip)
    {
        std::string pictures;
        for (const ClipFrame& frame : clip.frames)
            pictures += (frame.key ? "('I', " : "('P', ") + PyBytes(frame.data) + "),";
        Run(Format("clips[%d] = Clip((%u, %u), [%s])", channel, clip.options.width, clip.options.height,
                   pictures.c_str()));
    }
};

} // namespace Qiv::Test
