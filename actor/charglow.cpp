// The glow sprites of a character's light nodes (no frame pass draws them;
// a caller that wants the glows asks for them).
#include <algorithm>

#include "actor/charlight.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "image/texmgr.h"
#include "model/obj.h"

// A glow at each lit light node, seen through the field camera: a square of
// the light's colour whose size follows its radius, over the 960 x 544
// screen. The renderer is the texture manager to draw with (null: the
// global one). The number of glows drawn.
int CCharMgr::DrawNodeSprites(void* renderer, void*, int) {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera || !lights || lightCount <= 0) return 0;
    CTexMgr& tex = renderer ? *static_cast<CTexMgr*>(renderer) : TexMgr();
    int drawn = 0;
    for (int i = 0; i < lightCount; ++i) {
        const CharLight& l = lights[i];
        if (!l.node || l.def.state == 0) continue;
        Vector4 p;
        gm->camera->ProjectPoint(p, l.node->m_world.CopyTranslation());
        if (p.z < 0.0f || p.z > 1.0f || p.x < -1.0f || p.x > 1.0f || p.y < -1.0f || p.y > 1.0f) continue;
        const float x = (p.x + 1.0f) * 480.0f, y = (1.0f - p.y) * 272.0f;
        const float half = std::clamp(l.radius, 0.5f, 8.0f) * 4.0f;
        const uint32_t colour = (uint32_t(l.def.color[0]) << 16) | (uint32_t(l.def.color[1]) << 8) | l.def.color[2];
        tex.FillRect(x - half, y - half, x + half, y + half, colour, p.z, std::clamp(l.brightness, 0.0f, 1.0f));
        ++drawn;
    }
    return drawn;
}
