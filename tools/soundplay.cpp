// Plays a BGM file and a sound effect through the whole sound path: the
// client starts the sound server program, speaks to it over the local
// channel, and the server plays through SDL audio. With --out the server
// plays into SDL's disk driver and the result is kept as a WAV file and a
// waveform picture.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "fixtures/sound_writer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/msgchan.h"
#include "platform/png_writer.h"
#include "sound/csound.h"

namespace {

int Usage(FILE* out, int code) {
    std::fprintf(out,
                 "usage: soundplay [--bgm FILE] [--se FILE] [--seconds N] [--out PREFIX] [--server-dir DIR]\n"
                 "  Plays FILE (.ogg or .wav) as looping music and a sound effect over it, first in the\n"
                 "  middle, then to the right of the listener, through the sound server (tonvault.dll).\n"
                 "  Without --bgm/--se a generated tune and chime are played.\n"
                 "  --seconds N      how long to play (default 3)\n"
                 "  --out PREFIX     play into SDL's disk driver; writes PREFIX.raw (float stereo 48 kHz),\n"
                 "                   PREFIX.wav and PREFIX.png (waveform: left above, right below)\n"
                 "  --server-dir DIR folder holding tonvault.dll (default: this program's folder)\n");
    return code;
}

// Takes interleaved samples, left first, and paints in each picture column the span between the
// lowest and highest sample that falls in it. With no frames the picture is just the background.
bool WriteWaveform(const std::string& path, const std::vector<float>& stereo) {
    const uint32_t w = 800, h = 240, lane = h / 2;
    std::vector<uint32_t> px(w * h, 0xff101418);
    size_t frames = stereo.size() / 2;
    for (uint32_t x = 0; x < w && frames > 0; ++x) {
        // Column x covers the frames from a up to but not including b. For 144000 frames that is
        // 180 per column, so column 1 takes 180 to 359. The a + 1 gives a column at least one
        // frame when there are fewer frames than the 800 columns.
        size_t a = frames * x / w, b = std::max(a + 1, frames * (x + 1) / w);
        for (int ch = 0; ch < 2; ++ch) {
            float lo = 0, hi = 0;
            for (size_t f = a; f < b && f < frames; ++f) lo = std::min(lo, stereo[f * 2 + ch]), hi = std::max(hi, stereo[f * 2 + ch]);
            uint32_t mid = lane * static_cast<uint32_t>(ch) + lane / 2;
            // mid is row 60 for the left lane and 180 for the right, and full scale is 58 rows, so
            // the bars stay within rows 2 to 118 and 122 to 238. Float samples can go past 1, and
            // without the clamp they would be painted outside the lane or even the buffer. Rows
            // count downwards, so the highest sample gives the top row y0.
            int y0 = static_cast<int>(mid) - static_cast<int>(std::clamp(hi, -1.0f, 1.0f) * (lane / 2 - 2));
            int y1 = static_cast<int>(mid) - static_cast<int>(std::clamp(lo, -1.0f, 1.0f) * (lane / 2 - 2));
            for (int y = y0; y <= y1; ++y) px[static_cast<size_t>(y) * w + x] = ch ? 0xffe0a040 : 0xff40c0e0;
            px[mid * w + x] = 0xff505860;
        }
    }
    std::string error;
    if (plat::WritePng(path, w, h, px.data(), false, &error)) return true;
    std::fprintf(stderr, "soundplay: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bgm, se, out, serverDir = plat::ExecutableDirectory();
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--help" || a == "-h") return Usage(stdout, 0);
        if (a == "--bgm" && more) bgm = argv[++i];
        else if (a == "--se" && more) se = argv[++i];
        else if (a == "--out" && more) out = argv[++i];
        else if (a == "--server-dir" && more) serverDir = argv[++i];
        else if (a == "--seconds" && more) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // The *end test refuses trailing text such as 3s. The range is written as a negated
            // test so that NaN, which fails both comparisons, is refused too. An empty value
            // parses as 0 and is turned down the same way.
            if (!end || *end || !(seconds > 0 && seconds <= 600)) {
                BadArgument("soundplay", std::string("--seconds ") + argv[i]);
                return Usage(stderr, 2);
            }
        } else {
            BadArgument("soundplay", a);
            return Usage(stderr, 2);
        }
    }

    std::string raw = out.empty() ? std::string() : out + ".raw";
    if (!raw.empty()) {
        // The output must be writable before the server is started to fill it.
        std::FILE* probe = std::fopen(raw.c_str(), "wb");
        if (!probe) {
            std::fprintf(stderr, "soundplay: cannot write %s: %s\n", raw.c_str(), std::strerror(errno));
            return 1;
        }
        std::fclose(probe);
        // With the probe gone, a raw file found after playing was written during this run and is
        // not left from an earlier one.
        std::remove(raw.c_str());
    }

    // The server reads files from one data folder only: the files to play
    // are copied into a fresh one.
    std::error_code tempError;
    std::filesystem::path temp = std::filesystem::temp_directory_path(tempError);
    temp /= "soundplay." + std::to_string(plat::NowUs());
    if (tempError || !std::filesystem::create_directories(temp, tempError)) {
        std::fprintf(stderr, "soundplay: cannot make the folder %s: %s\n", temp.string().c_str(),
                     tempError.message().c_str());
        return 1;
    }
    for (std::string* given : {&bgm, &se}) {
        if (given->empty()) continue;
        // The prefix keeps the two copies apart when both options name files called the same, and
        // the file's own name behind it keeps the extension. The option's string is then changed
        // to the copy, which is the path sent to the server.
        std::filesystem::path to = temp / ((given == &bgm ? "bgm_" : "se_") + std::filesystem::path(*given).filename().string());
        std::error_code ec;
        if (!std::filesystem::copy_file(*given, to, ec)) {
            std::fprintf(stderr, "soundplay: cannot read %s\n", given->c_str());
            std::filesystem::remove_all(temp, ec);
            return 1;
        }
        *given = to.string();
    }
    {
        if (bgm.empty()) {
            std::vector<float> tune;
            for (double hz : {220.0, 277.2, 329.6, 277.2}) {
                std::vector<float> note = fixtures::Tone(hz, 0.5, 0.3f, 2, 44100);
                tune.insert(tune.end(), note.begin(), note.end());
            }
            bgm = (temp / "tune.ogg").string();
            fixtures::WriteFile(bgm, fixtures::OggBytes(tune, 2, 44100));
        }
        if (se.empty()) {
            std::vector<float> chime = fixtures::Tone(1320, 0.25, 0.5f, 1, 22050);
            // A linear fade: the first sample keeps its full level, the middle one has half, and
            // the last is close to zero, so the effect does not end in a click.
            for (size_t f = 0; f < chime.size(); ++f) chime[f] *= 1.0f - static_cast<float>(f) / static_cast<float>(chime.size());
            se = (temp / "chime.wav").string();
            fixtures::WriteFile(se, fixtures::WavBytes(chime, 1, 22050));
        }
    }
    if (!out.empty()) {
        // The server inherits these and plays into the file.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    }

    int code = 0;
    CSound sound;
    // The time in the name gives this run an endpoint of its own, so it does not join a server
    // that a game or a second soundplay is using. The endpoint and the data folder are both set
    // before Connect starts the server.
    sound.SetEndpoint(plat::UserEndpointName("soundplay." + std::to_string(plat::NowUs())));
    sound.SetDataFolder(temp.string());
    if (sound.Connect(1, serverDir.c_str()) != 1) {
        std::fprintf(stderr, "soundplay: could not start %s/tonvault.dll\n", serverDir.c_str());
        code = 1;
    } else {
        sound.SetMusicVolume(0);
        sound.SetListener(0, 0, 0, 0, 1, 0);
        int music = sound.PlayMusicReply(0, bgm.c_str(), 0, 0, 99999999, 1, 44100);
        std::printf("music %s: %s\n", bgm.c_str(), music ? "playing" : "not playable");
        uint64_t start = plat::NowUs();
        int played = 0;
        while (static_cast<double>(plat::NowUs() - start) < seconds * 1e6) {
            double t = static_cast<double>(plat::NowUs() - start) / 1e6;
            if (played < 1 && t > 0.5) {
                played += sound.PlaySoundReply(se.c_str(), 1, 0, 0, 0, 0, 1.0f, 1.0f, 1, 1.0f) ? 1 : 0;
                if (played == 0) played = -100;  // not playable: do not try again
            }
            // Needs the first effect to have been accepted. played becomes 2 whatever the server
            // answers, so the second effect is sent once. With --seconds 1 the loop ends before it
            // is due.
            if (played == 1 && t > 1.5) {
                // To the right, one metre away.
                sound.PlaySoundReply(se.c_str(), 1, 10, 0, 0, 2, 1.0f, 0.1f, 2, 1.0f);
                played = 2;
            }
            plat::SleepMs(10);
        }
        std::printf("effect %s: %s\n", se.c_str(), played > 0 ? "played" : "not playable");
        int32_t pid = sound.StartedServer();
        sound.StopMusicFade(0, 300);
        // The fade takes 300 ms; the extra 50 let its end be played before the client disconnects.
        plat::SleepMs(350);
        sound.Disconnect();
        // Gives the server up to 200 waits of 10 ms, two seconds, to end by itself before it is
        // stopped. The raw file is read below, so the server must be through with writing it.
        for (int i = 0; i < 200 && pid > 0 && plat::ProcessRunning(pid); ++i) plat::SleepMs(10);
        if (pid > 0 && plat::ProcessRunning(pid)) plat::StopProcess(pid);
    }

    if (code == 0 && !out.empty()) {
        std::ifstream in(raw, std::ios::binary | std::ios::ate);
        std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        // Rounded down to whole stereo frames: 1004 bytes are 251 floats, of which 250 are kept.
        // The code below pairs the samples up and would otherwise meet a left one without its
        // right.
        std::vector<float> samples(static_cast<size_t>(std::max<std::streamoff>(size, 0)) / sizeof(float) / 2 * 2);
        in.seekg(0);
        if (!samples.empty()) in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        if (samples.empty()) {
            std::fprintf(stderr, "soundplay: the server wrote nothing to %s\n", raw.c_str());
            code = 1;
        } else {
            fixtures::WriteFile(out + ".wav", fixtures::WavBytes(samples, 2, 48000));
            if (!WriteWaveform(out + ".png", samples)) code = 1;
            std::printf("wrote %s.raw, %s.wav and %s.png (%.2f s)\n", out.c_str(), out.c_str(), out.c_str(),
                        static_cast<double>(samples.size() / 2) / 48000.0);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    return code;
}
