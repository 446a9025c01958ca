// States and bindings: the callers' shadows, their replay on the device
// thread, and the GL programs chosen (or generated) for them.
#include "platform/gpu_device_impl.h"

namespace plat::gpu {

// ---------------------------------------------------------------- device thread

GLuint DeviceImpl::BkCompile(GLenum type, const std::string& src, std::string* log) {
    NoteDriverWork();
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        glGetShaderInfoLog(sh, sizeof buf - 1, nullptr, buf);
        if (log) *log = buf;
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

GLuint DeviceImpl::BkShaderObject(Shader::Impl* s) {
    if (s->gl || s->failed) return s->gl;
    std::string log;
    s->gl = s->kind == ProgramKind::Vertex
                ? BkCompile(GL_VERTEX_SHADER, VertexPrologue() + s->glsl + VertexEpilogue(), &log)
                : BkCompile(GL_FRAGMENT_SHADER, PixelPrologue() + s->glsl + PixelEpilogue(0), &log);
    if (!s->gl) {
        s->failed = true;
        fprintf(stderr, "gpu: shader program: %s\n", log.c_str());
    }
    if (s->kind == ProgramKind::Pixel) s->variants[0] = s->gl;
    return s->gl;
}

Program* DeviceImpl::BkProgram(GLuint vs, GLuint fs) {
    const uint64_t key = (static_cast<uint64_t>(vs) << 32) | fs;
    auto it = bk.programs.find(key);
    if (it != bk.programs.end()) return it->second.id ? &it->second : nullptr;
    NoteDriverWork();
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        glGetProgramInfoLog(p.id, sizeof buf - 1, nullptr, buf);
        fprintf(stderr, "gpu: program link failed: %s\n", buf);
        glDeleteProgram(p.id);
        p.id = 0;
        bk.programs[key] = p;
        return nullptr;
    }
    glUseProgram(p.id);
    p.posFix = glGetUniformLocation(p.id, "uPosFix");
    p.screen = glGetUniformLocation(p.id, "uScreen");
    p.wvp = glGetUniformLocation(p.id, "uWVP");
    p.wv = glGetUniformLocation(p.id, "uWV");
    p.fogParams = glGetUniformLocation(p.id, "uFogParams");
    p.vsC = glGetUniformLocation(p.id, "uVsC");
    p.psC = glGetUniformLocation(p.id, "uPsC");
    p.tFactor = glGetUniformLocation(p.id, "uTFactor");
    p.alphaTest = glGetUniformLocation(p.id, "uAlphaTest");
    p.fogColor = glGetUniformLocation(p.id, "uFogColor");
    for (int i = 0; i < kDrawStages; ++i) {
        std::string n = "uTex" + std::to_string(i);
        GLint loc = glGetUniformLocation(p.id, n.c_str());
        if (loc >= 0) glUniform1i(loc, i);
    }
    bk.current = nullptr;  // the map may move; re-select below
    auto& slot = bk.programs[key];
    slot = p;
    ++programCount;
    return &slot;
}



void DeviceImpl::BkBindTarget() {
    if (bk.boundFbo != bk.fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, bk.fbo);
        bk.boundFbo = bk.fbo;
    }
    if (!bk.targetDirty) return;
    BkAttach(bk.rt, bk.ds);
    bk.targetDirty = false;
    bk.rasterDirty = true;  // depth test depends on the depth surface
}

void DeviceImpl::BkApply() {
    States& s = bk.st;
    if (bk.vpDirty) {
        glViewport(s.vp.x, s.vp.y, s.vp.width, s.vp.height);
        glDepthRangef(s.vp.minZ, s.vp.maxZ);
        bk.vpDirty = false;
    }
    if (bk.blendDirty) {
        Backend::SentBlend& sent = bk.sentBlend;
        const bool on = s.rs[RS_ALPHABLENDENABLE] != 0;
        if (!sent.known || sent.on != on) {
            if (on) glEnable(GL_BLEND);
            else glDisable(GL_BLEND);
            sent.on = on;
        }
        if (on) {
            const bool sep = s.rs[RS_SEPARATEALPHABLENDENABLE] != 0;
            const GLenum func[4] = {GlBlend(s.rs[RS_SRCBLEND]), GlBlend(s.rs[RS_DESTBLEND]),
                                    GlBlend(sep ? s.rs[RS_SRCBLENDALPHA] : s.rs[RS_SRCBLEND]),
                                    GlBlend(sep ? s.rs[RS_DESTBLENDALPHA] : s.rs[RS_DESTBLEND])};
            const GLenum op[2] = {GlBlendOp(s.rs[RS_BLENDOP]), GlBlendOp(sep ? s.rs[RS_BLENDOPALPHA] : s.rs[RS_BLENDOP])};
            if (!sent.known || !std::equal(func, func + 4, sent.func)) {
                glBlendFuncSeparate(func[0], func[1], func[2], func[3]);
                std::copy(func, func + 4, sent.func);
            }
            if (!sent.known || !std::equal(op, op + 2, sent.op)) {
                glBlendEquationSeparate(op[0], op[1]);
                std::copy(op, op + 2, sent.op);
            }
            sent.known = true;  // off and not known, the enable is sent again until blending is on
        }
        bk.blendDirty = false;
    }
    if (bk.rasterDirty) {
        if (s.rs[RS_ZENABLE] && bk.ds) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GlCmp(s.rs[RS_ZFUNC]));
            glDepthMask(s.rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // Rows are stored top first, so Direct3D's clockwise on screen is
        // counter-clockwise to GL: CCW culling removes GL back faces.
        switch (s.rs[RS_CULLMODE]) {
            case CULL_CCW: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
            case CULL_CW: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
            default: glDisable(GL_CULL_FACE); break;
        }
        const uint32_t fill = s.rs[RS_FILLMODE];
        glPolygonMode(GL_FRONT_AND_BACK, fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL);
        const uint32_t cw = s.rs[RS_COLORWRITEENABLE];
        glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
        if (s.rs[RS_SCISSORTESTENABLE]) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(s.scissor.left, s.scissor.top, std::max(0, s.scissor.right - s.scissor.left),
                      std::max(0, s.scissor.bottom - s.scissor.top));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        bk.rasterDirty = false;
    }
    for (int i = 0; i < kDrawStages; ++i) {
        if (!bk.samplerDirty[i]) continue;
        const uint32_t* ss = s.ss[i];
        const GLuint smp = bk.samplers[i];
        Backend::SentSampler& sent = bk.sentSampler[i];
        const bool magLinear = ss[SAMP_MAGFILTER] >= TEXF_LINEAR, minLinear = ss[SAMP_MINFILTER] >= TEXF_LINEAR;
        GLenum minf;
        switch (ss[SAMP_MIPFILTER]) {
            case TEXF_POINT: minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
            case TEXF_LINEAR:
            case TEXF_ANISOTROPIC: minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
            default: minf = minLinear ? GL_LINEAR : GL_NEAREST; break;
        }
        const GLenum wrapS = GlAddress(ss[SAMP_ADDRESSU]), wrapT = GlAddress(ss[SAMP_ADDRESSV]);
        const GLenum mag = magLinear ? GL_LINEAR : GL_NEAREST;
        const bool all = !sent.known;
        if (all || sent.wrapS != wrapS) glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, static_cast<GLint>(sent.wrapS = wrapS));
        if (all || sent.wrapT != wrapT) glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, static_cast<GLint>(sent.wrapT = wrapT));
        if (all || sent.mag != mag) glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(sent.mag = mag));
        if (all || sent.min != minf) glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(sent.min = minf));
        const uint32_t bc = ss[SAMP_BORDERCOLOR];
        if (all || sent.border != bc) {
            const float border[4] = {((bc >> 16) & 0xFF) / 255.0f, ((bc >> 8) & 0xFF) / 255.0f, (bc & 0xFF) / 255.0f,
                                     (bc >> 24) / 255.0f};
            glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
            sent.border = bc;
        }
        if (all || sent.lodBias != ss[SAMP_MIPMAPLODBIAS]) {
            glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, AsFloat(ss[SAMP_MIPMAPLODBIAS]));
            sent.lodBias = ss[SAMP_MIPMAPLODBIAS];
        }
        sent.known = true;
        bk.samplerDirty[i] = false;
    }
    if (bk.texDirty) {
        // Storage first: making it binds on unit 0.
        GLuint wanted[kDrawStages];
        for (int i = 0; i < kDrawStages; ++i) wanted[i] = BkTexture(bk.tex[i]);
        for (int i = 0; i < kDrawStages; ++i) {
            const GLuint want = wanted[i];
            if (want == bk.boundTex[i]) continue;
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, want);
            bk.boundTex[i] = want;
        }
        glActiveTexture(GL_TEXTURE0);
        bk.texDirty = false;
    }
}


void DeviceImpl::BkForgetGlState() {
    bk.current = nullptr;
    for (GLuint& bound : bk.boundTex) bound = ~0u;
    bk.texDirty = bk.blendDirty = bk.rasterDirty = bk.vpDirty = true;
    for (bool& dirty : bk.samplerDirty) dirty = true;
    std::fill(std::begin(bk.attribKey), std::end(bk.attribKey), 0);
    bk.sentBlend.known = false;
    for (Backend::SentSampler& sent : bk.sentSampler) sent.known = false;
}

bool DeviceImpl::BkPrepareDraw() {
    BkBindTarget();
    if (!bk.rt) return false;
    BkApply();
    // Vertex program: the shader, or the fixed-function one for the FVF.
    GLuint vsObj = 0;
    if (bk.vs) {
        vsObj = BkShaderObject(bk.vs);
    } else {
        if (bk.useDecl) return false;  // declarations are drawn with vertex shaders only
        if (!bk.ffVertexLast || bk.ffVertexLast->first != bk.fvf) {
            auto it = bk.ffVertexCache.find(bk.fvf);
            if (it == bk.ffVertexCache.end()) {
                std::string log;
                GLuint sh = BkCompile(GL_VERTEX_SHADER, VertexPrologue() + FixedVertexProgram(bk.fvf) + VertexEpilogue(), &log);
                if (!sh) fprintf(stderr, "gpu: fixed vertex program: %s\n", log.c_str());
                it = bk.ffVertexCache.emplace(bk.fvf, sh).first;
            }
            bk.ffVertexLast = &*it;
        }
        vsObj = bk.ffVertexLast->second;
    }
    const States& rs = bk.st;
    unsigned variant = 0;
    if (!bk.ps && rs.rs[RS_SPECULARENABLE]) variant |= kPixelSpecularAdd;
    if (rs.rs[RS_ALPHATESTENABLE] && rs.rs[RS_ALPHAFUNC] != CMP_ALWAYS) variant |= kPixelAlphaTest;
    if (rs.rs[RS_FOGENABLE]) variant |= kPixelFog;
    GLuint fsObj = 0;
    if (bk.ps) {
        GLuint& v = bk.ps->variants[variant];
        if (!v) {
            std::string log;
            v = BkCompile(GL_FRAGMENT_SHADER, PixelPrologue() + bk.ps->glsl + PixelEpilogue(variant), &log);
            if (!v) fprintf(stderr, "gpu: pixel program variant: %s\n", log.c_str());
        }
        fsObj = v;
    } else {
        if (bk.ffPixelDirty || variant != bk.ffVariant) {
            StageKey keys[kDrawStages];
            std::string key;
            int n = 0;
            for (; n < kDrawStages; ++n) {
                const uint32_t* t = bk.st.tss[n];
                if (t[TSS_COLOROP] == TOP_DISABLE) break;
                keys[n] = StageKey{static_cast<uint8_t>(t[TSS_COLOROP]), static_cast<uint8_t>(t[TSS_COLORARG1]),
                                   static_cast<uint8_t>(t[TSS_COLORARG2]), static_cast<uint8_t>(t[TSS_ALPHAOP]),
                                   static_cast<uint8_t>(t[TSS_ALPHAARG1]), static_cast<uint8_t>(t[TSS_ALPHAARG2]),
                                   static_cast<uint8_t>(t[TSS_TEXCOORDINDEX] & 3),
                                   static_cast<uint8_t>(bk.tex[n] != nullptr)};
                // Arguments an operation does not read do not split the cache.
                StageKey& k = keys[n];
                if (k.colorOp == TOP_SELECTARG1) k.colorArg2 = 0;
                if (k.colorOp == TOP_SELECTARG2) k.colorArg1 = 0;
                if (k.alphaOp == TOP_SELECTARG1 || k.alphaOp == TOP_DISABLE) k.alphaArg2 = 0;
                if (k.alphaOp == TOP_SELECTARG2 || k.alphaOp == TOP_DISABLE) k.alphaArg1 = 0;
                const bool readsTexture = (k.colorOp != TOP_SELECTARG2 && (k.colorArg1 & 0xF) == TA_TEXTURE) ||
                                          (k.colorOp != TOP_SELECTARG1 && (k.colorArg2 & 0xF) == TA_TEXTURE) ||
                                          (k.alphaOp != TOP_SELECTARG2 && k.alphaOp != TOP_DISABLE && (k.alphaArg1 & 0xF) == TA_TEXTURE) ||
                                          (k.alphaOp != TOP_SELECTARG1 && k.alphaOp != TOP_DISABLE && (k.alphaArg2 & 0xF) == TA_TEXTURE) ||
                                          k.colorOp == TOP_BLENDTEXTUREALPHA || k.alphaOp == TOP_BLENDTEXTUREALPHA;
                if (!readsTexture) k.hasTexture = 0;
                key.append(reinterpret_cast<const char*>(&keys[n]), sizeof(StageKey));
            }
            key.push_back(static_cast<char>(variant));
            auto it = bk.ffPixelCache.find(key);
            if (it == bk.ffPixelCache.end()) {
                std::string log;
                GLuint sh = BkCompile(GL_FRAGMENT_SHADER, PixelPrologue() + FixedPixelProgram(keys, n) + PixelEpilogue(variant), &log);
                if (!sh) fprintf(stderr, "gpu: fixed pixel program: %s\n", log.c_str());
                it = bk.ffPixelCache.emplace(key, sh).first;
            }
            bk.ffPixel = it->second;
            bk.ffPixelDirty = false;
            bk.ffVariant = variant;
        }
        fsObj = bk.ffPixel;
    }
    if (!vsObj || !fsObj) return false;
    Program* p = bk.current;
    if (!p || bk.currentVs != vsObj || bk.currentFs != fsObj) {
        p = BkProgram(vsObj, fsObj);
        if (!p) return false;
        if (bk.current != p) glUseProgram(p->id);
        bk.current = p;
        bk.currentVs = vsObj;
        bk.currentFs = fsObj;
    }
    const States& s = bk.st;
    if (p->verVp != bk.verVp) {
        const float w = static_cast<float>(std::max(1u, s.vp.width)), h = static_cast<float>(std::max(1u, s.vp.height));
        // Exactly half a pixel: Direct3D's centres at integers become GL's
        // centres, and the rasteriser's own top-left rule settles centres on
        // edges (rows are stored top first, so GL's rule reads the same).
        glUniform4f(p->posFix, 1.0f / w, -1.0f / h, -1.0f, 0.0f);
        glUniform4f(p->screen, static_cast<float>(s.vp.x), static_cast<float>(s.vp.y), w, h);
        p->verVp = bk.verVp;
    }
    if (p->verXform != bk.verXform) {
        Matrix wv, wvp;
        Multiply(s.world, s.view, wv);
        Multiply(wv, s.proj, wvp);
        glUniformMatrix4fv(p->wvp, 1, GL_FALSE, wvp.m);
        glUniformMatrix4fv(p->wv, 1, GL_FALSE, wv.m);
        p->verXform = bk.verXform;
    }
    if (p->verVsC != bk.verVsC) {
        if (p->vsC >= 0) glUniform4fv(p->vsC, kVertexConstantCount, s.vsC);
        p->verVsC = bk.verVsC;
    }
    if (p->verPsC != bk.verPsC) {
        if (p->psC >= 0) glUniform4fv(p->psC, kPixelConstantCount, s.psC);
        p->verPsC = bk.verPsC;
    }
    if (p->verMisc != bk.verMisc) {
        const uint32_t tf = s.rs[RS_TEXTUREFACTOR], fc = s.rs[RS_FOGCOLOR];
        glUniform4f(p->tFactor, ((tf >> 16) & 0xFF) / 255.0f, ((tf >> 8) & 0xFF) / 255.0f, (tf & 0xFF) / 255.0f,
                    (tf >> 24) / 255.0f);
        glUniform4f(p->fogColor, ((fc >> 16) & 0xFF) / 255.0f, ((fc >> 8) & 0xFF) / 255.0f, (fc & 0xFF) / 255.0f, 1.0f);
        glUniform4i(p->alphaTest, s.rs[RS_ALPHATESTENABLE] ? 1 : 0, static_cast<GLint>(s.rs[RS_ALPHAFUNC]),
                    static_cast<GLint>(s.rs[RS_ALPHAREF] & 0xFF), (!bk.ps && s.rs[RS_SPECULARENABLE]) ? 1 : 0);
        glUniform4f(p->fogParams, AsFloat(s.rs[RS_FOGSTART]), AsFloat(s.rs[RS_FOGEND]), AsFloat(s.rs[RS_FOGDENSITY]),
                    static_cast<float>(s.rs[RS_FOGVERTEXMODE] & 3));
        p->verMisc = bk.verMisc;
    }
    return true;
}


// ---- states

Result Device::SetRenderState(uint32_t state, uint32_t value) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (state >= kRenderStateCount || !d->st.rsValid[state]) return ERR_INVALIDCALL;
    d->st.rs[state] = value;
    d->Push([d, state, value] {
        Backend& b = d->bk;
        b.st.rs[state] = value;
        switch (state) {
            case RS_TEXTUREFACTOR: case RS_FOGCOLOR: case RS_FOGENABLE: case RS_ALPHATESTENABLE: case RS_ALPHAFUNC:
            case RS_ALPHAREF: case RS_SPECULARENABLE: case RS_FOGSTART: case RS_FOGEND: case RS_FOGDENSITY:
            case RS_FOGVERTEXMODE:
                ++b.verMisc;
                break;
            case RS_ALPHABLENDENABLE: case RS_SRCBLEND: case RS_DESTBLEND: case RS_BLENDOP:
            case RS_SEPARATEALPHABLENDENABLE: case RS_SRCBLENDALPHA: case RS_DESTBLENDALPHA: case RS_BLENDOPALPHA:
                b.blendDirty = true;
                break;
            default: b.rasterDirty = true; break;
        }
    });
    return OK;
}

Result Device::GetRenderState(uint32_t state, uint32_t* value) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!value || state >= kRenderStateCount || !impl_->st.rsValid[state]) return ERR_INVALIDCALL;
    *value = impl_->st.rs[state];
    return OK;
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (stage >= kStageCount || !ValidTss(type)) return ERR_INVALIDCALL;
    d->st.tss[stage][type] = value;
    d->Push([d, stage, type, value] {
        d->bk.st.tss[stage][type] = value;
        d->bk.ffPixelDirty = true;
    });
    return OK;
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!value || stage >= kStageCount || !ValidTss(type)) return ERR_INVALIDCALL;
    *value = impl_->st.tss[stage][type];
    return OK;
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (sampler >= kSamplerCount || type < 1 || type >= kSampCount) return ERR_INVALIDCALL;
    d->st.ss[sampler][type] = value;
    d->Push([d, sampler, type, value] {
        d->bk.st.ss[sampler][type] = value;
        if (sampler < static_cast<uint32_t>(kDrawStages)) d->bk.samplerDirty[sampler] = true;
    });
    return OK;
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!value || sampler >= kSamplerCount || type < 1 || type >= kSampCount) return ERR_INVALIDCALL;
    *value = impl_->st.ss[sampler][type];
    return OK;
}

Result Device::SetTransform(uint32_t type, const Matrix* m) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!m) return ERR_INVALIDCALL;
    Matrix* slot = type == TS_WORLD ? &d->st.world : type == TS_VIEW ? &d->st.view : type == TS_PROJECTION ? &d->st.proj : nullptr;
    if (!slot) return ERR_INVALIDCALL;
    *slot = *m;
    Matrix copy = *m;
    d->Push([d, type, copy] {
        Backend& b = d->bk;
        (type == TS_WORLD ? b.st.world : type == TS_VIEW ? b.st.view : b.st.proj) = copy;
        ++b.verXform;
    });
    return OK;
}

Result Device::GetTransform(uint32_t type, Matrix* m) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!m) return ERR_INVALIDCALL;
    const States& s = impl_->st;
    if (type == TS_WORLD) *m = s.world;
    else if (type == TS_VIEW) *m = s.view;
    else if (type == TS_PROJECTION) *m = s.proj;
    else return ERR_INVALIDCALL;
    return OK;
}

Result Device::SetViewport(const Viewport* vp) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!vp || !d->rt || vp->width == 0 || vp->height == 0) return ERR_INVALIDCALL;
    SurfaceDesc desc;
    d->rt->GetDesc(&desc);
    if (vp->x + vp->width > desc.width || vp->y + vp->height > desc.height || vp->minZ < 0 || vp->maxZ > 1 ||
        vp->minZ > vp->maxZ)
        return ERR_INVALIDCALL;
    d->st.vp = *vp;
    Viewport copy = *vp;
    d->Push([d, copy] {
        d->bk.st.vp = copy;
        d->bk.vpDirty = true;
        ++d->bk.verVp;
    });
    return OK;
}

Result Device::GetViewport(Viewport* vp) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!vp) return ERR_INVALIDCALL;
    *vp = impl_->st.vp;
    return OK;
}

Result Device::SetScissorRect(const Rect* rect) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!rect || rect->right < rect->left || rect->bottom < rect->top) return ERR_INVALIDCALL;
    d->st.scissor = *rect;
    Rect copy = *rect;
    d->Push([d, copy] {
        d->bk.st.scissor = copy;
        d->bk.rasterDirty = true;
    });
    return OK;
}


// ---- bindings

Result Device::SetTexture(uint32_t stage, Texture* texture) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (stage >= kSamplerCount) return ERR_INVALIDCALL;
    if (texture && !texture->impl()->hasGl) return ERR_INVALIDCALL;  // system-memory textures are not drawn
    if (d->tex[stage] == texture) return OK;
    d->Bind<Texture>(d->tex[stage], texture);
    if (stage >= static_cast<uint32_t>(kDrawStages)) return OK;
    Texture::Impl* t = texture ? texture->impl() : nullptr;
    d->Push([d, stage, t] {
        if ((d->bk.tex[stage] == nullptr) != (t == nullptr)) d->bk.ffPixelDirty = true;
        d->bk.tex[stage] = t;
        d->bk.texDirty = true;
    });
    return OK;
}

Texture* Device::GetTexture(uint32_t stage) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    return stage < kSamplerCount ? impl_->tex[stage] : nullptr;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (stream != 0) return stream < 16 && !vb ? OK : ERR_INVALIDCALL;
    if (vb && (offset > vb->GetSize() || stride == 0 || stride > 512)) return ERR_INVALIDCALL;
    d->Bind<VertexBuffer>(d->vb, vb);
    d->vbOffset = offset;
    d->vbStride = stride;
    VertexBuffer::Impl* v = vb ? vb->impl() : nullptr;
    d->Push([d, v, offset, stride] {
        d->bk.vb = v;
        d->bk.vbOffset = offset;
        d->bk.vbStride = stride;
    });
    return OK;
}

Result Device::SetIndices(IndexBuffer* ib) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->Bind<IndexBuffer>(d->ib, ib);
    IndexBuffer::Impl* v = ib ? ib->impl() : nullptr;
    d->Push([d, v] { d->bk.ib = v; });
    return OK;
}

Result Device::SetFVF(uint32_t fvf) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (fvf != 0 && FvfStride(fvf) == 0) return ERR_INVALIDCALL;
    d->fvf = fvf;
    d->useDecl = false;
    d->Push([d, fvf] {
        d->bk.fvf = fvf;
        d->bk.useDecl = false;
    });
    return OK;
}

Result Device::GetFVF(uint32_t* fvf) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!fvf) return ERR_INVALIDCALL;
    *fvf = impl_->useDecl ? 0 : impl_->fvf;
    return OK;
}

Result Device::SetVertexDeclaration(VertexDeclaration* decl) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->Bind<VertexDeclaration>(d->decl, decl);
    d->useDecl = decl != nullptr;
    VertexDeclaration::Impl* di = decl ? decl->impl() : nullptr;
    d->Push([d, di] {
        d->bk.decl = di;
        d->bk.useDecl = di != nullptr;
    });
    return OK;
}

Result Device::SetVertexShader(Shader* shader) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (shader && shader->Kind() != ProgramKind::Vertex) return ERR_INVALIDCALL;
    d->Bind<Shader>(d->vs, shader);
    Shader::Impl* si = shader ? shader->impl() : nullptr;
    d->Push([d, si] { d->bk.vs = si; });
    return OK;
}

Result Device::SetPixelShader(Shader* shader) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (shader && shader->Kind() != ProgramKind::Pixel) return ERR_INVALIDCALL;
    d->Bind<Shader>(d->ps, shader);
    Shader::Impl* si = shader ? shader->impl() : nullptr;
    d->Push([d, si] {
        d->bk.ps = si;
        ++d->bk.verMisc;  // the specular add belongs to the fixed stages only
    });
    return OK;
}

Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    DeviceImpl* d = impl_;
    if (!data || start >= static_cast<uint32_t>(kVertexConstantCount) ||
        count > static_cast<uint32_t>(kVertexConstantCount) - start)
        return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    std::memcpy(d->st.vsC + start * 4, data, count * 16);
    std::vector<float> copy(data, data + count * 4);
    d->Push([d, start, copy = std::move(copy)] {
        std::memcpy(d->bk.st.vsC + start * 4, copy.data(), copy.size() * 4);
        ++d->bk.verVsC;
    });
    return OK;
}

Result Device::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const {
    if (!data || start >= static_cast<uint32_t>(kVertexConstantCount) ||
        count > static_cast<uint32_t>(kVertexConstantCount) - start)
        return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    std::memcpy(data, impl_->st.vsC + start * 4, count * 16);
    return OK;
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    DeviceImpl* d = impl_;
    if (!data || start >= static_cast<uint32_t>(kPixelConstantCount) ||
        count > static_cast<uint32_t>(kPixelConstantCount) - start)
        return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    std::memcpy(d->st.psC + start * 4, data, count * 16);
    std::vector<float> copy(data, data + count * 4);
    d->Push([d, start, copy = std::move(copy)] {
        std::memcpy(d->bk.st.psC + start * 4, copy.data(), copy.size() * 4);
        ++d->bk.verPsC;
    });
    return OK;
}

}  // namespace plat::gpu
