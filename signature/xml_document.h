#pragma once

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// signatures.xml as libxml2 reads it, locked down: no document type declaration (so no entities),
// nothing loaded from disk or network, a bounded size. Same-document references only.
namespace Signature::Xml {

inline constexpr std::string_view dsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr std::size_t maximumSize = 16 * 1024 * 1024;

class Document
{
public:
    // The document, or the reason it was refused.
    static std::variant<Document, std::string> parse(std::string_view text);

    xmlNodePtr root() const;
    // Inclusive Canonical XML 1.0 of the element and everything below it, with the namespaces it
    // inherits; nothing if libxml2 fails.
    std::optional<std::string> canonical(xmlNodePtr apex, bool withComments = false) const;
    // The document written out again, UTF-8.
    std::string serialized() const;

private:
    struct Free
    {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    std::unique_ptr<xmlDoc, Free> m_doc;
};

// Small readers over the tree.
bool isElement(xmlNodePtr node, std::string_view namespaceUri, std::string_view name);
std::vector<xmlNodePtr> children(xmlNodePtr parent, std::string_view namespaceUri, std::string_view name);
xmlNodePtr firstChild(xmlNodePtr parent, std::string_view namespaceUri, std::string_view name);
std::optional<std::string> attribute(xmlNodePtr element, const char* name);
std::string text(xmlNodePtr element);
// The element below `scope` whose Id attribute is `id`; `count` adds how many have it.
xmlNodePtr elementWithId(xmlNodePtr scope, const std::string& id, int& count);

} // namespace Signature::Xml
