#include "server/JsonArrayBuilder.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "server/JsonObjectBuilder.h"

JsonArrayBuilder::JsonArrayBuilder() { m_doc.SetArray(); }

JsonArrayBuilder& JsonArrayBuilder::push(const std::string& value) {
    rapidjson::Value v(value.c_str(), static_cast<rapidjson::SizeType>(value.size()), m_doc.GetAllocator());
    m_doc.PushBack(v, m_doc.GetAllocator());
    return *this;
}

JsonArrayBuilder& JsonArrayBuilder::push(const JsonObjectBuilder& value) {
    rapidjson::Value v(value.value(), m_doc.GetAllocator());
    m_doc.PushBack(v, m_doc.GetAllocator());
    return *this;
}

JsonArrayBuilder& JsonArrayBuilder::push(const JsonArrayBuilder& value) {
    rapidjson::Value v(value.value(), m_doc.GetAllocator());
    m_doc.PushBack(v, m_doc.GetAllocator());
    return *this;
}

std::string JsonArrayBuilder::toString() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    m_doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
