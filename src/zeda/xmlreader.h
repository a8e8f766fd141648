#pragma once

#include "zeda/builder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct _xmlTextReader;
struct _xmlError;

namespace ZEDA {

enum ModelPart : int32_t;

/// Numbers the element names of the XML model format. TAG_NONE belongs to no element: asking for its
/// XPath gives the path down to the innermost open element. TAG_UNUSED is a gap in the numbering.
enum tag_t : int32_t {
    TAG_NTA = 0,
    TAG_IMPORTS = 1,
    TAG_DECLARATION = 2,
    TAG_TEMPLATE = 3,
    TAG_INSTANTIATION = 4,
    TAG_SYSTEM = 5,
    TAG_NAME = 6,
    TAG_PARAMETER = 7,
    TAG_LOCATION = 8,
    TAG_INIT = 9,
    TAG_TRANSITION = 10,
    TAG_URGENT = 11,
    TAG_COMMITTED = 12,
    TAG_BRANCHPOINT = 13,
    TAG_SOURCE = 14,
    TAG_TARGET = 15,
    TAG_LABEL = 16,
    TAG_NAIL = 17,
    TAG_NONE = 18,
    TAG_PROJECT = 19,
    TAG_LSC = 20,
    TAG_TYPE = 21,
    TAG_MODE = 22,
    TAG_UNUSED = 23,
    TAG_YLOCCOORD = 24,
    TAG_LSCLOCATION = 25,
    TAG_PRECHART = 26,
    TAG_INSTANCE = 27,
    TAG_TEMPERATURE = 28,
    TAG_MESSAGE = 29,
    TAG_CONDITION = 30,
    TAG_UPDATE = 31,
    TAG_ANCHOR = 32,
    TAG_SBML = 33,
    TAG_COUNT = 34
};

/// The fixed table of the 32 element names of the XML model format.
struct Tags {
    /// Looks an element name up; false when the name is not one of the format's.
    static bool find(const char *name, tag_t &tag);
    /// The XPath step of a tag ("/template[" for indexed steps, which the caller completes with the
    /// index and "]"); nullptr for a tag without a step.
    static const char *step(tag_t tag, bool &indexed);
};

/// Reads a model in the XML format with libxml2's streaming reader and drives a ParserBuilder. The
/// element structure is walked here; declarations, parameters, the instantiation and system sections and
/// every label are handed to the textual parser with the element's XPath as the text's path, so that each
/// diagnostic names the element it belongs to.
///
/// Structural faults of the document (unknown elements, a missing required element, an unresolved id
/// reference, an entity reference, any error that libxml2 reports) raise std::runtime_error and end the
/// reading; faults in the content are reported through the builder and reading goes on. One reader reads one
/// document.
class XMLReader {
public:
    /// Takes ownership of the libxml2 reader, which must not be null.
    XMLReader(_xmlTextReader *reader, ParserBuilder *builder, bool newSyntax);
    virtual ~XMLReader();

    XMLReader(const XMLReader &) = delete;
    XMLReader &operator=(const XMLReader &) = delete;

    /// Reads the whole document into the builder; calls the builder's done at the end. A document that is
    /// not well formed or breaks the format raises std::runtime_error after its reason was reported
    /// through the builder's error operation at the document's line.
    void read();

    /// The XPath from the document element down to the open element with the given tag (or down to the
    /// innermost open element for TAG_NONE).
    std::string getXPath(tag_t tag) const;

private:
    struct ReaderDeleter {
        void operator()(_xmlTextReader *reader) const;
    };

    /// One depth of the element stack: the element open at that depth (the last one started within the
    /// current parent) and how many elements of each tag have started there so far.
    struct Level {
        uint64_t owner = 0; ///< serial number of the element whose children this level holds
        bool any = false;
        tag_t last = TAG_NONE;
        std::array<uint32_t, TAG_COUNT> counts{};
    };

    /// An element being read: its depth on the element stack and its serial number.
    struct Open {
        size_t depth;
        uint64_t owner;
    };

    /// A text read from an element, with the path of the element holding it.
    struct Text {
        std::string value;
        std::string path;
    };

    std::unique_ptr<_xmlTextReader, ReaderDeleter> reader;
    /// Id to name over the whole document; a later element with an id takes it over.
    std::map<std::string, std::string> ids;
    /// The ids defined so far in the template or chart being read.
    std::set<std::string> localIds;
    /// Whether a template is being read; its references must be to its own ids.
    bool inTemplate = false;
    ParserBuilder *builder;
    bool newSyntax;
    std::list<Level> stack;
    int32_t prechartLocation = -1;
    std::string chartType;
    std::string chartMode;

    uint64_t elementSerial = 0;
    int nodeType = 0;
    tag_t currentTag = TAG_NONE;
    bool xmlFailed = false;
    std::string xmlMessage;
    int xmlLine = 0;
    std::vector<std::pair<std::string, int>> xmlWarnings;

    static void onXmlError(void *self, _xmlError *error);
    void readDocument();
    /// Registers a text of its own that starts at the document's first line and sets the position to line.
    void markDocumentLine(int line);
    void checkXmlErrors();
    void next();
    bool begin(tag_t tag, bool skipEmpty);
    bool isEmptyElement();
    /// Appends the text, CDATA, comment and processing-instruction nodes from the current one on to text
    /// and moves past them; whether any of them was text.
    bool gatherText(std::string &text);
    Text readText(bool raw);
    Text readElementText(bool raw);
    std::string getAttribute(const char *name, bool &present);
    std::string resolveReference(const char *attribute);
    /// The id attribute of the current element, which must have one.
    std::string requiredId();
    /// The names that the required source and target children of a transition or message refer to.
    std::pair<std::string, std::string> readEndpoints();
    /// The one label of a chart element; missingKey is reported at path when there is none.
    void readChartLabel(const std::string &path, const char *missingKey);
    void defineId(const std::string &id, const std::string &name, const std::string &path);
    void mark(const std::string &path);
    int parseText(const Text &text, ModelPart part);
    bool parseLabel(const Text &label, const std::string &kind, std::vector<std::string> &seen);
    int32_t readLscLocation();
    Open opened() const;
    void skipPast(const Open &element);
    template <typename Step> void guarded(const Open &element, Step step);

    /// Reports the node just read when it is a model section after the system section; whether it is.
    bool reportModelSection();
    void readTemplate();
    void readLocation();
    void readBranchpoint();
    void readInit(const std::string &templatePath);
    void readTransition();
    void readChart();
    void readInstance();
    void readPrechart();
    void readMessage();
    void readCondition();
    void readUpdate();
    void finish();
};

/// Reads the XML model in the file at path into the builder. Returns -1 when libxml2 cannot open the
/// file, 0 when the document was read; structural faults raise std::runtime_error. A pipe or device is
/// read from opened when it is given: the file at path, already open for reading at its start.
int readXmlModelFile(const char *path, ParserBuilder *builder, bool newSyntax, FILE *opened = nullptr);

/// As readXmlModelFile, over a NUL-terminated text in memory.
int readXmlModelBuffer(const char *text, ParserBuilder *builder, bool newSyntax);

} // namespace ZEDA
