/*
 * Builds "Content.json" keys and image paths by joining a fixed prefix to the dan text; getDanName
 * and getDanStars both cut up what getDan returns.
 */
#include "core/DanTier.h"

#include "core/ContentKeys.h"
#include "core/StringFormat.h"

std::string DanTier::getDan(const std::string& dan) {
    return StringFormat::getJsonString(kKeyDanPrefix + dan);
}

std::string DanTier::getDanImg(const std::string& dan) {
    return "Images/UserDan/" + StringFormat::getJsonString(kKeyDanImgPrefix + dan) + ".png";
}

std::string DanTier::getResultDanImg(const std::string& dan) {
    return "Images/UserDan/UserDanResult" + dan + ".png";
}

std::string DanTier::getDanName(const std::string& dan) {
    vd::ValueVector pieces = StringFormat::split(getDan(dan), "-");
    return pieces.empty() ? std::string() : pieces[0].asString();
}

int DanTier::getDanStars(const std::string& dan) {
    vd::ValueVector pieces = StringFormat::split(getDan(dan), "-");
    // Needs a second piece: "gold-4" gives 4, while "gold" has one piece and gives 0.
    return pieces.size() < 2 ? 0 : pieces[1].asInt();
}
