#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class GlobalTimer;
namespace vd {
class Node;
}

/// The ticks of the process-wide timers: the two timed tools, the empty task slots, the
/// gift clock and the network check. Main thread, driven by the frame loop.
namespace BackgroundChecks {

/// Every 10 s: counts "ToolTime1" down; at the end removes the worn tool and stops.
void checkToolTime1(GlobalTimer* timer, intptr_t itemId, float elapsed);
void checkToolTime2(GlobalTimer* timer, intptr_t itemId, float elapsed);
/// Every second: empty slots count down, stopping at -1.
void checkGetTaskTime(GlobalTimer* timer, intptr_t unused, float elapsed);
/// Every minute: "GiftTime" goes up by one and wraps after 1440.
void checkGiftTime(GlobalTimer* timer, intptr_t unused, float elapsed);
/// Every second: without a network, one alert over the running scene, then the check pauses.
void onCheckNetwork1(GlobalTimer* timer, intptr_t unused, float elapsed);
/// Makes the alert that onCheckNetwork1 shows; the game installs it as it is put
/// together, since the alert is a screen. Without one the check only pauses.
void setNetworkAlert(std::function<std::shared_ptr<vd::Node>()> factory);

}  // namespace BackgroundChecks
