#pragma once

// Reading back the XML documents the tests write: every document is parsed with libxml2 (no network)
// and must be well-formed; elements are then found by XPath.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace xmltest {

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A parsed document; empty (and a test failure recorded) when the file is not well-formed XML.
class Document {
public:
    explicit Document(const std::string &path) {
        std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(),
                                                                           xmlFreeParserCtxt);
        doc = xmlCtxtReadFile(context.get(), path.c_str(), nullptr, XML_PARSE_NONET);
        if (doc == nullptr || !context->wellFormed) {
            const xmlError *error = xmlGetLastError();
            ADD_FAILURE() << path << " does not parse: " << (error != nullptr ? error->message : "?");
            if (doc != nullptr) {
                xmlFreeDoc(doc);
                doc = nullptr;
            }
        }
    }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    ~Document() {
        if (doc != nullptr) {
            xmlFreeDoc(doc);
        }
    }
    bool ok() const { return doc != nullptr; }

    /// The elements that xpath selects, in document order.
    std::vector<xmlNodePtr> select(const std::string &xpath) const {
        std::vector<xmlNodePtr> nodes;
        if (doc == nullptr) {
            return nodes;
        }
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath.c_str()), context);
        if (result != nullptr && result->nodesetval != nullptr) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                nodes.push_back(result->nodesetval->nodeTab[i]);
            }
        }
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        return nodes;
    }

    /// The one element that xpath selects, or null (and a test failure) when there is not exactly one.
    xmlNodePtr one(const std::string &xpath) const {
        std::vector<xmlNodePtr> nodes = select(xpath);
        if (nodes.size() != 1) {
            ADD_FAILURE() << xpath << " selects " << nodes.size() << " elements";
            return nullptr;
        }
        return nodes[0];
    }

    /// The attribute of the one element that xpath selects; "<none>" when it is missing.
    std::string attribute(const std::string &xpath, const char *name) const {
        xmlNodePtr node = one(xpath);
        return node != nullptr ? attribute(node, name) : "<none>";
    }

    static std::string attribute(xmlNodePtr node, const char *name) {
        xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
        if (value == nullptr) {
            return "<none>";
        }
        std::string text(reinterpret_cast<const char *>(value));
        xmlFree(value);
        return text;
    }

    static std::string content(xmlNodePtr node) {
        xmlChar *value = xmlNodeGetContent(node);
        std::string text(value != nullptr ? reinterpret_cast<const char *>(value) : "");
        xmlFree(value);
        return text;
    }

private:
    xmlDocPtr doc = nullptr;
};

/// A file name in the temporary folder of its own for this test and process, since the test programs
/// run in parallel.
inline std::string temporaryFile(const std::string &name) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "kalmur_" + std::to_string(getpid()) + "_" + test->test_suite_name() + "_" +
           test->name() + "_" + name;
}

} // namespace xmltest
