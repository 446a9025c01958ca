#include "field/gamemain.h"

#include <atomic>

#include "actor/debris.h"
#include "app/game.h"
#include "field/gameservices.h"
#include "field/groundheight.h"
#include "libmisc/libcpu.h"
#include "sound/sequeue.h"

GameMain::GameMain() : camera(&ownCamera_) {
    fieldMatrix.Identity();
    billboard.Identity();
}
GameMain::~GameMain() = default;

// A dropped item, made by task 39 from the request, 0.1 above the point.
int GameMain::RequestSpawn(int item, const Vector4& position, int flags, float scale) {
    return QueueDebrisSpawn(item, Vector4(position.x, position.y, position.z + 0.1f, 1.0f), flags, scale);
}


// Off the main thread the request is queued for the frame's flush.
void GameMain::PlaySE3DAt(int id, const Vector4& position) { ::PlaySE3DAt(id, position); }

namespace {
GameMain& DefaultGameMain() {
    static GameMain g;
    return g;
}
std::atomic<GameMain*> g_current{nullptr};
}  // namespace

GameMain& CurrentGameMain() {
    GameMain* g = g_current.load(std::memory_order_acquire);
    return g ? *g : DefaultGameMain();
}

void SetCurrentGameMain(GameMain* gameMain) { g_current.store(gameMain, std::memory_order_release); }
GameMain* FindCurrentGameMain() { return g_current.load(std::memory_order_acquire); }
