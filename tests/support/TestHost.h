#pragma once

#include <string>
#include <vector>

#include "app/host/HostActivity.h"

/// A host the tests script: every method exists with a settable answer and records its
/// calls; `removeMethod` makes one missing, as on a host that lacks it.
class TestHost : public HostActivity {
public:
    TestHost();

    int netType = 1;
    int wxInstalled = 1;
    std::string deviceId = "devtest-0001";
    std::vector<std::string> calls;
};
