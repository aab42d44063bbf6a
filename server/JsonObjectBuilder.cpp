#include "server/JsonObjectBuilder.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "server/JsonArrayBuilder.h"

JsonObjectBuilder::JsonObjectBuilder() { m_doc.SetObject(); }

void JsonObjectBuilder::put(const std::string& key, rapidjson::Value& v) {
    auto& alloc = m_doc.GetAllocator();
    auto it = m_doc.FindMember(key.c_str());
    if (it != m_doc.MemberEnd()) {
        it->value = v;
        return;
    }
    rapidjson::Value k(key.c_str(), static_cast<rapidjson::SizeType>(key.size()), alloc);
    m_doc.AddMember(k, v, alloc);
}

JsonObjectBuilder& JsonObjectBuilder::set(const std::string& key, const std::string& value) {
    rapidjson::Value v(value.c_str(), static_cast<rapidjson::SizeType>(value.size()), m_doc.GetAllocator());
    put(key, v);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::set(const std::string& key, const JsonObjectBuilder& value) {
    rapidjson::Value v(value.value(), m_doc.GetAllocator());
    put(key, v);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::set(const std::string& key, const JsonArrayBuilder& value) {
    rapidjson::Value v(value.value(), m_doc.GetAllocator());
    put(key, v);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::setNumber(const std::string& key, int64_t value) {
    rapidjson::Value v;
    v.SetInt64(value);
    put(key, v);
    return *this;
}

JsonObjectBuilder& JsonObjectBuilder::setBool(const std::string& key, bool value) {
    rapidjson::Value v;
    v.SetBool(value);
    put(key, v);
    return *this;
}

bool JsonObjectBuilder::has(const std::string& key) const { return m_doc.HasMember(key.c_str()); }

std::string JsonObjectBuilder::getString(const std::string& key) const {
    auto it = m_doc.FindMember(key.c_str());
    if (it == m_doc.MemberEnd() || !it->value.IsString()) return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string JsonObjectBuilder::toString() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    m_doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
