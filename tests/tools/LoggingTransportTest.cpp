/*
 * Checks the masking of logged request text with a table of inputs and expected outputs, covering
 * form bodies and full addresses. Values of credential fields become ***, while field names, order
 * and harmless fields such as appid and openid stay readable.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/verseduel-sim/LoggingTransport.h"

TEST(LoggingTransportTest, CredentialsInBodiesAndAddressesAreMasked) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"type=task&userid=tok123&slot=1", "type=task&userid=***&slot=1"},
        {"userid=tok123", "userid=***"},
        {"http://h/sns/oauth2/access_token?appid=wx1&secret=abc&code=c0de&grant_type=authorization_code",
         "http://h/sns/oauth2/access_token?appid=wx1&secret=***&code=***&grant_type=authorization_code"},
        {"http://h/sns/oauth2/refresh_token?appid=wx1&grant_type=refresh_token&refresh_token=r1",
         "http://h/sns/oauth2/refresh_token?appid=wx1&grant_type=refresh_token&refresh_token=***"},
        {"http://h/sns/userinfo?access_token=t1&openid=o1", "http://h/sns/userinfo?access_token=***&openid=o1"},
        // Only whole field names: "opencode" and "nouserid" are not credentials.
        {"opencode=1&nouserid=2&zipcode=3", "opencode=1&nouserid=2&zipcode=3"},
        {"", ""},
    };
    // The input is added to the failure message, since the rows share one assertion.
    for (const auto& c : cases) {
        EXPECT_EQ(LoggingTransport::maskTokens(c.text), c.shown) << c.text;
    }
}
