/*
 * Draws textured, blended quads with a small GL program of its own on the device's thread.
 * Construction builds the program and records the vertex layout; Draw then takes the device's
 * current render target, sets the fixed state, walks the sprites and gives the GL back. The
 * lambdas handed to Call use the caller's locals and sprite array, so a job has to be finished by
 * the time Call returns.
 */
#include "platform/rawgl.h"

#include <cstdio>

#include "platform/gpu_device_impl.h"

namespace plat::gpu {

namespace {

// The device's own conventions for pre-transformed vertices (pixel centres
// moved by just under half a pixel, rows stored top first) and for texture
// lookups at the pixel centre, so that both ways give the same pixels.
const char* const kVertexSource =
    "#version 330 core\n"
    "layout(location = 0) in vec4 aPos;\n"
    "layout(location = 2) in vec4 aColor;\n"
    "layout(location = 3) in vec2 aUv;\n"
    "uniform vec2 uSize;\n"
    "out vec4 vColor;\n"
    "out vec4 vUv;\n"
    "void main() {\n"
    "  const float shift = 1.0 - 2.0 / 256.0;\n"
    "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
    "  vec2 ndc = vec2(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0);\n"
    "  vec4 p = vec4(ndc * w, aPos.z * w, w);\n"
    "  gl_Position = vec4(p.x + shift / uSize.x * p.w, -(p.y - shift / uSize.y * p.w), 2.0 * p.z - p.w, p.w);\n"
    "  vColor = aColor;\n"
    "  vUv = vec4(aUv, 0.0, 1.0);\n"
    "}\n";

// The vertex stage moves geometry by half a pixel less 1/256 of a pixel. Taking 1/256 of the uv
// gradients off here removes that remainder, so the lookup uses the uv of the whole pixel
// position.
const char* const kPixelSource =
    "#version 330 core\n"
    "in vec4 vColor;\n"
    "in vec4 vUv;\n"
    "uniform sampler2D uTex;\n"
    "layout(location = 0) out vec4 oColor;\n"
    "void main() {\n"
    "  vec4 uv = vUv - (dFdx(vUv) + dFdy(vUv)) * (1.0 / 256.0);\n"
    "  oColor = clamp(texture(uTex, uv.xy) * vColor, 0.0, 1.0);\n"
    "}\n";

// Gives 0 after printing the log when compilation fails, which the constructor takes as not ready.
GLuint Compile(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        std::fprintf(stderr, "raw GL: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// 16 bytes of position, two packed colours of 4 and 8 bytes of uv make 32; specular at offset 20
// is skipped.
constexpr GLsizei kStride = 32;  // x, y, z, rhw, diffuse, specular, u, v

}  // namespace

// Zero names mean not created, so the destructor can clean up after a constructor that stopped
// early.
struct RawSpriteRenderer::Objects {
    GLuint program = 0, vao = 0, vbo = 0, sampler = 0;
    GLint size = -1;
};

RawSpriteRenderer::RawSpriteRenderer(Device& device) : device_(device), gl_(new Objects) {
    DeviceImpl* d = device_.impl();
    Objects* o = gl_;
    bool ok = false;
    d->Call([d, o, &ok] {
        d->NoteDriverWork();
        const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSource), fs = Compile(GL_FRAGMENT_SHADER, kPixelSource);
        if (vs && fs) {
            o->program = glCreateProgram();
            glAttachShader(o->program, vs);
            glAttachShader(o->program, fs);
            glLinkProgram(o->program);
            GLint linked = 0;
            glGetProgramiv(o->program, GL_LINK_STATUS, &linked);
            ok = linked != 0;
        }
        // Deleting only marks an attached shader; it lives on until the program goes.
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        if (!ok) return;
        o->size = glGetUniformLocation(o->program, "uSize");
        glUseProgram(o->program);
        glUniform1i(glGetUniformLocation(o->program, "uTex"), 0);
        glGenVertexArrays(1, &o->vao);
        glGenBuffers(1, &o->vbo);
        glBindVertexArray(o->vao);
        glBindBuffer(GL_ARRAY_BUFFER, o->vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(2);
        // GL_BGRA matches the byte order of a little-endian 0xAARRGGBB value, and normalising maps
        // 255 to 1.0.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, kStride, reinterpret_cast<const void*>(16));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(24));
        glGenSamplers(1, &o->sampler);
        glSamplerParameteri(o->sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(o->sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glSamplerParameteri(o->sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(o->sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The device's own objects are bound again before it draws.
        glBindVertexArray(d->bk.vao);
        d->bk.current = nullptr;
    });
    ready_ = ok;
}

// Deletion needs the GL context, so it goes through the device's thread too. A program that failed
// to link still has a name and is deleted here.
RawSpriteRenderer::~RawSpriteRenderer() {
    DeviceImpl* d = device_.impl();
    Objects* o = gl_;
    d->Call([o] {
        if (o->sampler) glDeleteSamplers(1, &o->sampler);
        if (o->vbo) glDeleteBuffers(1, &o->vbo);
        if (o->vao) glDeleteVertexArrays(1, &o->vao);
        if (o->program) glDeleteProgram(o->program);
    });
    delete gl_;
}

void RawSpriteRenderer::Draw(const RawSprite* sprites, size_t count) {
    if (!ready_ || !sprites) return;
    DeviceImpl* d = device_.impl();
    Objects* o = gl_;
    d->Call([d, o, sprites, count] {
        Backend& b = d->bk;
        d->BkBindTarget();
        if (!b.rt) return;
        // The viewport and uSize share this size, which makes one vertex unit one pixel of the
        // target.
        const uint32_t w = b.rt->tex ? b.rt->tex->width : b.rt->width, h = b.rt->tex ? b.rt->tex->height : b.rt->height;
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glUseProgram(o->program);
        glUniform2f(o->size, static_cast<float>(w), static_cast<float>(h));
        glBindVertexArray(o->vao);
        glBindBuffer(GL_ARRAY_BUFFER, o->vbo);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, o->sampler);
        // Starting from all ones makes the first sprite send its texture, blend factors and
        // filter; later sprites send just what differs from the one before.
        GLuint texture = ~0u;
        uint32_t src = ~0u, dst = ~0u, filter = ~0u;
        for (size_t i = 0; i < count; ++i) {
            const RawSprite& s = sprites[i];
            const GLuint t = s.texture ? s.texture->impl()->gl : 0;
            if (t != texture) glBindTexture(GL_TEXTURE_2D, texture = t);
            if (s.srcBlend != src || s.destBlend != dst) {
                src = s.srcBlend;
                dst = s.destBlend;
                glBlendFunc(GlBlend(src), GlBlend(dst));
            }
            if (s.magFilter != filter) {
                filter = s.magFilter;
                glSamplerParameteri(o->sampler, GL_TEXTURE_MAG_FILTER, filter >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            }
            // Giving the buffer a new store for these 128 bytes lets the driver avoid waiting for
            // the previous draw to finish reading the old one.
            glBufferData(GL_ARRAY_BUFFER, 4 * kStride, s.vertices, GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // What the device keeps of the GL state is no longer so: it sets it
        // again at its next draw.
        glBindVertexArray(b.vao);
        // A sampler object left on unit 0 would override the filter and wrap settings of the
        // textures drawn there later.
        glBindSampler(0, b.samplers[0]);
        d->BkForgetGlState();
    });
}

void RawSpriteRenderer::Finish() {
    device_.impl()->Call([] { glFinish(); });
}

}  // namespace plat::gpu
