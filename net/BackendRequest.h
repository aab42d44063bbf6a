#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>

namespace vd {
class HttpClient;
class HttpResponse;
}  // namespace vd

/// Why a backend reply did not reach its handler as a JSON object.
enum class BackendFailure { None, NoResponse, Failed, BadJson, NotObject };

/// A backend reply after the steps every reply shares. `json` is the parsed body; it is
/// an object exactly when ok().
struct BackendReply {
    BackendFailure failure = BackendFailure::None;
    std::shared_ptr<vd::HttpResponse> response;
    rapidjson::Document json;

    bool ok() const { return failure == BackendFailure::None; }
};

/// The one envelope of backend requests: "type=" and the operation, the fields in the
/// order added ("&name=value"), then the "&logTime" token of the millisecond clock; POST
/// to the address named by a "Content.json" key, tag "POST TEST". Values may hold any
/// text: "%", "&", "=" and "+" are percent-encoded so that typed text can never add or
/// change a field; nothing else is encoded. Main thread only.
class BackendRequest {
public:
    /// The share reward request writes its token as "&logTime=" and carries its own tag.
    enum class Token { Standard, ShareReward };
    /// Runs on the main thread, and only while the owner given to send() is alive.
    using Handler = std::function<void(const BackendReply&)>;

    BackendRequest(std::string type, std::string serverKey, Token token = Token::Standard);

    BackendRequest& add(const std::string& name, const std::string& value);
    BackendRequest& add(const std::string& name, const char* value);
    BackendRequest& add(const std::string& name, long long value);
    BackendRequest& add(const std::string& name, int value) {
        return add(name, static_cast<long long>(value));
    }

    /// The body with the token of the clock as it is now.
    std::string buildBody() const;
    /// The address: the text of the server key, read now.
    std::string getUrl() const;
    const char* getTag() const;

    /// Sends through the shared HTTP client. The reply is dropped when `owner` has died by
    /// the time it arrives (a screen passes itself).
    void send(std::weak_ptr<void> owner, Handler handler) const;
    /// For a request that changes what the player owns. `updatePlayer` runs on every reply,
    /// even when `owner` has died or changed meanwhile, so the player state always learns
    /// what the server did; it must read only what it captured at send time and the player
    /// state. `handler` runs after it, only while `owner` is alive, for the screen's widgets.
    void sendUpdatingPlayer(std::weak_ptr<void> owner, Handler updatePlayer, Handler handler) const;
    /// For process-wide services that outlive every reply.
    void sendDetached(Handler handler) const;

    /// The common reply steps: no response, a failed transfer, a body that is not JSON or
    /// not an object each give their failure. Sets both HTTP time-outs to 10 s once a
    /// response object exists, as every reply handler does.
    static BackendReply readReply(vd::HttpClient* client,
                                  const std::shared_ptr<vd::HttpResponse>& response);
    /// The value with "%", "&", "=", "+" percent-encoded.
    static std::string encodeValue(const std::string& value);

private:
    void sendWith(std::function<void(const BackendReply&)> deliver) const;

    std::string m_type;
    std::string m_serverKey;
    Token m_token;
    std::string m_fields;
};
