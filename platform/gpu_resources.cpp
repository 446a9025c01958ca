// Device resources: textures, surfaces, buffers, declarations and shaders,
// their locks and uploads, and the copies between them.
#include <cstdlib>
#include <new>

#include "platform/gpu_device_impl.h"
#include "platform/memory.h"

namespace plat::gpu {

// ---------------------------------------------------------------- texel blocks

// Blocks of this size and up get pages of their own: calloc hands out reused
// heap memory that it must clear, which makes every page of a sparse glyph
// page resident at once.
constexpr size_t kTexelBlockPagedBytes = 16 * 1024;

// Memory comes back zero-filled, size 0 gives null, and a refused request throws bad_alloc. The
// size alone decides the allocator: 16383 bytes come from calloc, 16384 from ReserveZeroed. Free
// repeats the same test, so a block must be freed with the size it was allocated with.
uint8_t* TexelBlock::Allocate(size_t size) {
    if (!size) return nullptr;
    void* p = size >= kTexelBlockPagedBytes ? plat::ReserveZeroed(size) : std::calloc(size, 1);
    if (!p) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}
// An empty block arrives as null with size 0 and ends in std::free, which accepts null. A wrong
// size could hand the memory to the wrong allocator.
void TexelBlock::Free(uint8_t* p, size_t size) {
    if (size >= kTexelBlockPagedBytes) plat::ReleaseReserved(p, size);
    else std::free(p);
}

TexelBlock::TexelBlock(size_t size) : p_(Allocate(size)), size_(size) {}
// The delegated default constructor has to leave p_ and size_ valid, since the assignment frees
// whatever they describe.
TexelBlock::TexelBlock(const TexelBlock& other) : TexelBlock() { *this = other; }
// The new block is allocated and filled before the old one is freed, so a bad_alloc leaves this
// block as it was. Copying an empty block leaves null and size 0.
TexelBlock& TexelBlock::operator=(const TexelBlock& other) {
    if (this == &other) return *this;
    uint8_t* p = Allocate(other.size_);
    if (p) std::memcpy(p, other.p_, other.size_);
    Free(p_, size_);
    p_ = p;
    size_ = other.size_;
    return *this;
}
// The source is left with null and size 0, so its destructor frees nothing and the memory has one
// owner.
TexelBlock::TexelBlock(TexelBlock&& other) noexcept : p_(other.p_), size_(other.size_) {
    other.p_ = nullptr;
    other.size_ = 0;
}
TexelBlock& TexelBlock::operator=(TexelBlock&& other) noexcept {
    // Without this test a self-move would free the block it is about to keep.
    if (this != &other) {
        Free(p_, size_);
        p_ = other.p_;
        size_ = other.size_;
        other.p_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}
TexelBlock::~TexelBlock() { Free(p_, size_); }

// ---------------------------------------------------------------- resources

Resource::Resource(Device* device, Pool pool) : device_(device), pool_(pool) {}
Resource::~Resource() = default;
uint32_t Resource::AddRef() { return ++refs_; }
// At zero DestroyResource deletes this object, so no member may be touched after that call; the
// count is returned from a local for the same reason.
uint32_t Resource::Release() {
    uint32_t n = --refs_;
    if (n == 0) device_->impl()->DestroyResource(this);
    return n;
}

Surface::Surface(Device* d, Pool p, Impl* impl, Texture* texture) : Resource(d, p), impl_(impl), texture_(texture) {}
Surface::~Surface() = default;
// A texture level's surface passes its references on to the texture. Holding level 0 therefore
// keeps the whole texture alive with its other levels, and the surface object goes only when
// DestroyResource takes the texture apart.
uint32_t Surface::AddRef() { return texture_ ? texture_->AddRef() : Resource::AddRef(); }
uint32_t Surface::Release() { return texture_ ? texture_->Release() : Resource::Release(); }

Result Surface::GetDesc(SurfaceDesc* desc) const {
    if (!desc) return ERR_INVALIDCALL;
    *desc = SurfaceDesc{impl_->format, impl_->usage, impl_->pool, impl_->width, impl_->height};
    return OK;
}

// A texture level is locked through its texture, which keeps lock state for each level. A
// standalone surface gives out a pointer into its own texels, one lock at a time, and does not
// look at the flags.
Result Surface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (texture_) return texture_->LockRect(impl_->level, locked, rect, flags);
    if (!locked) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    // Only system-memory off-screen surfaces keep their texels here.
    if (impl_->data.empty() || impl_->locked) return ERR_INVALIDCALL;
    Rect r = rect ? *rect : Rect{0, 0, static_cast<int32_t>(impl_->width), static_cast<int32_t>(impl_->height)};
    // Right and bottom are exclusive, so right may equal the width. Empty and inverted rectangles
    // are refused along with those that reach past an edge.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
        r.right > static_cast<int32_t>(impl_->width) || r.bottom > static_cast<int32_t>(impl_->height))
        return ERR_INVALIDCALL;
    const uint32_t pitch = RowPitchOf(impl_->format, impl_->width);
    locked->pitch = static_cast<int32_t>(pitch);
    // The pointer goes to the rectangle's first texel while the pitch stays that of a full row.
    // With 4-byte texels and a pitch of 256, left 3 and top 2 give byte 2 * 256 + 12 = 524.
    locked->bits = impl_->data.data() + static_cast<size_t>(r.top) * pitch + r.left * BytesPerPixelOf(impl_->format);
    impl_->locked = true;
    return OK;
}

// For a standalone surface only the flag changes: its texels already lie in data, and nothing is
// sent to GL.
Result Surface::UnlockRect() {
    if (texture_) return texture_->UnlockRect(impl_->level);
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    if (!impl_->locked) return ERR_INVALIDCALL;
    impl_->locked = false;
    return OK;
}

Texture::Texture(Device* d, Pool p, Impl* impl) : Resource(d, p), impl_(impl) {}
Texture::~Texture() = default;
uint32_t Texture::GetLevelCount() const { return impl_->levels; }

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
    if (!desc || level >= impl_->levels) return ERR_INVALIDCALL;
    *desc = SurfaceDesc{impl_->format, impl_->usage, impl_->pool, impl_->LevelWidth(level), impl_->LevelHeight(level)};
    return OK;
}

// Level surfaces are made at the first request and kept, so asking twice for a level gives the
// same object. The reference is added to the texture because Surface::Release takes it from there.
Result Texture::GetSurfaceLevel(uint32_t level, Surface** surface) {
    if (!surface || level >= impl_->levels) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    if (!impl_->surfaces[level]) {
        // This Impl gets neither texels nor a GL name of its own; BkSurfaceTexture reaches the
        // storage through tex, and BkAttach picks the mip level from level.
        auto* si = new Surface::Impl;
        si->format = impl_->format;
        si->usage = impl_->usage;
        si->pool = impl_->pool;
        si->width = impl_->LevelWidth(level);
        si->height = impl_->LevelHeight(level);
        si->tex = impl_;
        si->level = level;
        impl_->surfaces[level] = new Surface(device_, pool_, si, this);
    }
    AddRef();
    *surface = impl_->surfaces[level];
    return OK;
}

// Hands out a pointer straight into the level's kept texels and remembers the rectangle and flags,
// from which UnlockRect knows what to send. Textures that keep no texels and levels that are
// already locked are refused.
Result Texture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (!locked || level >= impl_->levels) return ERR_INVALIDCALL;
    DeviceImpl* d = device_->impl();
    // A read-only lock changes no texels, so it can share them with a queued upload and does not
    // wait.
    if (!(flags & LOCK_READONLY)) {
        // An upload still queued reads these texels in place.
        uint64_t pending;
        {
            // The number is copied under the mutex but awaited after its release, so other callers
            // can go on queueing work during the wait.
            std::lock_guard<std::recursive_mutex> l(d->m);
            pending = impl_->pendingRead;
        }
        if (pending) d->queue.WaitDone(pending);
    }
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (impl_->data.empty() || impl_->locked[level]) return ERR_INVALIDCALL;
    const int32_t w = static_cast<int32_t>(impl_->LevelWidth(level)), h = static_cast<int32_t>(impl_->LevelHeight(level));
    Rect r = rect ? *rect : Rect{0, 0, w, h};
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > w || r.bottom > h)
        return ERR_INVALIDCALL;
    const uint32_t pitch = RowPitchOf(impl_->format, static_cast<uint32_t>(w));
    uint8_t* base = impl_->data[level].data();
    if (IsBlockFormat(impl_->format)) {
        // Blocks are 4 by 4 texels, so a rectangle starts on a multiple of 4 and ends on one or at
        // the level's edge. In a level 10 wide, 4 to 8 and 8 to 10 pass, while 4 to 6 is refused.
        if ((r.left & 3) || (r.top & 3) || ((r.right & 3) && r.right != w) || ((r.bottom & 3) && r.bottom != h))
            return ERR_INVALIDCALL;
        // The pitch spans a row of blocks here, not of texels. In DXT1, left 8 and top 4 give one
        // pitch plus 2 * 8 bytes.
        locked->bits = base + static_cast<size_t>(r.top / 4) * pitch + (r.left / 4) * (impl_->format == FMT_DXT1 ? 8 : 16);
    } else {
        locked->bits = base + static_cast<size_t>(r.top) * pitch + r.left * BytesPerPixelOf(impl_->format);
    }
    locked->pitch = static_cast<int32_t>(pitch);
    impl_->locked[level] = 1;
    impl_->lockRects[level] = r;
    impl_->lockFlags[level] = flags;
    return OK;
}

// Ends the lock and, if texels may have changed, queues the locked rectangle for BkUpload. The
// full rectangle goes, whatever part of it was written.
Result Texture::UnlockRect(uint32_t level) {
    if (level >= impl_->levels) return ERR_INVALIDCALL;
    DeviceImpl* d = device_->impl();
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (impl_->data.empty() || !impl_->locked[level]) return ERR_INVALIDCALL;
    impl_->locked[level] = 0;
    // System-memory and scratch textures have no GL copy, and a read-only lock changed nothing, so
    // there is nothing to send.
    if (!impl_->hasGl || (impl_->lockFlags[level] & LOCK_READONLY)) return OK;
    // Texels written past UpdateTexture: its next update goes whole.
    impl_->updates = 0;
    // The digests describe the last UpdateTexture and no longer match the GL copy. Of the coming
    // updates, the first takes the whole-texture path, and the second finds no digests and sends
    // its levels whole as well.
    impl_->lastUpdate.clear();
    // Send the changed rows (whole block rows for BC formats) to the GL copy.
    Rect r = impl_->lockRects[level];
    const uint32_t w = impl_->LevelWidth(level);
    const uint32_t pitch = RowPitchOf(impl_->format, w);
    const bool bc = IsBlockFormat(impl_->format);
    // unit is the size of one copied element, a block or a texel, and the x and y bounds below
    // count in those elements. For BC formats the ends round up: right 10 gives (10 + 3) / 4 = 3
    // block columns, so the partial edge block is included.
    const uint32_t unit = bc ? (impl_->format == FMT_DXT1 ? 8 : 16) : BytesPerPixelOf(impl_->format);
    const uint32_t x0 = bc ? r.left / 4 : r.left, x1 = bc ? (r.right + 3) / 4 : r.right;
    const uint32_t y0 = bc ? r.top / 4 : r.top, y1 = bc ? (r.bottom + 3) / 4 : r.bottom;
    // The bytes are copied now because the caller may lock and write the level again before the
    // device thread gets here. Rows are packed end to end without the level's pitch, which is the
    // layout BkUpload expects.
    std::vector<uint8_t> bytes(static_cast<size_t>(x1 - x0) * unit * (y1 - y0));
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(bytes.data() + static_cast<size_t>(y - y0) * (x1 - x0) * unit,
                    impl_->data[level].data() + static_cast<size_t>(y) * pitch + x0 * unit, (x1 - x0) * unit);
    // The queued step holds the Impl and not the Texture. DestroyResource deletes the Texture at
    // once but sends the Impl's deletion through the same queue, behind this upload.
    Texture::Impl* t = impl_;
    d->Push([d, t, level, r, bytes = std::move(bytes)] { d->BkUpload(t, level, r, bytes.data(), bytes.size()); });
    return OK;
}

// Only checks its arguments and records nothing: UpdateTexture finds changes by comparing digests,
// so a dirty rectangle has no influence on what is sent. Null stands for the whole texture.
Result Texture::AddDirtyRect(const Rect* rect) {
    if (impl_->pool != POOL_MANAGED && impl_->pool != POOL_SYSTEMMEM) return ERR_INVALIDCALL;
    if (!rect) return OK;
    const int32_t w = static_cast<int32_t>(impl_->width), h = static_cast<int32_t>(impl_->height);
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top || rect->right > w ||
        rect->bottom > h)
        return ERR_INVALIDCALL;
    return OK;
}

VertexBuffer::VertexBuffer(Device* d, Pool p, Impl* impl) : Resource(d, p), impl_(impl) {}
VertexBuffer::~VertexBuffer() = default;
uint32_t VertexBuffer::GetSize() const { return impl_->size; }

namespace {
// Shared by vertex and index buffers. The pointer leads into the system copy, and no wait for
// queued draws is needed: UnlockBuffer sends a snapshot in queue order, so draws queued earlier
// still see the former contents.
template <class B>
Result LockBuffer(DeviceImpl* d, B* impl, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (impl->locked) return ERR_INVALIDCALL;
    // Offset 0 with size 0 asks for the whole buffer; size 0 at another offset is refused by the
    // next test.
    if (offset == 0 && size == 0) size = impl->size;
    // Comparing size with what is left after offset avoids an overflow in offset + size, and the
    // first test keeps the subtraction from going below zero. In a buffer of 100 bytes, offset 90
    // takes size 10 and refuses 11.
    if (offset > impl->size || size > impl->size - offset || size == 0) return ERR_INVALIDCALL;
    impl->locked = true;
    impl->lockOffset = offset;
    impl->lockSize = size;
    impl->lockFlags = flags;
    *data = impl->data.data() + offset;
    return OK;
}
// Ends the lock and, unless it was read-only, queues the bytes for the GL buffer. The mutex is
// held throughout, so the snapshot and its place in the queue belong together.
template <class B>
Result UnlockBuffer(DeviceImpl* d, B* impl, GLenum target) {
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!impl->locked) return ERR_INVALIDCALL;
    impl->locked = false;
    if (impl->lockFlags & LOCK_READONLY) return OK;
    // A discard lock or one of full length sends the entire system copy through glBufferData,
    // which replaces the storage, so the driver need not wait for draws that use the old one.
    // Discarding with a lock of 64 bytes in a buffer of 1024 therefore sends all 1024. Other locks
    // overwrite just their own range.
    const bool whole = (impl->lockFlags & LOCK_DISCARD) || impl->lockSize == impl->size;
    const uint32_t off = whole ? 0 : impl->lockOffset, len = whole ? impl->size : impl->lockSize;
    std::vector<uint8_t> bytes(impl->data.begin() + off, impl->data.begin() + off + len);
    // Index data goes through a neutral binding point: the element binding belongs to the VAO.
    const GLenum t = target == GL_ELEMENT_ARRAY_BUFFER ? GL_COPY_WRITE_BUFFER : target;
    // impl->gl is read inside the queued step, because the create step that fills it may not have
    // run yet when the caller unlocks.
    d->Push([impl, t, off, whole, bytes = std::move(bytes)] {
        glBindBuffer(t, impl->gl);
        if (whole) glBufferData(t, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
        else glBufferSubData(t, off, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    });
    return OK;
}
}  // namespace

// The lock hook is asked before any lock state changes, and its failure code goes back to the
// caller as it is.
Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    const Result refused = device_->impl()->AskLockHook(CreateKind::VertexBuffer, pool_);
    if (Failed(refused)) return refused;
    return LockBuffer(device_->impl(), impl_, offset, size, data, flags);
}
Result VertexBuffer::Unlock() { return UnlockBuffer(device_->impl(), impl_, GL_ARRAY_BUFFER); }

IndexBuffer::IndexBuffer(Device* d, Pool p, Impl* impl) : Resource(d, p), impl_(impl) {}
IndexBuffer::~IndexBuffer() = default;
uint32_t IndexBuffer::GetSize() const { return impl_->size; }
Format IndexBuffer::GetFormat() const { return impl_->format; }
Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    const Result refused = device_->impl()->AskLockHook(CreateKind::IndexBuffer, pool_);
    if (Failed(refused)) return refused;
    return LockBuffer(device_->impl(), impl_, offset, size, data, flags);
}
Result IndexBuffer::Unlock() { return UnlockBuffer(device_->impl(), impl_, GL_ELEMENT_ARRAY_BUFFER); }

VertexDeclaration::VertexDeclaration(Device* d, Impl* impl) : Resource(d, POOL_MANAGED), impl_(impl) {}
VertexDeclaration::~VertexDeclaration() = default;

Shader::Shader(Device* d, Impl* impl) : Resource(d, POOL_MANAGED), impl_(impl) {}
Shader::~Shader() = default;
ProgramKind Shader::Kind() const { return impl_->kind; }

// Runs when a reference count reaches zero. The front object is deleted here, but its Impl and GL
// names are deleted by a queued step: commands already in the queue hold raw Impl pointers, and
// queue order keeps those valid until the last of them has run.
void DeviceImpl::DestroyResource(Resource* r) {
    std::lock_guard<std::recursive_mutex> l(m);
    // Takes back the count that creation added for a default-pool resource; the back buffer and
    // the automatic depth surface do not lower it.
    if (r->pool_ == POOL_DEFAULT && r != backBuffer && r != autoDepth) --liveDefault;
    if (auto* t = dynamic_cast<Texture*>(r)) {
        Texture::Impl* ti = t->impl_;
        stale.erase(ti);
        std::erase(redrawPending, static_cast<const void*>(ti));
        // Level surfaces have no references of their own in use, so they end with the texture: the
        // front objects now, their Impls in the queued step.
        std::vector<Surface::Impl*> levels;
        for (Surface* s : ti->surfaces)
            if (s) {
                levels.push_back(s->impl_);
                delete s;
            }
        DeviceImpl* d = this;
        Push([d, ti, levels] {
            // The name is forgotten before it is deleted, since GL may give the same number to a
            // later texture and a leftover cached binding would pass for it.
            d->BkForgetTexture(ti->gl);
            if (ti->gl) glDeleteTextures(1, &ti->gl);
            for (auto* s : levels) {
                // BkReadTarget compares readAttached by address. A later Impl could be allocated
                // at the address freed here and be taken for the surface already attached.
                if (d->bk.readAttached == s) d->bk.readAttached = nullptr;
                delete s;
            }
            delete ti;
        });
    } else if (auto* s = dynamic_cast<Surface*>(r)) {
        Surface::Impl* si = s->impl_;
        stale.erase(si);
        std::erase(redrawPending, static_cast<const void*>(si));
        DeviceImpl* d = this;
        Push([d, si] {
            if (d->bk.readAttached == si) d->bk.readAttached = nullptr;
            d->BkForgetTexture(si->gl);
            if (si->gl) glDeleteTextures(1, &si->gl);
            delete si;
        });
    } else if (auto* vbo = dynamic_cast<VertexBuffer*>(r)) {
        VertexBuffer::Impl* vi = vbo->impl_;
        DeviceImpl* d = this;
        Push([d, vi] {
            // The cached attribute keys may stem from this buffer, whose GL name can be reused;
            // clearing them keeps a later buffer from matching an old key.
            std::fill(d->bk.attribKey, d->bk.attribKey + 4, 0);
            if (vi->gl) glDeleteBuffers(1, &vi->gl);
            delete vi;
        });
    } else if (auto* ibo = dynamic_cast<IndexBuffer*>(r)) {
        IndexBuffer::Impl* ii = ibo->impl_;
        Push([ii] {
            if (ii->gl) glDeleteBuffers(1, &ii->gl);
            delete ii;
        });
    } else if (auto* dc = dynamic_cast<VertexDeclaration*>(r)) {
        VertexDeclaration::Impl* di = dc->impl_;
        DeviceImpl* d = this;
        Push([d, di] {
            // A new declaration may be allocated at this address, so the keys are cleared here
            // too.
            std::fill(d->bk.attribKey, d->bk.attribKey + 4, 0);
            delete di;
        });
    } else if (auto* sh = dynamic_cast<Shader*>(r)) {
        Shader::Impl* si = sh->impl_;
        DeviceImpl* d = this;
        Push([d, si] {
            // Programs linked with this shader go too.
            auto linked = [si](GLuint obj) {
                // A key half of 0 names no shader object. It must not match a shader that was
                // never compiled, whose gl may be 0 as well.
                if (!obj) return false;
                if (obj == si->gl) return true;
                for (GLuint v : si->variants)
                    if (v == obj) return true;
                return false;
            };
            // A program's 64-bit key holds one shader object in its upper and one in its lower 32
            // bits, and a match in either half means this shader was linked into it. erase returns
            // the next element, so the loop advances only when nothing was removed.
            for (auto it = d->bk.programs.begin(); it != d->bk.programs.end();) {
                if (linked(static_cast<GLuint>(it->first >> 32)) || linked(static_cast<GLuint>(it->first & 0xFFFFFFFFu))) {
                    // current points at a value inside the map and would dangle after the erase.
                    if (d->bk.current == &it->second) d->bk.current = nullptr;
                    glDeleteProgram(it->second.id);
                    it = d->bk.programs.erase(it);
                } else {
                    ++it;
                }
            }
            // MakeShader stores gl in variants[0] as well, so it is skipped here and deleted once
            // below.
            for (GLuint v : si->variants)
                if (v && v != si->gl) glDeleteShader(v);
            if (si->gl) glDeleteShader(si->gl);
            delete si;
        });
    }
    // The queued steps hold Impls only, so the front object can go now whether or not they have
    // run.
    delete r;
}

// Makes the name and its sampling settings but no storage; a level gets that from BkStoreLevel
// with its first texels, or from BkTexture at first use. The maximum level is limited to the
// levels there are because GL's default of 1000 would leave a shorter chain incomplete.
void DeviceImpl::BkCreateTexture(Texture::Impl* t) {
    glGenTextures(1, &t->gl);
    glBindTexture(GL_TEXTURE_2D, t->gl);
    // This bind goes past the cached state, so the entry for unit 0 is set to match and texDirty
    // marks the bindings as changed.
    bk.boundTex[0] = t->gl;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->levels - 1));
    // Formats marked opaque are sampled with alpha 1, whatever their unused bits hold.
    if (!IsBlockFormat(t->format) && GlPixelOf(t->format).opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    bk.texDirty = true;
}

// Allocates a level's storage once, recorded as a bit in storedLevels. For a level that already
// has it the call does nothing and ignores the texels given, so BkUpload writes to such levels
// with the sub-image calls.
void DeviceImpl::BkStoreLevel(Texture::Impl* t, uint32_t level, const void* texels) {
    if (!t->gl || (t->storedLevels >> level) & 1) return;
    glBindTexture(GL_TEXTURE_2D, t->gl);
    bk.boundTex[0] = t->gl;
    bk.texDirty = true;
    const GLsizei w = static_cast<GLsizei>(t->LevelWidth(level)), h = static_cast<GLsizei>(t->LevelHeight(level));
    if (IsBlockFormat(t->format) && bk.s3tc) {
        // Compressed sizes count rows of blocks: a level 10 high has (10 + 3) / 4 = 3 of them.
        const GLsizei bytes = static_cast<GLsizei>(RowPitchOf(t->format, static_cast<uint32_t>(w)) * ((h + 3) / 4));
        std::vector<uint8_t> zero;
        // Without texels the compressed level is filled with zero bytes, whereas the glTexImage2D
        // branches pass null and leave the contents undefined.
        if (!texels) zero.assign(static_cast<size_t>(bytes), 0);
        glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GlCompressed(t->format), w, h, 0, bytes,
                               texels ? texels : zero.data());
    } else if (t->IsRenderTarget()) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), TargetInternalFormat(t->format), w, h, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, texels);
    } else if (IsBlockFormat(t->format)) {
        // Decoded on upload: the texels given are A8R8G8B8.
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    } else {
        const GlPixel gp = GlPixelOf(t->format);
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(SampledInternalFormat(t->format)), w,
                     h, 0, gp.format, gp.type, texels);
    }
    t->storedLevels |= 1u << level;
}

// Gives a name ready to sample or attach. Levels that never received texels get their storage
// here, because a texture lacking a level within its mip range is incomplete. Null gives 0.
GLuint DeviceImpl::BkTexture(Texture::Impl* t) {
    if (!t) return 0;
    // One bit for each level: 3 levels give (1 << 3) - 1 = 7. Shifting a 32-bit value by 32 is
    // undefined, hence the separate case.
    const uint32_t all = t->levels >= 32 ? ~0u : (1u << t->levels) - 1;
    if ((t->storedLevels & all) != all)
        for (uint32_t l = 0; l < t->levels; ++l) BkStoreLevel(t, l, nullptr);
    return t->gl;
}

// Finds the GL texture behind a surface: a texture level goes to its texture, and a standalone
// surface gets its storage at first use. Null gives 0, which BkAttach relies on to detach.
GLuint DeviceImpl::BkSurfaceTexture(Surface::Impl* s) {
    if (!s) return 0;
    if (s->tex) return BkTexture(s->tex);
    if (s->gl && !s->stored) {
        glBindTexture(GL_TEXTURE_2D, s->gl);
        bk.boundTex[0] = s->gl;
        bk.texDirty = true;
        if (s->IsDepth())
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, static_cast<GLsizei>(s->width),
                         static_cast<GLsizei>(s->height), 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, TargetInternalFormat(s->format), static_cast<GLsizei>(s->width),
                         static_cast<GLsizei>(s->height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        s->stored = true;
    }
    return s->gl;
}

// Acts on whatever framebuffer is bound to GL_FRAMEBUFFER, so the caller binds it first. A null
// surface attaches texture 0, which clears that attachment point; a reused framebuffer thus keeps
// no old depth buffer.
void DeviceImpl::BkAttach(Surface::Impl* rt, Surface::Impl* ds) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, BkSurfaceTexture(rt),
                           rt && rt->tex ? static_cast<GLint>(rt->level) : 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, BkSurfaceTexture(ds), 0);
}

// Writes one rectangle into a level. bytes holds its rows packed end to end, as rows of blocks for
// BC formats. A level without storage is made directly from the texels when they cover it;
// otherwise it is allocated first and then written in part.
void DeviceImpl::BkUpload(Texture::Impl* t, uint32_t level, Rect r, const uint8_t* bytes, size_t size) {
    if (!t->gl) return;
    const uint32_t lw = t->LevelWidth(level), lh = t->LevelHeight(level);
    // A level's first upload that covers it makes its storage with the texels.
    const bool whole = !((t->storedLevels >> level) & 1) && r.left == 0 && r.top == 0 &&
                       static_cast<uint32_t>(r.right) == lw && static_cast<uint32_t>(r.bottom) == lh;
    if (IsBlockFormat(t->format)) {
        // The rectangle is widened to whole blocks, then cut back at the level's edge, the one
        // place where GL takes a partial block. Left 0 and right 10 in a level 10 wide give 3
        // block columns and a width of min(12, 10) - 0 = 10.
        const uint32_t bx0 = r.left / 4, bx1 = (r.right + 3) / 4, by0 = r.top / 4, by1 = (r.bottom + 3) / 4;
        const GLsizei w = static_cast<GLsizei>(std::min(bx1 * 4, lw) - bx0 * 4);
        const GLsizei h = static_cast<GLsizei>(std::min(by1 * 4, lh) - by0 * 4);
        if (bk.s3tc) {
            if (whole) return BkStoreLevel(t, level, bytes);
            BkStoreLevel(t, level, nullptr);
            glBindTexture(GL_TEXTURE_2D, t->gl);
            bk.boundTex[0] = t->gl;
            glCompressedTexSubImage2D(GL_TEXTURE_2D, level, bx0 * 4, by0 * 4, w, h, GlCompressed(t->format),
                                      static_cast<GLsizei>(size), bytes);
            return;
        }
        // Without S3TC support the blocks are decoded to 32-bit texels, matching the GL_RGBA8
        // storage BkStoreLevel makes in that case.
        const uint32_t unit = t->format == FMT_DXT1 ? 8 : 16, bw = bx1 - bx0;
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        uint32_t block[16];
        for (uint32_t by = 0; by < by1 - by0; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx) {
                DecodeBlock(t->format, bytes + (static_cast<size_t>(by) * bw + bx) * unit, block);
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Blocks at the right and bottom edge may reach past the level, and their
                    // outer texels are dropped. With w = 10 the third block covers x = 8 to 11 and
                    // keeps 8 and 9.
                    if (x < static_cast<uint32_t>(w) && y < static_cast<uint32_t>(h))
                        px[static_cast<size_t>(y) * w + x] = block[i];
                }
            }
        if (whole) return BkStoreLevel(t, level, px.data());
        BkStoreLevel(t, level, nullptr);
        glBindTexture(GL_TEXTURE_2D, t->gl);
        bk.boundTex[0] = t->gl;
        glTexSubImage2D(GL_TEXTURE_2D, level, bx0 * 4, by0 * 4, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        return;
    }
    if (whole) return BkStoreLevel(t, level, bytes);
    BkStoreLevel(t, level, nullptr);
    glBindTexture(GL_TEXTURE_2D, t->gl);
    bk.boundTex[0] = t->gl;
    bk.texDirty = true;
    const GlPixel gp = GlPixelOf(t->format);
    glTexSubImage2D(GL_TEXTURE_2D, level, r.left, r.top, r.right - r.left, r.bottom - r.top, gp.format, gp.type,
                    bytes);
}

// Storage waits for the first BkSurfaceTexture call. A surface has one level, so the maximum level
// is 0; with GL's default it would count as incomplete.
void DeviceImpl::BkCreateSurface(Surface::Impl* s) {
    glGenTextures(1, &s->gl);
    glBindTexture(GL_TEXTURE_2D, s->gl);
    bk.boundTex[0] = s->gl;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    bk.texDirty = true;
}

// Clears rectangles straight in the textures, leaving framebuffer bindings and raster state alone.
// False means that nothing was cleared and the caller has to do it another way, so every refusal
// comes before the first write.
bool DeviceImpl::BkFillClear(const std::vector<Rect>& rects, uint32_t flags, uint32_t argb, float z) {
    if (!bk.clearTexture) return false;
    const bool colour = flags & CLEAR_TARGET, depth = (flags & CLEAR_ZBUFFER) && bk.ds;
    // 8-bit channels take the bytes as they are, and depths 0 and 1 are
    // exact in any conversion: the texels equal those a drawn clear makes.
    if (colour && bk.rt->format != FMT_X8R8G8B8 && bk.rt->format != FMT_A8R8G8B8) return false;
    if (depth && z != 0.0f && z != 1.0f) return false;
    const GLuint colourTex = colour ? BkSurfaceTexture(bk.rt) : 0;
    const GLint colourLevel = bk.rt->tex ? static_cast<GLint>(bk.rt->level) : 0;
    const GLuint depthTex = depth ? BkSurfaceTexture(bk.ds) : 0;
    // The bytes are put in GL_BGRA order, lowest first: 0x80FF4020 becomes 20, 40, FF, 80.
    const uint8_t bgra[4] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                             static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
    for (const Rect& r : rects) {
        const GLsizei w = r.right - r.left, h = r.bottom - r.top;
        if (colourTex) glClearTexSubImage(colourTex, colourLevel, r.left, r.top, 0, w, h, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        if (depthTex) glClearTexSubImage(depthTex, 0, r.left, r.top, 0, w, h, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    }
    return true;
}

// Reads the whole surface as A8R8G8B8 words. It runs on the device thread and fills the caller's
// vector, so the caller has to wait for it, as ReadRenderTarget does.
void DeviceImpl::BkReadTarget(Surface::Impl* s, std::vector<uint32_t>* out) {
    out->resize(static_cast<size_t>(s->width) * s->height);
    glBindFramebuffer(GL_FRAMEBUFFER, bk.readFbo);
    // Repeated reads of one surface skip the attachment. StretchRect shares this framebuffer and
    // updates readAttached, and DestroyResource clears it, so the comparison stays true to what is
    // attached.
    if (bk.readAttached != s) {
        BkAttach(s, nullptr);
        bk.readAttached = s;
    }
    glReadPixels(0, 0, s->width, s->height, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
    // The alpha stored for an opaque format carries no meaning, so the result reports 255.
    if (GlPixelOf(s->format).opaque)
        for (auto& v : *out) v |= 0xFF000000u;
    // The read left its own framebuffer bound, and the cached binding has to say so for later work
    // to bind its own again.
    bk.boundFbo = bk.readFbo;
}


// ---- resources

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Texture** texture) {
    // Argument checks come first, then the hook, then the allocations, so a refusal has nothing to
    // undo. After the pointer check, each refusal leaves *texture null.
    DeviceImpl* d = impl_;
    if (!texture) return ERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !KnownTextureFormat(format) || pool > POOL_SCRATCH)
        return ERR_INVALIDCALL;
    const bool rtTex = usage & USAGE_RENDERTARGET;
    if (usage & ~(USAGE_RENDERTARGET | USAGE_DYNAMIC | USAGE_WRITEONLY)) return ERR_INVALIDCALL;
    if (rtTex && (pool != POOL_DEFAULT || !RenderTargetFormat(format))) return ERR_INVALIDCALL;
    if (const Result hooked =
            d->AskHook(rtTex ? CreateKind::RenderTargetTexture : CreateKind::Texture, format, usage, pool);
        Failed(hooked))
        return hooked;
    // Counts the levels of a full mip chain by shifting until both sides are 0. For 256 by 64 it
    // ends at 9, since 256 >> 8 is still 1 and 256 >> 9 is 0.
    uint32_t full = 1;
    while ((width >> full) || (height >> full)) ++full;
    // Zero asks for the full chain, and a larger request is cut down to it. Render targets get a
    // single level in any case.
    if (levels == 0 || levels > full) levels = full;
    if (rtTex) levels = 1;
    auto* t = new Texture::Impl;
    t->format = format;
    t->usage = usage;
    t->pool = pool;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->surfaces.assign(levels, nullptr);
    t->locked.assign(levels, 0);
    t->lockRects.assign(levels, Rect{});
    t->lockFlags.assign(levels, 0);
    t->hasGl = pool != POOL_SYSTEMMEM && pool != POOL_SCRATCH;
    // Texels kept here for locks: render targets and default-pool textures
    // without the dynamic usage cannot be locked, so they keep none.
    if (!rtTex && !(pool == POOL_DEFAULT && !(usage & USAGE_DYNAMIC))) {
        t->data.resize(levels);
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t lh = t->LevelHeight(l);
            // BC levels count rows of blocks, and the smallest ones still take a full block:
            // height 1 gives (1 + 3) / 4 = 1.
            const uint32_t rows = IsBlockFormat(format) ? (lh + 3) / 4 : lh;
            t->data[l] = TexelBlock(static_cast<size_t>(RowPitchOf(format, t->LevelWidth(l))) * rows);
        }
    }
    std::lock_guard<std::recursive_mutex> l(d->m);
    // The create step is queued before the caller can see the texture, so each upload or draw that
    // uses it comes later in the queue and finds its GL name.
    if (t->hasGl) d->Push([d, t] { d->BkCreateTexture(t); });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *texture = new Texture(this, pool, t);
    return OK;
}

// Shared by the surface creators, which have checked size and format already. The usage decides
// where the pixels live: render targets and depth surfaces get a GL texture and no system copy, so
// LockRect refuses them, while plain surfaces get texels and no GL texture.
Result DeviceImpl::MakeSurface(Device* dev, DeviceImpl* d, uint32_t w, uint32_t h, Format f, Pool pool, uint32_t usage,
                   Surface** out) {
    auto* s = new Surface::Impl;
    s->format = f;
    s->pool = pool;
    s->usage = usage;
    s->width = w;
    s->height = h;
    const bool gl = usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL);
    if (!gl) s->data = TexelBlock(static_cast<size_t>(RowPitchOf(f, w)) * (IsBlockFormat(f) ? (h + 3) / 4 : h));
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (gl) d->Push([d, s] { d->BkCreateSurface(s); });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *out = new Surface(dev, pool, s, nullptr);
    return OK;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    *surface = nullptr;
    // D16 is the one depth format taken, in line with the GL_DEPTH_COMPONENT16 storage
    // BkSurfaceTexture makes.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || format != FMT_D16) return ERR_INVALIDCALL;
    if (const Result hooked = impl_->AskHook(CreateKind::DepthSurface, format, USAGE_DEPTHSTENCIL, POOL_DEFAULT); Failed(hooked))
        return hooked;
    return DeviceImpl::MakeSurface(this, impl_, width, height, format, POOL_DEFAULT, USAGE_DEPTHSTENCIL, surface);
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !RenderTargetFormat(format)) return ERR_INVALIDCALL;
    if (const Result hooked = impl_->AskHook(CreateKind::Surface, format, USAGE_RENDERTARGET, POOL_DEFAULT); Failed(hooked))
        return hooked;
    return DeviceImpl::MakeSurface(this, impl_, width, height, format, POOL_DEFAULT, USAGE_RENDERTARGET, surface);
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !KnownTextureFormat(format) ||
        (pool != POOL_SYSTEMMEM && pool != POOL_SCRATCH))
        return ERR_INVALIDCALL;
    // Usage 0 makes MakeSurface keep the texels in system memory, which is what allows this
    // surface to be locked. No creation hook is asked on this path.
    return DeviceImpl::MakeSurface(this, impl_, width, height, format, pool, 0, surface);
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** vb) {
    DeviceImpl* d = impl_;
    if (!vb) return ERR_INVALIDCALL;
    *vb = nullptr;
    // The longest buffer is 256 MiB, and the scratch pool is not accepted.
    if (length == 0 || length > (256u << 20) || pool > POOL_SYSTEMMEM) return ERR_INVALIDCALL;
    if (const Result hooked = d->AskHook(CreateKind::VertexBuffer, FMT_UNKNOWN, usage, pool); Failed(hooked)) return hooked;
    auto* v = new VertexBuffer::Impl;
    v->size = length;
    v->usage = usage;
    v->fvf = fvf;
    v->data.assign(length, 0);
    std::lock_guard<std::recursive_mutex> l(d->m);
    // The GL buffer gets its size but no contents. The storage has to exist because a partial
    // unlock writes into it with glBufferSubData, which cannot allocate.
    d->Push([v] {
        glGenBuffers(1, &v->gl);
        glBindBuffer(GL_ARRAY_BUFFER, v->gl);
        glBufferData(GL_ARRAY_BUFFER, v->size, nullptr, GL_DYNAMIC_DRAW);  // the front copy belongs to the callers
    });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *vb = new VertexBuffer(this, pool, v);
    return OK;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib) {
    DeviceImpl* d = impl_;
    if (!ib) return ERR_INVALIDCALL;
    *ib = nullptr;
    if (length == 0 || length > (256u << 20) || pool > POOL_SYSTEMMEM ||
        (format != FMT_INDEX16 && format != FMT_INDEX32))
        return ERR_INVALIDCALL;
    if (const Result hooked = d->AskHook(CreateKind::IndexBuffer, format, usage, pool); Failed(hooked)) return hooked;
    auto* v = new IndexBuffer::Impl;
    v->size = length;
    v->usage = usage;
    v->format = format;
    v->data.assign(length, 0);
    std::lock_guard<std::recursive_mutex> l(d->m);
    // Index data is sent through a neutral binding point: GL_ELEMENT_ARRAY_BUFFER belongs to the VAO.
    d->Push([v] {
        glGenBuffers(1, &v->gl);
        glBindBuffer(GL_COPY_WRITE_BUFFER, v->gl);
        glBufferData(GL_COPY_WRITE_BUFFER, v->size, nullptr, GL_DYNAMIC_DRAW);
    });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *ib = new IndexBuffer(this, pool, v);
    return OK;
}

// Copies elements until count is reached or a DECLTYPE_UNUSED entry ends the list, so the caller's
// array need not outlive the call. One element out of range refuses the whole declaration.
Result Device::CreateVertexDeclaration(const VertexElement* elements, uint32_t count, VertexDeclaration** decl) {
    if (!elements || !decl) return ERR_INVALIDCALL;
    *decl = nullptr;
    auto* di = new VertexDeclaration::Impl;
    for (uint32_t i = 0; i < count && elements[i].type != DECLTYPE_UNUSED; ++i) {
        const VertexElement& e = elements[i];
        if (e.type > DECLTYPE_UBYTE4N || e.usage > DECLUSAGE_SAMPLE || e.stream > 15) {
            delete di;
            return ERR_INVALIDCALL;
        }
        di->elements.push_back(e);
    }
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *decl = new VertexDeclaration(this, di);
    return OK;
}

// Either compiles at once or, with AtFirstDraw, keeps only the translated text. The deferred form
// returns OK without having compiled anything, so errors in the GLSL cannot be reported from here.
Result DeviceImpl::MakeShader(Device* dev, DeviceImpl* d, const TranslatedProgram& program, ProgramKind kind, Shader** shader,
                  std::string* error, Device::Compile when) {
    if (!shader) return ERR_INVALIDCALL;
    *shader = nullptr;
    if (program.kind != kind) return ERR_INVALIDCALL;
    auto* si = new Shader::Impl;
    si->kind = kind;
    si->glsl = program.glsl;
    si->inputMask = program.inputMask;
    if (when == Device::Compile::AtFirstDraw) {
        std::lock_guard<std::recursive_mutex> l(d->m);
        *shader = new Shader(dev, si);
        return OK;
    }
    std::string log;
    // The prologue and epilogue supply the version line and main() that translated text lacks. A
    // pixel shader is built with epilogue 0 here, and its object fills the first variant slot.
    const std::string src = kind == ProgramKind::Vertex ? VertexPrologue() + program.glsl + VertexEpilogue()
                                                        : PixelPrologue() + program.glsl + PixelEpilogue(0);
    // Call returns only after the device thread has run the step, which is why locals can be
    // captured by reference and si->gl read right after it. With Push those references would
    // dangle.
    d->Call([&] {
        si->gl = d->BkCompile(kind == ProgramKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, src, &log);
        si->variants[0] = si->gl;
    });
    // No front object exists yet and no queued step refers to the Impl, so it is deleted directly
    // instead of through DestroyResource.
    if (!si->gl) {
        if (error) *error = log;
        delete si;
        return ERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> l(d->m);
    *shader = new Shader(dev, si);
    return OK;
}

// No log is requested, so a failed compile shows only as ERR_INVALIDCALL; CreateShaderFromAssembly
// is the way to get the text.
Result Device::CreateVertexShader(const TranslatedProgram& program, Shader** shader) {
    return DeviceImpl::MakeShader(this, impl_, program, ProgramKind::Vertex, shader, nullptr);
}
Result Device::CreatePixelShader(const TranslatedProgram& program, Shader** shader) {
    return DeviceImpl::MakeShader(this, impl_, program, ProgramKind::Pixel, shader, nullptr);
}
// The kind comes from the translated text itself, so one call serves vertex and pixel programs.
// error receives the translator's message or, if translation succeeded, the log of a failed
// compile.
Result Device::CreateShaderFromAssembly(std::string_view text, Shader** shader, std::string* error, Compile when) {
    if (!shader) return ERR_INVALIDCALL;
    *shader = nullptr;
    TranslatedProgram program;
    std::string err;
    if (!TranslateShaderAssembly(text, program, err)) {
        if (error) *error = err;
        return ERR_INVALIDCALL;
    }
    return DeviceImpl::MakeShader(this, impl_, program, program.kind, shader, error, when);
}

namespace {

// Digest of a row segment: a change goes unseen only when two contents
// collide in 64 bits.
uint64_t SegmentDigest(const uint8_t* p, size_t n) {
    // The length goes into the starting value, and h is rotated and multiplied after each word, so
    // the same words in another order give another digest in all but rare cases.
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t h = k2 ^ (n * k1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy reads the word without requiring p to be aligned.
        std::memcpy(&w, p + i, 8);
        w *= k2;
        w = (w << 31) | (w >> 33);
        h ^= w * k1;
        h = ((h << 27) | (h >> 37)) * 5 + 0x52DCE729;
    }
    // The last 0 to 7 bytes are padded with zeros to one word: a segment of 20 bytes takes two
    // rounds of the loop and leaves 4 bytes for here.
    uint64_t tail = 0;
    if (i < n) std::memcpy(&tail, p + i, n - i);
    h ^= tail * k1;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// The digests of every row segment of a level.
void LevelDigests(const uint8_t* texels, size_t pitch, uint32_t rows, std::vector<uint64_t>* out) {
    // The division rounds up, so a row's last segment may be short: a pitch of two and a half
    // segments gives 3. ChangedRect compares by index and must use this same layout.
    const size_t seg = Texture::Impl::kUpdateSegmentBytes, perRow = (pitch + seg - 1) / seg;
    out->resize(perRow * rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (size_t k = 0; k < perRow; ++k)
            (*out)[y * perRow + k] = SegmentDigest(texels + y * pitch + k * seg, std::min(seg, pitch - k * seg));
}

// The rectangle of a level whose row segments differ from its last update,
// packed into rect (rows of its width), and the digests brought up to date;
// false when the level must go whole.
bool ChangedRect(Texture::Impl* t, uint32_t level, const uint8_t* texels, size_t size, Rect* r,
                 std::vector<uint8_t>* rect) {
    // The stored digests are updated in place during the comparison. The caller therefore has to
    // send the rectangle it gets back, or the next update would take these changes as already
    // sent.
    std::vector<uint64_t>& last = t->lastUpdate[level];
    const uint32_t w = t->LevelWidth(level), h = t->LevelHeight(level);
    const size_t pitch = RowPitchOf(t->format, w), bpp = BytesPerPixelOf(t->format);
    const size_t seg = Texture::Impl::kUpdateSegmentBytes, perRow = (pitch + seg - 1) / seg;
    // Without digests of the right count there is nothing to compare with, as at the first
    // comparison after they were cleared. The level then goes whole and the caller rebuilds them.
    if (last.size() != perRow * h || size != pitch * h || bpp == 0) return false;
    // The rows and the segments between the first and the last that differ.
    uint32_t y0 = h, y1 = 0;
    // The minimums start past the end and the maximums at 0, so an unchanged level keeps y0 >= y1.
    // All changes share one rectangle: two changed texels in opposite corners make it span the
    // level.
    size_t k0 = perRow, k1 = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (size_t k = 0; k < perRow; ++k) {
            const uint64_t d = SegmentDigest(texels + y * pitch + k * seg, std::min(seg, pitch - k * seg));
            uint64_t& old = last[y * perRow + k];
            if (d == old) continue;
            old = d;
            y0 = std::min(y0, y);
            y1 = y + 1;
            k0 = std::min(k0, k);
            k1 = std::max(k1, k + 1);
        }
    *r = Rect{0, 0, 0, 0};
    rect->clear();
    // True with an empty rect tells the caller that the level is unchanged.
    if (y0 >= y1) return true;
    const size_t b0 = k0 * seg, b1 = std::min(pitch, k1 * seg);
    // Segment borders need not fall on texel borders, so the left edge rounds down and the right
    // edge up. If segments were 64 bytes and texels 3, segment 1 would cover bytes 64 to 128 and
    // give texels 21 to 43.
    const uint32_t x0 = static_cast<uint32_t>(b0 / bpp), x1 = std::min(w, static_cast<uint32_t>((b1 + bpp - 1) / bpp));
    const size_t rowBytes = (x1 - x0) * bpp;
    rect->resize(rowBytes * (y1 - y0));
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(rect->data() + (y - y0) * rowBytes, texels + y * pitch + x0 * bpp, rowBytes);
    *r = Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    return true;
}

}  // namespace

// Brings a default-pool texture up to date from a system-memory one of the same format and size.
// BC textures take the whole-texture path at the end each time; others use it for the first update
// and go by digests from the second on.
Result Device::UpdateTexture(Texture* source, Texture* destination) {
    DeviceImpl* d = impl_;
    if (!source || !destination) return ERR_INVALIDCALL;
    Texture::Impl* s = source->impl();
    Texture::Impl* t = destination->impl();
    {
        std::lock_guard<std::recursive_mutex> l(d->m);
        if (s->pool != POOL_SYSTEMMEM || t->pool != POOL_DEFAULT || s->format != t->format ||
            s->width != t->width || s->height != t->height || s->levels < t->levels || t->IsRenderTarget())
            return ERR_INVALIDCALL;
        // A dynamic destination keeps texels of its own for locks. They have to follow the source,
        // or a later lock would show old contents and its unlock would send them to GL.
        for (uint32_t lv = 0; lv < t->levels && lv < t->data.size(); ++lv) t->data[lv] = s->data[lv];
        // A texture updated again and again (the minimap, every frame) is
        // queued like a draw, so the caller does not wait for the frames
        // before it, and sends only the rectangle that changed since its
        // last update.
        if (++t->updates >= 2 && !IsBlockFormat(t->format)) {
            // Nothing is sent while the device is lost, so digests that claim otherwise must go.
            // With the count back at 0, the next update takes the whole-texture path.
            if (d->lost) {
                t->updates = 0;
                t->lastUpdate.clear();
                return OK;
            }
            t->lastUpdate.resize(t->levels);
            for (uint32_t lv = 0; lv < t->levels; ++lv) {
                const uint8_t* texels = s->data[lv].data();
                const size_t size = s->data[lv].size();
                Rect r;
                std::vector<uint8_t> bytes;
                if (ChangedRect(t, lv, texels, size, &r, &bytes)) {
                    if (bytes.empty()) continue;
                } else {
                    r = Rect{0, 0, static_cast<int32_t>(t->LevelWidth(lv)), static_cast<int32_t>(t->LevelHeight(lv))};
                    // The texels are copied, unlike in the in-place read below, so the caller can
                    // write the source again without waiting for this upload.
                    bytes.assign(texels, texels + size);
                    const size_t pitch = RowPitchOf(t->format, t->LevelWidth(lv));
                    // These digests cover the same bytes that are being sent and are the base for
                    // the next comparison. A size that is not a whole number of rows gets none,
                    // and the level goes whole again next time.
                    if (pitch && size % pitch == 0)
                        LevelDigests(texels, pitch, static_cast<uint32_t>(size / pitch), &t->lastUpdate[lv]);
                }
                d->Push([d, t, lv, r, bytes = std::move(bytes)] { d->BkUpload(t, lv, r, bytes.data(), bytes.size()); });
            }
            return OK;
        }
    }
    // A first update: the device thread reads the source's texels in place
    // when it comes to it, so that no copy is made on the way and the caller
    // does not wait for the work queued before (a start-up's first shader
    // compiles). The source's texels outlive the upload (a texture is freed
    // in queue order) and a lock that writes them waits for it.
    std::lock_guard<std::recursive_mutex> l(d->m);
    // The number Push returns is kept on the source, and Texture::LockRect waits for it before a
    // writing lock.
    s->pendingRead = d->Push([d, s, t] {
        for (uint32_t lv = 0; lv < t->levels; ++lv) {
            const Rect r{0, 0, static_cast<int32_t>(t->LevelWidth(lv)), static_cast<int32_t>(t->LevelHeight(lv))};
            d->BkUpload(t, lv, r, s->data[lv].data(), s->data[lv].size());
        }
    });
    return OK;
}

// Blocks until the device thread has filled argb, which also means that the work queued before it
// has run. Frequent calls therefore take away the lead the caller has over the device thread.
Result Device::ReadRenderTarget(Surface* renderTarget, std::vector<uint32_t>* argb) {
    DeviceImpl* d = impl_;
    if (!renderTarget || !argb) return ERR_INVALIDCALL;
    Surface::Impl* s = renderTarget->impl();
    const bool isRt = s->tex ? s->tex->IsRenderTarget() : (s->usage & USAGE_RENDERTARGET) != 0;
    if (!isRt) return ERR_INVALIDCALL;
    {
        // The mutex is held for StaleRead alone and released before Call blocks, so other threads
        // can go on queueing.
        std::lock_guard<std::recursive_mutex> l(d->m);
        d->StaleRead(s);
    }
    d->Call([d, s, argb] { d->BkReadTarget(s, argb); });
    return OK;
}

// Reads the target into a temporary array of A8R8G8B8 words, then converts texel by texel to the
// destination's format. There is no scaling: px is indexed with the destination's width, so both
// sizes have to be equal.
Result Device::GetRenderTargetData(Surface* renderTarget, Surface* destination) {
    if (!renderTarget || !destination) return ERR_INVALIDCALL;
    Surface::Impl* src = renderTarget->impl();
    Surface::Impl* dst = destination->impl();
    std::vector<uint32_t> px;
    {
        std::lock_guard<std::recursive_mutex> l(impl_->m);
        if (src->width != dst->width || src->height != dst->height || dst->pool != POOL_SYSTEMMEM ||
            IsBlockFormat(dst->format) || dst->IsDepth())
            return ERR_INVALIDCALL;
    }
    Result r = ReadRenderTarget(renderTarget, &px);
    if (Failed(r)) return r;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    // The destination may be a level of a system-memory texture, whose texels belong to the
    // texture and not to the surface.
    TexelBlock& out = dst->tex ? dst->tex->data[dst->level] : dst->data;
    if (out.empty()) return ERR_INVALIDCALL;
    const uint32_t bpp = BytesPerPixelOf(dst->format), pitch = RowPitchOf(dst->format, dst->width);
    for (uint32_t y = 0; y < dst->height; ++y)
        for (uint32_t x = 0; x < dst->width; ++x)
            StoreTexel(dst->format, px[static_cast<size_t>(y) * dst->width + x],
                       out.data() + static_cast<size_t>(y) * pitch + x * bpp);
    return OK;
}

// Queues a blit between two different render targets. Rectangles have to be non-empty and lie
// inside their surfaces; null means the full surface. On a lost device a valid call returns OK and
// copies nothing, while an invalid one still fails.
Result Device::StretchRect(Surface* source, const Rect* sourceRect, Surface* destination, const Rect* destinationRect,
                           TextureFilter filter) {
    DeviceImpl* d = impl_;
    if (!source || !destination || source == destination) return ERR_INVALIDCALL;
    Surface::Impl* src = source->impl();
    Surface::Impl* dst = destination->impl();
    auto isTarget = [](const Surface::Impl* s) {
        return s->tex ? s->tex->IsRenderTarget() : (s->usage & USAGE_RENDERTARGET) != 0;
    };
    auto within = [](const Rect& r, const Surface::Impl* s) {
        return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
               r.right <= static_cast<int32_t>(s->width) && r.bottom <= static_cast<int32_t>(s->height);
    };
    const Rect sr = sourceRect ? *sourceRect : Rect{0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height)};
    const Rect dr = destinationRect ? *destinationRect
                                    : Rect{0, 0, static_cast<int32_t>(dst->width), static_cast<int32_t>(dst->height)};
    if (!isTarget(src) || !isTarget(dst) || !within(sr, src) || !within(dr, dst)) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (d->lost) return OK;
    if (d->StaleWrite(dst, dr, d->StaleFrameOver(src, sr))) return OK;
    // A copy of equal size always uses nearest filtering, so texels arrive unchanged. A change in
    // one direction is enough to count as scaled, as in 100 by 100 to 200 by 100.
    const bool scaled = sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
    const GLenum glFilter = scaled && filter >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    d->Push([d, src, dst, sr, dr, glFilter] {
        Backend& b = d->bk;
        // Rows are stored top first in both, so the rectangles apply as they are.
        const GLuint from = d->BkSurfaceTexture(src), to = d->BkSurfaceTexture(dst);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, b.readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from,
                               src->tex ? static_cast<GLint>(src->level) : 0);
        // BkReadTarget uses the same framebuffer and would otherwise skip attaching its surface,
        // reading src in its place.
        b.readAttached = src;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.copyFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to,
                               dst->tex ? static_cast<GLint>(dst->level) : 0);
        // GL applies the scissor test to blits, so a rectangle left from drawing would cut the
        // copy. rasterDirty, set at the end, marks the state changed here for later draws.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          GL_COLOR_BUFFER_BIT, glFilter);
        // The copy target keeps no reference: a later deletion of the texture must not meet it.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        b.boundFbo = b.copyFbo;
        b.rasterDirty = true;
    });
    return OK;
}

// The caller receives a reference and owes a Release. With no target set, *surface is null and the
// result is ERR_NOTAVAILABLE.
Result Device::GetRenderTarget(uint32_t index, Surface** surface) {
    if (!surface || index != 0) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *surface = impl_->rt;
    if (!impl_->rt) return ERR_NOTAVAILABLE;
    impl_->rt->AddRef();
    return OK;
}

// There is a single target, index 0. Null selects the back buffer, so a call never leaves the
// device without a colour target.
Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    DeviceImpl* d = impl_;
    if (index != 0) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!surface) surface = d->backBuffer;
    Surface::Impl* s = surface->impl();
    const bool isRt = s->tex ? s->tex->IsRenderTarget() : (s->usage & USAGE_RENDERTARGET) != 0;
    if (!isRt) return ERR_INVALIDCALL;
    d->Bind<Surface>(d->rt, surface);
    // Like Direct3D, a new target resets the viewport to its full size.
    d->st.vp = Viewport{0, 0, s->width, s->height, 0.0f, 1.0f};
    // The viewport travels by value because d->st may change again before the step runs; bk.st is
    // the copy that the queued steps work on.
    Viewport vp = d->st.vp;
    d->Push([d, s, vp] {
        d->bk.rt = s;
        // Nothing is attached yet: the step only stores the new target and marks it as changed.
        d->bk.targetDirty = true;
        d->bk.st.vp = vp;
        d->bk.vpDirty = true;
        ++d->bk.verVp;
    });
    return OK;
}

Result Device::GetDepthStencilSurface(Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *surface = impl_->ds;
    if (!impl_->ds) return ERR_NOTAVAILABLE;
    impl_->ds->AddRef();
    return OK;
}

// Null is valid and means drawing without a depth buffer; it reaches the backend as a null
// pointer, for which BkAttach attaches texture 0. Unlike a new colour target, a new depth surface
// leaves the viewport alone.
Result Device::SetDepthStencilSurface(Surface* surface) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (surface && !surface->impl()->IsDepth()) return ERR_INVALIDCALL;
    d->Bind<Surface>(d->ds, surface);
    Surface::Impl* s = surface ? surface->impl() : nullptr;
    d->Push([d, s] {
        d->bk.ds = s;
        d->bk.targetDirty = true;
    });
    return OK;
}

// The reference is added under the mutex before the pointer is used by the caller, who has to
// release it.
Result Device::GetBackBuffer(Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *surface = impl_->backBuffer;
    impl_->backBuffer->AddRef();
    return OK;
}

}  // namespace plat::gpu
