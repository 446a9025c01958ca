#pragma once
// Sound output: decoding of WAV (through SDL) and Ogg Vorbis, a mixer of
// playing voices with volumes, pans, fades, loops, pitch and 3D placement,
// and the SDL audio device that pulls the mixer. Render() gives the same
// output into a buffer, without any device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;

// A decoded sound: interleaved stereo float samples at kMixRate.
struct AudioClip {
    std::vector<float> samples;
    size_t Frames() const { return samples.size() / 2; }
};
using ClipPtr = std::shared_ptr<const AudioClip>;

// Largest sound file read, and the longest clip decoded whole (20 minutes).
constexpr size_t kMaxAudioFileBytes = 256u << 20;
constexpr size_t kMaxClipFrames = static_cast<size_t>(kMixRate) * 60 * 20;

// Reads a whole regular file of at most maxBytes. False for anything else (a
// missing file, a folder, a FIFO or device, a larger file); opening never
// waits on a FIFO or device.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out);

// The one folder a sound server reads files from.
class DataFolder {
public:
    // False, and nothing is readable, when dir is not an existing folder.
    bool Set(const std::string& dir);
    bool IsSet() const { return !root_.empty(); }
    // The folder resolved, with a closing slash.
    const std::string& Root() const { return root_; }
    // As ReadRegularFile, for a path that names a file below the folder once
    // "..", links and absolute names are resolved; false for any other path.
    bool Read(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) const;

private:
    std::string root_;
};

// Decodes a whole file: Ogg Vorbis by its signature, anything else as WAV.
// Null when the file is missing, too large, too long or not decodable.
ClipPtr LoadAudioFile(const std::string& path);
ClipPtr DecodeAudio(const uint8_t* bytes, size_t size);
ClipPtr DecodeWav(const uint8_t* bytes, size_t size);
// An Ogg file whose stated length is over kMaxClipFrames is refused before
// any of it is decoded.
ClipPtr DecodeOgg(const uint8_t* bytes, size_t size);
bool IsOggData(const uint8_t* bytes, size_t size);
// An Ogg file without its closing page or a RIFF file shorter than its header says.
bool AudioCut(const uint8_t* bytes, size_t size);
// Encodes interleaved float samples as Ogg Vorbis (quality 0.4); empty on failure.
std::vector<uint8_t> EncodeOgg(const std::vector<float>& samples, int channels, int rate);

// A sound decoded while it plays (long music): stereo float at kMixRate.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Writes up to frames frames; fewer only at the end of the sound.
    virtual size_t Read(float* stereo, size_t frames) = 0;
    // Moves to a frame; false when it cannot.
    virtual bool Seek(double frame) = 0;
    // Length in frames (0 when unknown).
    virtual double Frames() const = 0;
};
// An Ogg Vorbis file as a stream; null when it is not a decodable Ogg file.
std::unique_ptr<AudioStream> OpenOggStream(const std::string& path);
// name: for the alert of a cut file; without one the caller says it.
std::unique_ptr<AudioStream> OpenOggStream(std::vector<uint8_t> bytes, const std::string& name = {});

// How a voice starts. Positions are frames of the clip at kMixRate.
struct VoiceStart {
    ClipPtr clip;
    std::shared_ptr<AudioStream> stream;  // instead of a clip (pitch is ignored)
    int group = 2;            // 0 and 1: the music channels; 2: effects and voices
    float volume = 1.0f;      // linear
    float pitch = 1.0f;       // playback speed factor
    bool loop = false;
    double loopStart = 0;     // loop region; an end at or past the clip's end means the end
    double loopEnd = 0;
    double startFrame = 0;
    uint32_t fadeInFrames = 0;
    int32_t label = 0;        // caller's handle; 0 none
    std::string name;         // lower-case base name of the file, for lookups by name
    bool positioned = false;  // 3D: placed relative to the listener
    float position[3] = {0, 0, 0};
    float distanceFactor = 1.0f;  // metres per world unit
};

// Gain of a positioned sound at distance world units from the listener, the
// factor scaling units to metres: full volume inside the min distance, then
// min / metres (halved at each doubling of the distance) up to the max
// distance, where it holds. The min distance is one world unit, and at
// least one metre.
float DistanceGain(float distance, float distanceFactor);

// Mixes every playing voice. All members are safe to call from any thread
// (the device's callback renders while the server changes voices).
class Mixer {
public:
    // Voice id (never 0), or 0 when the clip is missing or empty.
    uint32_t Start(const VoiceStart& v);
    // Stops the voices of a music group (0 or 1); fadeFrames 0 stops at once.
    // Number of voices affected.
    int StopGroup(int group, uint32_t fadeFrames);
    bool GroupPlaying(int group) const;
    // Gain of both music groups (the music volume), linear.
    void SetMusicGain(float gain);
    // Effects and voices (group 2): stop them all; number stopped.
    int StopEffects();
    int CountByName(const std::string& name) const;
    // Stops the count oldest voices of that name; number stopped.
    int StopOldestByName(const std::string& name, int count);
    int StopLabel(int32_t label);
    bool LabelPlaying(int32_t label) const;
    int SetLabelVolume(int32_t label, float volume);
    int SetLabelPosition(int32_t label, const float position[3]);
    void SetListener(const float position[3], const float direction[3]);
    size_t VoiceCount() const;
    // The positioned voices still playing: their label, volume and distance
    // gain as heard now.
    struct Heard {
        int32_t label;
        float volume;
        float distanceGain;
    };
    std::vector<Heard> HeardPositioned() const;

    // Writes frames of interleaved stereo output (out is overwritten).
    void Render(float* out, size_t frames);

    // Left and right gain of a positioned sound (distance and pan), for tests.
    void PlacementGains(const float position[3], float distanceFactor, float& left, float& right) const;

private:
    struct Voice {
        uint32_t id;
        uint64_t serial;
        VoiceStart p;
        double pos;
        double end;        // loop end in frames, clamped to the clip
        float gainL, gainR;
        double fade, fadeStep;  // fade gain and its change per frame (double: long ramps add up exactly)
        bool stopAtSilence;
        bool done;
    };
    void Place(Voice& v) const;
    static void FadeOutVoice(Voice& v, uint32_t frames);
    // Frames of a streamed voice into streamBuffer_; false when it has ended.
    bool PullStream(Voice& v, size_t frames, size_t& got);
    std::vector<float> streamBuffer_;

    mutable std::mutex lock_;
    std::vector<Voice> voices_;
    uint32_t nextId_ = 1;
    uint64_t serial_ = 0;
    float musicGain_ = 1.0f;
    float listener_[3] = {0, 0, 0};
    float facing_[3] = {0, -1, 0};
};

// The SDL audio device pulling a mixer. With SDL_AUDIODRIVER=disk, SDL writes
// the output (32-bit float stereo at 48 kHz) to SDL_DISKAUDIOFILE.
class AudioOutput {
public:
    AudioOutput() = default;
    ~AudioOutput() { Close(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool Open(Mixer* mixer);
    void Close();
    bool IsOpen() const { return device_ != 0; }
    std::string DriverName() const;

private:
    uint32_t device_ = 0;
    Mixer* mixer_ = nullptr;
    bool sdlStarted_ = false;
};

}  // namespace plat
