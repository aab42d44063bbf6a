/*
 * Appends each element straight to the JSON text, so nothing is kept as a tree. The closing
 * bracket is added only on output by appendTo(), which leaves the builder open for further pushes
 * after toString().
 */
#include "server/JsonArrayBuilder.h"

#include "server/JsonObjectBuilder.h"
#include "server/JsonText.h"

JsonArrayBuilder::JsonArrayBuilder() {
    m_text.reserve(240);
    m_text.push_back('[');
}

// Must run exactly once per element, before its text: it counts the element and writes the comma
// for all but the first.
void JsonArrayBuilder::beginElement() {
    if (m_size++ != 0) m_text.push_back(',');
}

JsonArrayBuilder& JsonArrayBuilder::push(const std::string& value) {
    beginElement();
    JsonText::appendString(m_text, value);
    return *this;
}

JsonArrayBuilder& JsonArrayBuilder::pushIntegerText(long long value) {
    beginElement();
    m_text.push_back('"');
    JsonText::appendInteger(m_text, value);
    m_text.push_back('"');
    return *this;
}

JsonArrayBuilder& JsonArrayBuilder::pushIntegerText(unsigned long long value) {
    beginElement();
    m_text.push_back('"');
    JsonText::appendInteger(m_text, value);
    m_text.push_back('"');
    return *this;
}

JsonArrayBuilder& JsonArrayBuilder::push(const JsonObjectBuilder& value) {
    beginElement();
    value.appendTo(m_text);
    return *this;
}

// Pushing an array into itself needs a copy taken first, because the comma and the append would
// change the text being read.
JsonArrayBuilder& JsonArrayBuilder::push(const JsonArrayBuilder& value) {
    if (&value == this) {
        const std::string copy = toString();
        beginElement();
        m_text += copy;
        return *this;
    }
    beginElement();
    value.appendTo(m_text);
    return *this;
}

void JsonArrayBuilder::appendTo(std::string& out) const {
    out.append(m_text);
    out.push_back(']');
}

std::string JsonArrayBuilder::toString() const {
    std::string out;
    out.reserve(m_text.size() + 1);
    appendTo(out);
    return out;
}
