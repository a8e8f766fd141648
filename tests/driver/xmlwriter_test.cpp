// The XML writer: the document's form, CDATA that stays well-formed, and failures that are reported.

#include "driver/xmlwriter.h"
#include "xml_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using xmltest::Document;
using xmltest::readFile;
using xmltest::temporaryFile;

// Drives the writer through whole documents, then compares the file's bytes and parses it back
// where writing succeeded. Close comes before the file is read, because it completes the output
// and returns the error code of failed writes. Successful cases remove their temporary file at the
// end. This prefix is shared by the byte comparisons.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n";

TEST(XMLWriter, writesTheDeclarationLineThenOneLineWithoutFinalLineBreak) {
    std::string name = temporaryFile("form.xml");
    XMLWriter writer;
    ASSERT_TRUE(writer.open(name));
    // Opens the trace element with its trace_options attribute, so two endElement calls are due
    // below: one for edge and one for trace.
    writer.writeTrace("");
    writer.startElement("edge");
    writer.writeAttribute("id", "P.Edge1");
    writer.writeAttribute("empty", "");
    writer.writeElement("guard", "");
    writer.writeElement("sync", "a < b & c");
    writer.endElement();
    writer.endElement();
    EXPECT_EQ(0, writer.close());

    EXPECT_EQ(declaration + "<trace trace_options=\"symbolic\"><edge id=\"P.Edge1\"><guard></guard>"
                            "<sync>a &lt; b &amp; c</sync></edge></trace>",
              readFile(name));
    // Parsing must turn the escaped characters back into the original text, which the byte
    // comparison alone does not show.
    Document document(name);
    EXPECT_EQ("a < b & c", Document::content(document.one("/trace/edge/sync")));
    remove(name.c_str());
}

TEST(XMLWriter, cdataHoldsAnyTextUnchanged) {
    // "]]>" would end a section early; it is split after "]]".
    const struct {
        std::string text;
        // For a]]>b the first section holds a]] and the second holds >b, so neither contains the
        // end mark.
        std::string written;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"x <= 2 && y < 3", "<![CDATA[x <= 2 && y < 3]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        {"a]]>]]>b]]", "<![CDATA[a]]]]><![CDATA[>]]]]><![CDATA[>b]]]]>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = temporaryFile("cdata.xml");
        XMLWriter writer;
        ASSERT_TRUE(writer.open(name));
        writer.startElement("location");
        writer.writeCDATA(c.text);
        writer.endElement();
        EXPECT_EQ(0, writer.close());

        EXPECT_EQ(declaration + "<location>" + c.written + "</location>", readFile(name));
        Document document(name);
        EXPECT_EQ(c.text, Document::content(document.one("/location")));
        remove(name.c_str());
    }
}

TEST(XMLWriter, takesTheFileNameAsIsNotAsURI) {
    // Decoded as a URI, %41 would become A and the file would be aAb.xml, so the literal name
    // would not be found below.
    std::string name = temporaryFile("a%41b.xml");
    XMLWriter writer;
    ASSERT_TRUE(writer.open(name));
    writer.startElement("trace");
    writer.endElement();
    EXPECT_EQ(0, writer.close());
    Document document(name);
    EXPECT_TRUE(document.ok());
    remove(name.c_str());
}

TEST(XMLWriter, aFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
    XMLWriter writer;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open("/nonexistent/o1.xml"));
    EXPECT_EQ("Somewhere something went terribly wrong in creating the XML Writer\n"
              "Filename: /nonexistent/o1.xml\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(writer.isOpen());
    // Calls after a failed open have no effect, and close has no write error to return.
    writer.writeTrace("State1");
    writer.endElement();
    EXPECT_EQ(0, writer.close());
}

TEST(XMLWriter, aFailedWriteIsReportedByClose) {
    XMLWriter writer;
    // On Linux this device opens normally but fails writes with ENOSPC, so the error arises only
    // after open has succeeded.
    ASSERT_TRUE(writer.open("/dev/full"));
    writer.writeTrace("State1");
    // More than any buffer holds, so that writes fail before the close as well as at it.
    for (int i = 0; i < 10000; ++i) {
        writer.startElement("clockbound");
        writer.writeAttribute("clock1", "sys.t(0)");
        writer.endElement();
    }
    writer.endElement();
    EXPECT_EQ(ENOSPC, writer.close());
    EXPECT_FALSE(writer.isOpen());
}

} // namespace
