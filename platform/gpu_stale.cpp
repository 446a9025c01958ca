// Skipped draws and the parts of targets they leave wrong. An unattended run
// that keeps pictures of a few frames only need not shade the others, the
// most of its time on a software renderer; a picture or a read-back that
// depends on a skipped frame is then told apart from a sound one.
#include <algorithm>

#include "platform/gpu_device.h"
#include "platform/gpu_device_impl.h"

namespace plat::gpu {

namespace {

bool StaleBoxesMeet(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Past this many boxes a region is kept as their bounding box: never
// smaller than the truth, so a read is never taken for sound by mistake.
constexpr size_t kStaleBoxLimit = 32;

void StaleBound(std::vector<Rect>& boxes) {
    if (boxes.size() <= kStaleBoxLimit) return;
    Rect u = boxes[0];
    for (const Rect& b : boxes) {
        u.left = std::min(u.left, b.left);
        u.top = std::min(u.top, b.top);
        u.right = std::max(u.right, b.right);
        u.bottom = std::max(u.bottom, b.bottom);
    }
    boxes.assign(1, u);
}

void StaleSubtract(std::vector<Rect>& boxes, const Rect& r) {
    std::vector<Rect> out;
    for (const Rect& b : boxes) {
        if (!StaleBoxesMeet(b, r)) {
            out.push_back(b);
            continue;
        }
        if (b.top < r.top) out.push_back({b.left, b.top, b.right, r.top});
        if (r.bottom < b.bottom) out.push_back({b.left, r.bottom, b.right, b.bottom});
        const int32_t top = std::max(b.top, r.top), bottom = std::min(b.bottom, r.bottom);
        if (b.left < r.left) out.push_back({b.left, top, r.left, bottom});
        if (r.right < b.right) out.push_back({r.right, top, b.right, bottom});
    }
    boxes = std::move(out);
    StaleBound(boxes);
}

}  // namespace

const DeviceImpl::Stale* DeviceImpl::StaleOf(const void* key) const {
    if (stale.empty()) return nullptr;
    const auto it = stale.find(key);
    return it == stale.end() || it->second.boxes.empty() ? nullptr : &it->second;
}

uint32_t DeviceImpl::StaleFrameOver(const Surface::Impl* s, const Rect& r) const {
    if (const Stale* x = StaleOf(StaleKey(s)))
        for (const Rect& b : x->boxes)
            if (StaleBoxesMeet(b, r)) return x->frame;
    return 0;
}

void DeviceImpl::MarkStale(const Surface::Impl* s, const Rect& r, uint32_t frame) {
    const Rect in{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, static_cast<int32_t>(s->width)),
                  std::min(r.bottom, static_cast<int32_t>(s->height))};
    if (in.right <= in.left || in.bottom <= in.top) return;
    Stale& x = stale[StaleKey(s)];
    x.boxes.push_back(in);
    StaleBound(x.boxes);
    x.frame = std::max(x.frame, frame);
}

void DeviceImpl::TakeRedraw(const Surface::Impl* s) {
    if (redrawPending.empty()) return;
    const auto it = std::find(redrawPending.begin(), redrawPending.end(), StaleKey(s));
    if (it == redrawPending.end()) return;
    redrawPending.erase(it);
    stale.erase(StaleKey(s));
}

bool DeviceImpl::StaleDraw() {
    if (rt) TakeRedraw(rt->impl());
    if ((!skipDraws && stale.empty()) || !rt) return skipDraws;
    const Viewport& v = st.vp;
    const Rect r{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.x + v.width),
                 static_cast<int32_t>(v.y + v.height)};
    if (skipDraws) {
        MarkStale(rt->impl(), r, skipFrame);
        return true;
    }
    // Which texels of a sampled texture a draw reads is not known here: any
    // wrong part of it may reach the whole viewport.
    uint32_t from = 0;
    for (Texture* t : tex)
        if (t)
            if (const Stale* x = StaleOf(t->impl())) from = std::max(from, x->frame);
    if (from) MarkStale(rt->impl(), r, from);
    return false;
}

bool DeviceImpl::StaleWrite(const Surface::Impl* s, const Rect& r, uint32_t from) {
    TakeRedraw(s);
    if (skipDraws) {
        MarkStale(s, r, skipFrame);
        return true;
    }
    if (from) {
        MarkStale(s, r, from);
        return false;
    }
    if (stale.empty()) return false;
    const auto it = stale.find(StaleKey(s));
    if (it == stale.end()) return false;
    StaleSubtract(it->second.boxes, r);
    if (it->second.boxes.empty()) stale.erase(it);
    return false;
}

void DeviceImpl::StaleRead(const Surface::Impl* s) {
    if (const Stale* x = StaleOf(StaleKey(s))) blindFrame = std::max(blindFrame, x->frame);
}

void Device::SkipDraws(bool skip, uint32_t frame) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->skipDraws = skip;
    impl_->skipFrame = frame;
}

void Device::Redraws(Surface* surface) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!surface) surface = impl_->backBuffer;
    if (!surface) return;
    const void* key = DeviceImpl::StaleKey(surface->impl());
    if (std::find(impl_->redrawPending.begin(), impl_->redrawPending.end(), key) == impl_->redrawPending.end())
        impl_->redrawPending.push_back(key);
}

uint32_t Device::TakeBlindRead() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    const uint32_t f = impl_->blindFrame;
    impl_->blindFrame = 0;
    return f;
}

uint32_t Device::StaleFrame(Surface* surface) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!surface) surface = impl_->backBuffer;
    if (!surface) return 0;
    const DeviceImpl::Stale* x = impl_->StaleOf(DeviceImpl::StaleKey(surface->impl()));
    return x ? x->frame : 0;
}

}  // namespace plat::gpu
