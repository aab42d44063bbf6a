/*
 * Answers the game's host calls on a desktop by filling the method tables inherited from
 * HostActivity. Callers reach these methods by name and signature through HostActivity::current().
 * Login and sharing give no direct result: they report back through the HostCallbacks functions,
 * sharing at once and login when the HTTP response arrives.
 */
#include "app/host/DesktopHost.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include <rapidjson/document.h>

#include "app/host/HostCallbacks.h"
#include "core/AppConfig.h"
#include "core/StringFormat.h"
#include "engine/network/HttpClient.h"
#include "engine/network/UrlQuery.h"
#include "engine/platform/FileUtils.h"

namespace {

// A file that is missing or cannot be read gives an empty string, which both callers treat as no
// answer.
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isLoopbackUrl(const std::string& url) {
    return url.find("://127.") != std::string::npos || url.find("://localhost") != std::string::npos;
}

}  // namespace

// The signatures are JNI style and form part of the lookup key, so they must match the caller's
// text exactly.
DesktopHost::DesktopHost() {
    addIntMethod("getNetType", "()I", [] { return networkType(); });
    // Uses the same setting that startWeChatLogin needs, so login is offered only when there is an
    // endpoint to ask.
    addIntMethod("isInstallWX", "()I",
                 [] { return AppConfig::getInstance()->getSetting("WX_API_BASE").empty() ? 0 : 1; });
    addStringMethod("getOnlyId", "()Ljava/lang/String;", [] { return deviceId(); });
    addVoidMethod("WXLogin", "()V", [this] { startWeChatLogin(); });
    addVoidMethod("WXShareMsgToFriends", "()V", [] {
        std::cout << "host: shared the match with a friend" << std::endl;
        // Runs inside the share call, so the caller gets the response before its own call returns.
        onHostShareResponse("1");
    });
    addVoidMethod("WXShareMsgToFriendsCircle", "()V", [] {
        std::cout << "host: shared the match with the friends' circle" << std::endl;
        onHostShareResponse("1");
    });
}

int DesktopHost::networkType() {
    // A backend on this machine is reachable with every interface down, so this comes before
    // looking at the interfaces.
    if (isLoopbackUrl(StringFormat::getJsonString("SERVER_URL_LOGIN"))) return 1;
    DIR* dir = opendir("/sys/class/net");
    if (!dir) return 1;  // No way to tell: assume a connection, as a missing method would.
    int type = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Skips the directory entries and the loopback interface, which says nothing about a
        // connection to other machines.
        if (name == "." || name == ".." || name == "lo") continue;
        // One interface reporting exactly "up" is enough; other states, such as "down" or
        // "unknown", do not count.
        if (readFirstLine("/sys/class/net/" + name + "/operstate") == "up") type = 1;
    }
    closedir(dir);
    return type;
}

std::string DesktopHost::deviceId() {
    auto* files = vd::FileUtils::getInstance();
    const std::string path = files->getWritablePath() + "device_id";
    std::string id = readFirstLine(path);
    if (!id.empty()) return id;
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    // The id is "pc" and 14 hex digits, 16 characters in all.
    id = "pc";
    for (int i = 0; i < 14; ++i) id += hex[random() % 16];
    // The newline ends the line that readFirstLine returns on later calls, so the id reads back
    // unchanged.
    files->writeStringToFile(id + "\n", path);
    return id;
}

void DesktopHost::startWeChatLogin() {
    // The development endpoint stands in for the WeChat app: it authorises this desktop
    // user at once and hands back a code, as the app would through its callback.
    auto* config = AppConfig::getInstance();
    const std::string base = config->getSetting("WX_API_BASE");
    if (base.empty()) return;
    const char* user = std::getenv("USER");
    // USER may be unset or empty, and both fall back to "player".
    const std::string name = user && *user ? user : "player";
    auto request = std::make_shared<vd::HttpRequest>();
    request->setUrl(base + "/dev/authorize?" +
                    vd::UrlQuery().add("appid", config->getSetting("WX_APPID")).add("name", name).str());
    request->setRequestType(vd::HttpRequest::Type::GET);
    // Captures nothing, so the answer can be handled even if this host has been replaced
    // meanwhile.
    request->setResponseCallback([](vd::HttpClient*, std::shared_ptr<vd::HttpResponse> response) {
        if (!response || !response->isSucceed()) {
            std::cout << "host: WeChat authorisation failed" << std::endl;
            return;
        }
        const auto* data = response->getResponseData();
        rapidjson::Document doc;
        // The length is passed because the body need not end in a null. Iterative parsing keeps
        // deeply nested input from using up the call stack.
        doc.Parse<rapidjson::kParseIterativeFlag>(data->data(), data->size());
        // The order matters: HasMember may be asked only of an object, and the value read only
        // once the member exists.
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("code") ||
            !doc["code"].IsString()) {
            std::cout << "host: WeChat authorisation gave no code" << std::endl;
            return;
        }
        onHostLoginResponse(doc["code"].GetString());
    });
    vd::HttpClient::getInstance()->send(request);
}
