/*
 * Downloads head images into a file cache and shows them cut to a circle. saveHeadImg sends the
 * request and its reply goes to onHttpRequestHeadImgCompleted, which writes the file; clipHead
 * later reads whatever is on disk, so the two halves meet only through the path from cacheFile.
 * Downloaded bytes are stored without a look at their format, and isReadableImage decides at
 * display time between the picture and a placeholder.
 */
#include "scenes/common/AvatarImage.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/WeChatFileUtil.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/ClippingNode.h"
#include "engine/ui/DrawNode.h"
#include "engine/ui/ImageInfo.h"
#include "engine/ui/Sprite.h"

namespace {

constexpr int kReplyTimeoutSeconds = 10;
constexpr double kPi = 3.14159265358979323846;

// The result ends in "/", so a file name can follow directly; makeFolders has to remove it again.
const char* folderName(AvatarImage::Folder folder) {
    return folder == AvatarImage::Folder::Rank ? "WeChat/Rank/" : "WeChat/Head/";
}

}  // namespace

std::string AvatarImage::cacheFile(Folder folder, const std::string& fileId) {
    // Each cache path in this class is built here, so this one check covers both the request and
    // the writing of its reply.
    if (!WeChatFileUtil::isSafeFileId(fileId)) return "";
    return vd::FileUtils::getInstance()->getWritablePath() + folderName(folder) + fileId + ".png";
}

bool AvatarImage::makeFolders(Folder folder) {
    const std::string base = vd::FileUtils::getInstance()->getWritablePath();
    // The parent comes first, because the sub-folder lies inside it.
    if (!WeChatFileUtil::createFolder(base + "WeChat")) return false;
    std::string sub = base + folderName(folder);
    sub.pop_back();
    return WeChatFileUtil::createFolder(sub);
}

bool AvatarImage::saveHeadImg(std::weak_ptr<void> owner, Folder folder, const std::string& fileId,
                              const std::string& sourceUrl, const std::string& size,
                              std::function<void()> saveImgOver) {
    // Checked before sending, as a reply for such an id could not be stored.
    if (cacheFile(folder, fileId).empty()) {
        std::fprintf(stderr, "avatar skipped: player id is not a safe file name\n");
        return false;
    }
    // A visitor has no picture: its address is empty or the size alone ("96"), which would
    // only make a request that cannot succeed.
    if (sourceUrl.rfind("http://", 0) != 0 && sourceUrl.rfind("https://", 0) != 0) return false;
    auto request = std::make_shared<vd::HttpRequest>();
    // The size changes the address but not the cache file, so replies of different sizes for one
    // id overwrite each other.
    request->setUrl(WeChatFileUtil::getUserHeadImgUrl_Size(sourceUrl, size));
    request->setRequestType(vd::HttpRequest::Type::GET);
    request->setTag(kTag);
    request->setResponseCallback(
        [owner = std::move(owner), folder, fileId, size, saveImgOver = std::move(saveImgOver)](
            vd::HttpClient* client, std::shared_ptr<vd::HttpResponse> response) {
            // The file is worth keeping even when the screen that asked has gone.
            const bool written = onHttpRequestHeadImgCompleted(client, response, folder, fileId);
            if (written && size == "96" && !owner.expired() && saveImgOver) saveImgOver();
        });
    vd::HttpClient::getInstance()->send(request);
    // True means the request was handed over, not that a picture arrived.
    return true;
}

bool AvatarImage::onHttpRequestHeadImgCompleted(vd::HttpClient* client,
                                                const std::shared_ptr<vd::HttpResponse>& response,
                                                Folder folder, const std::string& fileId) {
    if (!response) return false;
    if (client) {
        client->setTimeoutForConnect(kReplyTimeoutSeconds);
        client->setTimeoutForRead(kReplyTimeoutSeconds);
    }
    if (!response->isSucceed()) return false;
    const std::vector<char>* body = response->getResponseData();
    // An empty body would become a cached file that is never downloaded again.
    if (!body || body->empty()) return false;
    const std::string path = cacheFile(folder, fileId);
    if (path.empty() || !makeFolders(folder)) return false;
    // Copied because the body holds char and the file writer is given unsigned char.
    const std::vector<unsigned char> bytes(body->begin(), body->end());
    return vd::FileUtils::getInstance()->writeDataToFile(bytes, path);
}

std::shared_ptr<vd::DrawNode> AvatarImage::circleStencil() {
    std::vector<vd::Vec2> vertices;
    vertices.reserve(kClipVertices);
    for (int i = 0; i < kClipVertices; ++i) {
        // Each step is one degree: i = 0 gives (42, 0) and i = 90 gives about (0, 42). The circle
        // closes only because kClipVertices is 360; 180 would give a half disc.
        const double radians = i * kPi / 180.0;
        vertices.emplace_back(static_cast<float>(kClipRadius * std::cos(radians)),
                              static_cast<float>(kClipRadius * std::sin(radians)));
    }
    auto stencil = vd::DrawNode::create();
    stencil->drawSolidPoly(vertices, vd::Color4F(1, 1, 1, 1));
    return stencil;
}

std::string AvatarImage::placeholderFor(const std::string& file) {
    // The same player keeps the same face: the file name picks it.
    const std::string stem = std::filesystem::path(file).stem().string();
    // Gives 1 to 6: a hash of 20 leaves 2 and picks HeadFace3. An image must exist for each number
    // up to kPlaceholderFaces.
    const size_t n = std::hash<std::string>()(stem) % kPlaceholderFaces + 1;
    return "Images/GameHeadImg/HeadFace" + std::to_string(n) + ".png";
}

bool AvatarImage::isReadableImage(const std::string& file) {
    if (file.empty()) return false;
    // Read the header afresh: the file may have been written since it was last looked at.
    std::ifstream in(file, std::ios::binary);
    unsigned char header[32] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    vd::ImageSize size;
    // A missing file yields a count of 0 and a short one fewer than 32 bytes, and the parser is
    // told how many are real. Only the header is examined, not the pixel data.
    return vd::ImageInfo::parsePngHeader(header, static_cast<size_t>(in.gcount()), size) && size.width > 0 &&
           size.height > 0;
}

std::shared_ptr<vd::ClippingNode> AvatarImage::clipHead(vd::Node* parent, const std::string& file,
                                                        const vd::Vec2& position, int zOrder,
                                                        const std::string& frameImage) {
    if (!parent) return nullptr;
    auto head = vd::Sprite::create(isReadableImage(file) ? file : placeholderFor(file));
    // The stencil is centred on the origin, so the picture sits there too and both move together
    // with the clip node.
    head->setPosition(0, 0);
    auto clip = vd::ClippingNode::create(circleStencil());
    clip->addChild(head);
    clip->setPosition(position);
    parent->addChild(clip, zOrder);
    if (!frameImage.empty()) {
        auto frame = vd::Sprite::create(frameImage);
        frame->setPosition(position);
        // Added to the parent, not to the clip, so the circle does not cut the frame. The returned
        // node does not contain it: removing that node leaves the frame in place.
        parent->addChild(frame, zOrder);
    }
    return clip;
}
