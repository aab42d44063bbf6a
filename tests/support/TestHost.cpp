/*
 * Registers scripted host methods that log their name in calls before answering. The answers are
 * read from the fields at call time, so a test may change them after construction; the callbacks
 * hold this object's address.
 */
#include "tests/support/TestHost.h"

TestHost::TestHost() {
    addIntMethod("getNetType", "()I", [this] {
        calls.push_back("getNetType");
        return netType;
    });
    addIntMethod("isInstallWX", "()I", [this] {
        calls.push_back("isInstallWX");
        return wxInstalled;
    });
    addStringMethod("getOnlyId", "()Ljava/lang/String;", [this] {
        calls.push_back("getOnlyId");
        return deviceId;
    });
    addVoidMethod("WXLogin", "()V", [this] { calls.push_back("WXLogin"); });
    addVoidMethod("WXShareMsgToFriends", "()V", [this] { calls.push_back("WXShareMsgToFriends"); });
    addVoidMethod("WXShareMsgToFriendsCircle", "()V",
                  [this] { calls.push_back("WXShareMsgToFriendsCircle"); });
}
