#pragma once

#include <string>

/// The dan lookups every screen that shows a rank shares. A dan value d (decimal text,
/// as the backend sends it) has the text "dan"+d = "name-stars" and the badge base name
/// "danImg"+d in "Content.json". An unknown dan gives an empty name and no stars.
class DanTier {
public:
    /// The whole "name-stars" text of the dan; "" when the key is missing.
    static std::string getDan(const std::string& dan);
    /// "Images/UserDan/" + the text of "danImg"+dan + ".png".
    static std::string getDanImg(const std::string& dan);
    /// The large badge of the match result screen: "Images/UserDan/UserDanResult"+dan+".png".
    static std::string getResultDanImg(const std::string& dan);
    /// The piece of getDan before the first "-"; "" when there is none.
    static std::string getDanName(const std::string& dan);
    /// The piece of getDan after the name, as an integer: the star places of the tier;
    /// 0 when there is no such piece.
    static int getDanStars(const std::string& dan);
};
