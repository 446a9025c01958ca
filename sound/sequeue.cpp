/*
 * Passes plays and stops to one installed sink, in a common Request form so that their order
 * survives the queue. On the thread that called SetSE3DSink, Submit runs a request at once; from
 * another thread it copies the request into a fixed array, which FlushQueuedSE3D later empties.
 * Without a sink the entry points return 0, so SetSE3DSink has to come first.
 */
#include "sound/sequeue.h"

#include <atomic>
#include <thread>

#include "sound/seplayer.h"

SE3DSink::~SE3DSink() = default;

namespace {

struct Request {
    int32_t id;
    Vector4 position;
    int32_t volume;  // the count of a stop
    float pitch;
    bool voice;
    bool stop = false;
};

constexpr int kQueueSize = 256;

// The queue is held only for a copy; a spin lock is enough.
std::atomic<bool> queueLock{false};
Request queue[kQueueSize];
int queued = 0;
std::atomic<SE3DSink*> currentSink{nullptr};
std::atomic<std::thread::id> mainThread{};

struct QueueGuard {
    QueueGuard() {
        while (queueLock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    ~QueueGuard() { queueLock.store(false, std::memory_order_release); }
};

}  // namespace

void SetSE3DSink(SE3DSink* sink) {
    QueueGuard g;
    currentSink.store(sink, std::memory_order_release);
    mainThread.store(std::this_thread::get_id(), std::memory_order_release);
    // Requests queued for the previous sink must not reach the new one.
    queued = 0;
}

namespace {

void PlayRequest(SE3DSink* sink, const Request& r) {
    if (r.stop)
        sink->Stop(r.id, r.volume, r.voice ? 1 : 0);
    else if (r.voice)
        sink->PlayVoice(r.id, r.position, r.volume);
    else
        sink->Play(r.id, r.position, r.volume, r.pitch);
}

// The main thread plays at once; a worker's request waits for the flush.
int Submit(SE3DSink* sink, const Request& r) {
    // A main-thread request does not wait for queued ones and can overtake what workers submitted
    // earlier.
    if (std::this_thread::get_id() == mainThread.load(std::memory_order_acquire)) {
        PlayRequest(sink, r);
        return 1;
    }
    QueueGuard g;
    // When all 256 places are taken, the newest request is the one lost.
    if (queued >= kQueueSize) return 0;
    queue[queued++] = r;
    return 1;
}

}  // namespace

int PlaySE3DAt(int32_t id, const Vector4& position, int32_t volume, int32_t, int32_t, int32_t, float pitch, int32_t voice) {
    SE3DSink* sink = currentSink.load(std::memory_order_acquire);
    if (!sink) return 0;
    return Submit(sink, Request{id, position, volume, pitch, voice != 0});
}

int StopQueuedSE(int32_t id, int32_t count, int32_t voice) {
    SE3DSink* sink = currentSink.load(std::memory_order_acquire);
    if (!sink) return 0;
    Request r{id, Vector4(), count, 1.0f, voice != 0};
    r.stop = true;
    return Submit(sink, r);
}

int FlushQueuedSE3D() {
    // The copy lets the sink run with the queue unlocked, so workers can go on submitting while
    // the sound client waits for its server. What they add meanwhile is left for the next flush.
    Request local[kQueueSize];
    int n;
    {
        QueueGuard g;
        n = queued;
        for (int i = 0; i < n; ++i) local[i] = queue[i];
        queued = 0;
    }
    SE3DSink* sink = currentSink.load(std::memory_order_acquire);
    if (sink)
        for (int i = 0; i < n; ++i) PlayRequest(sink, local[i]);
    return n;
}

void SEPlayerSink::Play(int32_t id, const Vector4& position, int32_t volume, float pitch) {
    // The zeros ask for the plain play form, label 0 and range mode 0, which places the sound by
    // direction alone.
    if (player_) player_->PlaySE3DAt(id, position, volume, 0, 0, 0, pitch, 0);
}

void SEPlayerSink::PlayVoice(int32_t id, const Vector4& position, int32_t volume) {
    if (player_) player_->PlaySE3DAt(id, position, volume, 0, 0, 0, 1.0f, 1);
}

void SEPlayerSink::Stop(int32_t id, int32_t count, int32_t voice) {
    if (player_) player_->StopSE(id, count, voice);
}
