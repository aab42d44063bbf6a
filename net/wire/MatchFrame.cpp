/*
 * Builds both wire forms: a decimal length header before a server body, or a terminated and
 * enciphered client body.
 */
#include "net/wire/MatchFrame.h"

#include "net/wire/DES.h"

bool MatchFrame::frame(std::string_view body, std::string& out) {
    if (body.size() > kMaxBody) {
        return false;
    }
    out.clear();
    return appendFrame(body, out);
}

bool MatchFrame::appendFrame(std::string_view body, std::string& out) {
    if (body.size() > kMaxBody) {
        return false;
    }
    char header[kHeaderSize];
    std::size_t n = body.size();
    // Fills from the last digit backwards, so 42 becomes "00042".
    for (std::size_t i = kHeaderSize; i-- > 0; n /= 10) {
        header[i] = static_cast<char>('0' + n % 10);
    }
    out.append(header, kHeaderSize);
    out.append(body);
    return true;
}

std::string MatchFrame::frame(std::string_view body) {
    std::string out;
    frame(body, out);
    return out;
}

std::string MatchFrame::encipherClientMessage(std::string_view body, const DES& des) {
    std::string text(body.substr(0, body.find('\0')));
    // Added after the cut, since encrypt stops at the first zero byte and would drop it.
    text += kTerminator;
    return des.encryptToHex(text);
}
