#pragma once

// Writing an XML trace document with libxml2's text writer.

#include "driver/xmltraceobjects.h"

#include <cstdio>
#include <string>

typedef struct _xmlTextWriter xmlTextWriter;

/// Writes one XML trace document to one file: the declaration line, then every element on one line
/// and no final line break. Opened once, used for one document, closed once (the destructor closes
/// what is still open). Without an open file every write does nothing, so a document can be "written"
/// after a failed open. The trace element is the only one left open between calls; the caller ends
/// it (and every other element it starts).
class XMLWriter {
public:
    XMLWriter() = default;
    XMLWriter(const XMLWriter &) = delete;
    XMLWriter &operator=(const XMLWriter &) = delete;
    ~XMLWriter();

    /// Creates or replaces the file name (taken as is, not as a URI) and writes the declaration. On
    /// failure prints "Somewhere something went terribly wrong in creating the XML Writer" and
    /// "Filename: <name>" on standard error and returns false.
    bool open(const std::string &name);
    bool isOpen() const { return writer != nullptr; }
    /// Flushes and closes the file. Returns 0, or the error number of the first failed write or of
    /// the failed close: only then is the file known to hold the whole document. 0 when nothing was
    /// open.
    int close();

    void startElement(const char *name);
    /// Leaves the attribute out when value is empty.
    void writeAttribute(const char *name, const std::string &value);
    /// An element holding text as escaped content; written also when text is empty.
    void writeElement(const char *name, const std::string &text);
    /// text unescaped in CDATA sections: one section, empty for an empty text, split after "]]"
    /// wherever "]]>" occurs so that any text stays well-formed.
    void writeCDATA(const std::string &text);
    void endElement();

    /// Starts the trace element and leaves it open. An empty initialNode leaves the attribute out.
    void writeTrace(const std::string &initialNode);
    void writeSystem(const XMLSystem &system);
    void writeProcess(const XMLProcess &process);
    void writeClock(const XMLClock &clock);
    void writeVariable(const XMLVariable &variable);
    void writeLocation(const XMLLocation &location);
    void writeEdge(const XMLEdge &edge);
    void writeLocationVector(const XMLLocVec &vector);
    void writeVariableVector(const XMLVariableVector &vector);
    void writeNode(const XMLState &node);
    void writeDBM(const XMLDBM &dbm);
    void writeTransition(const XMLTransition &transition);

private:
    static int writeOutput(void *context, const char *buffer, int length);
    static int closeOutput(void *context);

    xmlTextWriter *writer = nullptr;
    FILE *file = nullptr;
    int writeError = 0; ///< the first failed write's error number
};
