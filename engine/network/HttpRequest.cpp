/*
 * Copies the body bytes into the request; a null pointer stores an empty body whatever length came
 * with it.
 */
#include "engine/network/HttpRequest.h"

namespace vd {

void HttpRequest::setRequestData(const char* data, size_t len) {
    if (data == nullptr) len = 0;
    m_data.assign(data, data + len);
}

}  // namespace vd
