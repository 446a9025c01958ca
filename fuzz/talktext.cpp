// Talk texts from scripts through the placement-code search, the window's
// typing loop (speed, instant, face and voice codes) and its layout.
#include <cstdint>
#include <string>

#include "field/ui/msgwindows.h"
#include "platform/alert.h"

namespace {
MessageInput Pressing() {
    MessageInput in;
    in.cancel = 2;
    in.confirm = 1;
    return in;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    static plat::AlertSink* sink = new plat::AlertSink(true);
    sink->Clear();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    int v = 0;
    for (char letter : {'f', 'M', 'p', 'W'}) FindPlacementCode(text.c_str(), letter, &v);
    FieldMessageWindows w(data[0] % 3);
    w.ShowTalk(nullptr, text.c_str(), data[0] & 4 ? "" : nullptr, nullptr, data[0] & 8);
    w.prompt = data[0] & 16 ? 1 : 0;
    if (data[0] & 32) SetMessageInput(Pressing);
    for (int i = 0; i < 64; ++i) w.UpdateMessage();
    SetMessageInput(nullptr);
    w.Layout(nullptr);
    return 0;
}
