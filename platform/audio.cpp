/*
 * Turns WAV and Ogg Vorbis bytes into stereo float sound at kMixRate, reads the files they come
 * from, and mixes playing voices into the buffer an SDL audio device asks for. Sounds are either
 * decoded whole into a clip or, through OpenOggStream, kept compressed in memory and decoded as
 * they play. Mixer::Start makes a voice of either; the other mixer methods then read or change
 * voice state, and Render, run from the device callback, applies gain and fade and drops finished
 * voices. One mutex guards the voice list, so control calls and rendering may come from different
 * threads. The callback holds a bare pointer to the mixer, which must therefore outlive the open
 * device.
 */
#include "platform/audio.h"
#include "platform/alert.h"

#include <SDL.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

// Has to fit an int, because DecodeWav hands a size checked against it to SDL as one.
constexpr size_t kMaxFileBytes = kMaxAudioFileBytes;

// Linear-interpolation resampling of interleaved stereo to kMixRate.
void Resample(std::vector<float>& stereo, int rate) {
    // Fewer than four floats is less than two frames, which leaves nothing to interpolate between,
    // so such a clip keeps its samples as they are.
    if (rate == kMixRate || stereo.size() < 4) return;
    size_t inFrames = stereo.size() / 2;
    // Rounded to the nearest frame. At half the mix rate, 100 input frames become 200 and step
    // below is 0.5.
    size_t outFrames = static_cast<size_t>(static_cast<double>(inFrames) * kMixRate / rate + 0.5);
    std::vector<float> out(outFrames * 2);
    double step = static_cast<double>(rate) / kMixRate;
    for (size_t i = 0; i < outFrames; ++i) {
        double x = static_cast<double>(i) * step;
        size_t k = static_cast<size_t>(x);
        // The last input frame has no right neighbour, so it is held. In the 100-frame example,
        // outputs 198 and 199 fall at 99 and 99.5 and both repeat frame 99.
        if (k >= inFrames - 1) {
            out[i * 2] = stereo[(inFrames - 1) * 2];
            out[i * 2 + 1] = stereo[(inFrames - 1) * 2 + 1];
            continue;
        }
        float a = static_cast<float>(x - static_cast<double>(k));
        out[i * 2] = stereo[k * 2] + (stereo[k * 2 + 2] - stereo[k * 2]) * a;
        out[i * 2 + 1] = stereo[k * 2 + 1] + (stereo[k * 2 + 3] - stereo[k * 2 + 1]) * a;
    }
    stereo.swap(out);
}

// Converts interleaved samples of any SDL format to stereo float at kMixRate:
// SDL converts the format and channels, the rate is converted here.
ClipPtr Convert(SDL_AudioFormat format, int channels, int rate, const void* data, size_t bytes) {
    // The lower bound on rate also keeps the divisions by it, here and in Resample, away from
    // zero.
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000 || bytes == 0) return nullptr;
    SDL_AudioStream* s = SDL_NewAudioStream(format, static_cast<Uint8>(channels), rate, AUDIO_F32SYS, kMixChannels, rate);
    if (!s) return nullptr;
    auto clip = std::make_shared<AudioClip>();
    bool ok = true;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t frameBytes = static_cast<size_t>(SDL_AUDIO_BITSIZE(format) / 8) * static_cast<size_t>(channels);
    // A format of zero bytes per frame would make the remainders and the division below divide by
    // zero; ok also keeps the loop from running.
    if (frameBytes == 0) ok = false;
    // Drops an incomplete frame at the end: with 16-bit stereo a frame is 4 bytes, so 10 bytes are
    // used as 8.
    bytes -= frameBytes ? bytes % frameBytes : 0;
    size_t inFrames = frameBytes ? bytes / frameBytes : 0;
    // Refuses by the length after resampling, before any sample is converted. Doubles keep the
    // product from overflowing.
    if (static_cast<double>(inFrames) * kMixRate / rate > static_cast<double>(kMaxClipFrames)) ok = false;
    std::vector<float> chunk(8192);
    // Feeds at most 1 MiB at a time and drains the stream after each piece, so little is queued in
    // SDL and the length fits its int parameter.
    for (size_t done = 0; ok && done < bytes;) {
        size_t n = std::min<size_t>(bytes - done, 1u << 20);
        // Pieces end on a frame boundary: at 6 bytes per frame, 1048576 becomes 1048572. The total
        // is a multiple of frameBytes already, so the last piece never shrinks to zero and the
        // loop always moves on.
        n -= n % frameBytes;
        if (SDL_AudioStreamPut(s, p + done, static_cast<int>(n)) != 0) ok = false;
        done += n;
        for (int got; ok && (got = SDL_AudioStreamGet(s, chunk.data(), static_cast<int>(chunk.size() * 4))) > 0;)
            clip->samples.insert(clip->samples.end(), chunk.begin(), chunk.begin() + got / 4);
    }
    // The stream may hold converted samples back until it is flushed; without this second drain
    // the end of the sound could be lost.
    if (ok && SDL_AudioStreamFlush(s) == 0) {
        for (int got; (got = SDL_AudioStreamGet(s, chunk.data(), static_cast<int>(chunk.size() * 4))) > 0;)
            clip->samples.insert(clip->samples.end(), chunk.begin(), chunk.begin() + got / 4);
    }
    SDL_FreeAudioStream(s);
    // Leaves whole left/right pairs only, which Resample and the mixer index without checking.
    clip->samples.resize(clip->Frames() * 2);
    if (!ok || clip->samples.empty()) return nullptr;
    Resample(clip->samples, rate);
    return clip;
}

// A read cursor over bytes owned elsewhere. pos never exceeds size: OggRead clips to what is left
// and OggSeek refuses anything outside, and the subtraction in OggRead relies on it.
struct OggSource {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
};

// Follows fread: it counts whole items, not bytes. With 10 bytes left and items of 4 it copies 8
// bytes and returns 2; at the end it returns 0.
size_t OggRead(void* out, size_t size, size_t count, void* source) {
    auto* s = static_cast<OggSource*>(source);
    if (size == 0) return 0;
    size_t n = std::min(count, (s->size - s->pos) / size);
    std::memcpy(out, s->bytes + s->pos, n * size);
    s->pos += n * size;
    return n;
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<OggSource*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->pos) : static_cast<ogg_int64_t>(s->size);
    ogg_int64_t to = base + offset;
    // A target equal to size is allowed, since the decoder seeks to the end to find the length. A
    // refused seek leaves pos where it was.
    if (to < 0 || to > static_cast<ogg_int64_t>(s->size)) return -1;
    s->pos = static_cast<size_t>(to);
    return 0;
}

long OggTell(void* source) { return static_cast<long>(static_cast<OggSource*>(source)->pos); }

}  // namespace

ClipPtr DecodeWav(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || size > kMaxFileBytes) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (!rw) return nullptr;
    SDL_AudioSpec desc;
    Uint8* data = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close rw whether loading succeeds or fails, so it is not closed here.
    if (!SDL_LoadWAV_RW(rw, 1, &desc, &data, &length)) return nullptr;
    // Convert copies what it needs into the clip, so the SDL buffer can be freed straight after.
    ClipPtr clip = Convert(desc.format, desc.channels, desc.freq, data, length);
    SDL_FreeWAV(data);
    return clip;
}

// Only the capture pattern that opens an Ogg page is tested. DecodeAudio treats whatever lacks it
// as WAV.
bool IsOggData(const uint8_t* bytes, size_t size) { return bytes && size >= 4 && std::memcmp(bytes, "OggS", 4) == 0; }

// Decodes to interleaved floats in the file's own channel count and rate, then leaves the downmix
// and the rate to Convert. A decoding error part way keeps the frames before it; null means the
// file was refused or gave no frames.
ClipPtr DecodeOgg(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || size > kMaxFileBytes) return nullptr;
    // The decoder keeps a pointer to src, so src has to live until ov_clear. The null close
    // callback fits a source with nothing to close.
    OggSource src{bytes, size, 0};
    ov_callbacks cb{OggRead, OggSeek, nullptr, OggTell};
    OggVorbis_File vf;
    // A failed open leaves nothing to release, so ov_clear is called only past this point.
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) return nullptr;
    vorbis_info* info = ov_info(&vf, -1);
    int channels = info ? info->channels : 0;
    int rate = info ? static_cast<int>(info->rate) : 0;
    bool ok = channels >= 1 && channels <= 8 && rate >= 1000 && rate <= 384000;
    // The length the file states, checked before anything is decoded: a small
    // file can claim hours of sound. It is the first stream's (the one kept);
    // it bounds the output at the mix rate and the decoded samples alike.
    ogg_int64_t stated = ok ? ov_pcm_total(&vf, 0) : -1;
    size_t limit = 0;
    if (stated <= 0) {
        ok = false;
    } else {
        const double outFrames = static_cast<double>(stated) * kMixRate / rate;
        const double samples = static_cast<double>(stated) * channels;
        // The two limits catch different files. At the mix rate, an 8-channel file may have up to
        // kMaxClipFrames frames by the first test, but only a quarter of that by the second, which
        // counts every channel's samples before the downmix.
        ok = outFrames <= static_cast<double>(kMaxClipFrames) && samples <= static_cast<double>(kMaxClipFrames) * kMixChannels;
        limit = static_cast<size_t>(stated);
    }
    std::vector<float> pcm;
    size_t decoded = 0;
    while (ok && decoded < limit) {
        float** planes = nullptr;
        int section = 0;
        long frames = ov_read_float(&vf, &planes, 4096, &section);
        // A hole is a gap in the data, not the end; decoding goes on after it.
        if (frames == OV_HOLE) continue;
        if (frames <= 0) {
            // Zero is the normal end of the file, a negative value an error.
            ok = frames == 0;
            break;
        }
        if (section != 0) break;  // chained streams: keep the first
        // Never more than the stated length, whatever the pages hold.
        size_t take = std::min(static_cast<size_t>(frames), limit - decoded);
        for (size_t f = 0; f < take; ++f)
            for (int c = 0; c < channels; ++c) pcm.push_back(planes[c][f]);
        decoded += take;
    }
    ov_clear(&vf);
    if (!ok && pcm.empty()) return nullptr;
    return Convert(AUDIO_F32SYS, channels, rate, pcm.data(), pcm.size() * sizeof(float));
}

// Runs the libvorbis encoder in memory: float blocks become packets, packets become Ogg pages, and
// pages are appended to the result. The result is empty when the format is refused or the encoder
// cannot be set up for it. Values at the end that do not fill a frame are ignored.
std::vector<uint8_t> EncodeOgg(const std::vector<float>& samples, int channels, int rate) {
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2 || rate < 8000) return out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    // The three header packets must lead the stream in this order. The flush below closes their
    // pages so that audio begins on a fresh one, as Vorbis in Ogg requires.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto put = [&](const ogg_page& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    while (ogg_stream_flush(&os, &page)) put(page);
    size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // Becomes 0 once everything has been handed over: 10000 frames go in as 4096, 4096, 1808
        // and then 0.
        size_t n = std::min<size_t>(frames - done, 4096);
        if (n == 0) {
            // Writing zero samples tells the encoder the input is over. It then marks the last
            // packet as the end of the stream, the mark OggWhole looks for.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c) buf[c][f] = samples[(done + f) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        // The encoder works in blocks of its own size, so one round of input may yield no block or
        // several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) {
                    put(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // Packets too few to fill a page are still waiting after the last round and are forced out
        // here. Setting eos also ends the loop when pageout never returned the closing page
        // itself.
        if (n == 0) {
            while (ogg_stream_flush(&os, &page)) put(page);
            eos = true;
        }
    }
    // The block and the analysis state refer to vi, so vi is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {

// The whole of an open descriptor when it is a regular file of at most maxBytes.
bool ReadDescriptor(int fd, size_t maxBytes, std::vector<uint8_t>& out) {
    struct stat st {};
    // The size is checked before the buffer is allocated, so a huge file costs no memory.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > maxBytes)
        return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        // read may return less than asked, hence the loop, and an interrupted call is repeated. A
        // file that grew after fstat is read only up to the size seen there.
        ssize_t n = read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);  // a file that shrank meanwhile gives what it still has
    return true;
}

// O_NONBLOCK: opening a FIFO or a device must not wait for a writer or a
// device; anything but a regular file is refused once open.
int OpenForReading(const char* path, bool noFollow) {
    // O_NOFOLLOW refuses a link in the last part of the path only. O_CLOEXEC keeps the descriptor
    // out of programs started later, and O_NOCTTY stops a terminal from becoming the controlling
    // one.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0);
    int fd;
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Relies on root ending in a slash: "/data/" does not match "/database/x". The size test refuses
// the folder itself.
bool Below(const std::string& root, const std::string& path) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

// True when the bytes are whole Ogg pages end to end and the last one ends
// its stream: a file cut anywhere fails one or the other.
bool OggWhole(const uint8_t* b, size_t n) {
    size_t at = 0;
    bool ended = false;
    while (at < n) {
        // 27 bytes is the fixed part of an Ogg page header; its last byte, at 26, gives the number
        // of segment lengths that follow.
        if (n - at < 27 || !IsOggData(b + at, n - at)) return false;
        const size_t segments = b[at + 26];
        if (n - at < 27 + segments) return false;
        // Page size is the header, the length table and the sum of that table. Two segments of 255
        // and 10 bytes give 27 + 2 + 265 = 294.
        size_t page = 27 + segments;
        for (size_t i = 0; i < segments; ++i) page += b[at + 27 + i];
        if (n - at < page) return false;
        // Bit 4 of the flags marks the end of a stream. It is overwritten at each page, so only
        // the last page decides, and empty input counts as not whole.
        ended = (b[at + 5] & 4) != 0;
        at += page;
    }
    return ended;
}

// A RIFF file shorter than its header says was cut.
bool RiffCut(const uint8_t* b, size_t n) {
    // The little-endian length at byte 4 leaves out the first 8 bytes: a stated 100 needs 108, so
    // 107 is cut. The sum is made in 64 bits because a length near 4 GiB would wrap. Data without
    // the RIFF mark is not called cut.
    return n >= 8 && std::memcmp(b, "RIFF", 4) == 0 && uint64_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24) + 8 > n;
}

}  // namespace

// Looks at the framing only and decodes nothing, so damage inside intact pages or chunks does not
// show here.
bool AudioCut(const uint8_t* bytes, size_t size) {
    return IsOggData(bytes, size) ? !OggWhole(bytes, size) : RiffCut(bytes, size);
}

// Follows links and applies no folder limit, unlike DataFolder::Read. An empty file succeeds with
// an empty out, so callers that need content must test for it; on failure out is empty too.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    if (path.empty()) return false;
    int fd = OpenForReading(path.c_str(), false);
    if (fd < 0) return false;
    bool ok = ReadDescriptor(fd, maxBytes, out);
    close(fd);
    if (!ok) out.clear();
    return ok;
}

// Stores the folder as an absolute path free of links, the form realpath gives the names that Read
// compares with it. After a failure root_ stays empty and Read refuses every path.
bool DataFolder::Set(const std::string& dir) {
    root_.clear();
    if (dir.empty()) return false;
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return false;
    std::string r(real);
    std::free(real);
    struct stat st {};
    if (stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The file system root already ends in a slash, hence the test.
    if (r.back() != '/') r += '/';
    root_ = r;
    return true;
}

// Resolves the name, checks it against the folder, opens it, then checks the opened file again
// before reading. A relative path is resolved from the process's working directory, not from the
// folder.
bool DataFolder::Read(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) const {
    out.clear();
    if (root_.empty() || path.empty()) return false;
    // Where the name really leads, with "..", links and absolute names resolved.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    std::string resolved(real);
    std::free(real);
    if (!Below(root_, resolved)) return false;
    // The resolved name had no link in it, so refusing links here only stops one that was put in
    // its place since.
    int fd = OpenForReading(resolved.c_str(), true);
    if (fd < 0) return false;
    // A folder on the way may have been swapped since: ask where the open
    // file really is (without /proc the resolved name is all there is).
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    bool ok;
    if (n >= 0) {
        // readlink writes no terminator; the buffer size passed to it left one byte for this.
        target[n] = 0;
        ok = Below(root_, target);
    } else {
        // Only a missing /proc entry falls back on the resolved name; any other failure refuses
        // the file.
        ok = errno == ENOENT;
    }
    ok = ok && ReadDescriptor(fd, maxBytes, out);
    close(fd);
    if (!ok) out.clear();
    return ok;
}

ClipPtr DecodeAudio(const uint8_t* bytes, size_t size) {
    if (IsOggData(bytes, size)) return DecodeOgg(bytes, size);
    return DecodeWav(bytes, size);
}

// Returns null when nothing could be decoded. A cut file that still decodes is reported and its
// clip returned all the same. The alerts wait for an answer, so this can block or end the process.
ClipPtr LoadAudioFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadRegularFile(path, kMaxFileBytes, bytes) || bytes.empty()) {
        // A missing sound is not said: data sets leave sounds out.
        if (access(path.c_str(), F_OK) == 0) AlertFile("damaged sound file\n", path.c_str());
        return nullptr;
    }
    const bool ogg = IsOggData(bytes.data(), bytes.size());
    ClipPtr clip = DecodeAudio(bytes.data(), bytes.size());
    if (!clip)
        AlertFile("damaged sound file\n", path.c_str());
    else if (ogg ? !OggWhole(bytes.data(), bytes.size()) : RiffCut(bytes.data(), bytes.size()))
        AlertFile("sound file cut short\n", path.c_str());
    return clip;
}

namespace {

// Plays an Ogg file held in memory and resamples it to kMixRate as it is read. Read walks pos_
// through buf_ and calls Refill when it runs short. The decoder points to src_, which points into
// bytes_, so the object must stay where it is after Open and bytes_ must not change.
class OggStream : public AudioStream {
public:
    // open_ is set only once the decoder has opened, so this also releases it when Open refuses
    // the file after that point.
    ~OggStream() override {
        if (open_) ov_clear(&vf_);
    }
    bool Open(std::vector<uint8_t> bytes, const std::string& name) {
        bytes_ = std::move(bytes);
        if (bytes_.size() <= 4 || bytes_.size() > kMaxFileBytes || !IsOggData(bytes_.data(), bytes_.size())) return false;
        src_ = {bytes_.data(), bytes_.size(), 0};
        ov_callbacks cb{OggRead, OggSeek, nullptr, OggTell};
        if (ov_open_callbacks(&src_, &vf_, nullptr, 0, cb) != 0) return false;
        open_ = true;
        vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->rate < 1000 || info->rate > 384000) return false;
        channels_ = info->channels;
        rate_ = static_cast<double>(info->rate);
        // File frames per output frame: 0.5 for a file at half the mix rate.
        step_ = rate_ / kMixRate;
        // -1 asks for the length over all chained streams. It is kept in mix-rate frames, so 1000
        // file frames at a step of 0.5 count as 2000; 0 stands for an unknown length, which
        // Mixer::Start handles.
        ogg_int64_t total = ov_pcm_total(&vf_, -1);
        frames_ = total > 0 ? static_cast<double>(total) / step_ : 0;
        // What a cut file still holds plays; the cut is said (by the caller when unnamed).
        if (!name.empty() && !OggWhole(bytes_.data(), bytes_.size())) AlertFile("sound file cut short\n", name.c_str());
        return true;
    }
    // Blends two neighbouring decoded frames for each output frame. A count below the one asked
    // tells PullStream that the stream has run out.
    size_t Read(float* out, size_t frames) override {
        size_t n = 0;
        while (n < frames) {
            size_t k = static_cast<size_t>(pos_);
            if (k + 1 >= buffered_ && !Refill()) {
                // The last frame of the file: play it, then end.
                if (k < buffered_) {
                    out[n * 2] = buf_[k * 2], out[n * 2 + 1] = buf_[k * 2 + 1];
                    ++n;
                    pos_ = static_cast<double>(buffered_);
                }
                break;
            }
            // Refill drops played frames and moves pos_ back with them, so the index is worked out
            // again.
            k = static_cast<size_t>(pos_);
            float a = static_cast<float>(pos_ - static_cast<double>(k));
            out[n * 2] = buf_[k * 2] + (buf_[k * 2 + 2] - buf_[k * 2]) * a;
            out[n * 2 + 1] = buf_[k * 2 + 1] + (buf_[k * 2 + 3] - buf_[k * 2 + 1]) * a;
            ++n;
            pos_ += step_;
        }
        return n;
    }
    bool Seek(double frame) override {
        // The caller counts in mix-rate frames, the decoder in file frames: frame 2000 at a step
        // of 0.5 is file frame 1000. Negative places become the start.
        ogg_int64_t at = static_cast<ogg_int64_t>(std::max(0.0, frame) * step_);
        if (ov_pcm_seek(&vf_, at) != 0) return false;
        // What was decoded before the seek is dropped with the count: frames
        // left in the buffer would be played again after the new place, and
        // pile up on every pass of a loop.
        buf_.clear();
        buffered_ = 0;
        pos_ = 0;
        // Without this a stream that had reached its end could not be looped, as Refill would go
        // on refusing.
        ended_ = false;
        return true;
    }
    double Frames() const override { return frames_; }

private:
    // Keeps the frames from the current one on and decodes more after them.
    bool Refill() {
        if (ended_) return false;
        // With 4096 frames buffered and pos_ at 4095.5, 4095 frames are dropped, one is kept and
        // pos_ becomes 0.5, so the blend across the two decoded pieces has both its neighbours.
        size_t keep = std::min(static_cast<size_t>(pos_), buffered_);
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(keep * 2));
        buffered_ -= keep;
        pos_ -= static_cast<double>(keep);
        for (;;) {
            float** planes = nullptr;
            int section = 0;
            long got = ov_read_float(&vf_, &planes, 4096, &section);
            if (got == OV_HOLE) continue;
            if (got <= 0) {
                ended_ = true;
                return false;
            }
            vorbis_info* now = ov_info(&vf_, section);
            // The copy below picks planes by channels_, so a chained stream with another channel
            // count ends playback here.
            if (!now || now->channels != channels_) {
                ended_ = true;
                return false;
            }
            for (long f = 0; f < got; ++f) {
                buf_.push_back(planes[0][f]);
                // Mono goes to both sides; of more than two channels only the first two are heard.
                buf_.push_back(planes[channels_ > 1 ? 1 : 0][f]);
            }
            buffered_ += static_cast<size_t>(got);
            return true;
        }
    }

    std::vector<uint8_t> bytes_;
    OggSource src_{};
    OggVorbis_File vf_{};
    bool open_ = false;
    bool ended_ = false;
    int channels_ = 0;
    // step_ and rate_ describe the file, while frames_ is already converted to the mix rate.
    double rate_ = 0, step_ = 1, frames_ = 0;
    std::vector<float> buf_;
    size_t buffered_ = 0;
    // Counted in file frames from the start of buf_, not of the file; buffered_ is the number of
    // stereo frames buf_ holds.
    double pos_ = 0;
};

}  // namespace

std::unique_ptr<AudioStream> OpenOggStream(std::vector<uint8_t> bytes, const std::string& name) {
    auto s = std::make_unique<OggStream>();
    if (!s->Open(std::move(bytes), name)) return nullptr;
    return s;
}

// Unlike LoadAudioFile, a file that cannot be read or opened gives null without an alert; only a
// cut one is reported, by Open.
std::unique_ptr<AudioStream> OpenOggStream(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadRegularFile(path, kMaxFileBytes, bytes)) return nullptr;
    return OpenOggStream(std::move(bytes), path);
}

// ---------------------------------------------------------------------------
// Mixer

// The game sends two kinds of factor: a tiny one for sounds it places 1,000
// units off in their direction only (heard at full volume), and ten times the
// emitter's range for the ones at their true place. Read as metres per unit,
// a min distance of a fixed number of metres would leave the second kind
// about 1/(factor x distance): inaudible. A min distance of one world unit
// keeps both: full volume beside the listener, and a sound twice as far off
// heard half as loud whatever the scale.
namespace {
constexpr float kMaxOverMin = 1000.0f;  // the gain holds at 1/1000 (-60 dB) beyond
}

float DistanceGain(float distance, float distanceFactor) {
    const float scale = std::fabs(distanceFactor);
    const float metres = std::fabs(distance) * scale;
    if (std::isnan(metres)) return 0.0f;  // no place to hear it from
    // One world unit in metres, but at least one metre. A factor of 10 and a distance of 4 gives
    // 40 metres against 10, a gain of 0.25. A factor of 0.001 and a distance of 1000 gives one
    // metre, so full volume.
    const float minMetres = std::max(1.0f, scale);
    if (metres <= minMetres) return 1.0f;
    return minMetres / std::min(metres, minMetres * kMaxOverMin);
}

// Reads the listener's fields, so the caller must hold the lock.
void Mixer::PlacementGains(const float position[3], float distanceFactor, float& left, float& right) const {
    float d[3] = {position[0] - listener_[0], position[1] - listener_[1], position[2] - listener_[2]};
    float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float gain = DistanceGain(dist, distanceFactor);
    // Right of the listener is the facing turned about the vertical (z) axis.
    float rx = facing_[1], ry = -facing_[0];
    float rlen = std::sqrt(rx * rx + ry * ry);
    // Stays centred when the sound is at the listener or the facing has no horizontal part, where
    // no side can be told and the division would be by nearly zero.
    float pan = 0.0f;
    if (dist > 1e-6f && rlen > 1e-6f) pan = std::clamp((d[0] * rx + d[1] * ry) / (dist * rlen), -1.0f, 1.0f);
    // Panning only lowers the far side. Facing along +y, a sound straight along +x has pan 1: left
    // 0, right the full gain. At pan 0.5 left is halved and right untouched; straight ahead both
    // are full.
    left = gain * std::min(1.0f, 1.0f - pan);
    right = gain * std::min(1.0f, 1.0f + pan);
}

// Stores the gains in the voice so that Render need not compute them. They go stale when the voice
// or the listener moves, which is why SetLabelPosition and SetListener call this again.
void Mixer::Place(Voice& v) const {
    if (v.p.positioned) {
        PlacementGains(v.p.position, v.p.distanceFactor, v.gainL, v.gainR);
    } else {
        v.gainL = v.gainR = 1.0f;
    }
}

void Mixer::FadeOutVoice(Voice& v, uint32_t frames) {
    if (frames == 0) {
        v.done = true;
        return;
    }
    // Starts from the present level, so a voice still fading in does not jump: from 0.5 over 100
    // frames the step is -0.005. The floor of 1e-6 matters for a voice at 0, whose step would
    // otherwise be zero; Render would skip the ramp and the voice would never end.
    v.fadeStep = -std::max(v.fade, 1e-6) / static_cast<double>(frames);
    v.stopAtSilence = true;
}

// Returns the new voice's id, or 0 when there is nothing to play. Out-of-range values are replaced
// by usable ones rather than refused.
uint32_t Mixer::Start(const VoiceStart& start) {
    bool streamed = start.stream != nullptr;
    if (!streamed && (!start.clip || start.clip->Frames() == 0)) return 0;
    std::lock_guard<std::mutex> g(lock_);
    Voice v{};
    v.id = nextId_++;
    // Skips 0 when the counter wraps, since 0 means failure to the caller.
    if (nextId_ == 0) nextId_ = 1;
    v.serial = ++serial_;
    v.p = start;
    double frames = streamed ? start.stream->Frames() : static_cast<double>(start.clip->Frames());
    if (streamed && frames <= 0) frames = 1e12;  // length unknown: the file's end ends it
    // A clip of 1000 frames with loopEnd 600 ends at 600; with 0, or anything from 1000 up, it
    // ends at 1000. For clips this holds even without looping.
    v.end = start.loopEnd > 0 && start.loopEnd < frames ? start.loopEnd : frames;
    // Written as a negated range so that NaN also becomes 0. Keeping loopStart below end gives
    // Render a loop length above zero to wrap by.
    if (!(v.p.loopStart >= 0 && v.p.loopStart < v.end)) v.p.loopStart = 0;
    v.pos = start.startFrame >= 0 && start.startFrame < frames ? start.startFrame : 0;
    // PullStream has no pitch step, so streams are set to 1. The negated test also catches NaN.
    if (!(v.p.pitch > 0.01f && v.p.pitch < 100.0f) || streamed) v.p.pitch = 1.0f;
    // A stream is taken to stand at its beginning already, so it is moved only for a later start.
    if (streamed && v.pos > 0 && !start.stream->Seek(v.pos)) v.pos = 0;
    if (!std::isfinite(v.p.volume)) v.p.volume = 0.0f;
    if (start.fadeInFrames > 0) {
        v.fade = 0.0;
        v.fadeStep = 1.0 / static_cast<double>(start.fadeInFrames);
    } else {
        v.fade = 1.0;
    }
    Place(v);
    // Has to run before the new voice joins the list, or it would end itself. The replaced piece
    // stops without a fade.
    if (start.group == 0 || start.group == 1) {
        // One piece per music channel.
        for (Voice& o : voices_)
            if (o.p.group == start.group) o.done = true;
    }
    voices_.push_back(std::move(v));
    return voices_.back().id;
}

int Mixer::StopGroup(int group, uint32_t fadeFrames) {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (Voice& v : voices_) {
        if (v.done || v.p.group != group) continue;
        // A voice already fading is counted as well and gets a new ramp from its present level.
        FadeOutVoice(v, fadeFrames);
        ++n;
    }
    return n;
}

// A voice that is fading out still counts as playing until it reaches silence.
bool Mixer::GroupPlaying(int group) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const Voice& v : voices_)
        if (!v.done && v.p.group == group) return true;
    return false;
}

void Mixer::SetMusicGain(float gain) {
    std::lock_guard<std::mutex> g(lock_);
    // Clamping NaN would leave it NaN and spoil the whole mix, so such values become silence.
    musicGain_ = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
}

// Ends group 2 at once, without a fade; these are the voices Render leaves out of the music gain.
int Mixer::StopEffects() {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (Voice& v : voices_)
        if (!v.done && v.p.group == 2) v.done = true, ++n;
    return n;
}

int Mixer::CountByName(const std::string& name) const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Voice& v : voices_)
        if (!v.done && v.p.group == 2 && v.p.name == name) ++n;
    return n;
}

// Start appends and Render's erase keeps the order, so walking from the front meets the oldest
// first. With three matching voices and a count of 2 the newest one plays on; a count of 0 or less
// stops none.
int Mixer::StopOldestByName(const std::string& name, int count) {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    // Voices are kept in start order.
    for (Voice& v : voices_) {
        if (n >= count) break;
        if (!v.done && v.p.group == 2 && v.p.name == name) v.done = true, ++n;
    }
    return n;
}

int Mixer::StopLabel(int32_t label) {
    // 0 marks a voice without a label, so it must not match, or every unlabelled sound would stop.
    // The other label methods have the same guard.
    if (label == 0) return 0;
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (Voice& v : voices_)
        if (!v.done && v.p.label == label) v.done = true, ++n;
    return n;
}

bool Mixer::LabelPlaying(int32_t label) const {
    if (label == 0) return false;
    std::lock_guard<std::mutex> g(lock_);
    for (const Voice& v : voices_)
        if (!v.done && v.p.label == label) return true;
    return false;
}

int Mixer::SetLabelVolume(int32_t label, float volume) {
    if (label == 0) return 0;
    if (!std::isfinite(volume)) volume = 0.0f;
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (Voice& v : voices_)
        if (!v.done && v.p.label == label) v.p.volume = volume, ++n;
    return n;
}

int Mixer::SetLabelPosition(int32_t label, const float position[3]) {
    if (label == 0) return 0;
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (Voice& v : voices_) {
        // Voices without a place are passed over and not counted, so the result can be lower than
        // the number of voices with the label.
        if (v.done || v.p.label != label || !v.p.positioned) continue;
        std::memcpy(v.p.position, position, sizeof v.p.position);
        Place(v);
        ++n;
    }
    return n;
}

// The stored gains depend on the listener, so they are recomputed under the same lock and Render
// cannot mix with old ones.
void Mixer::SetListener(const float position[3], const float direction[3]) {
    std::lock_guard<std::mutex> g(lock_);
    std::memcpy(listener_, position, sizeof listener_);
    std::memcpy(facing_, direction, sizeof facing_);
    for (Voice& v : voices_)
        if (v.p.positioned) Place(v);
}

size_t Mixer::VoiceCount() const {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    // Ended voices stay in the list until the next Render, so its size would count too many.
    for (const Voice& v : voices_) n += v.done ? 0 : 1;
    return n;
}

// Reports the volume and the louder side's placement gain. Fades and the music gain are not
// included.
std::vector<Mixer::Heard> Mixer::HeardPositioned() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Heard> out;
    for (const Voice& v : voices_)
        if (!v.done && v.p.positioned) out.push_back({v.p.label, v.p.volume, std::max(v.gainL, v.gainR)});
    return out;
}

// Fills streamBuffer_ from the voice's stream, going back to the loop start as needed. Returns
// false when the voice is over; got then still holds the frames to be heard. Called with the lock
// held.
bool Mixer::PullStream(Voice& v, size_t frames, size_t& got) {
    if (streamBuffer_.size() < frames * 2) streamBuffer_.resize(frames * 2);
    got = 0;
    // Limits the jumps back in one call, so a loop that yields no frames cannot hold the audio
    // callback for ever.
    int restarts = 0;
    while (got < frames) {
        size_t want = frames - got;
        // Stops the read at the loop end. At 900 of 1000 with 512 wanted, this reads 100, seeks,
        // and the next round asks for the other 412. Less than one frame left gives 0, which goes
        // straight to the seek.
        if (v.p.loop && v.end - v.pos < static_cast<double>(want)) want = static_cast<size_t>(std::max(0.0, v.end - v.pos));
        size_t n = want ? v.p.stream->Read(streamBuffer_.data() + got * 2, want) : 0;
        got += n;
        v.pos += static_cast<double>(n);
        if (n == want && want > 0) continue;
        // At the loop end or the end of the file.
        if (!v.p.loop || ++restarts > 1000 || !v.p.stream->Seek(v.p.loopStart)) return false;
        v.pos = v.p.loopStart;
    }
    return true;
}

void Mixer::Render(float* out, size_t frames) {
    // Voices are added on top of each other, so the buffer has to start as silence.
    std::fill(out, out + frames * 2, 0.0f);
    std::lock_guard<std::mutex> g(lock_);
    for (Voice& v : voices_) {
        if (v.done) continue;
        if (v.p.stream) {
            size_t got = 0;
            bool more = PullStream(v, frames, got);
            float base = v.p.volume * (v.p.group == 2 ? 1.0f : musicGain_);
            float gl = base * v.gainL, gr = base * v.gainR;
            for (size_t i = 0; i < got && !v.done; ++i) {
                if (v.fadeStep != 0.0) {
                    // Stepped before use: a fade-in over 4 frames plays at 0.25, 0.5, 0.75 and 1.
                    v.fade += v.fadeStep;
                    if (v.fade >= 1.0 - 1e-9) v.fade = 1.0, v.fadeStep = 0.0;
                    if (v.fade <= 1e-9) {
                        v.fade = 0.0, v.fadeStep = 0.0;
                        if (v.stopAtSilence) v.done = true;
                        if (v.done) break;
                    }
                }
                float f = static_cast<float>(v.fade);
                out[i * 2] += streamBuffer_[i * 2] * gl * f;
                out[i * 2 + 1] += streamBuffer_[i * 2 + 1] * gr * f;
            }
            // Applied after mixing so that the last frames read are still heard.
            if (!more) v.done = true;
            continue;
        }
        const float* src = v.p.clip->samples.data();
        const double clipEnd = v.end;
        const double step = v.p.pitch;
        const bool loop = v.p.loop;
        const double loopStart = v.p.loopStart;
        float base = v.p.volume * (v.p.group == 2 ? 1.0f : musicGain_);
        float gl = base * v.gainL, gr = base * v.gainR;
        double fade = v.fade, fadeStep = v.fadeStep;
        double pos = v.pos;
        // Start refuses empty clips, so this cannot wrap below zero.
        const size_t lastFrame = v.p.clip->Frames() - 1;
        for (size_t i = 0; i < frames; ++i) {
            if (pos >= clipEnd) {
                if (!loop) {
                    v.done = true;
                    break;
                }
                // Carries the overshoot into the loop so that its timing does not drift: with a
                // loop from 200 to 1000, position 1000.5 becomes 200.5. fmod covers steps longer
                // than the loop: from 990 to 1000, position 1015 becomes 995.
                pos = loopStart + std::fmod(pos - clipEnd, clipEnd - loopStart);
            }
            size_t k = static_cast<size_t>(pos);
            float a = static_cast<float>(pos - static_cast<double>(k));
            float l = src[k * 2], r = src[k * 2 + 1];
            if (a != 0.0f) {
                // The clip's last frame has no successor and blends with itself, which avoids
                // reading past the samples.
                size_t k2 = k < lastFrame ? k + 1 : k;
                l += (src[k2 * 2] - l) * a;
                r += (src[k2 * 2 + 1] - r) * a;
            }
            if (fadeStep != 0.0) {
                fade += fadeStep;
                // Rounding must not leave a ramp a hair short of its end.
                if (fade >= 1.0 - 1e-9) fade = 1.0, fadeStep = 0.0;
                if (fade <= 1e-9) {
                    fade = 0.0;
                    fadeStep = 0.0;
                    if (v.stopAtSilence) {
                        v.done = true;
                        break;
                    }
                }
            }
            float f = static_cast<float>(fade);
            out[i * 2] += l * gl * f;
            out[i * 2 + 1] += r * gr * f;
            pos += step;
        }
        v.pos = pos;
        v.fade = fade;
        v.fadeStep = fadeStep;
    }
    // The other methods only mark voices done. They are removed here, after the loop, because
    // erasing inside it would upset the iteration.
    std::erase_if(voices_, [](const Voice& v) { return v.done; });
}

// ---------------------------------------------------------------------------
// Device

namespace {
void AudioCallback(void* user, Uint8* stream, int len) {
    // SDL gives the length in bytes and a stereo float frame takes 8, so 8192 bytes are 1024
    // frames.
    static_cast<Mixer*>(user)->Render(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / (sizeof(float) * 2));
}
}  // namespace

bool AudioOutput::Open(Mixer* mixer) {
    Close();
    if (!mixer) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // Set before the device is opened, so that Close also shuts the subsystem down when opening
    // fails.
    sdlStarted_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = kMixChannels;
    want.samples = 1024;
    want.callback = AudioCallback;
    want.userdata = mixer;
    // The final 0 allows no change of format: SDL converts for the hardware if it must, and the
    // callback gets the layout Render writes.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        Close();
        return false;
    }
    device_ = id;
    mixer_ = mixer;
    // SDL opens devices paused, so the callback starts only after the fields are set.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

// Closing the device comes first, since the callback no longer runs once that returns and the
// mixer may then go. Calling this again does nothing, and the subsystem is quit only if Open
// started it.
void AudioOutput::Close() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    mixer_ = nullptr;
    if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlStarted_ = false;
}

std::string AudioOutput::DriverName() const {
    // Null when no audio driver is running, which would be invalid for a std::string.
    const char* d = SDL_GetCurrentAudioDriver();
    return d ? d : "";
}

}  // namespace plat
