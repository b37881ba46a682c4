#include "signature/xml_document.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <cstring>
#include <mutex>

namespace Signature::Xml {

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// A document type declaration stops the parse before any of it is read: signatures.xml has no
// use for one, and refusing it keeps entities, internal or external, out altogether.
thread_local bool sawDocumentType = false;

void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    sawDocumentType = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

bool sameName(const xmlChar* a, std::string_view b)
{
    return a != nullptr && std::string_view(reinterpret_cast<const char*>(a)) == b;
}

int isInside(void* apex, xmlNodePtr node, xmlNodePtr parent)
{
    // Namespace nodes are passed with the element they are seen from.
    xmlNodePtr at = node != nullptr && node->type == XML_NAMESPACE_DECL ? parent : node;
    for (; at != nullptr; at = at->parent) {
        if (at == apex) {
            return 1;
        }
    }
    return 0;
}

int appendTo(void* target, const char* buffer, int length)
{
    static_cast<std::string*>(target)->append(buffer, static_cast<std::size_t>(length));
    return length;
}

} // namespace

std::variant<Document, std::string> Document::parse(std::string_view text)
{
    initialise();
    if (text.size() > maximumSize) {
        return std::string("signatures.xml is larger than 16 MiB");
    }
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser || parser->sax == nullptr) {
        return std::string("the XML parser could not start");
    }
    sawDocumentType = false;
    parser->sax->internalSubset = refuseDocumentType;
    parser->sax->externalSubset = refuseDocumentType;
    Document document;
    document.m_doc.reset(xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()),
                                           "signatures.xml", nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (sawDocumentType) {
        return std::string("signatures.xml has a document type declaration");
    }
    if (!document.m_doc || !parser->wellFormed) {
        return std::string("signatures.xml is not well-formed XML");
    }
    if (document.m_doc->intSubset != nullptr || document.m_doc->extSubset != nullptr) {
        return std::string("signatures.xml has a document type declaration");
    }
    if (xmlDocGetRootElement(document.m_doc.get()) == nullptr) {
        return std::string("signatures.xml has no root element");
    }
    return document;
}

xmlNodePtr Document::root() const
{
    return xmlDocGetRootElement(m_doc.get());
}

std::optional<std::string> Document::canonical(xmlNodePtr apex, bool withComments) const
{
    std::string result;
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(appendTo, nullptr, &result, nullptr);
    if (out == nullptr) {
        return std::nullopt;
    }
    const int written =
        xmlC14NExecute(m_doc.get(), isInside, apex, XML_C14N_1_0, nullptr, withComments ? 1 : 0, out);
    const int closed = xmlOutputBufferClose(out);
    if (written < 0 || closed < 0) {
        return std::nullopt;
    }
    return result;
}

std::string Document::serialized() const
{
    xmlChar* text = nullptr;
    int length = 0;
    xmlDocDumpMemoryEnc(m_doc.get(), &text, &length, "UTF-8");
    std::string result =
        text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
             : std::string();
    xmlFree(text);
    return result;
}

bool isElement(xmlNodePtr node, std::string_view namespaceUri, std::string_view name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           sameName(node->ns->href, namespaceUri) && sameName(node->name, name);
}

std::vector<xmlNodePtr> children(xmlNodePtr parent, std::string_view namespaceUri, std::string_view name)
{
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr child = parent ? parent->children : nullptr; child != nullptr; child = child->next) {
        if (isElement(child, namespaceUri, name)) {
            found.push_back(child);
        }
    }
    return found;
}

xmlNodePtr firstChild(xmlNodePtr parent, std::string_view namespaceUri, std::string_view name)
{
    for (xmlNodePtr child = parent ? parent->children : nullptr; child != nullptr; child = child->next) {
        if (isElement(child, namespaceUri, name)) {
            return child;
        }
    }
    return nullptr;
}

std::optional<std::string> attribute(xmlNodePtr element, const char* name)
{
    xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

std::string text(xmlNodePtr element)
{
    xmlChar* value = xmlNodeGetContent(element);
    if (value == nullptr) {
        return {};
    }
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

xmlNodePtr elementWithId(xmlNodePtr scope, const std::string& id, int& count)
{
    xmlNodePtr found = nullptr;
    for (xmlNodePtr child = scope->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (attribute(child, "Id") == id) {
            ++count;
            found = child;
        }
        if (xmlNodePtr below = elementWithId(child, id, count)) {
            found = below;
        }
    }
    return found;
}

} // namespace Signature::Xml
