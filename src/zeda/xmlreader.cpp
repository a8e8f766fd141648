#include "zeda/xmlreader.h"

#include "zeda/keywords.h"
#include "zeda/parser.h"
#include "zeda/system.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace ZEDA {

namespace {

// libxml2 node types the reader acts on; every other type is passed over.
constexpr int NODE_ELEMENT = XML_READER_TYPE_ELEMENT;
constexpr int NODE_TEXT = XML_READER_TYPE_TEXT;
constexpr int NODE_ENTITY_REFERENCE = XML_READER_TYPE_ENTITY_REFERENCE;
constexpr int NODE_END_ELEMENT = XML_READER_TYPE_END_ELEMENT;

bool isTextPart(int nodeType) {
    return nodeType == NODE_TEXT || nodeType == XML_READER_TYPE_CDATA ||
           nodeType == XML_READER_TYPE_COMMENT || nodeType == XML_READER_TYPE_PROCESSING_INSTRUCTION ||
           nodeType == XML_READER_TYPE_WHITESPACE || nodeType == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

// Deliberately absent: XML_PARSE_NOENT (substitutes entities), XML_PARSE_DTDLOAD/DTDATTR/DTDVALID (load
// the DTD) and XML_PARSE_RECOVER (would let a malformed document read on from a repaired tree).
// XML_PARSE_HUGE is added only by hugeTextOption.
constexpr int FILE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA;
constexpr int BUFFER_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOCDATA;

/// Scans a document's bytes for what XML_PARSE_HUGE may be trusted with. The option lifts the 10 MB
/// limit on a text node, which long declaration sections pass, but also the checks that stop
/// entity-expansion bombs; it is safe only for a document that declares no entity. Every entity needs
/// "<!ENTITY" in the document (the DTD is never loaded); a NUL byte marks a UTF-16 or UTF-32 text in
/// which that search would see nothing, so such a document keeps the limits.
class EntityScan {
public:
    void feed(const char *bytes, size_t length) {
        static constexpr char marker[] = "<!ENTITY";
        for (size_t i = 0; i < length && safe; ++i) {
            if (bytes[i] == '\0') {
                safe = false;
            }
            matched = bytes[i] == marker[matched] ? matched + 1 : (bytes[i] == marker[0] ? 1 : 0);
            if (matched == sizeof marker - 1) {
                safe = false;
            }
        }
    }
    int hugeTextOption() const { return safe ? XML_PARSE_HUGE : 0; }

private:
    size_t matched = 0;
    bool safe = true;
};

/// Feeds every byte left in the open file to consume; false when it cannot be read.
template <typename Consume> bool readChunks(FILE *file, Consume consume) {
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        consume(chunk, got);
    }
    return std::ferror(file) == 0;
}

/// Feeds every byte of the file at path to consume; false when it cannot be opened or read.
template <typename Consume> bool readChunks(const char *path, Consume consume) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "rb"), std::fclose);
    return file && readChunks(file.get(), consume);
}

int hugeTextOption(const char *path) {
    EntityScan scan;
    if (!readChunks(path, [&scan](const char *bytes, size_t length) { scan.feed(bytes, length); })) {
        return 0;
    }
    return scan.hugeTextOption();
}

template <typename Source> bool readWhole(Source source, std::string &text) {
    return readChunks(source, [&text](const char *bytes, size_t length) { text.append(bytes, length); });
}

// Keyword mask of the older model syntax and the property syntax: names that are keywords in either
// are refused as element names.
constexpr int KEYWORD_MASK = 5;

struct TagName {
    const char *name;
    tag_t tag;
    const char *step;
    bool indexed;
};

constexpr TagName TAG_NAMES[] = {
    {"nta", TAG_NTA, "/nta", false},
    {"imports", TAG_IMPORTS, "/imports", false},
    {"declaration", TAG_DECLARATION, "/declaration", false},
    {"template", TAG_TEMPLATE, "/template[", true},
    {"instantiation", TAG_INSTANTIATION, "/instantiation", false},
    {"system", TAG_SYSTEM, "/system", false},
    {"name", TAG_NAME, "/name", false},
    {"parameter", TAG_PARAMETER, "/parameter", false},
    {"location", TAG_LOCATION, "/location[", true},
    {"init", TAG_INIT, "/init", false},
    {"transition", TAG_TRANSITION, "/transition[", true},
    {"urgent", TAG_URGENT, "/urgent", false},
    {"committed", TAG_COMMITTED, "/committed", false},
    {"branchpoint", TAG_BRANCHPOINT, "/branchpoint[", true},
    {"source", TAG_SOURCE, "/source", false},
    {"target", TAG_TARGET, "/target", false},
    {"label", TAG_LABEL, "/label[", true},
    {"nail", TAG_NAIL, "/nail[", true},
    {"project", TAG_PROJECT, "/project", false},
    {"lsc", TAG_LSC, "/lscTemplate[", true},
    {"type", TAG_TYPE, "/type", false},
    {"mode", TAG_MODE, "/mode", false},
    {"yloccoord", TAG_YLOCCOORD, "/ylocoord[", true},
    {"lsclocation", TAG_LSCLOCATION, "/lsclocation", false},
    {"prechart", TAG_PRECHART, "/prechart", false},
    {"instance", TAG_INSTANCE, "/instance[", true},
    {"temperature", TAG_TEMPERATURE, "/temperature[", true},
    {"message", TAG_MESSAGE, "/message[", true},
    {"condition", TAG_CONDITION, "/condition[", true},
    {"update", TAG_UPDATE, "/update[", true},
    {"anchor", TAG_ANCHOR, "/anchor[", true},
    {"sbml", TAG_SBML, "/sbml[", true},
};
constexpr size_t TAG_NAME_COUNT = sizeof(TAG_NAMES) / sizeof(TAG_NAMES[0]);
static_assert(TAG_NAME_COUNT == 32);

constexpr size_t HASH_SIZE = 64;

// Perfect hash over the 32 names, from the length and the second and third characters (every name has
// at least three); the table's construction checks that no two names collide.
constexpr size_t tagHash(size_t length, unsigned char second, unsigned char third) {
    return (length * 17 + second * 54u + third) % HASH_SIZE;
}

constexpr size_t constexprLength(const char *s) {
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

struct HashTable {
    int8_t slot[HASH_SIZE];
    bool perfect;
};

constexpr HashTable makeHashTable() {
    HashTable table{};
    table.perfect = true;
    for (size_t i = 0; i < HASH_SIZE; ++i)
        table.slot[i] = -1;
    for (size_t i = 0; i < TAG_NAME_COUNT; ++i) {
        const char *name = TAG_NAMES[i].name;
        size_t h = tagHash(constexprLength(name), static_cast<unsigned char>(name[1]),
                           static_cast<unsigned char>(name[2]));
        if (table.slot[h] != -1)
            table.perfect = false;
        table.slot[h] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr HashTable TAG_HASH = makeHashTable();
static_assert(TAG_HASH.perfect, "the element-name hash must not collide");

const TagName *findTagName(tag_t tag) {
    for (const TagName &entry : TAG_NAMES)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

/// Owns a string that libxml2 allocated.
struct XmlString {
    xmlChar *text;
    explicit XmlString(xmlChar *text) : text(text) {}
    ~XmlString() {
        if (text != nullptr)
            xmlFree(text);
    }
    XmlString(const XmlString &) = delete;
    XmlString &operator=(const XmlString &) = delete;
    std::string str() const { return text == nullptr ? std::string() : reinterpret_cast<const char *>(text); }
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentifierChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '$' || c == '#';
}

bool equalsIgnoreCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

/// Grammar part of a label of a transition or a chart element; -1 for kinds that are passed over.
int labelPart(const std::string &kind) {
    static const std::pair<const char *, ModelPart> parts[] = {
        {"invariant", PART_INVARIANT},  {"select", PART_SELECT},     {"guard", PART_GUARD},
        {"synchronisation", PART_SYNC}, {"assignment", PART_ASSIGN}, {"probability", PART_PROBABILITY},
        {"message", PART_MESSAGE},      {"update", PART_UPDATE},     {"condition", PART_CONDITION},
    };
    for (const auto &[name, part] : parts)
        if (kind == name)
            return part;
    return -1;
}

} // namespace

bool Tags::find(const char *name, tag_t &tag) {
    size_t length = std::strlen(name);
    if (length < 3)
        return false;
    int8_t slot =
        TAG_HASH
            .slot[tagHash(length, static_cast<unsigned char>(name[1]), static_cast<unsigned char>(name[2]))];
    if (slot < 0 || std::strcmp(TAG_NAMES[slot].name, name) != 0)
        return false;
    tag = TAG_NAMES[slot].tag;
    return true;
}

const char *Tags::step(tag_t tag, bool &indexed) {
    const TagName *entry = findTagName(tag);
    if (entry == nullptr)
        return nullptr;
    indexed = entry->indexed;
    return entry->step;
}

void XMLReader::ReaderDeleter::operator()(_xmlTextReader *r) const {
    xmlFreeTextReader(r);
}

XMLReader::XMLReader(_xmlTextReader *r, ParserBuilder *builder, bool newSyntax)
    : reader(r), builder(builder), newSyntax(newSyntax) {
    stack.emplace_back();
    // libxml2's own errors must end the load rather than go to standard error while reading goes on.
    xmlTextReaderSetStructuredErrorHandler(reader.get(), &XMLReader::onXmlError, this);
}

XMLReader::~XMLReader() = default;

void XMLReader::onXmlError(void *self, _xmlError *error) {
    // Called from inside libxml2: only record here; exceptions must not cross libxml2's frames.
    auto *me = static_cast<XMLReader *>(self);
    std::string message = error->message != nullptr ? error->message : "unknown error";
    while (!message.empty() && isBlank(message.back()))
        message.pop_back();
    if (error->level >= XML_ERR_ERROR) {
        if (!me->xmlFailed) {
            me->xmlFailed = true;
            me->xmlMessage = message;
            me->xmlLine = error->line;
        }
    } else {
        me->xmlWarnings.emplace_back(message, error->line);
    }
}

void XMLReader::markDocumentLine(int line) {
    // libxml2 knows only the document's line: report at that line of the file itself.
    newText(builder, std::string());
    if (line > 1)
        newLines(builder, line - 1);
    skipText(builder, 1);
}

void XMLReader::checkXmlErrors() {
    for (const auto &[message, line] : xmlWarnings) {
        markDocumentLine(line);
        builder->handleWarning("$XML_warning: " + message);
    }
    xmlWarnings.clear();
    if (xmlFailed) {
        markDocumentLine(xmlLine);
        builder->handleError("$XML_error: " + xmlMessage);
        throw std::runtime_error("Unexpected end of XML document");
    }
}

void XMLReader::next() {
    if (nodeType == NODE_END_ELEMENT || (nodeType == NODE_ELEMENT && isEmptyElement())) {
        if (stack.size() < 2)
            throw std::runtime_error("Invalid nesting in XML document");
        stack.pop_back();
        if (!stack.back().any || stack.back().last != currentTag)
            throw std::runtime_error("Invalid nesting in XML document");
    }
    int result = xmlTextReaderRead(reader.get());
    checkXmlErrors();
    if (result != 1)
        throw std::runtime_error("Unexpected end of XML document");
    nodeType = xmlTextReaderNodeType(reader.get());
    if (nodeType == NODE_ENTITY_REFERENCE)
        throw std::runtime_error("Entity references are not supported in XML file");
    if (nodeType == NODE_ELEMENT || nodeType == NODE_END_ELEMENT) {
        const xmlChar *name = xmlTextReaderConstLocalName(reader.get());
        if (name == nullptr || !Tags::find(reinterpret_cast<const char *>(name), currentTag))
            throw std::runtime_error("Unknown tag in XML file");
    }
    if (nodeType == NODE_ELEMENT) {
        Level &level = stack.back();
        level.any = true;
        level.last = currentTag;
        ++level.counts[currentTag];
        stack.emplace_back();
        stack.back().owner = ++elementSerial;
    }
}

bool XMLReader::isEmptyElement() {
    return xmlTextReaderIsEmptyElement(reader.get()) == 1;
}

bool XMLReader::begin(tag_t tag, bool skipEmpty) {
    for (;;) {
        if (nodeType == NODE_ELEMENT) {
            if (currentTag != tag)
                return false;
            if (!skipEmpty || !isEmptyElement())
                return true;
        }
        next();
    }
}

std::string XMLReader::getXPath(tag_t tag) const {
    std::string path;
    for (const Level &level : stack) {
        if (!level.any)
            break;
        bool indexed = false;
        const char *step = Tags::step(level.last, indexed);
        if (step == nullptr)
            throw std::logic_error("XPath is corrupted");
        path += step;
        if (indexed) {
            path += std::to_string(level.counts[level.last]);
            path += ']';
        }
        if (level.last == tag)
            break;
    }
    return path;
}

XMLReader::Open XMLReader::opened() const {
    return {stack.size(), stack.back().owner};
}

void XMLReader::skipPast(const Open &element) {
    for (;;) {
        if (stack.size() < element.depth)
            return;
        auto level = stack.begin();
        std::advance(level, element.depth - 1);
        if (level->owner != element.owner)
            return;
        next();
    }
}

// Guards one element step: a TypeException raised inside it is reported at the current position, and
// reading resumes after the element as if it had been read.
template <typename Step> void XMLReader::guarded(const Open &element, Step step) {
    try {
        step();
    } catch (const TypeException &e) {
        builder->handleError(e.what());
        skipPast(element);
    }
}

void XMLReader::mark(const std::string &path) {
    newText(builder, path);
    skipText(builder, 1);
}

bool XMLReader::gatherText(std::string &text) {
    // A comment or processing instruction splits an element's text into several nodes; all of them are
    // its text, or what follows a comment in a declaration or guard would be lost. Such a node keeps
    // only its line breaks, so that lines within the text count as in the document.
    bool any = false;
    while (isTextPart(nodeType)) {
        const char *value = reinterpret_cast<const char *>(xmlTextReaderConstValue(reader.get()));
        const bool markup =
            nodeType == XML_READER_TYPE_COMMENT || nodeType == XML_READER_TYPE_PROCESSING_INSTRUCTION;
        for (const char *c = value; c != nullptr && *c != '\0'; ++c)
            if (!markup || *c == '\n')
                text += *c;
        any = any || nodeType == NODE_TEXT || nodeType == XML_READER_TYPE_CDATA;
        next();
    }
    return any;
}

XMLReader::Text XMLReader::readText(bool raw) {
    Text text;
    if (!isTextPart(nodeType))
        return text; // an empty element: no path to work out
    // The path names the element the text is in, so it is taken before gathering moves past the text.
    std::string path = getXPath(TAG_NONE);
    if (!gatherText(text.value)) {
        text.value.clear();
        return text;
    }
    text.path = std::move(path);
    newText(builder, text.path);
    skipText(builder, static_cast<uint32_t>(text.value.size()));
    if (raw)
        return text;

    const std::string &s = text.value;
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    const char *error = nullptr;
    size_t start = i;
    if (i == s.size()) {
        error = "Identifier expected";
    } else if (!isLetter(s[i]) && s[i] != '_') {
        error = "Invalid identifier";
    } else {
        while (i < s.size() && isIdentifierChar(s[i]))
            ++i;
        size_t end = i;
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i != s.size())
            error = "Invalid identifier";
        else
            text.value = s.substr(start, end - start);
    }
    if (error == nullptr && isKeyword(text.value.c_str(), KEYWORD_MASK))
        error = "$Keywords_are_not_allowed_here";
    if (error != nullptr) {
        builder->handleError(error);
        text.value.clear();
    }
    return text;
}

XMLReader::Text XMLReader::readElementText(bool raw) {
    // An empty element has no text; the node after it belongs to its parent.
    bool empty = isEmptyElement();
    next();
    if (empty)
        return Text{};
    Text text = readText(raw);
    // An element that holds a text holds nothing else: the reading steps would take an element inside
    // it for a sibling and leave the text around it unread (a guard would lose its last conjuncts).
    if (nodeType == NODE_ELEMENT)
        throw std::runtime_error("Invalid nesting in XML document");
    return text;
}

std::string XMLReader::getAttribute(const char *name, bool &present) {
    // libxml2 expands the entity references of an attribute value when the value is read, without the
    // limits it keeps while parsing: a small document could grow into gigabytes here.
    const xmlNode *element = xmlTextReaderCurrentNode(reader.get());
    if (element != nullptr && element->type == XML_ELEMENT_NODE) {
        for (const xmlAttr *attribute = element->properties; attribute != nullptr;
             attribute = attribute->next)
            for (const xmlNode *part = attribute->children; part != nullptr; part = part->next)
                if (part->type == XML_ENTITY_REF_NODE)
                    throw std::runtime_error("Entity references are not supported in XML file");
    }
    XmlString value(xmlTextReaderGetAttribute(reader.get(), reinterpret_cast<const xmlChar *>(name)));
    present = value.text != nullptr;
    return value.str();
}

std::string XMLReader::resolveReference(const char *attribute) {
    bool present = false;
    std::string id = getAttribute(attribute, present);
    auto found = present ? ids.find(id) : ids.end();
    // A template refers to its own elements only: another template's id could name a location of the
    // same name in this one.
    if (found == ids.end() || (inTemplate && localIds.count(id) == 0))
        throw std::runtime_error("Missing reference");
    std::string name = found->second;
    next();
    return name;
}

std::string XMLReader::requiredId() {
    bool present = false;
    std::string id = getAttribute("id", present);
    if (!present)
        throw std::runtime_error("Missing id attribute");
    return id;
}

std::pair<std::string, std::string> XMLReader::readEndpoints() {
    if (!begin(TAG_SOURCE, false))
        throw std::runtime_error("Missing source element");
    std::string source = resolveReference("ref");
    if (!begin(TAG_TARGET, false))
        throw std::runtime_error("Missing target element");
    return {std::move(source), resolveReference("ref")};
}

void XMLReader::readChartLabel(const std::string &path, const char *missingKey) {
    if (begin(TAG_LABEL, true)) {
        bool hasKind = false;
        const std::string kind = getAttribute("kind", hasKind);
        std::vector<std::string> seen;
        parseLabel(readElementText(true), kind, seen);
    } else {
        mark(path);
        builder->handleError(missingKey);
    }
}

void XMLReader::defineId(const std::string &id, const std::string &name, const std::string &path) {
    // Generated models number the elements of every template from the same first id, so reuse across
    // templates is normal: the later element takes the id over, and since a template's references are
    // read after its own elements they find that template's element. Within one template a reused id
    // would leave its references ambiguous.
    if (!localIds.insert(id).second) {
        mark(path);
        builder->handleError("$Duplicate_id: " + id);
    }
    ids.insert_or_assign(id, name);
}

int XMLReader::parseText(const Text &text, ModelPart part) {
    return parseModelPart(text.value.c_str(), builder, newSyntax, part, text.path);
}

bool XMLReader::parseLabel(const Text &label, const std::string &kind, std::vector<std::string> &seen) {
    int part = labelPart(kind);
    if (part < 0 || label.value.empty())
        return false;
    for (const std::string &earlier : seen) {
        if (earlier == kind) {
            // Two labels of one kind would both reach the builder and mix up the edge.
            builder->handleError("$Label_kind_given_more_than_once: " + kind);
            return false;
        }
    }
    seen.push_back(kind);
    parseText(label, static_cast<ModelPart>(part));
    return true;
}

int32_t XMLReader::readLscLocation() {
    if (!begin(TAG_LSCLOCATION, true))
        throw std::runtime_error("Missing LSC location");
    Text text = readElementText(true);
    if (text.value.empty())
        throw std::runtime_error("Missing LSC location");
    // The leading decimal integer, 0 when there is none; out-of-range values are clamped rather than
    // wrapped (a wrapped value could turn into -1).
    long value = std::strtol(text.value.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    if (value == -1)
        throw std::runtime_error("Missing LSC location");
    return static_cast<int32_t>(value);
}

void XMLReader::read() {
    try {
        next();
        readDocument();
    } catch (const std::runtime_error &e) {
        // libxml2's own reason is already reported at its line; a fault of the structure is reported
        // at the line the reader has reached, so the caller can name the file and line of either.
        if (!xmlFailed) {
            xmlNodePtr node = xmlTextReaderCurrentNode(reader.get());
            long line = node != nullptr ? xmlGetLineNo(node) : -1;
            markDocumentLine(line > 0 ? static_cast<int>(line)
                                      : xmlTextReaderGetParserLineNumber(reader.get()));
            builder->handleError(e.what());
        }
        throw;
    }
}

void XMLReader::readDocument() {
    if (!begin(TAG_NTA, true) && !begin(TAG_PROJECT, true))
        throw std::runtime_error("Missing nta or project element");
    const std::string rootPath = getXPath(currentTag);
    next();

    if (begin(TAG_DECLARATION, true)) {
        Text text = readElementText(true);
        if (!text.value.empty())
            parseText(text, PART_DECLARATION);
    }
    while (begin(TAG_TEMPLATE, true))
        readTemplate();
    while (begin(TAG_LSC, true))
        readChart();
    // These two are parsed also without text; their diagnostics still name the element.
    if (begin(TAG_INSTANTIATION, false)) {
        Text text = readElementText(true);
        if (text.path.empty())
            text.path = getXPath(TAG_INSTANTIATION);
        parseText(text, PART_INST);
    }
    if (begin(TAG_SYSTEM, false)) {
        Text text = readElementText(true);
        if (text.path.empty())
            text.path = getXPath(TAG_SYSTEM);
        parseText(text, PART_SYSTEM);
        finish();
    } else {
        mark(rootPath);
        builder->handleError("$Missing_system_tag");
    }
    builder->done();
}

void XMLReader::finish() {
    // Nothing after the system section is read, but the document must still be well formed: a broken
    // tail must not pass as a model. A model section there (a second system, a late template) would be
    // left out silently and is reported; other elements, such as a query list, are passed over.
    int result;
    bool reported = false;
    while ((result = xmlTextReaderRead(reader.get())) == 1) {
        checkXmlErrors();
        reported = reported || reportModelSection();
    }
    checkXmlErrors();
    if (result < 0)
        throw std::runtime_error("Unexpected end of XML document");
}

bool XMLReader::reportModelSection() {
    if (xmlTextReaderNodeType(reader.get()) != NODE_ELEMENT || xmlTextReaderDepth(reader.get()) != 1)
        return false;
    tag_t tag = TAG_NONE;
    const xmlChar *name = xmlTextReaderConstLocalName(reader.get());
    if (name == nullptr || !Tags::find(reinterpret_cast<const char *>(name), tag))
        return false;
    if (tag != TAG_DECLARATION && tag != TAG_TEMPLATE && tag != TAG_LSC && tag != TAG_INSTANTIATION &&
        tag != TAG_SYSTEM)
        return false;
    const long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader.get()));
    markDocumentLine(line > 0 ? static_cast<int>(line) : xmlTextReaderGetParserLineNumber(reader.get()));
    builder->handleError(std::string("$Element_after_the_system_section_is_not_read: ") +
                         reinterpret_cast<const char *>(name));
    return true;
}

void XMLReader::readTemplate() {
    const std::string path = getXPath(TAG_TEMPLATE);
    const Open element = opened();
    next();
    localIds.clear();
    inTemplate = true;
    guarded(element, [&] {
        std::string name;
        if (begin(TAG_NAME, true))
            name = readElementText(false).value;
        if (begin(TAG_PARAMETER, true)) {
            Text text = readElementText(true);
            if (!text.value.empty())
                parseText(text, PART_PARAMETERS);
        }
        mark(path);
        builder->procBegin(name.c_str(), true, std::string(), std::string());
        // A template's declarations are local ones: the global part of the grammar would also accept
        // constructs (templates, system-level declarations) that must not appear inside a template.
        if (begin(TAG_DECLARATION, true)) {
            Text text = readElementText(true);
            if (!text.value.empty())
                parseText(text, PART_LOCAL_DECL);
        }
        while (begin(TAG_LOCATION, false))
            readLocation();
        while (begin(TAG_BRANCHPOINT, false))
            readBranchpoint();
        readInit(path);
        while (begin(TAG_TRANSITION, true))
            readTransition();
        mark(path);
        builder->procEnd();
    });
    inTemplate = false;
}

void XMLReader::readLocation() {
    const std::string path = getXPath(TAG_LOCATION);
    const Open element = opened();
    const std::string id = requiredId();
    next();
    guarded(element, [&] {
        std::string name;
        if (begin(TAG_NAME, true))
            name = readElementText(false).value;
        if (name.empty())
            name = "_" + id;

        bool hasInvariant = false, hasRate = false;
        bool seenInvariant = false, seenRate = false;
        while (begin(TAG_LABEL, true)) {
            bool present = false;
            std::string kind = getAttribute("kind", present);
            Text text = readElementText(true);
            if (text.value.empty() || (kind != "invariant" && kind != "exponentialrate"))
                continue;
            if (kind == "invariant") {
                if (seenInvariant) {
                    builder->handleError("$Label_kind_given_more_than_once: invariant");
                } else if (seenRate) {
                    // procState takes the rate from above the invariant.
                    builder->handleError("$Invariant_label_must_precede_exponentialrate_label");
                } else {
                    seenInvariant = true;
                    hasInvariant = parseText(text, PART_INVARIANT) == 0;
                }
            } else if (seenRate) {
                builder->handleError("$Label_kind_given_more_than_once: exponentialrate");
            } else {
                seenRate = true;
                hasRate = parseText(text, PART_EXPONENTIALRATE) == 0;
            }
        }
        bool urgent = begin(TAG_URGENT, false);
        if (urgent)
            next();
        bool committed = begin(TAG_COMMITTED, false);
        if (committed)
            next();

        defineId(id, name, path);
        mark(path);
        builder->procState(name.c_str(), hasInvariant, hasRate);
        if (committed)
            builder->procStateCommit(name.c_str());
        if (urgent)
            builder->procStateUrgent(name.c_str());
    });
}

void XMLReader::readBranchpoint() {
    const std::string path = getXPath(TAG_BRANCHPOINT);
    const Open element = opened();
    const std::string id = requiredId();
    next();
    guarded(element, [&] {
        const std::string name = "_" + id;
        defineId(id, name, path);
        mark(path);
        builder->procBranchpoint(name.c_str());
    });
}

void XMLReader::readInit(const std::string &templatePath) {
    if (begin(TAG_INIT, false)) {
        bool present = false;
        getAttribute("ref", present);
        if (present) {
            const std::string name = resolveReference("ref");
            mark(templatePath);
            try {
                builder->procStateInit(name.c_str());
            } catch (const TypeException &e) {
                builder->handleError(e.what());
            }
            return;
        }
        next();
    }
    mark(templatePath);
    builder->handleError("$Missing_initial_location");
}

void XMLReader::readTransition() {
    const std::string path = getXPath(TAG_TRANSITION);
    const Open element = opened();
    bool present = false;
    const std::string controllableText = getAttribute("controllable", present);
    const bool controllable = !present || controllableText == "true";
    std::string action = getAttribute("action", present);
    if (!present)
        action = "SKIP";
    next();
    guarded(element, [&] {
        const auto [source, target] = readEndpoints();

        // The edge's own path, so that what the builder reports about it names this transition.
        mark(path);
        builder->procEdgeBegin(source.c_str(), target.c_str(), controllable, action.c_str());
        std::vector<std::string> seen;
        while (begin(TAG_LABEL, true)) {
            bool hasKind = false;
            std::string kind = getAttribute("kind", hasKind);
            parseLabel(readElementText(true), kind, seen);
        }
        while (begin(TAG_NAIL, true))
            next();
        mark(path);
        builder->procEdgeEnd(source.c_str(), target.c_str());
    });
}

void XMLReader::readChart() {
    const std::string path = getXPath(TAG_LSC);
    const Open element = opened();
    next();
    prechartLocation = -1;
    chartType.clear();
    chartMode.clear();
    localIds.clear();
    guarded(element, [&] {
        std::string name;
        if (begin(TAG_NAME, true)) {
            name = readElementText(false).value;
            builder->lscTemplateNames.push_back(name);
        }
        if (begin(TAG_PARAMETER, true)) {
            Text text = readElementText(true);
            if (!text.value.empty())
                parseText(text, PART_PARAMETERS);
        }
        if (begin(TAG_TYPE, true))
            chartType = readElementText(false).value;
        if (begin(TAG_MODE, true))
            chartMode = readElementText(false).value;
        mark(path);
        builder->procBegin(name.c_str(), false, chartType, chartMode);
        if (begin(TAG_DECLARATION, false)) {
            Text text = readElementText(true);
            if (!text.value.empty())
                parseText(text, PART_LOCAL_DECL);
        }
        while (begin(TAG_YLOCCOORD, false))
            next();
        while (begin(TAG_INSTANCE, false))
            readInstance();
        if (begin(TAG_PRECHART, false)) {
            readPrechart();
        } else {
            prechartLocation = -1;
            builder->hasPrechart(false);
        }
        while (begin(TAG_MESSAGE, true))
            readMessage();
        while (begin(TAG_CONDITION, true))
            readCondition();
        while (begin(TAG_UPDATE, true))
            readUpdate();
        mark(path);
        builder->procEnd();
    });
}

void XMLReader::readInstance() {
    const std::string path = getXPath(TAG_INSTANCE);
    const Open element = opened();
    const std::string id = requiredId();
    next();
    guarded(element, [&] {
        Text name;
        if (begin(TAG_NAME, true))
            name = readElementText(true);
        defineId(id, name.value, path);
        if (name.value.empty()) {
            mark(path);
            builder->handleError("$Instance_name_is_required");
            return;
        }
        mark(path);
        builder->procInstanceLine();
        parseText(name, PART_INSTANCELINE);
    });
}

void XMLReader::readPrechart() {
    const std::string path = getXPath(TAG_PRECHART);
    const Open element = opened();
    next();
    guarded(element, [&] {
        prechartLocation = readLscLocation();
        if (equalsIgnoreCase(chartType, "existential")) {
            mark(path);
            builder->handleError("$Existential_charts_must_not_have_prechart");
        }
        builder->hasPrechart(true);
    });
}

void XMLReader::readMessage() {
    const std::string path = getXPath(TAG_MESSAGE);
    const Open element = opened();
    next();
    guarded(element, [&] {
        const auto [source, target] = readEndpoints();
        const int32_t location = readLscLocation();
        mark(path);
        builder->procMessage(source.c_str(), target.c_str(), location,
                             prechartLocation != -1 && location < prechartLocation);
        readChartLabel(path, "$Message_label_is_required");
    });
}

void XMLReader::readCondition() {
    const std::string path = getXPath(TAG_CONDITION);
    const Open element = opened();
    next();
    guarded(element, [&] {
        std::vector<std::string> anchors;
        if (!begin(TAG_ANCHOR, false))
            throw std::runtime_error("Missing anchor element");
        do {
            anchors.push_back(resolveReference("instanceid"));
        } while (begin(TAG_ANCHOR, false));
        const int32_t location = readLscLocation();
        if (!begin(TAG_TEMPERATURE, false))
            throw std::runtime_error("Missing temperature");
        const bool hot = readElementText(false).value == "hot";
        builder->procCondition(anchors, location, prechartLocation != -1 && location < prechartLocation, hot);
        readChartLabel(path, "$Condition_label_is_required");
    });
}

void XMLReader::readUpdate() {
    const std::string path = getXPath(TAG_UPDATE);
    const Open element = opened();
    next();
    guarded(element, [&] {
        if (!begin(TAG_ANCHOR, false))
            throw std::runtime_error("Missing anchor element");
        const std::string anchor = resolveReference("instanceid");
        const int32_t location = readLscLocation();
        mark(path);
        builder->procLscUpdate(anchor.c_str(), location,
                               prechartLocation != -1 && location < prechartLocation);
        readChartLabel(path, "$Update_label_is_required");
    });
}

namespace {

/// Reads the document through r, which it takes over; -1 when libxml2 gave no reader.
int readThrough(xmlTextReaderPtr r, ParserBuilder *builder, bool newSyntax) {
    if (r == nullptr)
        return -1;
    XMLReader reader(r, builder, newSyntax);
    reader.read();
    return 0;
}

/// Reads a text in memory; the options of the caller's source, the huge-text option as the scan allows.
int readDocumentText(const std::string_view text, const char *url, int options, ParserBuilder *builder,
                     bool newSyntax) {
    if (text.size() > static_cast<size_t>(INT_MAX))
        return -1;
    EntityScan scan;
    scan.feed(text.data(), text.size());
    return readThrough(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), url, nullptr,
                                          options | scan.hugeTextOption()),
                       builder, newSyntax);
}

} // namespace

int readXmlModelFile(const char *path, ParserBuilder *builder, bool newSyntax, FILE *opened) {
    struct stat status {};
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        // A pipe or a device gives its text once: the scan for entities would take all of it and leave
        // libxml2 waiting for a writer that has gone. Read once, into memory, and from the caller's open
        // file where there is one: opening a named pipe again waits for a writer, and the one that wrote
        // the text may have gone already.
        std::string text;
        if (opened != nullptr ? !readWhole(opened, text) : !readWhole(path, text))
            return -1;
        return readDocumentText(text, path, FILE_OPTIONS, builder, newSyntax);
    }
    return readThrough(xmlReaderForFile(path, nullptr, FILE_OPTIONS | hugeTextOption(path)), builder,
                       newSyntax);
}

int readXmlModelBuffer(const char *text, ParserBuilder *builder, bool newSyntax) {
    return readDocumentText(text, nullptr, BUFFER_OPTIONS, builder, newSyntax);
}

} // namespace ZEDA
