#include "net/wire/MatchFrame.h"

#include <cstdio>

#include "net/wire/DES.h"

bool MatchFrame::frame(std::string_view body, std::string& out) {
    if (body.size() > kMaxBody) {
        return false;
    }
    char header[kHeaderSize + 1];
    std::snprintf(header, sizeof header, "%05zu", body.size());
    out.assign(header, kHeaderSize);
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
    text += kTerminator;
    return des.encryptToHex(text);
}
