// The motion-order runner: per step and layer it advances the frame, keeps
// the layers in step, runs the orders of the layer's stream until one waits
// or yields, and tests the layer's change triggers. Orders are decoded into
// sixteen argument slots and dispatched through the 118-entry table.
#include "actor/motion/orderrunner.h"

#include <cmath>
#include <cstring>

#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/padstate.h"
#include "core/bytes.h"
#include "field/gamemain.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

using namespace motionorder;

namespace {

// Marks a layer whose animation changed. RunOrders clears it before the layer's orders run, so
// finding it set afterwards means a change during that run; RunChangedOrders repeats for as long
// as it is.
constexpr uint32_t kAnimeChangedOrderrunner = 0x800;
constexpr const char* kDecodeAlert = "GetAnimeOrder2 \xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x97\xE3\x81\x84\xE3\x82\x88\xEF\xBC\x9F";
constexpr const char* kBadOrderAlert = "mtd order hen";
// More orders than this in one loop only happen in a stream that jumps in
// circles; the layer stops for the step.
constexpr int kMaxOrdersPerLoop = 4096;
// RunChangedOrders: runs of one layer in one call, and nesting through the
// change triggers (a trigger that fires again at once in the new animation).
constexpr int kMaxChangedRuns = 32;
constexpr int kMaxChangeDepth = 4;

// Orders that keep waiting while a layer catches up with its partner.
bool IsPendingOrder(int op) {
    // The numbers are handler table indexes. In RunOrderLoop a listed order goes on waiting with
    // its timer kept, while any other waiting order is stepped past during catch-up.
    const int i = op - kOpFirst;
    return (i >= 0x01 && i <= 0x07) || (i >= 0x09 && i <= 0x0C) || (i >= 0x1B && i <= 0x1F) ||
           (i >= 0x26 && i <= 0x28) || i == 0x2C || i == 0x2D || (i >= 0x36 && i <= 0x3A) ||
           (i >= 0x3E && i <= 0x41) || (i >= 0x52 && i <= 0x55) || i == 0x6A || i == 0x6B;
}

// Gives 0 for a character that is not a player, so callers can compare the mode without a null
// check.
int PlayerAiMode(CCharMgr& c) {
    const CPlayer* p = (c.kind & 1) ? dynamic_cast<CPlayer*>(&c) : nullptr;
    return p ? p->aiMode : 0;
}

// What the table holds before the families fill it; every opcode then has
// its own handler.
int NoHandler(CCharMgr&, OrderContext&) { return kOrderNext; }

// The opcode without keyword or handler.
int OrderHen(CCharMgr&, OrderContext&) {
    plat::Alert(kBadOrderAlert);
    return kOrderDone;
}

// The table holds plain functions of one signature, so the control-flow members are reached
// through these forwarders.
int If(CCharMgr& c, OrderContext& x) { return c.OrderIf(x); }
int ElseIf(CCharMgr& c, OrderContext& x) { return c.OrderElseIf(x); }
int Else(CCharMgr& c, OrderContext& x) { return c.OrderElse(x); }
int Switch(CCharMgr& c, OrderContext& x) { return c.OrderSwitch(x); }
int Break(CCharMgr& c, OrderContext& x) { return c.OrderBreak(x); }
int BlockClose(CCharMgr& c, OrderContext& x) { return c.OrderBlockClose(x); }

// Filled in three passes in which a later write wins: NoHandler everywhere, then the entries
// listed here, then the two families. The first pass means a call through the table never meets an
// unset pointer.
struct HandlerTable {
    OrderHandler entries[kOpCount];
    HandlerTable() {
        for (OrderHandler& h : entries) h = NoHandler;
        using namespace ordercmd;
        const std::pair<int, OrderHandler> own[] = {
            {0x00, Animation},     {0x01, Wait},          {0x02, WaitAnimation},
            {0x03, Wait2},         {0x04, Wait3},         {0x05, Wait4},
            {0x06, Wait5},         {0x07, WaitKey},       {0x08, WaitFling},
            {0x09, WaitJumping},   {0x0A, WaitProcess},   {0x0B, Next},
            {0x0C, Next2},         {0x0D, StopAnimation}, {0x0E, StartAnimation},
            {0x23, EnableChange},  {0x26, CheckChange},   {0x27, Change},
            {0x28, Change2},       {0x2C, InputStart},    {0x2D, InputEnd},
            {0x36, If},            {0x37, ElseIf},        {0x38, Else},
            {0x39, Switch},        {0x3A, Process},       {0x3B, Priority},
            {0x3C, Synchro},       {0x4E, OrderHen},      {0x4F, NoEffect},
            {0x51, NoEffect},      {0x55, Break},         {0x56, BlockClose},
            {0x57, orderflow::Case}, {0x58, orderflow::Default}, {0x59, orderflow::BracketStart},
            {0x5A, orderflow::Goto}, {0x5E, WaitFling2},  {0x5F, WaitJumping2},
            {0x61, SetEventChangeAnime}, {0x63, SetEventNextAnime},
        };
        for (const auto& [i, h] : own) entries[i] = h;
        AddMovementOrders(entries);
        AddOutwardOrders(entries);
    }
};

const HandlerTable& Handlers() {
    // Built on the first call and constant afterwards; the language makes this initialization
    // happen once even when several threads arrive together.
    static const HandlerTable table;
    return table;
}

// The change trigger of that kind: whether it fires now.
bool TriggerFires(CCharMgr& c, int kind) {
    CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    if (kind >= 1 && kind <= 8) {
        // The pad decides only for a leader whose input is not blocked. Everyone else, and a
        // leader with blocked input, falls through to the random choice below.
        if (c.IsLeader() && gm && gm->inputBlockWord == 0) {
            // Logical button and feedback of the pad conditions.
            static constexpr int kButton[9] = {0, 0, 3, 1, 1, 5, 4, 6, 7};
            static constexpr int kFeedback[9] = {0, 4, 7, 5, 5, 0, 0, 0, 0};
            if (!game->buttonMap.IsPressed(kButton[kind], 1)) return false;
            // A feedback entry of 0 means the button has none.
            if (kFeedback[kind]) gm->SetButtonFeedback(kFeedback[kind], 10, 20.0f);
            return true;
        }
        if (kind == 1 && !c.lockTarget) return false;
        const uint32_t frame = game ? game->stepCounter : 0;
        // Tried on every fourth step with a chance of 650 in 1000, so a character without the pad
        // reacts after an irregular delay. With no game the frame is 0 and each call draws.
        return frame % 4 == 0 && plat::Rand() % 1000 < 650;
    }
    switch (kind) {
    // True only in the step where the character leaves the ground; kind 11 holds during the whole
    // fall.
    case 10: return c.wasOnGround != c.onGround && !c.onGround;
    case 11: return !c.onGround && c.vertSpeed < 0.0f;
    case 13: return c.blockedCount >= 2;
    case 14: return c.hitReceived != 0;
    case 15:
        if (!(c.GetLayerFlags() & 0x1)) return false;
        // The bit is used up on both layers, so one setting of it fires one change and the other
        // layer does not fire again.
        c.ClearLayerFlags(0, 0x1);
        c.ClearLayerFlags(1, 0x1);
        return true;
    // Kinds 9, 12 and those above 15 do not fire; values of 0 or less are already skipped by the
    // caller as empty slots.
    default: return false;
    }
}

void RunChangeTriggers(CCharMgr& c, int n) {
    LayerRecord& l = c.layers[n];
    // The slots are tested in order and the first that fires wins. Later ones are not tested,
    // which matters for kind 15, as testing it clears its bit.
    for (int k = 0; k < 4; ++k) {
        if (l.eventChangeKinds[k] <= 0 || !TriggerFires(c, l.eventChangeKinds[k])) continue;
        const int id = l.eventChangeAnimes[k];
        const int replace = l.eventChangeOptions[k] == 0 ? 1 : 0;
        // One set serves both layers: a second would make the new animation
        // its own previous one and count a combo step twice.
        c.layers[0].reqAnime = c.layers[1].reqAnime = id;
        c.SetAnime(id, -1, replace);
        for (LayerRecord& r : c.layers) {
            r.orderTime = 0.0f;
            // Must follow SetAnime, so that both layers start at the beginning of the stream they
            // hold after the change.
            r.orderPtr = r.orderStream;
        }
        // Cleared before the new orders run: RunChangedOrders comes back here through RunOrders,
        // and a kind 14 trigger of the new animation would otherwise fire on the same hit.
        c.hitReceived = 0;
        c.RunChangedOrders();
        // The slots may now belong to the new animation, so the loop must not go on with them.
        return;
    }
    c.hitReceived = 0;
}

void RunOrderLoop(CCharMgr& c, OrderContext& x, ScrArgSlot* args) {
    LayerRecord& l = c.layers[x.layer];
    const LayerRecord& partner = c.layers[x.partner];
    // The stream position after the first order that ran with the change bit set; reaching it
    // again means the orders have gone once round.
    const uint8_t* mark = nullptr;
    for (int count = 0; count < kMaxOrdersPerLoop; ++count) {
        // Tested on every pass, because the order just run may have changed the animation or
        // stopped the layer.
        if (l.curAnime < 0 || !l.orderStream || l.ordersHeld) return;
        const uint8_t* pc = nullptr;
        const int op = c.GetAnimeOrder2(0, l, &pc, args);
        if (l.ordersHeld) return;
        // Handlers jump by writing through this pointer. It refers to a local of this pass, so it
        // must not be kept beyond the call.
        x.pc = &pc;
        int result;
        if (op >= kOpFirst && op < kOpFirst + kOpCount) {
            result = Handlers().entries[op - kOpFirst](c, x);
        } else {
            plat::Alert(kBadOrderAlert);
            // Also taken for the 0 that decoding returns for an unknown word. As the order counts
            // as done, orderPtr moves past that word and the next step resumes behind it.
            result = kOrderDone;
        }
        // A handler that met a fault in the stream stopped the layer where it stands.
        if (l.ordersHeld) return;
        // Permission for an else lasts only until the next order. Anything between an if block and
        // its else clears it, so an else cannot attach to an older if.
        if (op != kOpIf && op != kOpElseIf) c.elseAllowed = 0;
        bool stop = false;
        if (l.layerFlags & kAnimeChangedOrderrunner) {
            if (!mark) mark = pc;
            else if (pc == mark) stop = true;
        }
        if (result != kOrderWait) {
            // A finished order commits the position, including any jump. A waiting one leaves
            // orderPtr alone, so the next step decodes it again with a larger orderTime.
            l.orderPtr = pc;
            l.orderTime = 0.0f;
        } else {
            l.orderTime += LayerStep(x);
        }
        // Comes after orderPtr and orderTime are stored, so those values of the old stream cannot
        // overwrite what the change sets.
        if (l.reqAnime >= 0 && l.reqAnime != l.curAnime) c.RequestAnime(l.reqAnime, x.layer, 1);
        // A layer that is behind its partner does not sit through ordinary waits: it steps past
        // them until it reaches the position to catch up with.
        if (result == kOrderWait && (l.catchUpProcess >= 0 || l.catchUpPos)) {
            if (IsPendingOrder(op)) return;
            l.orderTime = 0.0f;
            // With the order at 100 and the next at 108, a target of 104 lies inside the step: the
            // layer stays at 100 and repeats the order. A target of 108 is met exactly and cleared
            // below; for 120 it moves to 108 and goes on.
            if (l.catchUpPos && l.catchUpPos < pc) {
                l.catchUpPos = nullptr;
                // The skipped orders may have opened or closed blocks differently, so depth and
                // block ends are taken from the partner together; one without the other would send
                // a break to the wrong place.
                l.blockDepth = partner.blockDepth;
                std::memcpy(l.blockEnds, partner.blockEnds, sizeof l.blockEnds);
                pc = l.orderPtr;
            } else {
                l.orderPtr = pc;
            }
            if (l.catchUpPos == pc) l.catchUpPos = nullptr;
            continue;
        }
        if (stop || result != kOrderNext) return;
    }
}

}  // namespace

OrderHandler MotionOrderHandler(int index) {
    return index >= 0 && index < kOpCount ? Handlers().entries[index] : nullptr;
}

void orderstream::HoldOrders(LayerRecord& l, const char* alert) {
    // Alerts only on the first hold, so a broken stream does not report again on each step. A null
    // text holds the layer silently.
    if (!l.ordersHeld && alert) plat::Alert(alert);
    l.ordersHeld = 1;
}

int32_t ArgInt(const OrderContext& ctx, int n) { return ctx.args[n].value.GetInt(); }
float ArgFloat(const OrderContext& ctx, int n) { return ctx.args[n].value.GetFloat(); }
const char* ArgText(const OrderContext& ctx, int n) { return ctx.args[n].text; }

// Decodes the order at orderPtr without moving it; the caller commits newPos. A waiting order is
// thus decoded again on each step and its expressions are evaluated anew. The result is 0 when
// there is no order to run.
int CCharMgr::GetAnimeOrder2(int, LayerRecord& l, const uint8_t** newPos, ScrArgSlot* args) {
    const orderstream::Span s = orderstream::Of(l);
    const uint8_t* p = l.orderPtr;
    const uint8_t* dummy = nullptr;
    // Lets the rest write the position unconditionally even when the caller passed no newPos.
    const uint8_t*& out = newPos ? *newPos : dummy;
    // The end of the stream (or a position outside it): the orders stop here.
    if (!s.Has(p, 2) || ReadU16LE(p) == kTagEnd) {
        orderstream::HoldOrders(l, kDecodeAlert);
        out = p;
        return 0;
    }
    const uint16_t op = ReadU16LE(p);
    p += 2;
    if (op < kOpFirst || op > 0xFFF7) {
        plat::Alert(kDecodeAlert);
        // Unlike the end of the stream, an unknown word does not hold the layer: the position
        // behind it is returned, so the orders can go on.
        out = p;
        return 0;
    }
    // Arguments run until a word below kTagExpr, which starts the next order. Only the slots
    // present in the stream are written; the others keep what an earlier order of the same run
    // left there.
    for (int n = 0; n < kOrderArgSlots && s.Has(p, 2);) {
        const uint16_t tag = ReadU16LE(p);
        if (tag < kTagExpr) break;
        const uint8_t* body = p + 2;
        if (!s.Has(body, 4)) {
            orderstream::HoldOrders(l, kDecodeAlert);
            out = l.orderPtr;
            return 0;
        }
        if (tag == kTagInt) {
            args[n].value.SetInt(ReadI32LE(body));
            p = body + 4;
        } else if (tag == kTagFloat) {
            const uint32_t bits = ReadU32LE(body);
            float f;
            // Copied bytewise, which reinterprets the stored bits as a float without breaking the
            // aliasing rules.
            std::memcpy(&f, &bits, 4);
            args[n].value.SetFloat(f);
            p = body + 4;
        } else {
            // A stored length is trusted only as far as the stream goes.
            const int32_t len = ReadI32LE(body);
            const uint8_t* data = body + 4;
            // The stored length of a string leaves out one byte that follows it. A text of 3
            // therefore takes 4 bytes here and 10 from its tag on. The cast of a negative length
            // does no harm, as len is tested before need is used.
            const size_t need = static_cast<size_t>(len) + (tag == kTagString ? 1 : 0);
            if (len < 0 || !s.Has(data, need)) {
                orderstream::HoldOrders(l, kDecodeAlert);
                out = l.orderPtr;
                return 0;
            }
            if (tag == kTagString) {
                args[n].SetText(reinterpret_cast<const char*>(data), len);
            } else {
                // Names in the expression are looked up through ResolveOrderName with this
                // character as context.
                const ScrValue v = CalcText(data, this, ResolveOrderName, this, len);
                args[n].value.Set(v.f, v.i, v.isFloat);
            }
            p = data + need;
        }
        ++n;
    }
    out = p;
    return op;
}

int CCharMgr::ResolveOrderName(const char* name, ScrValue* out, void* character, int length) {
    auto* c = static_cast<CCharMgr*>(character);
    if (!c || !name || !out || length <= 0 || c->objSetId < 0) return 0;
    char text[256];
    // The name comes with a length and need not end there, so it is copied and terminated;
    // anything beyond 255 bytes is cut off.
    size_t n = static_cast<size_t>(length) < sizeof text - 1 ? static_cast<size_t>(length) : sizeof text - 1;
    std::memcpy(text, name, n);
    text[n] = '\0';
    const char* key = text;
    // Quotes are removed, so "run" with and without them finds the same entry; a missing closing
    // quote is tolerated.
    if (text[0] == '"') {
        ++key;
        if (char* q = std::strchr(text + 1, '"')) *q = '\0';
    }
    if (const ObjSetLibrary* lib = c->ObjSets()) {
        // An animation name takes precedence over a motion of the same name, and both over the
        // script's own values.
        int index = lib->FindAnime(c->objSetId, key);
        if (index < 0) index = lib->FindMotion(c->objSetId, key);
        if (index >= 0) {
            out->SetInt(index);
            return 1;
        }
    }
    int32_t i = 0;
    float f = 0.0f;
    PtrArray<CMotionScr>& pool = MotionScriptPool();
    const CMotionScr* script =
        c->motionScriptId >= 0 && c->motionScriptId < pool.count ? pool.items[c->motionScriptId] : nullptr;
    if (script && script->engine) {
        i = script->engine->GetInt(script->source, key, c);
        f = script->engine->GetFloat(script->source, key, c);
    }
    // The script is asked for both number types, and the float is kept only if it differs from the
    // integer: 3 and 3.0 give the integer 3, 2 and 2.5 give 2.5. Without a script both are 0, so
    // an unknown name counts as integer 0.
    if (std::fabs(f - static_cast<float>(i)) < 0.0001f)
        out->SetInt(i);
    else
        out->SetFloat(f);
    return 1;
}

int CCharMgr::RunOrders(float step0, float step1, int layer) {
    // While either timer runs the steps are 0, yet the orders below are still executed.
    if (conditionTimers[4] > 0.0f || boundTime() > 0.0f) step0 = step1 = 0.0f;
    ScrArgSlot args[kOrderArgSlots];
    for (ScrArgSlot& a : args) a.Clear();
    if (layer < -1 || layer > 1) return 1;
    const int first = layer < 0 ? 0 : layer, last = layer < 0 ? 1 : layer;

    // These combined values are refreshed before any order runs; AttackFlag, EnableTurn and
    // SetRSpd renew their own when they change a layer.
    attackFlag = static_cast<uint8_t>(GetAttackFlag());
    stateFlags = GetLayerFlags();
    turnLocked = static_cast<uint8_t>(IsTurnLocked());
    rSpd = GetRSpd();

    CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    if (game && game->currentBoss == this && gm && gm->partySkillFlag != 0 && defeatTimer == 0.0f &&
        GetStatus(2) < 1.0f) {
        // This return skips the orders, so the bits are cleared here; otherwise RunChangedOrders
        // would keep calling until its run limit.
        layers[0].layerFlags &= ~kAnimeChangedOrderrunner;
        layers[1].layerFlags &= ~kAnimeChangedOrderrunner;
        return 1;
    }
    TickHitCooldowns();

    const bool frozen = conditionTimers[4] > 0.0f || boundTime() > 0.0f;
    OrderContext x{args, 0, 1, 0, 0, &step0, &step1, nullptr};
    for (int n = first; n <= last; ++n) {
        LayerRecord& l = layers[n];
        // The other layer always: a lone run of layer 1 follows layer 0.
        x.layer = n;
        x.partner = 1 - n;
        l.layerFlags &= ~kAnimeChangedOrderrunner;
        ++l.stepsInAnime;
        if (n == 1 && !layerNode[1]) {
            // Layer 0 comes first in a full run, so the copy holds its state after this step's
            // orders, change bit included. A bytewise copy requires LayerRecord to stay trivially
            // copyable.
            std::memcpy(&layers[1], &layers[0], sizeof(LayerRecord));
            continue;
        }
        if (l.invincibility > 0) --l.invincibility;
        if (l.inputWindow && IsLeader() && game && gm) {
            const ButtonMap& b = game->buttonMap;
            // An attack press counts only while the skill button is not held, input is not blocked
            // or suspended, and neither field flag of 0x401 is set.
            if (!b.IsHeld(kBtnSkill, 1) && b.IsPressed(kBtnAttack, 1) && game->controlSuspend == 0 &&
                gm->inputBlockWord == 0 && (game->fieldFlags & 0x401) == 0) {
                gm->SetButtonFeedback(4, 10, 20.0f);
                if (PlayerAiMode(*this) != 13) l.keyAccepted = 1;
            }
        }
        int start = 0, end = 0;
        const ObjSetLibrary* lib = ObjSets();
        if (l.clip >= 0 && !l.frameStop && !frozen && lib && lib->GetMotionRange(objSetId, l.clip, &start, &end)) {
            x.motionStart = start;
            x.motionEnd = end;
            AdvanceLayerFrame(*this, n, x.partner, n == 0 ? step0 : step1, start, end);
        }
        // The frame is advanced first so that the orders see the new one, and the triggers come
        // last because they can replace the animation the orders belong to.
        RunOrderLoop(*this, x, args);
        RunChangeTriggers(*this, n);
    }
    return 1;
}

// Runs the orders of changed layers at once instead of on the next step. It returns 1 if any layer
// ran, and -1 if none had changed or the calls are nested too deeply.
int CCharMgr::RunChangedOrders() {
    if (changeDepth >= kMaxChangeDepth) return -1;
    // Paired with the decrement at the end; a return added between the two would use up a nesting
    // level for good.
    ++changeDepth;
    const int first[2] = {layers[0].lastSetAnime, layers[1].lastSetAnime};
    int returns[2] = {0, 0}, runs[2] = {0, 0};
    bool done[2] = {false, false};
    int result = -1;
    for (bool any = true; any;) {
        any = false;
        for (int n = 0; n < 2; ++n) {
            // RunOrders clears the bit, so a layer comes round again only if its new orders
            // changed the animation once more.
            if (done[n] || !(layers[n].layerFlags & kAnimeChangedOrderrunner)) continue;
            RunOrders(timeStep, timeStep, n);
            result = 1;
            any = true;
            // Back on its first animation a second time, the layer stops
            // keeping the loop going; so does one that never settles.
            if (layers[n].lastSetAnime == first[n] && ++returns[n] >= 2) done[n] = true;
            if (++runs[n] >= kMaxChangedRuns) done[n] = true;
        }
    }
    --changeDepth;
    return result;
}
