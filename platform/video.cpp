/*
 * Decodes movies to 32-bit pixels and encodes them from such pixels, through FFmpeg functions
 * looked up at run time. LoadMovieLibraries must succeed before any of those function pointers is
 * called, so both Open and EncodeMovie begin with it. A decoder reads its file through its own
 * callbacks, which watch a deadline shared by opening and NextFrame. NextFrame takes a finished
 * frame from the codec, or feeds it packets until one appears, then converts the frame for the
 * caller. Open decoders are also listed in a locked global table so that a library error can be
 * matched to a path.
 */
#include "platform/video.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include "platform/memory.h"

#include <mutex>
#include <thread>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// The movie libraries are loaded when the first movie is opened or written,
// not linked: they and what they need are most of a program's libraries, and
// every program (the game, each tool, each test) would otherwise map and
// relocate them at its start, movie or not. The names below stand for the
// libraries' functions in this file.
#define PLAT_VIDEO_UTIL(X)                                                                                   \
    X(av_strerror) X(av_malloc) X(av_free) X(av_freep) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_log_set_level) X(av_log_set_callback)             \
    X(av_log_default_callback)
#define PLAT_VIDEO_CODEC(X)                                                                                  \
    X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context)                       \
    X(avcodec_parameters_from_context) X(avcodec_open2) X(avcodec_receive_frame) X(avcodec_send_packet)      \
    X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_find_encoder) X(av_packet_alloc)               \
    X(av_packet_free) X(av_packet_unref) X(av_packet_rescale_ts)
#define PLAT_VIDEO_FORMAT(X)                                                                                 \
    X(avio_alloc_context) X(avio_context_free) X(avformat_alloc_context) X(avformat_open_input)              \
    X(avformat_find_stream_info) X(av_find_best_stream) X(avformat_close_input) X(av_read_frame)            \
    X(avformat_alloc_output_context2) X(avformat_new_stream) X(avio_open) X(avio_closep)                    \
    X(avformat_write_header) X(av_interleaved_write_frame) X(av_write_trailer) X(avformat_free_context)
#define PLAT_VIDEO_SCALE(X) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext) X(sws_getContext)

// Each pointer has its library function's name and is found first by unqualified lookup inside
// this namespace, so calls written in the usual way go through it and need no link-time symbol.
// The type comes from the header's declaration, and the value is null until LoadMovieLibraries
// fills it.
#define PLAT_VIDEO_POINTER(name) decltype(&::name) name = nullptr;
PLAT_VIDEO_UTIL(PLAT_VIDEO_POINTER)
PLAT_VIDEO_CODEC(PLAT_VIDEO_POINTER)
PLAT_VIDEO_FORMAT(PLAT_VIDEO_POINTER)
PLAT_VIDEO_SCALE(PLAT_VIDEO_POINTER)
#undef PLAT_VIDEO_POINTER

#define PLAT_VIDEO_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// The decoders open now, by the library contexts they own: a line the
// libraries write as an error about one of those contexts means its file is
// damaged, and the first such line of each file is preceded by one naming it
// (the libraries' own lines name no file).
struct OpenMovie {
    // Both addresses are used for comparison and are not dereferenced. The entry has to go before
    // the contexts are freed, or a later context at the same address would be taken for this
    // movie.
    const void* format;
    const void* codec;
    std::string path;
    bool named;
};
// Guards g_openMovies and the named flags in it, since library messages may arrive from a decoding
// thread while another thread opens or closes a movie.
std::mutex g_openMoviesLock;
std::vector<OpenMovie> g_openMovies;

void LogLine(void* context, int level, const char* format, va_list args) {
    if (context && level <= AV_LOG_ERROR) {
        std::lock_guard<std::mutex> l(g_openMoviesLock);
        for (OpenMovie& m : g_openMovies)
            if ((m.format == context || m.codec == context) && !m.named) {
                m.named = true;
                std::fprintf(stderr, "movie %s: damaged data, played on as the decoder reads it\n", m.path.c_str());
            }
    }
    // Called after the lock is released, so other threads are not held up while the message is
    // written. The default callback applies the log level itself.
    av_log_default_callback(context, level, format, args);
}

// Finding no entry is normal: an Impl dropped halfway through Open has a format context but was
// not yet listed.
void ForgetOpenMovie(const void* format) {
    std::lock_guard<std::mutex> l(g_openMoviesLock);
    for (size_t i = 0; i < g_openMovies.size(); ++i)
        if (g_openMovies[i].format == format) {
            g_openMovies.erase(g_openMovies.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Loads the libraries once; false (with a reason) when one or a function is missing.
bool LoadMovieLibraries(std::string* error) {
    // The outcome is settled once per process. Callers that arrive during loading wait in
    // call_once, later ones get the stored result, and a failure is not retried. The string is
    // written inside the once block only, so reading it afterwards needs no lock.
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        auto open = [](const char* soname) {
            void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!handle && failure.empty()) failure = std::string("cannot load ") + soname;
            return handle;
        };
        // Taken before the first dlopen, so that the release at the end can tell the mappings
        // these libraries added from those already there.
        const std::vector<MappedRange> before = FileMappingsNow();
        // The major number comes from the headers used to compile this code, giving libavutil.so.N
        // for major N. The structures are accessed directly below, so a library of another major
        // version could lay them out differently.
        void* util = open(PLAT_VIDEO_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR));
        void* scale = open(PLAT_VIDEO_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR));
        void* codec = open(PLAT_VIDEO_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR));
        void* format = open(PLAT_VIDEO_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR));
        if (!failure.empty()) return;
        bool missing = false;
        // The pointer is passed by reference, so its own declared type drives the cast of dlsym's
        // result. The search continues after a miss, but the failure text keeps the first missing
        // name.
        auto find = [&](void* handle, const char* name, auto& pointer) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(::dlsym(handle, name));
            if (!pointer && !missing) {
                missing = true;
                failure = std::string("the movie libraries lack ") + name;
            }
        };
#define PLAT_VIDEO_FIND_UTIL(name) find(util, #name, name);
#define PLAT_VIDEO_FIND_CODEC(name) find(codec, #name, name);
#define PLAT_VIDEO_FIND_FORMAT(name) find(format, #name, name);
#define PLAT_VIDEO_FIND_SCALE(name) find(scale, #name, name);
        PLAT_VIDEO_UTIL(PLAT_VIDEO_FIND_UTIL)
        PLAT_VIDEO_CODEC(PLAT_VIDEO_FIND_CODEC)
        PLAT_VIDEO_FORMAT(PLAT_VIDEO_FIND_FORMAT)
        PLAT_VIDEO_SCALE(PLAT_VIDEO_FIND_SCALE)
        if (!missing) av_log_set_callback(&LogLine);
#undef PLAT_VIDEO_FIND_UTIL
#undef PLAT_VIDEO_FIND_CODEC
#undef PLAT_VIDEO_FIND_FORMAT
#undef PLAT_VIDEO_FIND_SCALE
        // Loading them read every relocation table and much of their code
        // (the codecs' libraries too): some 20 MB the game would otherwise
        // hold for as long as it runs, though a movie uses little of it.
        ReleaseReadOnlyFilePagesSince(before);
    });
    if (!failure.empty() && error) *error = failure;
    return failure.empty();
}

// The preload's thread, joined before the libraries are first used and at
// process end.
struct Preload {
    std::mutex m;
    std::thread thread;
    // Destroying a std::thread that is still joinable ends the process, so the destructor waits
    // for the preload.
    ~Preload() { Join(); }
    void Join() {
        std::lock_guard<std::mutex> l(m);
        if (thread.joinable()) thread.join();
    }
};
Preload& ThePreload() {
    static Preload p;
    return p;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct VideoDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    // Set once the file has no more packets and the codec has been told so; frames it still holds
    // are yet to come out.
    bool draining = false;
    // Set when the last frame has been delivered; from then on NextFrame returns 0 at once.
    bool ended = false;
    // The zero time point means no limit. Open and NextFrame set a limit while they work and clear
    // it when they finish normally.
    Clock::time_point deadline{};

    int fd = -1;
    AVIOContext* io = nullptr;

    // Serves both as the library's interrupt callback and as the check inside Read, so one
    // deadline covers waits in either place.
    static int Interrupt(void* self) {
        const auto* impl = static_cast<const Impl*>(self);
        return impl->deadline != Clock::time_point{} && Clock::now() > impl->deadline ? 1 : 0;
    }

    // The file is read without blocking: a source that delivers nothing
    // (a stalled pipe or network file) gives up at the deadline.
    static int Read(void* self, uint8_t* buffer, int size) {
        auto* impl = static_cast<Impl*>(self);
        for (;;) {
            if (Interrupt(self)) return AVERROR_EXIT;
            pollfd p{impl->fd, POLLIN, 0};
            // Waiting at most 10 ms at a time brings the loop back to the deadline check even when
            // no data arrives. A timeout or a signal goes round again.
            const int r = ::poll(&p, 1, 10);
            if (r < 0 && errno != EINTR) return AVERROR(errno);
            if (r <= 0) continue;
            const ssize_t n = ::read(impl->fd, buffer, static_cast<size_t>(size));
            if (n == 0) return AVERROR_EOF;
            if (n > 0) return static_cast<int>(n);
            if (errno != EAGAIN && errno != EINTR) return AVERROR(errno);
        }
    }

    static int64_t Seek(void* self, int64_t offset, int whence) {
        auto* impl = static_cast<Impl*>(self);
        // The library asks for the file size through this pseudo-seek, which must not move the
        // file position.
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(impl->fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
        }
        // AVSEEK_FORCE is a hint of the library's own and not a value lseek knows, so it is masked
        // out of whence.
        const off_t r = ::lseek(impl->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
    }

    ~Impl() {
        // The entry is removed while the context still exists, and the codec and format are closed
        // before the I/O context and the descriptor they read through. Every member may still be
        // null here, because Open drops a partly built Impl on failure.
        if (format) ForgetOpenMovie(format);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        if (io) {
            // The buffer is freed through io because the library may have replaced the one Open
            // allocated. Closing the format leaves a caller-supplied I/O context alone, so both
            // are released here.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

void PreloadMovieLibraries() {
    Preload& p = ThePreload();
    std::lock_guard<std::mutex> l(p.m);
    // The thread stays joinable until Join is called, so repeated calls before that start nothing
    // new.
    if (!p.thread.joinable()) p.thread = std::thread([] { LoadMovieLibraries(nullptr); });
}

bool VideoDecoder::Open(const std::string& path, std::string* error) {
    Close();
    // Waits for a preload in progress, then LoadMovieLibraries returns its stored result or does
    // the loading now.
    ThePreload().Join();
    if (!LoadMovieLibraries(error)) return false;
    auto impl = std::make_unique<Impl>();
    // O_NONBLOCK keeps opening a pipe from waiting for a writer, and lets Read return to its
    // deadline check when there is no data.
    impl->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (impl->fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    struct stat st;
    const bool seekable = ::fstat(impl->fd, &st) == 0 && S_ISREG(st.st_mode);
    constexpr int kIoBuffer = 32768;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!ioBuffer) return false;
    // The callbacks receive the Impl's address, so the object must not move. Moving the unique_ptr
    // into impl_ later leaves that address unchanged. A source that is not a regular file gets no
    // seek callback.
    impl->io = avio_alloc_context(ioBuffer, kIoBuffer, 0, impl.get(), &Impl::Read, nullptr,
                                  seekable ? &Impl::Seek : nullptr);
    if (!impl->io) {
        av_free(ioBuffer);
        return false;
    }
    impl->io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    impl->format = avformat_alloc_context();
    if (!impl->format) return false;
    impl->format->pb = impl->io;
    impl->format->interrupt_callback.callback = &Impl::Interrupt;
    impl->format->interrupt_callback.opaque = impl.get();
    // Five seconds cover both opening the container and probing its streams. The limit is lifted
    // once the decoder is ready, so time spent between frames does not count against it.
    impl->deadline = Clock::now() + std::chrono::seconds(5);
    av_log_set_level(AV_LOG_ERROR);
    int r = avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        // avformat_open_input frees the context on failure.
        impl->format = nullptr;
        if (error) *error = AvError(r);
        return false;
    }
    r = avformat_find_stream_info(impl->format, nullptr);
    if (r < 0) {
        if (error) *error = AvError(r);
        return false;
    }
    const AVCodec* decoder = nullptr;
    impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (impl->stream < 0 || !decoder) {
        if (error) *error = "no video stream";
        return false;
    }
    impl->codec = avcodec_alloc_context3(decoder);
    if (!impl->codec ||
        avcodec_parameters_to_context(impl->codec, impl->format->streams[impl->stream]->codecpar) < 0 ||
        avcodec_open2(impl->codec, decoder, nullptr) < 0) {
        if (error) *error = "cannot open the decoder";
        return false;
    }
    // Sizes beyond the texture are refused rather than trusted.
    if (impl->codec->width <= 0 || impl->codec->height <= 0 || impl->codec->width > 4096 ||
        impl->codec->height > 4096) {
        if (error) *error = "bad frame size";
        return false;
    }
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!impl->frame || !impl->packet) return false;
    impl->deadline = {};
    {
        std::lock_guard<std::mutex> l(g_openMoviesLock);
        g_openMovies.push_back({impl->format, impl->codec, path, false});
    }
    impl_ = std::move(impl);
    return true;
}

void VideoDecoder::Close() { impl_.reset(); }
bool VideoDecoder::IsOpen() const { return impl_ != nullptr; }
int VideoDecoder::Width() const { return impl_ ? impl_->codec->width : 0; }
int VideoDecoder::Height() const { return impl_ ? impl_->codec->height : 0; }

double VideoDecoder::FrameRate() const {
    if (!impl_) return 0;
    const AVRational r = impl_->format->streams[impl_->stream]->avg_frame_rate;
    // A zero denominator marks an unknown rate and gives 0; 30000/1001 gives about 29.97.
    return r.den ? av_q2d(r) : 0;
}

int64_t VideoDecoder::DeclaredFrames() const {
    if (!impl_) return 0;
    // The container's own figure, which is zero when it does not state one; it is not a count of
    // frames that will decode.
    const int64_t n = impl_->format->streams[impl_->stream]->nb_frames;
    return n > 0 ? n : 0;
}

int VideoDecoder::NextFrame(std::vector<uint32_t>* argb, uint32_t timeoutMs) {
    if (!impl_ || impl_->ended) return 0;
    Impl& d = *impl_;
    // Returns 1 with a picture, 0 at the end of the movie, and -1 on an error or when the time
    // runs out. The deadline is compared only after the codec asks for more input, so a frame
    // already waiting inside it is delivered even with a timeout of 0.
    d.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    for (;;) {
        int r = avcodec_receive_frame(d.codec, d.frame);
        if (r == 0) {
            const int w = d.codec->width, h = d.codec->height;
            // The conversion below reads h rows of w pixels, so a frame of another size would be
            // read outside its planes or only in part.
            if (d.frame->width != w || d.frame->height != h) {
                av_frame_unref(d.frame);
                result = -1;
                break;
            }
            // The converter is reused from frame to frame and rebuilt if the size or pixel format
            // changes.
            d.sws = sws_getCachedContext(d.sws, w, h, static_cast<AVPixelFormat>(d.frame->format), w, h,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!d.sws) {
                av_frame_unref(d.frame);
                break;
            }
            argb->assign(size_t(w) * size_t(h), 0);
            uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(argb->data()), nullptr, nullptr, nullptr};
            // Rows are packed without padding: a width of 640 gives a pitch of 2560 bytes. B, G,
            // R, A in memory order reads as 0xAARRGGBB in a little-endian uint32_t.
            int pitches[4] = {w * 4, 0, 0, 0};
            sws_scale(d.sws, d.frame->data, d.frame->linesize, 0, h, planes, pitches);
            av_frame_unref(d.frame);
            result = 1;
            break;
        }
        if (r == AVERROR_EOF) {
            d.ended = true;
            result = 0;
            break;
        }
        // EAGAIN means the codec needs another packet before it can give a frame; other codes are
        // decoding errors and leave result at -1.
        if (r != AVERROR(EAGAIN)) break;
        if (Clock::now() > d.deadline) break;
        if (d.draining) {
            d.ended = true;
            result = 0;
            break;
        }
        r = av_read_frame(d.format, d.packet);
        if (r == AVERROR_EOF) {
            d.draining = true;
            // A null packet starts draining: codecs that reorder or delay frames hand over the
            // ones they still hold, then report AVERROR_EOF above.
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (r < 0) break;  // a read error or the deadline
        if (d.packet->stream_index == d.stream) {
            r = avcodec_send_packet(d.codec, d.packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                av_packet_unref(d.packet);
                break;
            }
        }
        // Releases the packet's data whether it was sent or belongs to another stream, such as
        // sound, before the next read reuses the packet.
        av_packet_unref(d.packet);
    }
    d.deadline = {};
    return result;
}

bool EncodeMovie(const std::string& path, int width, int height, int frames, int fps,
                 const std::function<void(int, uint32_t*)>& fill, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // YUV420P stores colour at half size in both directions, so 320x240 has 160x120 colour planes;
    // odd sizes are refused.
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || frames <= 0 || fps <= 0)
        return fail("bad size or length");
    std::string why;
    if (!LoadMovieLibraries(&why)) return fail(why);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0 || !format)
        return fail("unknown container");
    // Takes over the format context as soon as it exists, so each later return, failed or not,
    // frees what has been made so far. The output file is closed before the context that points to
    // it is freed.
    struct Cleanup {
        AVFormatContext* format;
        AVCodecContext* codec = nullptr;
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        SwsContext* sws = nullptr;
        ~Cleanup() {
            sws_freeContext(sws);
            av_frame_free(&frame);
            av_packet_free(&packet);
            avcodec_free_context(&codec);
            if (format && format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    } c{format};
    const AVCodecID id = std::strstr(path.c_str(), ".mpg") ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG4;
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) return fail("no encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    c.codec = avcodec_alloc_context3(encoder);
    if (!stream || !c.codec) return fail("out of memory");
    c.codec->width = width;
    c.codec->height = height;
    c.codec->time_base = AVRational{1, fps};
    c.codec->framerate = AVRational{fps, 1};
    c.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    c.codec->gop_size = 12;
    c.codec->bit_rate = 2000000;
    // Containers with this flag keep codec headers once at the start instead of in the stream. The
    // encoder must know before it is opened, and the parameters are copied to the stream after
    // that so they include the headers it produced.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c.codec, encoder, nullptr) < 0) return fail("cannot open the encoder");
    avcodec_parameters_from_context(stream->codecpar, c.codec);
    stream->time_base = c.codec->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot create the file");
    if (avformat_write_header(format, nullptr) < 0) return fail("cannot write the header");
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.frame || !c.packet) return fail("out of memory");
    c.frame->format = AV_PIX_FMT_YUV420P;
    c.frame->width = width;
    c.frame->height = height;
    if (av_frame_get_buffer(c.frame, 0) < 0) return fail("out of memory");
    c.sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                           nullptr, nullptr);
    if (!c.sws) return fail("no converter");
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    // Hands one frame to the encoder, or null to flush it, then writes all packets that are ready.
    // One frame may yield none at first, as encoders can hold frames back.
    auto drain = [&](bool flush) {
        if (avcodec_send_frame(c.codec, flush ? nullptr : c.frame) < 0) return false;
        while (avcodec_receive_packet(c.codec, c.packet) == 0) {
            // Writing the header may change the stream's time base. At 25 fps frame 3 has time 3
            // in units of 1/25; in a stream counting 1/90000 it becomes 10800.
            av_packet_rescale_ts(c.packet, c.codec->time_base, stream->time_base);
            c.packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, c.packet) < 0) return false;
        }
        return true;
    };
    for (int f = 0; f < frames; ++f) {
        // The same buffer is passed each time, so fill finds the previous picture in it, and zeros
        // on the first call.
        fill(f, argb.data());
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        if (av_frame_make_writable(c.frame) < 0) return fail("frame busy");
        const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(argb.data()), nullptr, nullptr, nullptr};
        const int pitches[4] = {width * 4, 0, 0, 0};
        sws_scale(c.sws, src, pitches, 0, height, c.frame->data, c.frame->linesize);
        c.frame->pts = f;
        if (!drain(false)) return fail("encode failed");
    }
    // The delayed packets have to be written before the trailer, which completes the file.
    if (!drain(true)) return fail("encode failed");
    if (av_write_trailer(format) < 0) return fail("cannot finish the file");
    return true;
}

}  // namespace plat
