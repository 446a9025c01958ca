// The sound server's message parser and command handling on arbitrary
// packets (u16 length, packet bytes, repeated). The server has no data
// folder here, so plays and loads that name files read none.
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
            server.Handle(static_cast<int>(data[0] & 3), m);
        }
        at += n;
    }
    float out[256];
    mixer.Render(out, 128);
    return 0;
}
