#pragma once
// Positional sound requests of the characters. Characters step on worker
// threads, and the sound client may hold its lock for up to 100 ms while the
// server answers, so a request made off the main thread is only copied into
// a short queue; the main thread plays it at its next flush. Requests made
// on the main thread go straight to the sink.
#include <cstdint>

#include "core/math_vector.h"

class SE3DSink {
public:
    virtual ~SE3DSink();
    virtual void Play(int32_t id, const Vector4& position, int32_t volume, float pitch) = 0;
    // A voice (the voice table's id) at a position; sinks that only count
    // sound effects let it pass.
    virtual void PlayVoice(int32_t, const Vector4&, int32_t) {}
    // Stops a sound effect (number, count, voice flag) as the front end's
    // StopSE does; sinks that only count plays let it pass.
    virtual void Stop(int32_t, int32_t, int32_t) {}
};

// Installs the sink (not owned; null drops every request) and makes the
// calling thread the main thread. Queued requests are dropped.
void SetSE3DSink(SE3DSink* sink);

// Positional sound effect (number, position, volume, 0, 0, 0, pitch, 0); a
// non-zero last argument plays the voice of that number instead.
// Never waits on the sound client. 1 when played or queued, 0 when dropped
// (no sink, or the queue is full).
int PlaySE3DAt(int32_t id, const Vector4& position, int32_t volume = 100, int32_t c = 0, int32_t label = 0,
               int32_t rangeMode = 0, float pitch = 1.0f, int32_t voice = 0);

// Stops a sound effect (number, count, voice flag). Off the main thread the
// stop waits in the queue behind the plays made before it. 1 when done or
// queued, 0 when dropped.
int StopQueuedSE(int32_t id, int32_t count = 1, int32_t voice = 0);

// On the main thread: plays the queued requests in order. The count played.
int FlushQueuedSE3D();

class SEPlayer;

// The sink of the game and the tools: the sound front end's positional play
// (the pitch argument is the front end's range).
class SEPlayerSink final : public SE3DSink {
public:
    explicit SEPlayerSink(SEPlayer* player) : player_(player) {}
    void Play(int32_t id, const Vector4& position, int32_t volume, float pitch) override;
    void PlayVoice(int32_t id, const Vector4& position, int32_t volume) override;
    void Stop(int32_t id, int32_t count, int32_t voice) override;

private:
    SEPlayer* player_;
};
