#pragma once

#include <string>

#include "core/GameData.h"
#include "tests/support/Harness.h"

/// A signed-in player with the four categories, for the library screens.
class LibraryHarness : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        m_data = GameData::getInstance();
        m_data->setUserID("U1");
        m_data->setUserMoney("100");
        m_data->setSubCat({{"1", vd::Value("唐诗")}, {"2", vd::Value("宋词")},
                           {"3", vd::Value("元曲")}, {"4", vd::Value("诗经")}});
    }

    /// A request body without its "&logTime" token, which depends on the clock.
    static std::string withoutToken(const std::string& body) {
        const size_t at = body.rfind("&logTime");
        return at == std::string::npos ? body : body.substr(0, at);
    }

    std::string lastBody() {
        const auto requests = http().requests();
        return requests.empty() ? std::string() : withoutToken(requests.back().body);
    }

    GameData* m_data = nullptr;
};
