#pragma once

#include <string>

#include <rapidjson/document.h>

// A JSON file of the poetry package read whole and parsed.
class JsonFile {
public:
    /// False with "cannot read PATH" or "PATH is not JSON" in `error`.
    static bool read(const std::string& path, rapidjson::Document& doc, std::string& error);
};
