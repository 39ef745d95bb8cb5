#include "sdk/net/CQivParseXml.h"

#include "base/CQivLog.h"
#include "base/File.h"

#include <tinyxml.h>

#include <stdexcept>
#include <string_view>

namespace {

// TinyXML recurses once for each level of nesting, so a reply of nothing but opening tags would overflow the stack.
// Counting them bounds the depth without a second parser. No device's reply comes near this.
constexpr size_t kMaxOpeningTags = 4096;

bool HasTooManyTags(std::string_view text)
{
    size_t count = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        count += text.substr(at).starts_with("</") ? 0 : 1;
    return count > kMaxOpeningTags;
}

// TinyXML steps over a UTF-8 character by the length that its first byte announces, so the terminator of a text that
// was cut inside one would be passed. Further NULs catch the longest step.
constexpr size_t kLongestCharacter = 4;

std::unique_ptr<TiXmlDocument> Parse(std::string text)
{
    auto document = std::make_unique<TiXmlDocument>();
    if (!HasTooManyTags(text))
        document->Parse(text.append(kLongestCharacter, '\0').c_str());
    return document;
}

[[noreturn]] void Misused(const char* how)
{
    QIV_LOG_ERROR("CQivParseXml::GetValueByName failed: %s", how);
    throw std::runtime_error(how);
}

} // namespace

CQivParseXml::CQivParseXml() = default;
CQivParseXml::~CQivParseXml() = default;

int CQivParseXml::ParseStr(const char* text)
{
    m_document = Parse(text ? text : "");
    m_root = m_document->RootElement();
    if (!m_root)
        QIV_LOG_ERROR("CQivParseXml::ParseStr failed: RootElement failed!");
    return m_root ? 1 : 0;
}

int CQivParseXml::ParseFile(const char* path)
{
    if (!path) {
        QIV_LOG_ERROR("CQivParseXml::ParseFile failed: XmlFileName pointer is NULL!");
        return 0;
    }
    m_root = nullptr;
    m_document = Parse(Qiv::ReadWholeFile(path).value_or(""));
    if (m_document->Error()) {
        QIV_LOG_ERROR("CQivParseXml::ParseFile failed: Load xml file is failed!");
        return 0;
    }
    m_root = m_document->RootElement();
    if (!m_root)
        QIV_LOG_ERROR("CQivParseXml::ParseFile failed: RootElement failed!");
    return m_root ? 1 : 0;
}

bool CQivParseXml::IsWhole() const
{
    return m_root && !m_document->Error();
}

std::string CQivParseXml::GetValueByName(const char* name) const
{
    if (!m_root)
        Misused("Must call CQivParseXml::ParseFile or CQivParseXml::ParseStr before call CQivParseXml::GetValueName!");
    if (!name)
        Misused("Pointer is NULL!");

    const TiXmlElement* element = m_root->FirstChildElement(name);
    if (!element) {
        QIV_LOG_ERROR("CQivParseXml::GetValueByName(%s) failed: Not find the attribute!", name);
        return "-1";
    }
    const char* text = element->GetText();
    return text ? text : "";
}
