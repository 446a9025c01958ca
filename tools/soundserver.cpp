// The sound server: listens on the endpoint socket the game binds and hands
// it (or on a named endpoint), answers its requests and plays through the SDL audio device. The game starts it; it
// ends on the game's disconnect, on SIGTERM, or once no game has been
// connected for the linger time. It speaks only to processes of its own user
// and reads only regular files below the data folder it is given.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "platform/alert.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/msgchan.h"
#include "sound/soundproto.h"
#include "sound/soundserver.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

int Usage(FILE* out, int code) {
    std::fprintf(out,
                 "usage: tonvault.dll [--data DIR] [--endpoint NAME | --listen-fd N] [--ready-fd N] [--linger MS]\n"
                 "  The game's sound server (started by the game itself).\n"
                 "  --data DIR       the game's data folder: the only place sound files are read\n"
                 "                   from (without it no file is played)\n"
                 "  --endpoint NAME  local endpoint to listen on (default %s)\n"
                 "  --listen-fd N    listen on the endpoint socket the game bound and passed as\n"
                 "                   descriptor N (how the game starts it: the name stays private)\n"
                 "  --ready-fd N     send one byte on the socket passed as descriptor N once\n"
                 "                   requests are answered (the game waits for it at start-up)\n"
                 "  --linger MS      end after MS milliseconds without a client (default 5000)\n"
                 "  SDL_AUDIODRIVER picks the output (\"disk\" writes SDL_DISKAUDIOFILE).\n"
                 "  TONVAULT_REQUEST_LOG=FILE appends to FILE the positioned sounds started and,\n"
                 "  at every listener move, how loud each one playing is heard.\n",
                 sndproto::DefaultEndpoint().c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::string endpoint = sndproto::DefaultEndpoint();
    std::string data;
    long linger = 5000;
    int listenFd = -1, readyFd = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return Usage(stdout, 0);
        if (a == "--endpoint" && i + 1 < argc) {
            endpoint = argv[++i];
        } else if ((a == "--listen-fd" || a == "--ready-fd") && i + 1 < argc) {
            char* end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            if (!end || *end || fd < 0 || fd > 1024) {
                BadArgument("tonvault", a + " " + argv[i]);
                return Usage(stderr, 2);
            }
            (a == "--listen-fd" ? listenFd : readyFd) = static_cast<int>(fd);
        } else if (a == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (a == "--linger" && i + 1 < argc) {
            char* end = nullptr;
            linger = std::strtol(argv[++i], &end, 10);
            if (!end || *end || linger < 0) {
                BadArgument("tonvault", std::string("--linger ") + argv[i]);
                return Usage(stderr, 2);
            }
        } else {
            BadArgument("tonvault", a);
            return Usage(stderr, 2);
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    plat::MsgServer listener;
    if (listenFd >= 0) {
        if (!listener.ListenOn(listenFd)) {
            std::fprintf(stderr, "tonvault: descriptor %d is no bound endpoint socket\n", listenFd);
            return 1;
        }
    } else if (!listener.Listen(endpoint)) {
        std::fprintf(stderr, "tonvault: endpoint %s is taken or invalid\n", endpoint.c_str());
        return 1;
    }
    plat::Mixer mixer;
    SoundServer server(mixer);
    if (!data.empty() && !server.SetDataFolder(data))
        std::fprintf(stderr, "tonvault: data folder %s not found; no file will be played\n", data.c_str());
    listener.onPeerGone = [&](int peer) { server.PeerGone(peer); };
    // Set by whoever starts the game (the game passes its surroundings on):
    // the only way to reach a server the game itself starts.
    std::FILE* requestLog = nullptr;
    if (const char* path = std::getenv("TONVAULT_REQUEST_LOG"); path && *path) {
        requestLog = std::fopen(path, "a");
        if (!requestLog) std::fprintf(stderr, "tonvault: cannot write the request log %s\n", path);
    }
    if (requestLog)
        server.SetRequestLog([requestLog](const std::string& line) {
            std::fprintf(requestLog, "%s\n", line.c_str());
            std::fflush(requestLog);
        });
    // Alerts raised in here go to the log the game shares: no box of the
    // server's own, and no answer that would end it.
    plat::SetAlertHandler([&server](const std::string& message) {
        std::string m = message;
        while (!m.empty() && m.back() == '\n') m.pop_back();
        server.Say(m.c_str(), plat::AlertFileName());
        return true;
    });
    plat::AudioOutput output;
    bool device = output.Open(&mixer);
    if (!device) std::fprintf(stderr, "tonvault: no audio device; mixing without output\n");

    // Listening, with its output open: the game waits for this word.
    if (readyFd >= 0 && !plat::SignalReady(readyFd))
        std::fprintf(stderr, "tonvault: nobody waits on descriptor %d for the start\n", readyFd);

    std::vector<float> scratch;
    uint64_t lastRender = plat::NowUs();
    uint64_t lastClient = plat::NowUs();
    while (!g_stop && !server.CloseRequested()) {
        listener.Poll(20, [&](int peer, const plat::ChanMessage& m) { return server.Handle(peer, m); });
        uint64_t now = plat::NowUs();
        if (listener.PeerCount() > 0) lastClient = now;
        if (now - lastClient > static_cast<uint64_t>(linger) * 1000) break;
        if (!device) {
            // Keep time without a device so that sounds still end.
            size_t frames = static_cast<size_t>((now - lastRender) * plat::kMixRate / 1000000);
            if (frames > 0) {
                scratch.resize(frames * 2);
                mixer.Render(scratch.data(), frames);
                lastRender += frames * 1000000 / plat::kMixRate;
            }
        }
    }
    output.Close();
    listener.Close();
    server.SetRequestLog(nullptr);
    if (requestLog) std::fclose(requestLog);
    plat::SetAlertHandler(nullptr);
    return 0;
}
