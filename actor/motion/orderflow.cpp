// Control flow of the motion orders: if / else if / else chains, switch
// with case and default labels, break and brace blocks, over the per-layer
// stack of four open blocks. All jumps come from the stored lengths and
// offsets of the stream, which is never changed; a jump that leaves the
// stream or runs backwards stops the layer's orders (one alert).
#include <cstring>

#include "actor/motion/orderrunner.h"
#include "core/bytes.h"
#include "platform/alert.h"
#include "scr/calctext.h"

using namespace motionorder;
using orderstream::HoldOrders;
using orderstream::Span;

namespace {

constexpr const char* kNoCondition = "GET_BRSTART...";
constexpr const char* kNoBlockEnd = "BRACKET_END not found";
constexpr const char* kTooDeep = "AO_BRACKET_START nest over";
constexpr int kMaxBlocks = 4;

struct CondGroup {
    const uint8_t* code;
    int32_t length;
    const uint8_t* after;  // the first byte after the group's 0xFFFB word
};

// The condition group from p on (words stepped over until 0xFFFA), within
// the stream: false (the layer held) when there is none.
bool FindCondGroup(LayerRecord& l, const uint8_t* p, CondGroup& g) {
    const Span s = orderstream::Of(l);
    for (;; p += 2) {
        if (!s.Has(p, 2)) {
            HoldOrders(l, kNoCondition);
            return false;
        }
        const uint16_t w = ReadU16LE(p);
        if (w == kTagCond) break;
        if (w == kTagCondEnd || w == kTagEnd) {
            HoldOrders(l, kNoCondition);
            return false;
        }
    }
    p += 2;
    if (!s.Has(p, 6)) {
        HoldOrders(l, kNoCondition);
        return false;
    }
    g.length = ReadU16LE(p + 4);
    g.code = p + 6;
    if (!s.Has(g.code, static_cast<size_t>(g.length) + 3)) {
        HoldOrders(l, kNoCondition);
        return false;
    }
    g.after = g.code + g.length + 3;
    return true;
}

// A jump target of the stream: after from, before the end tag's end.
bool ForwardTarget(const Span& s, const uint8_t* from, int64_t offset, const uint8_t** target) {
    if (offset < 0 || offset > s.end - from - 2) return false;
    *target = from + offset;
    return true;
}

// The end of the block opened at b (the byte after its closing 0xC056).
bool BlockEnd(LayerRecord& l, const uint8_t* b, const uint8_t** end) {
    const Span s = orderstream::Of(l);
    if (!s.Has(b, 6) || ReadU16LE(b) != kOpBlockOpen || !ForwardTarget(s, b + 6, ReadI32LE(b + 2), end)) {
        HoldOrders(l, kNoBlockEnd);
        return false;
    }
    return true;
}

int32_t Evaluate(CCharMgr& c, const CondGroup& g) {
    return EvalCalcText(&ScrOpePunc(), reinterpret_cast<const char*>(g.code), &c, CCharMgr::ResolveOrderName, &c, 0,
                        g.length + 1);
}

// Opens a block ending at end and runs into it from body; a fifth open
// block is refused (the block is skipped).
void EnterBlock(LayerRecord& l, OrderContext& x, const uint8_t* body, const uint8_t* end) {
    if (l.blockDepth < 0 || l.blockDepth >= kMaxBlocks) {
        plat::Alert(kTooDeep);
        *x.pc = end;
        return;
    }
    l.blockEnds[l.blockDepth++] = end;
    *x.pc = body;
}

// Leaves the innermost open block; at depth 0 nothing happens.
void LeaveBlock(LayerRecord& l, OrderContext& x) {
    if (l.blockDepth <= 0) return;
    const uint8_t* end = l.blockEnds[--l.blockDepth];
    const Span s = orderstream::Of(l);
    if (!s.Has(end, 2)) {
        HoldOrders(l, kNoBlockEnd);
        return;
    }
    *x.pc = end;
}

// Steps over one word or order at p while walking a switch; false when the
// stream ends first.
bool StepOver(const Span& s, const uint8_t*& p) {
    const uint16_t w = ReadU16LE(p);
    if (w == kTagEnd) return false;
    if (w == kOpIf || w == kOpElseIf || w == kOpSwitch || w == kOpCase) {
        const uint8_t* g = p + 2;
        if (!s.Has(g, 6) || ReadU16LE(g) != kTagCond) return false;
        const int32_t size = ReadI32LE(g + 2);
        if (size < 0 || !s.Has(g + 6, static_cast<size_t>(size))) return false;
        p = g + 6 + size;
        return true;
    }
    if (w == kOpDefault) {
        if (!s.Has(p, 6)) return false;
        p += 6;
        return true;
    }
    p += 2;
    if (w < kOpFirst || w >= kOpFirst + kOpCount) return true;
    while (s.Has(p, 2) && ReadU16LE(p) >= kTagExpr) {
        const uint16_t tag = ReadU16LE(p);
        if (!s.Has(p + 2, 4)) return false;
        if (tag == kTagInt || tag == kTagFloat) {
            p += 6;
            continue;
        }
        const int32_t len = ReadI32LE(p + 2);
        const size_t size = static_cast<size_t>(len) + (tag == kTagString ? 1 : 0);
        if (len < 0 || !s.Has(p + 6, size)) return false;
        p += 6 + size;
    }
    return true;
}

// The position after a label's case link (at link), within the stream.
bool AfterLink(const Span& s, const uint8_t* link, const uint8_t** after) {
    if (!s.Has(link, 4)) return false;
    *after = link + 4;
    return true;
}

// The next label of a switch: K counts from the start of its own field.
bool NextLabel(const Span& s, const uint8_t* link, const uint8_t** next) {
    return s.Has(link, 4) && ReadI32LE(link) >= 4 && ForwardTarget(s, link, ReadI32LE(link), next);
}

}  // namespace

int CCharMgr::OrderIf(OrderContext& x) {
    orderLayer = x.layer;
    LayerRecord& l = layers[x.layer];
    CondGroup g;
    const uint8_t* end = nullptr;
    if (!FindCondGroup(l, *x.pc, g) || !BlockEnd(l, g.after, &end)) return kOrderDone;
    if (Evaluate(*this, g) != 0) {
        EnterBlock(l, x, g.after + 6, end);
        elseAllowed = 0;
    } else {
        *x.pc = end;
        elseAllowed = 1;
    }
    return kOrderNext;
}

int CCharMgr::OrderElseIf(OrderContext& x) {
    orderLayer = x.layer;
    LayerRecord& l = layers[x.layer];
    CondGroup g;
    const uint8_t* end = nullptr;
    if (!FindCondGroup(l, *x.pc, g) || !BlockEnd(l, g.after, &end)) return kOrderDone;
    if (elseAllowed == 1 && Evaluate(*this, g) != 0) {
        EnterBlock(l, x, g.after + 6, end);
        elseAllowed = 0;
    } else {
        *x.pc = end;
    }
    return kOrderNext;
}

int CCharMgr::OrderElse(OrderContext& x) {
    LayerRecord& l = layers[x.layer];
    const uint8_t* open = *x.pc;
    const uint8_t* end = nullptr;
    if (!BlockEnd(l, open, &end)) return kOrderDone;
    if (elseAllowed == 1)
        EnterBlock(l, x, open + 6, end);
    else
        *x.pc = end;
    return kOrderNext;
}

int CCharMgr::OrderSwitch(OrderContext& x) {
    orderLayer = x.layer;
    LayerRecord& l = layers[x.layer];
    const Span s = orderstream::Of(l);
    CondGroup g;
    if (!FindCondGroup(l, *x.pc, g)) return kOrderDone;
    const int32_t value = Evaluate(*this, g);
    const uint8_t* p = g.after;
    if (!s.Has(p, 6) || ReadU16LE(p) != kOpBlockOpen) {
        HoldOrders(l, kNoBlockEnd);
        return kOrderDone;
    }
    // Walk the block to its own close; the first label in written order
    // that matches wins (a default before a matching case is taken).
    const uint8_t* match = nullptr;
    int depth = 0;
    for (;;) {
        if (!s.Has(p, 2)) {
            HoldOrders(l, kNoBlockEnd);
            return kOrderDone;
        }
        const uint16_t w = ReadU16LE(p);
        bool ok = true;
        if (w == kOpBlockOpen) {
            ok = s.Has(p, 6);
            ++depth;
            p += 6;
        } else if (w == kOpBlockClose) {
            p += 2;
            if (--depth == 0) break;
        } else if (w == kOpCase && depth == 1) {
            CondGroup label;
            if (!FindCondGroup(l, p + 2, label)) return kOrderDone;
            // The group's P counts the link: it follows the 0xFFFB word.
            const uint8_t* link = label.after;
            if (match) {
                ok = AfterLink(s, link, &p);
            } else {
                if (s.Has(link, 4) && Evaluate(*this, label) == value) match = link + 4;
                ok = NextLabel(s, link, &p);
            }
        } else if (w == kOpDefault && depth == 1) {
            const uint8_t* link = p + 2;
            if (match) {
                ok = AfterLink(s, link, &p);
            } else {
                if (s.Has(link, 4)) match = link + 4;
                ok = NextLabel(s, link, &p);
            }
        } else {
            ok = StepOver(s, p);
        }
        if (!ok) {
            HoldOrders(l, kNoBlockEnd);
            return kOrderDone;
        }
    }
    if (match)
        EnterBlock(l, x, match, p);
    else
        *x.pc = p;
    return kOrderNext;
}

int CCharMgr::OrderBreak(OrderContext& x) {
    LeaveBlock(layers[x.layer], x);
    return kOrderNext;
}

int CCharMgr::OrderBlockClose(OrderContext& x) {
    LayerRecord& l = layers[x.layer];
    if (l.blockDepth > 0) --l.blockDepth;
    return kOrderNext;
}

namespace orderflow {

// A label reached by running off the end of a case body: one alert, then
// the switch is left as a break leaves it.
int Case(CCharMgr& c, OrderContext& x) {
    plat::Alert("AO_CASE");
    LayerRecord& l = c.layers[x.layer];
    if (l.blockDepth > 0) {
        LeaveBlock(l, x);
        return kOrderNext;
    }
    CondGroup g;
    if (!FindCondGroup(l, *x.pc, g)) return kOrderDone;
    const uint8_t* after = nullptr;
    if (!AfterLink(orderstream::Of(l), g.after, &after)) {
        HoldOrders(l, kNoBlockEnd);
        return kOrderDone;
    }
    *x.pc = after;
    return kOrderNext;
}

int Default(CCharMgr& c, OrderContext& x) {
    plat::Alert("AO_DEFAULT");
    LayerRecord& l = c.layers[x.layer];
    if (l.blockDepth > 0) {
        LeaveBlock(l, x);
        return kOrderNext;
    }
    const uint8_t* after = nullptr;
    if (!AfterLink(orderstream::Of(l), *x.pc, &after)) {
        HoldOrders(l, kNoBlockEnd);
        return kOrderDone;
    }
    *x.pc = after;
    return kOrderNext;
}

// A block open reached as an order, and the opcode no text compiles: the
// layer stops on it (one alert) until its animation changes.
int BracketStart(CCharMgr& c, OrderContext& x) {
    HoldOrders(c.layers[x.layer], "AO_BRACKET_START");
    return kOrderWait;
}

int Goto(CCharMgr& c, OrderContext& x) {
    HoldOrders(c.layers[x.layer], "AO_GOTO");
    return kOrderWait;
}

}  // namespace orderflow
