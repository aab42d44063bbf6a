/*
 * Builds a form-style POST to the backend and turns the answer into a BackendReply. Fields gather
 * in m_fields through add, and the three send variants wrap their handlers and meet in sendWith,
 * which builds the body, sends it and passes the response through readReply. The variants differ
 * only in what they require to be alive when the reply comes. Sending leaves the object unchanged,
 * so it can be sent again.
 */
#include "net/BackendRequest.h"

#include "core/StringFormat.h"
#include "engine/network/HttpClient.h"

namespace {

constexpr int kReplyTimeoutSeconds = 10;

}  // namespace

BackendRequest::BackendRequest(std::string type, std::string serverKey, Token token)
    : m_type(std::move(type)), m_serverKey(std::move(serverKey)), m_token(token) {}

// Each field brings its own leading '&', because the body starts with the type. Adding "a" with
// "1&2" to type "x" gives "type=x&a=1%262". Names are not encoded, so they must not contain
// separators, and a repeated name is sent twice.
BackendRequest& BackendRequest::add(const std::string& name, const std::string& value) {
    m_fields += '&';
    m_fields += name;
    m_fields += '=';
    m_fields += encodeValue(value);
    return *this;
}

BackendRequest& BackendRequest::add(const std::string& name, const char* value) {
    // A null value is sent as an empty field rather than left out, and never reaches the
    // std::string constructor, which cannot take it.
    return add(name, std::string(value ? value : ""));
}

BackendRequest& BackendRequest::add(const std::string& name, long long value) {
    return add(name, std::to_string(value));
}

// Escapes just the characters that would break the form syntax; other bytes, UTF-8 included, pass
// through as they are. '%' is among them so that a literal "%26" becomes "%2526" and decodes back
// to itself.
std::string BackendRequest::encodeValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '&':
                out += "%26";
                break;
            case '=':
                out += "%3D";
                break;
            case '+':
                out += "%2B";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Built at each send, so the time at the end is that of the sending, not of the object's creation.
std::string BackendRequest::buildBody() const {
    std::string body = "type=" + m_type + m_fields;
    body += m_token == Token::ShareReward ? "&logTime=" : "&logTime";
    body += std::to_string(StringFormat::getMilliSec());
    return body;
}

// The key is looked up at the time of sending; the object holds only the key, not the address.
std::string BackendRequest::getUrl() const { return StringFormat::getJsonString(m_serverKey); }

const char* BackendRequest::getTag() const {
    return m_token == Token::ShareReward ? "POSTADDMONEY" : "POST TEST";
}

void BackendRequest::send(std::weak_ptr<void> owner, Handler handler) const {
    sendWith([owner = std::move(owner), handler = std::move(handler)](const BackendReply& reply) {
        // The sender may be a screen that closed while the transfer ran.
        if (owner.lock() && handler) {
            handler(reply);
        }
    });
}

void BackendRequest::sendUpdatingPlayer(std::weak_ptr<void> owner, Handler updatePlayer,
                                        Handler handler) const {
    sendWith([owner = std::move(owner), updatePlayer = std::move(updatePlayer),
              handler = std::move(handler)](const BackendReply& reply) {
        // Hold the screen across both steps: the player update may dispatch events that
        // make it close.
        auto alive = owner.lock();
        if (updatePlayer) {
            // Runs even when the owner is gone, so the player's data is updated although the
            // screen that asked has closed. Only the second handler depends on the owner.
            updatePlayer(reply);
        }
        if (alive && handler) {
            handler(reply);
        }
    });
}

// For requests tied to no screen: the handler runs whenever the reply comes, so it must not
// capture anything that could be gone by then.
void BackendRequest::sendDetached(Handler handler) const {
    sendWith([handler = std::move(handler)](const BackendReply& reply) {
        if (handler) {
            handler(reply);
        }
    });
}

void BackendRequest::sendWith(std::function<void(const BackendReply&)> deliver) const {
    auto request = std::make_shared<vd::HttpRequest>();
    request->setUrl(getUrl());
    request->setRequestType(vd::HttpRequest::Type::POST);
    std::string body = buildBody();
    request->setRequestData(body.data(), body.size());
    request->setTag(getTag());
    request->setResponseCallback(
        [deliver = std::move(deliver)](vd::HttpClient* client,
                                       std::shared_ptr<vd::HttpResponse> response) {
            deliver(readReply(client, response));
        });
    vd::HttpClient::getInstance()->send(request);
}

// Checks from the outside in: no response, failed transfer, no data, broken JSON, JSON that is not
// an object. The first that applies sets the failure, and json holds an object only if none did.
BackendReply BackendRequest::readReply(vd::HttpClient* client,
                                       const std::shared_ptr<vd::HttpResponse>& response) {
    BackendReply reply;
    // Stored before the checks, so handlers can look at the response after a failure too.
    reply.response = response;
    if (!response) {
        reply.failure = BackendFailure::NoResponse;
        return reply;
    }
    if (!client) {
        client = vd::HttpClient::getInstance();
    }
    client->setTimeoutForConnect(kReplyTimeoutSeconds);
    client->setTimeoutForRead(kReplyTimeoutSeconds);
    if (!response->isSucceed()) {
        reply.failure = BackendFailure::Failed;
        return reply;
    }
    const std::vector<char>* data = response->getResponseData();
    if (!data) {
        reply.failure = BackendFailure::BadJson;
        return reply;
    }
    // Iterative: a reply nested without end must be a parse error, not a stack overflow.
    reply.json.Parse<rapidjson::kParseIterativeFlag>(data->data(), data->size());
    if (reply.json.HasParseError()) {
        reply.failure = BackendFailure::BadJson;
    } else if (!reply.json.IsObject()) {
        // Valid JSON such as "[1]" or "5" ends here, which spares handlers a type check before
        // they look up members.
        reply.failure = BackendFailure::NotObject;
    }
    return reply;
}
