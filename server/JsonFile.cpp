/*
 * Reads a file whole and lets RapidJSON copy what it keeps, so the document outlives the text; an
 * empty file is reported as not JSON.
 */
#include "server/JsonFile.h"

#include <fstream>
#include <sstream>

bool JsonFile::read(const std::string& path, rapidjson::Document& doc, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) {
        error = path + " is not JSON";
        return false;
    }
    return true;
}
