#pragma once
// The motion-order runner's shared pieces: the order context every handler
// receives, the 118-entry handler table, the bounded stream reads of the
// control-flow handlers and the layer frame step.
//
// Streams come from compiled scripts as they are, so every length, offset
// and jump read from one is checked against the stream before it is used;
// a stream that fails a check stops its layer's orders (one alert) until
// the layer gets a new animation.
#include <cstddef>
#include <cstdint>

#include "actor/charmgr.h"

struct ScrArgSlot;

struct OrderContext {
    ScrArgSlot* args;  // sixteen slots, filled for this order
    int32_t layer;     // the running layer
    int32_t partner;   // the other layer
    int32_t motionStart, motionEnd;  // frame range of the layer's clip (0 before it is read)
    float* step0;      // step lengths of this call; a handler may change them
    float* step1;
    const uint8_t** pc;  // after the decoded order; a handler that jumps writes here
};

// (character, context) -> 0 not finished, 1 finished (no more orders on this
// layer this step), 2 finished (run the next order now).
using OrderHandler = int (*)(CCharMgr& chr, OrderContext& ctx);
enum : int { kOrderWait = 0, kOrderDone = 1, kOrderNext = 2 };

constexpr int kOrderArgSlots = 16;

// Handler of opcode 0xC000 + index.
OrderHandler MotionOrderHandler(int index);

namespace orderstream {

// Bounds of a layer's stream: [start, end).
struct Span {
    const uint8_t* start;
    const uint8_t* end;
    bool Has(const uint8_t* p, size_t n) const {
        return p >= start && p <= end && static_cast<size_t>(end - p) >= n;
    }
};
inline Span Of(const LayerRecord& l) {
    const int32_t n = l.orderStream && l.orderStreamSize > 0 ? l.orderStreamSize : 0;
    return {l.orderStream, l.orderStream + n};
}

// The layer's orders stop where they stand: the alert (unless null) once,
// then nothing runs on the layer until its next animation.
void HoldOrders(LayerRecord& l, const char* alert);

}  // namespace orderstream

// The layer's frame step and its synchronisation with the other layer, for
// a layer whose clip range [start, end] is known.
void AdvanceLayerFrame(CCharMgr& chr, int layer, int partner, float step, int start, int end);

// The whole frames of a pose blend still to run. A blend length read from a
// motion file may lie past any int: it converts as the processor does.
int PoseBlendFrames(float remaining);

// The step length of the running layer.
inline float& LayerStep(OrderContext& ctx) { return ctx.layer == 0 ? *ctx.step0 : *ctx.step1; }
// Integer and float value of an argument slot.
int32_t ArgInt(const OrderContext& ctx, int n);
float ArgFloat(const OrderContext& ctx, int n);
const char* ArgText(const OrderContext& ctx, int n);
// A layer filter argument: -1 any layer, else only that one.
inline bool FilterAllows(const OrderContext& ctx, int32_t filter) { return filter == -1 || filter == ctx.layer; }

// Control-flow labels reached as orders (orderflow.cpp).
namespace orderflow {
int Case(CCharMgr& c, OrderContext& x);
int Default(CCharMgr& c, OrderContext& x);
int BracketStart(CCharMgr& c, OrderContext& x);
int Goto(CCharMgr& c, OrderContext& x);
}  // namespace orderflow

// Command handlers of animation flow, waits and input (ordercmd_anim.cpp).
namespace ordercmd {
int Animation(CCharMgr& c, OrderContext& x);
int Wait(CCharMgr& c, OrderContext& x);
int WaitAnimation(CCharMgr& c, OrderContext& x);
int Wait2(CCharMgr& c, OrderContext& x);
int Wait3(CCharMgr& c, OrderContext& x);
int Wait4(CCharMgr& c, OrderContext& x);
int Wait5(CCharMgr& c, OrderContext& x);
int WaitKey(CCharMgr& c, OrderContext& x);
int WaitFling(CCharMgr& c, OrderContext& x);
int WaitJumping(CCharMgr& c, OrderContext& x);
int WaitProcess(CCharMgr& c, OrderContext& x);
int Next(CCharMgr& c, OrderContext& x);
int Next2(CCharMgr& c, OrderContext& x);
int StopAnimation(CCharMgr& c, OrderContext& x);
int StartAnimation(CCharMgr& c, OrderContext& x);
int EnableChange(CCharMgr& c, OrderContext& x);
int CheckChange(CCharMgr& c, OrderContext& x);
int Change(CCharMgr& c, OrderContext& x);
int Change2(CCharMgr& c, OrderContext& x);
int InputStart(CCharMgr& c, OrderContext& x);
int InputEnd(CCharMgr& c, OrderContext& x);
int Process(CCharMgr& c, OrderContext& x);
int Priority(CCharMgr& c, OrderContext& x);
int Synchro(CCharMgr& c, OrderContext& x);
int NoEffect(CCharMgr& c, OrderContext& x);
int WaitFling2(CCharMgr& c, OrderContext& x);
int WaitJumping2(CCharMgr& c, OrderContext& x);
int SetEventChangeAnime(CCharMgr& c, OrderContext& x);
int SetEventNextAnime(CCharMgr& c, OrderContext& x);
// The handlers of movement and character state (ordercmd_move.cpp) and of
// attacks, effects, sound, camera, lights and model (ordercmd_fx.cpp), put
// into the table by opcode index.
void AddMovementOrders(OrderHandler* table);
void AddOutwardOrders(OrderHandler* table);
}  // namespace ordercmd
