#pragma once

#include <string>

/// Avatar file helpers shared by every screen that shows a player's head image.
class WeChatFileUtil {
public:
    static bool isDirExists(const std::string& path);
    /// Creates `path` with owner-only permissions when it does not exist.
    static bool createFolder(const std::string& path);
    /// `url` up to and including its last "/", then `size`; `size` alone without a "/".
    static std::string getUserHeadImgUrl_Size(const std::string& url, const std::string& size);
    /// True when a player id can be one file name: no separators, no "..", no NUL, not too
    /// long. Ids come from servers and become part of a cache path.
    static bool isSafeFileId(const std::string& id);
};
