#pragma once
// Stand-ins for the placement tables' names (entry areas and event boxes),
// built in another share of the map work; they go when it is merged.
class GameMain;

namespace argload_pending {
int EntBaseLoad(GameMain& gm, const char* path);
int EvBoxLoad(GameMain& gm, const char* path);
int EvBoxIndexOfName(GameMain& gm, const char* name);
}  // namespace argload_pending
