// Keeping a view's frames at the real frame rate: the terminal and the
// window wait until real time has caught up with the machine's virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace vm98 {

class Pacer {
public:
    // Waits until as much real time has passed since the first call as
    // virtual time has (`virtual_now_ns`, the machine's clock). When real
    // time has fallen far behind (a slow host, a stopped terminal), pacing
    // starts afresh instead of hurrying.
    void pace(uint64_t virtual_now_ns) {
        const auto real_now = clock::now();
        if (!real_start_) {
            restart(real_now, virtual_now_ns);
            return;
        }
        const auto target = *real_start_ + std::chrono::nanoseconds(virtual_now_ns - virtual_start_ns_);
        if (real_now < target) std::this_thread::sleep_until(target);
        else if (real_now - target > slack) restart(real_now, virtual_now_ns);
    }

private:
    using clock = std::chrono::steady_clock;
    static constexpr auto slack = std::chrono::milliseconds(250);

    void restart(clock::time_point real_now, uint64_t virtual_now_ns) {
        real_start_ = real_now;
        virtual_start_ns_ = virtual_now_ns;
    }

    std::optional<clock::time_point> real_start_;
    uint64_t virtual_start_ns_ = 0;
};

}  // namespace vm98
