// Draws: vertex layouts and the draw calls.
#include "platform/gpu_device_impl.h"

namespace plat::gpu {

// Turns four Direct3D-style draw calls into GL draws. Each call runs under the device lock on the
// caller's thread: it checks its arguments, works out which line ends must be added and queues a
// lambda that carries what it needs. The device thread runs the lambda later against the backend
// state in bk, and BkPrepareDraw must succeed before attributes are set and the draw is issued.
// Immediate draws also copy their data into streaming buffers through BkStream. bk.attribKey and
// bk.enabledAttribs remember the attribute set-up between draws, so code that changes vertex
// attributes elsewhere must keep both in step.
void DeviceImpl::BkSetupAttribs(GLuint buffer, size_t offset, uint32_t stride) {
    // The pointer calls below record whichever buffer is bound here, so the bind has to come
    // before them.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The same layout over the same buffer needs no new pointers (an orphaned
    // buffer keeps its name).
    const uint64_t layout = bk.useDecl ? reinterpret_cast<uintptr_t>(bk.decl) : (1ull << 63) | bk.fvf;
    // The top bit on an FVF code keeps it from matching a declaration's address. Offset and stride
    // belong to the key because both are built into the pointers.
    const uint64_t key[4] = {layout, buffer, offset, stride};
    if (std::equal(key, key + 4, bk.attribKey)) return;
    std::copy(key, key + 4, bk.attribKey);
    uint32_t enabled = 0;
    auto attr = [&](GLuint loc, GLint size, GLenum type, GLboolean norm, size_t off, bool integer = false) {
        enabled |= 1u << loc;
        const void* p = reinterpret_cast<const void*>(offset + off);
        if (integer) glVertexAttribIPointer(loc, size, type, static_cast<GLsizei>(stride), p);
        else glVertexAttribPointer(loc, size, type, norm, static_cast<GLsizei>(stride), p);
    };
    if (!bk.useDecl) {
        const uint32_t fvf = bk.fvf;
        // Fields are packed in a fixed order, and off walks over those present: position, normal,
        // diffuse and one texture set give offsets 0, 12, 24 and 28.
        size_t off = 0;
        const bool rhw = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
        attr(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, 0);
        off = rhw ? 16 : 12;
        if (fvf & FVF_NORMAL) {
            attr(1, 3, GL_FLOAT, GL_FALSE, off);
            off += 12;
        }
        // Point size has no attribute, but its four bytes must be skipped or every later field
        // would be read too early.
        if (fvf & FVF_PSIZE) off += 4;
        if (fvf & FVF_DIFFUSE) {
            // The colour is a 32-bit ARGB value, stored in memory as B, G, R, A. GL_BGRA puts the
            // channels back in order and normalising maps 0..255 to 0..1.
            attr(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off);
            off += 4;
        }
        if (fvf & FVF_SPECULAR) {
            attr(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off);
            off += 4;
        }
        const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
        for (uint32_t t = 0; t < texCount; ++t) {
            // Location 4 is taken by specular, so set 0 goes to 3 and sets 1, 2 and 3 go to 5, 6
            // and 7.
            attr(t == 0 ? 3 : 4 + t, 2, GL_FLOAT, GL_FALSE, off);
            off += 8;
        }
    } else if (bk.decl) {
        for (const VertexElement& e : bk.decl->elements) {
            // One buffer is bound for the whole layout, so elements of other streams have nothing
            // to read from.
            if (e.stream != 0) continue;
            GLuint loc;
            switch (e.usage) {
                case DECLUSAGE_POSITION: loc = e.usageIndex; break;
                case DECLUSAGE_NORMAL: loc = 1; break;
                case DECLUSAGE_COLOR: loc = e.usageIndex == 0 ? 2 : 4; break;
                case DECLUSAGE_TEXCOORD: loc = e.usageIndex == 0 ? 3 : 5; break;
                case DECLUSAGE_BLENDINDICES: loc = 5; break;
                case DECLUSAGE_BLENDWEIGHT: loc = 6; break;
                // This continues the element loop, so an element with another usage leaves its
                // location disabled.
                default: continue;
            }
            // A position's usageIndex becomes the location directly, so a large one has to be
            // stopped before attr shifts by it.
            if (loc >= static_cast<GLuint>(kVertexInputCount)) continue;
            switch (e.type) {
                case DECLTYPE_FLOAT1: attr(loc, 1, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_FLOAT2: attr(loc, 2, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_FLOAT3: attr(loc, 3, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_FLOAT4: attr(loc, 4, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_D3DCOLOR: attr(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.offset); break;
                // Not normalised: the shader sees 0..255 as floats, which suits bone indices,
                // while UBYTE4N below gives 0..1.
                case DECLTYPE_UBYTE4: attr(loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.offset); break;
                case DECLTYPE_UBYTE4N: attr(loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, e.offset); break;
                case DECLTYPE_SHORT2: attr(loc, 2, GL_SHORT, GL_FALSE, e.offset); break;
                case DECLTYPE_SHORT4: attr(loc, 4, GL_SHORT, GL_FALSE, e.offset); break;
                default: break;
            }
        }
    }
    // Only the differences from the last set-up reach GL. An array left enabled from an earlier
    // layout would go on reading through its old pointer.
    for (GLuint i = 0; i < 8; ++i) {
        const bool want = enabled & (1u << i), have = bk.enabledAttribs & (1u << i);
        if (want && !have) glEnableVertexAttribArray(i);
        if (!want && have) glDisableVertexAttribArray(i);
    }
    // Missing inputs read as Direct3D defaults: colours white, others (0,0,0,1).
    if (!(enabled & 4)) glVertexAttrib4f(2, 1, 1, 1, 1);
    // Specular is added to the colour, so a missing one must be zero in every channel.
    if (!(enabled & 16)) glVertexAttrib4f(4, 0, 0, 0, 0);
    bk.enabledAttribs = enabled;
}


// GL leaves out the last pixel of every line; Direct3D draws it while
// RS_LASTPIXEL is on (its default). The ends are drawn as points after the
// lines: each segment's end in a list, the final vertex of a strip.
namespace {
// Positions, in the draw's vertex sequence, of the line ends to add.
std::vector<uint32_t> LineEnds(const DeviceImpl* d, uint32_t type, uint32_t n) {
    std::vector<uint32_t> ends;
    // The render state is read when the draw is called, not when it runs, so a later change cannot
    // affect a queued draw.
    if (!d->st.rs[RS_LASTPIXEL]) return ends;
    // With n = 4, a list gives positions 1 and 3, the end of each segment, and a strip gives only
    // 3.
    if (type == PT_LINELIST)
        for (uint32_t i = 1; i < n; i += 2) ends.push_back(i);
    else if (type == PT_LINESTRIP && n >= 2)
        ends.push_back(n - 1);
    return ends;
}

// The same through an index list.
void MapThroughIndices(std::vector<uint32_t>& ends, const uint8_t* indices, uint32_t indexSize) {
    for (uint32_t& e : ends) {
        // Cleared first because a 16-bit index fills only two of the four bytes.
        uint32_t v = 0;
        std::memcpy(&v, indices + static_cast<size_t>(e) * indexSize, indexSize);
        e = v;
    }
}
}  // namespace

// Appends data to the streaming vertex or index buffer and returns its byte offset, leaving that
// buffer bound to target. The write position only moves forward until the storage is replaced,
// which is what allows the unsynchronised map below.
size_t DeviceImpl::BkStream(GLenum target, const void* data, size_t size, size_t align) {
    const bool vertices = target == GL_ARRAY_BUFFER;
    size_t& capacity = vertices ? bk.upVboSize : bk.upIboSize;
    size_t& at = vertices ? bk.upVboAt : bk.upIboAt;
    glBindBuffer(target, vertices ? bk.upVbo : bk.upIbo);
    // Rounds up by division because align may be a vertex stride, not a power of two: at = 50 with
    // align = 20 gives 60.
    size_t offset = (at + align - 1) / align * align;
    if (offset + size > capacity) {
        // Full: fresh storage under the same name (draws still queued keep
        // the old), grown when one draw needs more than it holds.
        if (size > capacity) capacity = std::max<size_t>({capacity * 2, size, size_t(1) << 20});
        glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    // Nothing queued reads this range since the storage was last orphaned.
    void* p = glMapBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (p) {
        std::memcpy(p, data, size);
        glUnmapBuffer(target);
    } else {
        // Mapping can fail, in which case GL copies the data itself.
        glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
    }
    at = offset + size;
    return offset;
}

// Draws the collected ends as indexed points with the state and attributes of the draw just
// issued, so it must follow that draw directly. It rebinds the element array buffer to the
// streaming one.
void DeviceImpl::BkDrawLastPixels(const std::vector<uint32_t>& ends, int32_t baseVertex) {
    if (ends.empty()) return;
    const size_t at = BkStream(GL_ELEMENT_ARRAY_BUFFER, ends.data(), ends.size() * sizeof(uint32_t), sizeof(uint32_t));
    glDrawElementsBaseVertex(GL_POINTS, static_cast<GLsizei>(ends.size()), GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(at), baseVertex);
}

// ---- draws

Result Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !d->vb || d->vbStride == 0) return ERR_INVALIDCALL;
    // Counts whole vertices after the stream offset: 1000 bytes, offset 40 and stride 32 leave 30,
    // so start 28 with 3 vertices is refused. The sum is taken in 64 bits so that it cannot wrap.
    const uint64_t avail = (d->vb->GetSize() - d->vbOffset) / d->vbStride;
    if (static_cast<uint64_t>(startVertex) + n > avail) return ERR_INVALIDCALL;
    // Checked after validation, so a bad call still reports its error on a lost device, while a
    // good one returns OK and draws nothing.
    if (d->lost || d->StaleDraw()) return OK;
    std::vector<uint32_t> ends = LineEnds(d, type, n);
    // The ends are drawn with base vertex 0, so they need absolute numbers: a list of 4 vertices
    // from 10 gives 11 and 13.
    for (uint32_t& e : ends) e += startVertex;
    d->Push([d, type, startVertex, n, ends = std::move(ends)] {
        Backend& b = d->bk;
        if (!b.vb || !d->BkPrepareDraw()) return;
        d->BkSetupAttribs(b.vb->gl, b.vbOffset, b.vbStride);
        glDrawArrays(GlPrim(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(n));
        d->BkDrawLastPixels(ends, 0);
    });
    return OK;
}

Result Device::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    (void)minIndex;
    (void)numVertices;
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !d->vb || !d->ib || d->vbStride == 0) return ERR_INVALIDCALL;
    const uint32_t isize = d->ib->GetFormat() == FMT_INDEX16 ? 2 : 4;
    if (static_cast<uint64_t>(startIndex) + n > d->ib->GetSize() / isize) return ERR_INVALIDCALL;
    // Every index must address a vertex inside the stream.
    {
        const uint64_t avail = (d->vb->GetSize() - d->vbOffset) / d->vbStride;
        const uint8_t* idx = d->ib->impl()->data.data() + static_cast<size_t>(startIndex) * isize;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, idx + static_cast<size_t>(i) * isize, isize);
            // Signed 64-bit arithmetic lets a negative base be checked: index 5 with base -6 gives
            // -1 and is refused.
            const int64_t vert = static_cast<int64_t>(v) + baseVertex;
            if (vert < 0 || static_cast<uint64_t>(vert) >= avail) return ERR_INVALIDCALL;
        }
    }
    if (d->lost || d->StaleDraw()) return OK;
    std::vector<uint32_t> ends = LineEnds(d, type, n);
    // Done now, while the lock is held and the index data is what the caller drew with. The
    // results leave out baseVertex, which the point draw adds itself.
    MapThroughIndices(ends, d->ib->impl()->data.data() + static_cast<size_t>(startIndex) * isize, isize);
    d->Push([d, type, baseVertex, startIndex, n, isize, ends = std::move(ends)] {
        Backend& b = d->bk;
        if (!b.vb || !b.ib || !d->BkPrepareDraw()) return;
        d->BkSetupAttribs(b.vb->gl, b.vbOffset, b.vbStride);
        // Bound for every draw, since the attribute key does not cover it and BkStream may have
        // bound the streaming buffer.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ib->gl);
        glDrawElementsBaseVertex(GlPrim(type), static_cast<GLsizei>(n), isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * isize), baseVertex);
        d->BkDrawLastPixels(ends, baseVertex);
    });
    return OK;
}

Result Device::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !vertices || stride == 0 || stride > 512) return ERR_INVALIDCALL;
    // Direct3D leaves stream 0 unset after an immediate draw.
    d->Bind<VertexBuffer>(d->vb, nullptr);
    // Cleared only once the arguments pass, so a refused call keeps its stream, but even a draw
    // skipped on a lost device loses it.
    d->vbOffset = d->vbStride = 0;
    if (d->lost || d->StaleDraw()) return OK;
    const size_t size = static_cast<size_t>(n) * stride;
    std::vector<uint32_t> ends = LineEnds(d, type, n);
    // The vertices travel inside the queued command.
    d->queue.PushWithBytes(vertices, size, nullptr, 0, [d, type, n, stride, size, ends = std::move(ends)](const uint8_t* bytes) {
        Backend& b = d->bk;
        // Does the same unbinding in the backend state, before BkPrepareDraw so that it holds even
        // if the draw is skipped.
        b.vb = nullptr;
        if (!d->BkPrepareDraw()) return;
        // At a whole vertex, so the buffer's attribute set-up stays as it was.
        const GLint first = static_cast<GLint>(d->BkStream(GL_ARRAY_BUFFER, bytes, size, stride) / stride);
        d->BkSetupAttribs(b.upVbo, 0, stride);
        glDrawArrays(GlPrim(type), first, static_cast<GLsizei>(n));
        // The ends count from the first vertex of this draw, so its place in the streaming buffer
        // serves as their base.
        d->BkDrawLastPixels(ends, first);
    });
    return OK;
}

Result Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                      const void* indices, Format indexFormat, const void* vertices, uint32_t stride) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !vertices || !indices || stride == 0 || stride > 512 || numVertices == 0 ||
        (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
        return ERR_INVALIDCALL;
    const uint32_t isize = indexFormat == FMT_INDEX16 ? 2 : 4;
    // Indices count from the start of the caller's array, so the vertices before minIndex are
    // copied too: minIndex 4 and numVertices 8 give 12 vertices, and index 12 is refused.
    const uint64_t vertexCount = static_cast<uint64_t>(minIndex) + numVertices;
    const auto* idx = static_cast<const uint8_t*>(indices);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, idx + static_cast<size_t>(i) * isize, isize);
        if (v >= vertexCount) return ERR_INVALIDCALL;
    }
    d->Bind<VertexBuffer>(d->vb, nullptr);
    d->Bind<IndexBuffer>(d->ib, nullptr);
    d->vbOffset = d->vbStride = 0;
    if (d->lost || d->StaleDraw()) return OK;
    // Vertices then indices, inside the queued command.
    const size_t vertexBytes = static_cast<size_t>(vertexCount) * stride, indexBytes = static_cast<size_t>(n) * isize;
    std::vector<uint32_t> ends = LineEnds(d, type, n);
    MapThroughIndices(ends, idx, isize);
    d->queue.PushWithBytes(vertices, vertexBytes, idx, indexBytes,
                           [d, type, n, stride, isize, vertexBytes, indexBytes, ends = std::move(ends)](const uint8_t* bytes) {
        Backend& b = d->bk;
        b.vb = nullptr;
        b.ib = nullptr;
        if (!d->BkPrepareDraw()) return;
        // Passing the place in the buffer as base vertex lets the caller's indices be used
        // unchanged.
        const GLint base = static_cast<GLint>(d->BkStream(GL_ARRAY_BUFFER, bytes, vertexBytes, stride) / stride);
        d->BkSetupAttribs(b.upVbo, 0, stride);
        // Must come just before the draw, as it leaves the index buffer bound. Aligning to the
        // index size meets GL's rule for index offsets.
        const size_t at = d->BkStream(GL_ELEMENT_ARRAY_BUFFER, bytes + vertexBytes, indexBytes, isize);
        glDrawElementsBaseVertex(GlPrim(type), static_cast<GLsizei>(n), isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(at), base);
        d->BkDrawLastPixels(ends, base);
    });
    return OK;
}

}  // namespace plat::gpu
