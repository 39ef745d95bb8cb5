#pragma once

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// Reads a camera's flat XML reply: one root element whose children each carry a value.
class CQivParseXml {
public:
    CQivParseXml();
    ~CQivParseXml();

    // 1 when the document has a root element, else 0. A reply that was cut short keeps the fields before the cut.
    int ParseStr(const char* text);
    // 1 when the file is a well-formed document, else 0.
    int ParseFile(const char* path);

    // Whether the parsed document was read to its end: false when its root is not closed.
    bool IsWhole() const;

    // The text of the root's first child of that name: empty when it has none, "-1" when there is no such child.
    // Throws std::runtime_error without a parsed document or without a name.
    std::string GetValueByName(const char* name) const;

private:
    std::unique_ptr<TiXmlDocument> m_document;
    const TiXmlElement* m_root = nullptr;
};
