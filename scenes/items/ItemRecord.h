#pragma once

#include <string>

#include "engine/base/Value.h"

/// What the client does with an item, decided from its "proptype".
enum class ItemCategory {
    Wearable,        // "1": worn, shown as a menu status icon, task code 8 on wearing
    StatusItem,      // "2": shown as a menu status icon when worn
    MaterialFirst,   // "4": synthesis material, the skills' first book
    MaterialSecond,  // "5": synthesis material, the skills' second book
    BookThird,       // "6": the skills' third book
    SynthesisSource, // "7": opens synthesis in mode 1
    WearableSecond,  // "8": worn, shown as a menu status icon, task code 9 on wearing
    HoldingUse,      // "9": used naming the holding ("&prop=9")
    Box,             // "10": a box, used naming the player's dan ("&prop=10")
    General,         // anything else: the general use form ("&prop=0")
};

/// The item record every item list holds (catalogue, owned, worn): a map of texts, carrying
/// only the keys its source supplied. These helpers read it the one way all screens do.
class ItemRecord {
public:
    /// The text under `key`; "" when absent.
    static std::string get(const vd::ValueMap& record, const std::string& key);
    static std::string get(const vd::Value& record, const std::string& key);

    static ItemCategory categoryOf(const std::string& proptype);
    /// Types "1", "2" and "8" get an icon in the menu's status row.
    static bool showsStatusIcon(const std::string& proptype);
    /// "-1" marks an item counted piece by piece; anything else is timed.
    static bool isCounted(const vd::ValueMap& record);

    /// "Images/NewShop/Tool/" + imgurl + ".png" and the two status looks.
    static std::string iconImage(const std::string& imgurl);
    static std::string statusImageActive(const std::string& imgurl);
    static std::string statusImageInactive(const std::string& imgurl);
    /// The frame behind an icon; qualities other than "1" to "3" get frame 1.
    static std::string qualityFrame(const std::string& quality);

    /// The first catalogue entry whose "propid" equals `propid` (text comparison), or
    /// nullptr. Points into `catalogue`.
    static const vd::ValueMap* findInCatalogue(const vd::ValueVector& catalogue,
                                               const std::string& propid);
};
