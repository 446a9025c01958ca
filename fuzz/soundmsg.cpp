// The sound server's message parser and command handling on arbitrary
// packets (u16 length, packet bytes, repeated). Plays and loads would read
// files named by the input, so those commands are left out.
#include <cstdint>

#include "platform/audio.h"
#include "platform/msgchan.h"
#include "sound/soundproto.h"
#include "sound/soundserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::Mixer mixer;
    SoundServer server(mixer);
    static plat::ChanMessage m;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
        at += 2;
        if (n > size - at) n = size - at;
        if (plat::ParseChanMessage(data + at, n, m)) {
            if (m.hasData && m.dataSize > plat::kChanMaxData) __builtin_trap();
            uint32_t code = m.wparam;
            bool readsFiles = m.msg == sndproto::kMsgUser &&
                              ((code >= sndproto::kPlaySound && code <= sndproto::kPlayMusicReply) ||
                               code == sndproto::kLoadByName);
            if (!readsFiles) server.Handle(static_cast<int>(data[0] & 3), m);
        }
        at += n;
    }
    float out[256];
    mixer.Render(out, 128);
    return 0;
}
