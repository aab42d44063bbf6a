/*
 * Checks and splits a form body of the shape "type=...&name=value&...", then answers look-ups on
 * the result. parse() tests size, encoding and the leading type before it cuts at each '&', and
 * decodes values only after the cut, so an escaped '&' cannot split a field. Fields keep their
 * order and duplicates, and the look-ups take the first match.
 */
#include "server/FormBody.h"

#include <climits>

namespace {

// Rebuilds each code point to test its range: C3 A9 gives 3 << 6 | 0x29 = 0xE9, which needs two
// bytes and passes.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Only the four characters the client escapes are decoded, so any other '%' stays as typed.
std::string decodeValue(const std::string& v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
            char a = v[i + 1];
            // Setting bit 0x20 lowers a letter and leaves a digit as it is, so %3D and %3d both
            // match.
            char b = static_cast<char>(v[i + 2] | 0x20);
            char decoded = 0;
            if (a == '2' && b == '5') decoded = '%';
            else if (a == '2' && b == '6') decoded = '&';
            else if (a == '3' && b == 'd') decoded = '=';
            else if (a == '2' && b == 'b') decoded = '+';
            if (decoded) {
                out += decoded;
                // Skipping the escape means its result is not decoded again: "%2526" becomes
                // "%26", not "&".
                i += 2;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

bool parseStrictInt(const std::string& s, int64_t& out) {
    // Twenty characters hold a minus sign and the 19 digits of INT64_MIN. A plus sign or a space
    // is refused below.
    if (s.empty() || s.size() > 20) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
        if (s.size() == 1) return false;
    }
    // Accumulate negatively so that INT64_MIN is reachable.
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        int digit = s[i] - '0';
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // digit 8 still passes and gives LLONG_MIN, while 9 is refused.
        if (value < (LLONG_MIN + digit) / 10) return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        // LLONG_MIN has no positive counterpart, so 9223372036854775808 without a sign is refused.
        if (value == LLONG_MIN) return false;
        value = -value;
    }
    out = value;
    return true;
}

}  // namespace

bool FormBody::parse(const std::string& body, FormBody& out, std::string& error) {
    out = FormBody();
    if (body.size() > kMaxBytes) {
        error = "body too large";
        return false;
    }
    if (!validUtf8(body)) {
        error = "body is not UTF-8";
        return false;
    }
    if (body.compare(0, 5, "type=") != 0) {
        error = "missing type";
        return false;
    }
    // A trailing '&' leaves one more, empty segment, which is refused as malformed.
    size_t pos = 0;
    bool first = true;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        std::string segment = body.substr(pos, amp - pos);
        pos = amp + 1;
        size_t eq = segment.find('=');
        if (first) {
            // The prefix check above ensures that this segment has its '='.
            out.type = decodeValue(segment.substr(eq + 1));
            first = false;
        } else if (segment.compare(0, 7, "logTime") == 0 && (eq == std::string::npos || eq == 7)) {
            // Takes both "logTime123" and "logTime=123". The number is only checked and kept as
            // text; when repeated, the last one wins. "logTimeZone=1" is an ordinary field.
            std::string number = eq == std::string::npos ? segment.substr(7) : segment.substr(8);
            int64_t ignored;
            if (!parseStrictInt(number, ignored)) {
                error = "bad logTime";
                return false;
            }
            out.logTime = number;
        } else if (eq == std::string::npos || eq == 0) {
            error = "malformed field";
            return false;
        } else {
            out.fields.emplace_back(segment.substr(0, eq), decodeValue(segment.substr(eq + 1)));
        }
        if (amp == body.size()) break;
    }
    if (out.type.empty()) {
        error = "missing type";
        return false;
    }
    return true;
}

bool FormBody::has(const std::string& name) const {
    for (const auto& f : fields)
        if (f.first == name) return true;
    return false;
}

const std::string& FormBody::get(const std::string& name) const {
    // Static, so the returned reference outlives the call. A missing field and an empty one look
    // alike here; has() tells them apart.
    static const std::string kEmpty;
    for (const auto& f : fields)
        if (f.first == name) return f.second;
    return kEmpty;
}

// False for a missing field as well as a bad number, and `out` is then left untouched.
bool FormBody::getInt(const std::string& name, int64_t& out) const {
    if (!has(name)) return false;
    return parseStrictInt(get(name), out);
}
