#include <gtest/gtest.h>

#include "engine/platform/FileUtils.h"

namespace {

// The cipher key and the texts come from res/, as in the game.
class NetTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { vd::FileUtils::getInstance()->addSearchPath("res"); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NetTestEnvironment);

}  // namespace
