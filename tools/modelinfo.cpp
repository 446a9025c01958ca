// modelinfo: prints an it3 model's node tree, meshes, materials and motions;
// optionally applies motion files and draws a front view of the tree as PNG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "fixtures/it3_writer.h"
#include "fixtures/model_render.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/draw.h"
#include "gfx/rendermesh.h"
#include "model/it3stream.h"
#include "model/material.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/png_writer.h"

namespace {

// The caller picks the stream: --help prints to stdout and exits with 0, while a bad command line
// prints the same text to stderr and exits with 2.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: modelinfo [options] <model.it3>\n"
                 "  --motion <file.it3>   read a motion file onto the model (repeatable)\n"
                 "  --frame <f>           frame of the drawing (default 0)\n"
                 "  --png <out.png>       draw a front view: bones, mesh boxes, collision triangles\n"
                 "  --render <out.png>    pose the model at --frame and draw it headless through the\n"
                 "                        graphics device (front view, 480 x 270)\n"
                 "  --sample <out.it3>    write a sample skinned model (and <out>_walk.it3) and exit\n"
                 "  --help                this text\n");
}

// Cuts after the last slash or backslash and lowers the rest, so "Data\Hero.IT3" gives "hero.it3".
// A path without a separator is used whole, and one that ends in a separator gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    std::string n = at == std::string::npos ? path : path.substr(at + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 0x7F.
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

// Walks the tree depth first and prints a node before its children. Each level indents by two
// blanks, made by padding an empty string to depth * 2.
void PrintNode(const CObj* n, int depth) {
    std::printf("%*s%s", depth * 2, "", n->m_name);
    std::printf("  flags=%#x rtype=%d", n->m_flags, n->m_rtype);
    if (n->m_isbone) std::printf(" bone");
    if (n->IsCamera()) std::printf(" camera");
    if (n->IsLight()) std::printf(" light");
    if (n->IsCollisionMesh() && n->m_vpackindexsp) std::printf(" collision(%d triangles)", n->m_vpackindexsp->triangleCount);
    if (n->m_mesh) {
        // Vertices and indices are summed over the parts, and three indices make one triangle:
        // parts of 24 and 12 indices print as 12 triangles.
        int v = 0, i = 0;
        for (int p = 0; p < n->m_mesh->partCount; ++p) {
            v += n->m_mesh->parts[p].vertexCount;
            i += n->m_mesh->parts[p].indexCount;
        }
        std::printf(" mesh(%d parts, %d vertices, %d triangles%s)", n->m_mesh->partCount, v, i / 3,
                    n->m_mesh->skinned ? ", skinned" : "");
    }
    if (n->m_keymat) {
        std::printf(" keys(");
        // Prints the key counts of the five tracks joined by slashes. The last frame printed after
        // them is that of track 0 alone.
        for (int t = 0; t < 5; ++t) std::printf("%s%d", t ? "/" : "", n->m_keymat->track[t].count);
        std::printf(", last frame %d, const %#x)", n->m_keymat->track[0].GetLastFrame(), n->m_keymat->constFlags);
    }
    if (n->m_animat) std::printf(" matrix-frames(%d)", n->m_numframe);
    // The motion name is shown only when it is set and differs from the node's own file name.
    if (n->m_motfile[0] && std::strcmp(n->m_motfile, n->m_file) != 0) std::printf(" motion=%s", n->m_motfile);
    if (n->m_bone && n->m_bone->IsSkin()) std::printf(" skin(%d bones, root %s)", n->m_bone->boneCount, n->m_bone->rootName);
    std::printf("\n");
    for (int m = 0; m < n->m_nmaterial; ++m) {
        const FileMaterial& f = n->m_material[m];
        std::printf("%*s  material %d \"%s\" blend=%d alpha-ref=%d textures:", depth * 2, "", m, f.name,
                    f.material.blendMode, f.material.alphaRef);
        // Empty slots are skipped but the slot number is printed, so a material with textures in
        // slots 0 and 2 shows [0] and [2].
        for (int s = 0; s < 4; ++s)
            if (f.textureName[s][0]) std::printf(" [%d]%s", s, f.textureName[s]);
        std::printf("\n");
    }
    for (int c = 0; c < n->m_numchild; ++c)
        if (n->m_child[c]) PrintNode(n->m_child[c], depth + 1);
}

// Used in two phases: every point goes through Fit first, then Line draws through Map. A Fit
// between two lines would shift the scale for the later ones. The pixel buffer is sized by its own
// 512 * 512, so w and h must change together with it.
struct Canvas {
    int w = 512, h = 512;
    std::vector<uint32_t> px = std::vector<uint32_t>(512 * 512, 0xFF101018u);
    // The bounds start inverted, so the first Fit sets both the minimum and the maximum.
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    void Fit(float x, float y) {
        minX = std::min(minX, x); maxX = std::max(maxX, x);
        minY = std::min(minY, y); maxY = std::max(maxY, y);
    }
    // Scales both axes by the larger extent to keep proportions, leaves a 10 percent margin and
    // turns y upwards. The added 1e-3 keeps the division valid when all points coincide. With x
    // from -10 to 10 and y from 0 to 10, span is 22.001, so point (10, 10) lands on pixel (488,
    // 139).
    void Map(float x, float y, int& ox, int& oy) const {
        const float span = std::max(maxX - minX, maxY - minY) * 1.1f + 1e-3f;
        const float cx = (minX + maxX) * 0.5f, cy = (minY + maxY) * 0.5f;
        ox = static_cast<int>((x - cx) / span * w + w / 2);
        oy = static_cast<int>(h / 2 - (y - cy) / span * h);
    }
    void Line(float x0, float y0, float x1, float y1, uint32_t color) {
        int ax, ay, bx, by;
        Map(x0, y0, ax, ay);
        Map(x1, y1, bx, by);
        // The longer pixel distance plus one is at least 1, so a line whose ends share a pixel
        // does not divide by zero. The loop includes both ends.
        const int steps = std::max(std::abs(bx - ax), std::abs(by - ay)) + 1;
        for (int i = 0; i <= steps; ++i) {
            const int x = ax + (bx - ax) * i / steps, y = ay + (by - ay) * i / steps;
            // Pixels off the canvas are dropped one by one, so callers may pass points outside the
            // fitted area.
            if (x >= 0 && x < w && y >= 0 && y < h) px[static_cast<size_t>(y * w + x)] = color;
        }
    }
};

// World matrix of the node's current pose (its m_frame) up the tree.
Matrix4 WorldNow(const CObj* n) {
    // Starts with the node's own pose and multiplies in each ancestor's up to the root. Nothing is
    // cached, so the result follows m_frame at once, at the cost of a walk up the tree for each
    // call.
    Matrix4 w = n->CurrentPose();
    for (const CObj* p = n->m_parent; p; p = p->m_parent) MatrixMultiply(w, w, p->CurrentPose());
    return w;
}

// Each node holds its own frame, so the whole tree must be set before WorldNow is used; a node
// left out would be posed at its old frame.
void SetFrame(CObj* n, float f) {
    n->m_frame = f;
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) SetFrame(n->m_child[i], f);
}

// With draw false it only widens the canvas bounds, with draw true it only draws. The first pass
// must cover the whole tree before the second starts, because Map depends on the final bounds.
void Collect(const CObj* n, Canvas& c, bool draw) {
    const Matrix4 world = WorldNow(n);
    // Elements 12 and 13 are the x and y translation; z is ignored, which makes this the front
    // view.
    const float x = world.m[12], y = world.m[13];
    if (!draw) {
        c.Fit(x, y);
        if (n->m_mesh) {
            c.Fit(x + n->m_bbox.min.x, y + n->m_bbox.min.y);
            c.Fit(x + n->m_bbox.max.x, y + n->m_bbox.max.y);
        }
    } else {
        // A bone is drawn as a line from its parent's position, whether or not the parent is a
        // bone. The root has no parent and so gets no line.
        if (n->m_parent && n->m_isbone) {
            const Matrix4 pw = WorldNow(n->m_parent);
            c.Line(pw.m[12], pw.m[13], x, y, 0xFFFFFFFFu);
        }
        if (n->m_mesh) {
            // The same offsets from the node's position as in the fitting pass, so the box drawn
            // lies within the fitted bounds.
            const float x0 = x + n->m_bbox.min.x, y0 = y + n->m_bbox.min.y, x1 = x + n->m_bbox.max.x,
                        y1 = y + n->m_bbox.max.y;
            c.Line(x0, y0, x1, y0, 0xFF40E040u);
            c.Line(x1, y0, x1, y1, 0xFF40E040u);
            c.Line(x1, y1, x0, y1, 0xFF40E040u);
            c.Line(x0, y1, x0, y0, 0xFF40E040u);
        }
        if (n->m_vpackindexsp)
            for (int t = 0; t < n->m_vpackindexsp->triangleCount; ++t) {
                const CollisionTriangle& tri = n->m_vpackindexsp->triangles[t];
                // Joins corner k to the next one, with the remainder closing the outline: 0-1,
                // 1-2, 2-0. These corners take no part in the fit, so Line may cut some off.
                for (int k = 0; k < 3; ++k)
                    c.Line(x + tri.corner[k].x, y + tri.corner[k].y, x + tri.corner[(k + 1) % 3].x,
                           y + tri.corner[(k + 1) % 3].y, 0xFFE04040u);
            }
    }
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) Collect(n->m_child[i], c, draw);
}

}  // namespace

int main(int argc, char** argv) {
    std::string model, png, sample, render;
    std::vector<std::string> motions;
    float frame = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument only if there is one. An option left without its value
        // makes its branch fail and falls to the last else, where it is reported as a bad
        // argument.
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--motion" && next(v)) {
            motions.push_back(v);
        } else if (a == "--png" && next(v)) {
            png = v;
        } else if (a == "--frame" && next(v)) {
            frame = std::strtof(v.c_str(), nullptr);
        } else if (a == "--render" && next(v)) {
            render = v;
        } else if (a == "--sample" && next(v)) {
            sample = v;
        } else if (!a.empty() && a[0] != '-' && model.empty()) {
            model = a;
        } else {
            BadArgument("modelinfo", a);
            Usage(stderr);
            return 2;
        }
    }
    // Handled before the check for a model, so --sample needs no input file and ignores the other
    // options.
    if (!sample.empty()) {
        const std::vector<uint8_t> body = fixtures::BuildIt3(fixtures::SkinnedModel(2000, 16, true, "VPA8", true));
        const std::vector<uint8_t> walk = fixtures::BoneMotionFile(16, 60, 1.0f);
        const std::string walkPath = sample.substr(0, sample.rfind('.')) + "_walk.it3";
        std::ofstream a(sample, std::ios::binary), b(walkPath, std::ios::binary);
        a.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        b.write(reinterpret_cast<const char*>(walk.data()), static_cast<std::streamsize>(walk.size()));
        // A stream that failed to open stays failed through its writes, so this one check covers
        // opening and writing.
        if (!a || !b) {
            std::fprintf(stderr, "modelinfo: cannot write %s\n", sample.c_str());
            return 1;
        }
        std::printf("wrote %s (%zu bytes) and %s (%zu bytes)\n", sample.c_str(), body.size(), walkPath.c_str(),
                    walk.size());
        return 0;
    }
    if (model.empty()) {
        Usage(stderr);
        return 2;
    }
    std::vector<std::string> alerts;
    // Alerts are gathered here and printed after the report. The handler refers to the local
    // vector, so it is removed at the end of main.
    plat::SetAlertHandler([&alerts](const std::string& m) {
        alerts.push_back(m);
        return true;
    });
    std::vector<uint8_t> bytes;
    if (!ReadInputFile("modelinfo", model, &bytes)) return 1;
    // A model opens with its INFO chunk: anything else is not read as one.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "INFO", 4) != 0) {
        std::fprintf(stderr, "modelinfo: %s is not a model (%zu bytes, no INFO chunk at its start)\n", model.c_str(),
                     bytes.size());
        return 1;
    }
    CoreSystemInit();
    FileSystemInit();
    C3DKV2* kernel = nullptr;
    // The kernel is started only for --render, before the model is read; later a non-null kernel
    // stands for "render requested".
    if (!render.empty() && !(kernel = fixtures::StartModelRenderKernel("modelinfo"))) return 1;
    CObj* root = NewObj();
    const std::string name = BaseName(model);
    It3MemoryStream s(bytes.data(), bytes.size(), name.c_str());
    // A failed read does not stop the tool: the tree is still printed with "read failed" beside
    // it, and the exit code becomes 1.
    const int ok = root->ReadIt3(s, 0, 0, 0, 0, 0, 0);
    root->FreeChildNames();
    root->LoadMaterialTextures();
    // Motions go onto the tree in command-line order. A file that cannot be read is passed over
    // and leaves the exit code as it is.
    for (const std::string& m : motions) {
        std::vector<uint8_t> mb;
        if (!ReadInputFile("modelinfo", m, &mb)) continue;
        const std::string mn = BaseName(m);
        It3MemoryStream ms(mb.data(), mb.size(), mn.c_str());
        root->ReadMotion(ms, 0, 1, 0);
    }
    // Bones, meshes and flat lists are built after the last motion, and the report comes after
    // them because it prints the flat list counts.
    root->SetupBones();
    root->BuildMeshes(1, 0, 0);
    root->BuildFlatLists();
    std::printf("%s: %s, %d nodes, %zu bytes\n", model.c_str(), ok ? "read" : "read failed", root->CountNodes(),
                bytes.size());
    PrintNode(root, 0);
    std::printf("flat lists: %d collision, %d mesh, %d update nodes\n", root->m_ncolnode, root->m_nmeshnode,
                root->m_nupdate);
    std::printf("memory estimate: %u bytes (%u with render data)\n", root->CalcMemorySize(false),
                root->CalcMemorySize(true));
    for (const std::string& a : alerts) std::printf("alert: %s\n", a.c_str());
    if (!png.empty()) {
        // The frame must be set on all nodes first, then the two passes share one canvas: fit,
        // then draw.
        SetFrame(root, frame);
        Canvas c;
        Collect(root, c, false);
        Collect(root, c, true);
        std::string error;
        if (!plat::WritePng(png, 512, 512, c.px.data(), false, &error)) {
            std::fprintf(stderr, "modelinfo: %s\n", error.c_str());
            DeleteObj(root);
            return 1;
        }
        std::printf("wrote %s\n", png.c_str());
    }
    int result = ok ? 0 : 1;
    if (kernel && !fixtures::RenderModelPng(kernel, root, frame, render, "modelinfo")) result = 1;
    // The tree goes before the graphics kernel it may have been rendered with. Without --render
    // the kernel passed on below is null.
    DeleteObj(root);
    fixtures::EndModelRenderKernel(kernel);
    plat::SetAlertHandler(nullptr);
    return result;
}
