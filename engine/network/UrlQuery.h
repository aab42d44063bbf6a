#pragma once

#include <string>

namespace vd {

/// The query part of a URL: name=value pairs joined by "&". Every name and value is
/// percent-encoded (only letters, digits and "-._~" stay as they are), so that no value can
/// end its pair or add another, and "+" or a space reaches the server as itself.
class UrlQuery {
public:
    UrlQuery& add(const std::string& name, const std::string& value);
    const std::string& str() const { return m_text; }

    static std::string escape(const std::string& text);

private:
    std::string m_text;
};

}  // namespace vd
