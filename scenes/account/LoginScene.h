#pragma once

#include <memory>
#include <string>

#include "app/GameScreen.h"
#include "net/BackendRequest.h"

namespace vd {
class Button;
class HttpClient;
class HttpResponse;
class UrlQuery;
}  // namespace vd

/// The first screen: signs the player in with WeChat (OAuth through the host) or as a
/// visitor, sends the login request and applies the profile in its reply.
class LoginScene : public GameScreen {
public:
    static std::shared_ptr<vd::Scene> createScene() { return makeScene<LoginScene>(); }

    /// The host's authorisation code: runs the token exchange on a login object of its
    /// own that is never shown, whatever screen is running.
    static void startWeChatExchange(const std::string& code);

    bool init() override;

    void onWeChatLoginClick();
    void onVisitorLoginClick();
    void onLogin2Click();

    bool isHaveWeChat();
    void initSubCat();
    void initPoetryWordImg();

    /// The login request with the profile gathered so far.
    void sendMessage();
    /// A GET to the WeChat API; the reply goes to `onResponse`.
    void WX_RequestHttp(const std::string& url, const std::string& body);
    void checkAccessToken();
    void refreshToken();
    void onResponse(vd::HttpClient* client, const std::shared_ptr<vd::HttpResponse>& response);
    void onTheEndResponse(const std::string& body);
    /// Applies the login reply, starts the background timers and opens the main menu.
    void onHttpRequestCompleted(const BackendReply& reply);

    int getRequestStage() const { return m_requestStage; }
    const std::string& getLoginOpenId() const { return m_loginOpenId; }

private:
    void requestToken(const std::string& code);
    std::string wxUrl(const std::string& path, const vd::UrlQuery& query) const;
    void applyProfile(const rapidjson::Value& root);
    void backToLogin();

    vd::Button* m_btnWeChatLogin = nullptr;
    vd::Button* m_btnVisitorLogin = nullptr;
    vd::Button* m_btnLogin2 = nullptr;
    vd::Button* m_btnLoginTestRef = nullptr;

    std::string m_accessToken;
    std::string m_wxOpenId;
    std::string m_refreshToken;
    std::string m_loginOpenId;
    std::string m_nickname;
    std::string m_headImgUrl;
    std::string m_sex;
    int m_requestStage = 2;
};
