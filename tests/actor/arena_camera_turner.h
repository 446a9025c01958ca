// A boss on another thread turning its arena camera between the player and
// itself each step, as the arena bosses do, until the turner goes.
#pragma once

#include <atomic>
#include <thread>

#include "actor/monster/monster.h"

namespace actortest {

class ArenaCameraTurner {
public:
    ArenaCameraTurner()
        : thread_([this] {
              const Vector4 focus(0, 10, 0);
              for (int step = 0; !stop_.load(); ++step)
                  CMonster::SetBossCamera(12.0f, 0.7f, 0.2f, 2.5f, 0.0f, 1, 1, 1.25f, 10, &focus, 1 + step % 2,
                                          1.0f, 1600.0f, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f);
          }) {}
    ~ArenaCameraTurner() {
        stop_ = true;
        thread_.join();
    }
    ArenaCameraTurner(const ArenaCameraTurner&) = delete;
    ArenaCameraTurner& operator=(const ArenaCameraTurner&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace actortest
