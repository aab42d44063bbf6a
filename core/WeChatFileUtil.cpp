/*
 * Creates folders for avatar files, swaps the last segment of an avatar address for a size, and
 * checks whether an id can serve as a file name.
 */
#include "core/WeChatFileUtil.h"

#include <sys/stat.h>

#include "engine/platform/FileUtils.h"

namespace {
constexpr size_t kMaxIdLength = 64;
}

bool WeChatFileUtil::isDirExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool WeChatFileUtil::createFolder(const std::string& path) {
    if (isDirExists(path)) return true;
    return vd::FileUtils::getInstance()->createDirectory(path, S_IRWXU);
}

std::string WeChatFileUtil::getUserHeadImgUrl_Size(const std::string& url,
                                                   const std::string& size) {
    const size_t slash = url.rfind('/');
    if (slash == std::string::npos) return size;
    // "a/b/0" with size "132" becomes "a/b/132".
    return url.substr(0, slash + 1) + size;
}

bool WeChatFileUtil::isSafeFileId(const std::string& id) {
    if (id.empty() || id.size() > kMaxIdLength) return false;
    // A lone "." would name the folder itself; "a.b" passes, while "a..b" is refused.
    if (id == "." || id.find("..") != std::string::npos) return false;
    for (char c : id) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}
