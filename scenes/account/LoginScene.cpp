/*
 * Runs the login screen and both ways of signing in. A visitor tap takes the host's device id
 * straight to sendMessage; a WeChat tap either reuses a cached profile or asks the host to sign
 * in, and startWeChatExchange then fetches tokens and profile on a second, hidden object. The two
 * objects share no fields, so the visitor flag in GameData and the wx_login flag in UserDefault
 * carry the choice across. Both ways meet in sendMessage, whose reply goes to
 * onHttpRequestCompleted to fill GameData, start the timers and open the menu.
 */
#include "scenes/account/LoginScene.h"

#include <random>

#include "app/AudioCommon.h"
#include "app/GameApplication.h"
#include "app/host/HostActivity.h"
#include "core/AppConfig.h"
#include "core/ContentKeys.h"
#include "core/GameData.h"
#include "core/StringFormat.h"
#include "core/WeChatFileUtil.h"
#include "engine/network/HttpClient.h"
#include "engine/network/UrlQuery.h"
#include "engine/platform/Clock.h"
#include "engine/storage/UserDefault.h"
#include "scenes/account/ProfileReader.h"
#include "scenes/match/GameMenuLayer.h"

namespace {

// A cached WeChat profile is reused for four days less one second.
constexpr long long kProfileCacheSeconds = 345599;
constexpr int kWeChatTimeoutSeconds = 10;

std::shared_ptr<LoginScene>& exchangeHolder() {
    // The hidden login object of a running WeChat exchange; replaced by the next one.
    static std::shared_ptr<LoginScene> s_exchange;
    return s_exchange;
}

// An absent key, a value that is not text and a parent that is not an object all give "", so
// callers test for an empty string instead of an error.
std::string jsonText(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return "";
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return it->value.GetString();
}

}  // namespace

bool LoginScene::init() {
    if (!initScreen("LoginScene")) return false;
    m_btnWeChatLogin = bindWidget<vd::Button>("btnWeChatLogin");
    m_btnVisitorLogin = bindWidget<vd::Button>("btnVisitorLogin");
    m_btnLogin2 = bindWidget<vd::Button>("btnLogin2");
    m_btnLoginTestRef = bindWidget<vd::Button>("btnLoginTestRef");
    m_btnLoginTestRef->setVisible(false);

    initPoetryWordImg();
    initSubCat();

    if (!isHaveWeChat()) {
        m_btnWeChatLogin->setVisible(false);
        m_btnVisitorLogin->setPositionX(320);
    }
    // Of the three handlers, only onWeChatLoginClick plays a button sound itself.
    bindButton(m_btnWeChatLogin, Press::EndedSilent, [this] { onWeChatLoginClick(); });
    bindButton(m_btnVisitorLogin, Press::Began, [this] { onVisitorLoginClick(); });
    bindButton(m_btnLogin2, Press::Ended, [this] { onLogin2Click(); });

    playMusic("Music/MusicLogin.mp3");
    return true;
}

bool LoginScene::isHaveWeChat() {
    int installed = 1;
    // A host without the method counts as having WeChat.
    if (!HostActivity::current().callStaticIntMethod("isInstallWX", "()I", installed)) return true;
    return installed != 0;
}

// Turns a text such as "1-a,2-b,1-c" into the map {1: a, 2: b}. An entry without a "-" is skipped,
// and pieces after the second are ignored, so "3-x-y" stores x.
void LoginScene::initSubCat() {
    vd::ValueMap categories;
    const vd::ValueVector pairs = StringFormat::split(StringFormat::getJsonString(kKeySubCat), ",");
    for (const auto& pair : pairs) {
        const vd::ValueVector pieces = StringFormat::split(pair.asString(), "-");
        if (pieces.size() < 2) continue;
        // The first pair of a repeated id wins.
        categories.emplace(pieces[0].asString(), vd::Value(pieces[1].asString()));
    }
    GameData::getInstance()->setSubCat(categories);
}

void LoginScene::initPoetryWordImg() {
    const vd::ValueVector pieces =
        StringFormat::split(StringFormat::getJsonString(kKeyPoetryWordImg), "-");
    // An empty result keeps the word images already in GameData, whereas initSubCat stores its map
    // even when it is empty.
    if (!pieces.empty()) GameData::getInstance()->setPWordImg(pieces);
}

void LoginScene::onWeChatLoginClick() {
    m_btnWeChatLogin->setEnabled(false);
    GameData::getInstance()->setIsVisitor(false);
    AudioCommon::playSound("Music/btnVoice.mp3");

    int installed = 0;
    if (!HostActivity::current().callStaticIntMethod("isInstallWX", "()I", installed)) return;
    if (installed == 0) {
        alertMessage(StringFormat::getJsonString(kKeyInstallWX));
        return;
    }
    auto* store = vd::UserDefault::getInstance();
    const long long cachedAt = store->getIntegerForKey("wx_time", 0);
    const long long now =
        StringFormat::getIntTimeStamp(StringFormat::getCurDate(), StringFormat::getCurTime());
    // A stored time of 0 means that no profile was cached. With wx_time 1000000 the profile is
    // reused up to 1345599, and from 1345600 on the host is asked again.
    if (cachedAt != 0 && now - cachedAt <= kProfileCacheSeconds) {
        m_nickname = store->getStringForKey("wx_nickname", "");
        m_loginOpenId = store->getStringForKey("wx_openid", "");
        m_headImgUrl = store->getStringForKey("wx_headimgurl_96", "");
        m_sex = store->getStringForKey("wx_sex", "");
        // With the flag off, the login reply does not rewrite wx_time, so the four days count from
        // the last real WeChat sign-in and not from the last reuse.
        store->setBoolForKey("wx_login", false);
        sendMessage();
        return;
    }
    // Must be stored before the host takes over: the login reply is handled by the hidden exchange
    // object, which reads this flag to decide whether to cache the profile.
    store->setBoolForKey("wx_login", true);
    HostActivity::current().callStaticVoidMethod("WXLogin", "()V");
}

void LoginScene::onVisitorLoginClick() {
    GameData::getInstance()->setIsVisitor(true);
    std::string deviceId;
    // Without the host method the visitor signs in with an empty id.
    HostActivity::current().callStaticStringMethod("getOnlyId", "()Ljava/lang/String;", deviceId);
    m_loginOpenId = deviceId;
    sendMessage();
}

void LoginScene::onLogin2Click() { alertMessage(StringFormat::getJsonString(kKeyLoginSelAlert)); }

void LoginScene::sendMessage() {
    const std::string headImg = WeChatFileUtil::getUserHeadImgUrl_Size(m_headImgUrl, "96");
    if (GameData::getInstance()->getIsVisitor()) {
        m_nickname = StringFormat::getJsonString(kKeyVisitor);
        // An id of nine or more characters lends its last eight to the name: "abcdef123456" gives
        // "ef123456" after the visitor text. Shorter ids, the empty one included, get a number
        // instead.
        if (m_loginOpenId.size() >= 9) {
            m_nickname += m_loginOpenId.substr(m_loginOpenId.size() - 8);
        } else {
            std::mt19937 random(static_cast<unsigned>(vd::Clock::instance().nowMillis()));
            // The remainder runs from 0 to 998, so the number lies between 100 and 1098; two
            // visitors can draw the same one.
            m_nickname += std::to_string(100 + random() % 999);
        }
    }
    BackendRequest("login", kKeyServerUrlLogin)
        .add("openid", m_loginOpenId)
        .add("nickname", m_nickname)
        .add("sex", m_sex)
        .add("headimgurl", headImg)
        .send(owner(), [this](const BackendReply& reply) { onHttpRequestCompleted(reply); });
}

void LoginScene::startWeChatExchange(const std::string& code) {
    auto login = std::make_shared<LoginScene>();
    // The HTTP callbacks hold only a weak handle, so without this holder the object would die on
    // return and its replies would be dropped. As init is not called here, the button pointers
    // stay null, and nothing on the exchange path may touch them.
    exchangeHolder() = login;
    login->requestToken(code);
}

// The base address and the path are joined without a separator, so each path starts with "/".
std::string LoginScene::wxUrl(const std::string& path, const vd::UrlQuery& query) const {
    return AppConfig::getInstance()->getSetting("WX_API_BASE") + path + "?" + query.str();
}

void LoginScene::requestToken(const std::string& code) {
    auto* config = AppConfig::getInstance();
    // onResponse tells replies apart by this stage alone, so it is set before sending and only one
    // request may be under way per object. The stages run 2 (tokens), 3 (token check), 4 (user
    // info).
    m_requestStage = 2;
    WX_RequestHttp(wxUrl("/sns/oauth2/access_token", vd::UrlQuery()
                                                         .add("appid", config->getSetting("WX_APPID"))
                                                         .add("secret", config->getSetting("WX_SECRET"))
                                                         .add("code", code)
                                                         .add("grant_type", "authorization_code")),
                   "");
}

void LoginScene::checkAccessToken() {
    m_requestStage = 3;
    WX_RequestHttp(
        wxUrl("/sns/auth", vd::UrlQuery().add("access_token", m_accessToken).add("openid", m_wxOpenId)), "");
}

void LoginScene::refreshToken() {
    // Back to stage 2, because the refreshed tokens are read by the same branch as the first ones
    // and then checked again.
    m_requestStage = 2;
    WX_RequestHttp(wxUrl("/sns/oauth2/refresh_token",
                         vd::UrlQuery()
                             .add("appid", AppConfig::getInstance()->getSetting("WX_APPID"))
                             .add("grant_type", "refresh_token")
                             .add("refresh_token", m_refreshToken)),
                   "");
}

void LoginScene::WX_RequestHttp(const std::string& url, const std::string& body) {
    auto* client = vd::HttpClient::getInstance();
    client->setTimeoutForConnect(kWeChatTimeoutSeconds);
    client->setTimeoutForRead(kWeChatTimeoutSeconds);
    auto request = std::make_shared<vd::HttpRequest>();
    request->setUrl(url);
    request->setRequestType(vd::HttpRequest::Type::GET);
    if (!body.empty()) request->setRequestData(body.data(), body.size());
    // A reply that arrives after the object has gone finds the handle expired and is ignored. The
    // cast back to LoginScene holds because the handle was taken from this very object.
    std::weak_ptr<vd::Node> weakSelf = weakHandle();
    request->setResponseCallback(
        [weakSelf](vd::HttpClient* c, std::shared_ptr<vd::HttpResponse> response) {
            auto self = std::static_pointer_cast<LoginScene>(weakSelf.lock());
            if (self) self->onResponse(c, response);
        });
    client->send(request);
}

void LoginScene::onResponse(vd::HttpClient*, const std::shared_ptr<vd::HttpResponse>& response) {
    // Any failure ends the exchange silently; the player can still sign in as a visitor.
    if (!response || !response->isSucceed() || !response->getResponseData()) return;
    // The reply is a plain character vector, while the parser needs a terminated string, hence the
    // copy.
    const std::string body(response->getResponseData()->begin(), response->getResponseData()->end());
    if (m_requestStage == 4) {
        onTheEndResponse(body);
        return;
    }
    rapidjson::Document doc;
    // The iterative flag keeps a deeply nested reply from using up the call stack through
    // recursion.
    doc.Parse<rapidjson::kParseIterativeFlag>(body.c_str());
    if (doc.HasParseError() || !doc.IsObject()) return;
    if (m_requestStage == 2) {
        // A key missing from a refresh reply keeps the value of the earlier reply, but a key that
        // is present without text clears it.
        if (doc.HasMember("access_token")) m_accessToken = jsonText(doc, "access_token");
        if (doc.HasMember("openid")) m_wxOpenId = jsonText(doc, "openid");
        if (doc.HasMember("refresh_token")) m_refreshToken = jsonText(doc, "refresh_token");
        // The check needs both values; if either is empty the exchange stops here.
        if (!m_accessToken.empty() && !m_wxOpenId.empty()) checkAccessToken();
    } else if (m_requestStage == 3) {
        const std::string message = jsonText(doc, "errmsg");
        if (message == "ok") {
            if (m_accessToken.empty() || m_wxOpenId.empty()) return;
            m_requestStage = 4;
            WX_RequestHttp(wxUrl("/sns/userinfo",
                                 vd::UrlQuery().add("access_token", m_accessToken).add("openid", m_wxOpenId)),
                           "");
        } else if (message == "invalid openid") {
            // Only this message leads to a refresh. Any other text, or no errmsg at all, ends the
            // exchange.
            refreshToken();
        }
    }
}

void LoginScene::onTheEndResponse(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(body.c_str());
    if (doc.HasParseError() || !doc.IsObject()) return;
    m_nickname = jsonText(doc, "nickname");
    m_loginOpenId = jsonText(doc, "openid");
    m_headImgUrl = jsonText(doc, "headimgurl");
    auto sex = doc.FindMember("sex");
    // Only 1 and 2 are taken over, as the texts "1" and "2"; any other value leaves m_sex as it
    // was, which is empty on a new exchange object.
    if (sex != doc.MemberEnd() && sex->value.IsInt()) {
        if (sex->value.GetInt() == 1) m_sex = "1";
        if (sex->value.GetInt() == 2) m_sex = "2";
    }
    sendMessage();
}

void LoginScene::backToLogin() { changeScene(LoginScene::createScene()); }

void LoginScene::onHttpRequestCompleted(const BackendReply& reply) {
    if (reply.failure == BackendFailure::NoResponse || reply.failure == BackendFailure::Failed) {
        // The new login screen says why, or a tap on an unreachable server shows nothing.
        auto scene = LoginScene::createScene();
        if (!scene) return;
        // createScene returns a plain scene, so the login layer is looked up among its children.
        // The alert goes on the new layer because the current one is being replaced, or was never
        // shown at all.
        for (const auto& child : scene->getChildren()) {
            if (auto* login = dynamic_cast<LoginScene*>(child.get())) {
                login->alertMessage(StringFormat::getJsonString(kKeyNetFailed));
            }
        }
        changeScene(scene);
        return;
    }
    if (reply.failure == BackendFailure::BadJson) backToLogin();

    auto* store = vd::UserDefault::getInstance();
    if (store->getBoolForKey("wx_login", false)) {
        store->setStringForKey("wx_nickname", m_nickname);
        store->setStringForKey("wx_openid", m_loginOpenId);
        // Stored as received, without the size applied; sendMessage applies "96" each time, for a
        // cached address too.
        store->setStringForKey("wx_headimgurl_96", m_headImgUrl);
        store->setStringForKey("wx_sex", m_sex);
        store->setIntegerForKey(
            "wx_time", static_cast<int>(StringFormat::getIntTimeStamp(StringFormat::getCurDate(),
                                                                      StringFormat::getCurTime())));
    }
    if (reply.failure == BackendFailure::BadJson) return;
    if (reply.failure == BackendFailure::NotObject) {
        backToLogin();
        return;
    }

    // The order matters: the timers work on values that apply derives, and the menu opens once
    // GameData holds the profile.
    ProfileReader::apply(reply.json);
    ProfileReader::startTimers();
    changeScene(GameMenuLayer::createScene());
}
