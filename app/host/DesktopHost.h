#pragma once

#include <string>

#include "app/host/HostActivity.h"

/// The host of the desktop game. Network state comes from the machine, WeChat is
/// "installed" when a WeChat endpoint is configured (the development one on the reference
/// server), the device id is made once and kept in the writable folder, and sharing has
/// no WeChat to go to, so it is logged and reported as done.
class DesktopHost : public HostActivity {
public:
    DesktopHost();

    /// 1 when the backend is on this machine or a non-loopback interface is up, else 0.
    static int networkType();
    /// The id kept in "device_id" under the writable folder, made on first use.
    static std::string deviceId();

private:
    void startWeChatLogin();
};
