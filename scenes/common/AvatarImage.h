#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/base/Geometry.h"

namespace vd {
class ClippingNode;
class DrawNode;
class HttpClient;
class HttpResponse;
class Node;
}  // namespace vd

/// Avatar download, cache and circular clipping, shared by every screen that shows a
/// player's head image. Files live under the writable folder in "WeChat/Head/" (the
/// player and the current opponent) or "WeChat/Rank/" (ranking rows), named after a file
/// id. Ids that come from a server become part of a path, so an id that is not a safe
/// file name is refused and its avatar skipped. Main thread only.
class AvatarImage {
public:
    enum class Folder { Head, Rank };

    static constexpr const char* kTag = "TAGHEADIMG";
    /// The file id of the player's own avatar.
    static constexpr const char* kSelfFileId = "HeadImgSelf";
    static constexpr float kClipRadius = 42.0f;
    static constexpr int kClipVertices = 360;

    /// The full path of the cache file of `fileId`; "" when the id is not safe.
    static std::string cacheFile(Folder folder, const std::string& fileId);
    /// Creates "WeChat" and its sub-folder under the writable folder when missing.
    static bool makeFolders(Folder folder);

    /// Sends a GET for `sourceUrl` at `size` with the avatar tag. When the reply has been
    /// written to the cache file and `size` is "96", `saveImgOver` runs, but only while
    /// `owner` lives. False, with nothing sent, for an unsafe id or an address that is not http(s).
    static bool saveHeadImg(std::weak_ptr<void> owner, Folder folder, const std::string& fileId,
                            const std::string& sourceUrl, const std::string& size,
                            std::function<void()> saveImgOver);
    /// Stores a reply in the cache file, replacing any earlier content. True when written;
    /// a missing, failed or empty reply writes nothing.
    static bool onHttpRequestHeadImgCompleted(vd::HttpClient* client,
                                              const std::shared_ptr<vd::HttpResponse>& response,
                                              Folder folder, const std::string& fileId);

    /// Shows the cached image clipped to a circle at `position` under `parent`, with
    /// `frameImage` (when given) on top at the same place. A missing or unreadable file (no
    /// picture, a failed download) shows the player's placeholder face instead. nullptr only
    /// without a parent.
    static std::shared_ptr<vd::ClippingNode> clipHead(vd::Node* parent, const std::string& file,
                                                      const vd::Vec2& position, int zOrder = 0,
                                                      const std::string& frameImage = "");
    /// The generated face shown for the avatar file `file` while it has no picture; the same
    /// file always gets the same face.
    static std::string placeholderFor(const std::string& file);
    /// True when `file` holds a PNG image now.
    static bool isReadableImage(const std::string& file);
    static constexpr int kPlaceholderFaces = 6;

    /// The stencil: a filled polygon of 360 vertices on a circle of radius 42.
    static std::shared_ptr<vd::DrawNode> circleStencil();
};
