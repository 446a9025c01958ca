#pragma once
// The sound-server protocol: message kinds, command codes and value forms,
// shared by the client (CSound) and the server.
#include <cstdint>
#include <cstring>
#include <string>

namespace sndproto {

constexpr uint32_t kMsgUser = 1024;     // slots, registration and commands
constexpr uint32_t kMsgCopyData = 74;   // name block
constexpr uint32_t kMsgClose = 16;      // disconnect

constexpr uint32_t kRegister = 1024;        // wParam of a registration (server found)
constexpr uint32_t kRegisterStarted = 1025; // wParam of a registration (server just started)
constexpr uint32_t kSlotCount = 10;
constexpr uint32_t kNameBlockSize = 256;
constexpr uint32_t kVersion = 0x10000;

enum Code : uint32_t {
    kPlaySound = 515,
    kPlaySoundReply = 516,
    kPlayMusicFade = 517,
    kPlayMusicFadeReply = 518,
    kPlayMusic = 519,
    kPlayMusicReply = 520,
    kLoadByName = 525,
    kStopMusicFade = 530,
    kStopMusic = 531,
    kStopAll = 545,
    kQueryMusic = 549,
    kSetMusicVolume = 551,
    kSetListener = 565,
    kCountPlaying = 620,
    kStopByName = 621,
    kVersionCheck = 630,
    kStopLabel = 650,
    kSetLabelVolume = 651,
    kSetLabelPosition = 652,
    kIsLabelPlaying = 654,
};

constexpr uint32_t kFirstCode = 512;
constexpr uint32_t kLastCode = 654;

// Voice labels are the voice table's label plus this.
constexpr int32_t kVoiceLabelBase = 0x10000000;

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Endpoint of the server for this user (its class "TONVAULT" and title "Tonvault").
std::string DefaultEndpoint();

}  // namespace sndproto
