/*
 * Reads XML documents through the reader and checks what reaches the builder behind it. A
 * RecordingBuilder logs each call as text, so tests can compare call sequences, diagnostics and
 * element paths; a SystemBuilder fills a TimedAutomataSystem where the resolved model itself
 * matters. The helpers at the top wrap fragments into complete documents, strip position calls
 * from the log and turn a position back into a path and line. Three kinds of failure are kept
 * apart: a missing file gives -1, a structural fault throws a runtime_error, and a fault in a
 * label or name is reported as a diagnostic while reading goes on.
 */
#include "zeda/xmlreader.h"

#include "zeda/modelloader.h"
#include "zeda/parser.h"
#include "zeda/system.h"
#include "zeda/systembuilder.h"

#include "zeda/recording_builder.h"

#include "support/modelerrors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

std::string dataPath(const std::string &name) {
    // With the variable unset the path is relative to the working directory, so twin.xml becomes
    // ./xml/twin.xml.
    const char *root = std::getenv("KALMUR_TEST_DATA");
    return std::string(root != nullptr ? root : ".") + "/xml/" + name;
}

/// A document with one template P around the given template body.
std::string withTemplate(const std::string &body) {
    return "<nta><template><name>P</name>" + body + "</template><system>system P;</system></nta>";
}

/// A document with one chart around the given chart body, after a template P.
std::string withChart(const std::string &body) {
    // The location id l can be referred to from inside the chart, where it yields the name _l,
    // because the location has no name of its own.
    return "<nta><template><name>P</name><location id=\"l\"/><init ref=\"l\"/></template><lsc>" + body +
           "</lsc><system>system P;</system></nta>";
}

/// Reads the document, positions included in the call log.
void read(RecordingBuilder &builder, const std::string &xml) {
    // This has to be set before reading, since pathAtCall finds its paths in the addPosition
    // entries of the log.
    builder.recordPositions = true;
    // A failed assertion leaves only this helper; the calling test records the failure and
    // continues with whatever the builder holds.
    ASSERT_EQ(0, ZEDA::readXmlModelBuffer(xml.c_str(), &builder, true));
}

/// The calls, diagnostics included, without the position bookkeeping.
std::vector<std::string> operations(const RecordingBuilder &builder) {
    std::vector<std::string> result;
    // Calling rfind with start 0 can match only at the beginning, so this drops entries that start
    // with either prefix and keeps the rest in order.
    for (const std::string &call : builder.calls)
        if (call.rfind("addPosition(", 0) != 0 && call.rfind("setPosition(", 0) != 0)
            result.push_back(call);
    return result;
}

/// "path:line" of the text in force at a position.
std::string where(const RecordingBuilder &builder, uint32_t position) {
    // The last entry at or before the position wins, which relies on the lines being stored by
    // ascending position. With entries at 0 and 20, position 25 gives the second one and position
    // 10 the first. A position before the first entry gives a question mark.
    const RecordingBuilder::Line *found = nullptr;
    for (const RecordingBuilder::Line &line : builder.lines)
        if (line.position <= position)
            found = &line;
    return found == nullptr ? "?" : found->path + ":" + std::to_string(found->line);
}

/// Each error as "message @ path:line".
std::vector<std::string> errorsWithPaths(const RecordingBuilder &builder) {
    // Only the start of an error is looked up, so an error that spans several lines is listed
    // under the line where it begins.
    std::vector<std::string> result;
    for (const RecordingBuilder::Diagnostic &error : builder.errors)
        result.push_back(error.message + " @ " + where(builder, error.position.start));
    return result;
}

/// The path of the text registered last before the first logged call that starts with the prefix.
std::string pathAtCall(const RecordingBuilder &builder, const std::string &prefix) {
    // The path is remembered while walking through the log, so the result is the one in force when
    // the matching call was made and not the last one of the document.
    std::string path = "?";
    for (const std::string &call : builder.calls) {
        if (call.rfind("addPosition(", 0) == 0) {
            size_t open = call.find('"');
            // The path stands between the first and the last quote of the entry. With quotes at 12
            // and 17 the length is 17 - 12 - 1 = 4, which fits /nta.
            path = call.substr(open + 1, call.rfind('"') - open - 1);
        } else if (call.rfind(prefix, 0) == 0) {
            return path;
        }
    }
    // No path has this form, so a call that was never made shows up in the failed comparison by
    // its prefix.
    return "no call " + prefix;
}

std::string repeated(const std::string &text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

std::string runtimeError(const std::string &xml, ZEDA::ParserBuilder &builder) {
    try {
        // The return value is dropped, because only the exception matters here. If nothing is
        // thrown, the text returned at the end differs from the messages the callers expect, so
        // their comparison fails. An exception that is not a runtime_error passes through to the
        // test.
        ZEDA::readXmlModelBuffer(xml.c_str(), &builder, true);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "no error";
}

TEST(XmlReader, TextualTwinMakesTheSameBuilderCalls) {
    RecordingBuilder fromXml;
    ASSERT_EQ(0, ZEDA::readXmlModelFile(dataPath("twin.xml").c_str(), &fromXml, true));

    RecordingBuilder fromText;
    FILE *file = std::fopen(dataPath("twin.xta").c_str(), "r");
    // The file must be open before it is parsed and closed, so a missing data file stops the test
    // here.
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(0, ZEDA::parseModelFile(file, &fromText, true));
    std::fclose(file);

    EXPECT_THAT(fromXml.errorMessages(), IsEmpty());
    EXPECT_THAT(fromText.errorMessages(), IsEmpty());
    // The one intended difference: the textual format has no action names, the XML reader names an
    // edge without one "SKIP".
    std::vector<std::string> xmlCalls = operations(fromXml);
    // Only this exact call is rewritten. An edge with other ends, or one that is uncontrollable,
    // would keep its SKIP and make the comparison below fail.
    for (std::string &call : xmlCalls)
        if (call == R"(procEdgeBegin("A", "B", true, "SKIP"))")
            call = R"(procEdgeBegin("A", "B", true, ""))";
    EXPECT_EQ(operations(fromText), xmlCalls);
    // Ending in done() shows that the reader got to the end of the model; two logs cut short at
    // the same place would otherwise compare equal.
    EXPECT_EQ("done()", xmlCalls.back());
}

/// The parsed system as text: declarations, templates with their locations and edges, processes.
std::string describe(const ZEDA::TimedAutomataSystem &system) {
    // Two systems are compared through this text, so a difference in something not written here,
    // such as a chart's messages, goes unnoticed. Whatever a test needs beyond it has to be
    // checked separately.
    std::string text = system.globals.toString();
    for (const ZEDA::template_t &t : system.templates) {
        text += "template " + t.symbol.getName() + "(" + t.parametersText() + ")\n" + t.toString();
        for (const ZEDA::state_t &location : t.locations)
            text += location.toString() + "\n";
        text += "init " + t.initialLocation.getName() + "\n";
        // Controllability is added after the edge's own text, so edges that differ in nothing else
        // still give different descriptions.
        for (const ZEDA::edge_t &edge : t.edges)
            text += edge.toString() + (edge.controllable ? " controllable\n" : "\n");
    }
    for (const ZEDA::instance_t &process : system.processes)
        text += "process " + process.symbol.getName() + "\n";
    return text;
}

TEST(XmlReader, TextualTwinBuildsTheSameSystem) {
    ZEDA::TimedAutomataSystem fromXml;
    {
        ZEDA::SystemBuilder builder(&fromXml);
        ASSERT_EQ(0, ZEDA::readXmlModelFile(dataPath("twin.xml").c_str(), &builder, true));
    }
    ZEDA::TimedAutomataSystem fromText;
    {
        ZEDA::SystemBuilder builder(&fromText);
        FILE *file = std::fopen(dataPath("twin.xta").c_str(), "r");
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(0, ZEDA::parseModelFile(file, &builder, true));
        std::fclose(file);
    }
    EXPECT_FALSE(fromXml.hasErrors());
    EXPECT_FALSE(fromText.hasErrors());
    EXPECT_EQ(describe(fromText), describe(fromXml));
    // Two systems that both stayed empty would describe themselves alike, so the counts tie the
    // comparison to a model with one template, two locations and one process.
    ASSERT_EQ(1u, fromXml.templates.size());
    EXPECT_EQ(2u, fromXml.templates.front().locations.size());
    EXPECT_EQ(1u, fromXml.processes.size());
}

/// The system read from an XML document held in a buffer.
std::string describeBuffer(const std::string &xml, ZEDA::TimedAutomataSystem &system) {
    // The system belongs to the caller and is filled in place, which lets a test inspect its
    // errors after comparing the text.
    ZEDA::SystemBuilder builder(&system);
    EXPECT_EQ(0, ZEDA::readXmlModelBuffer(xml.c_str(), &builder, true));
    return describe(system);
}

TEST(XmlReader, CommentsInsideATextKeepTheRestOfIt) {
    // Each document with comments or processing instructions inside its texts reads as the one without.
    const std::pair<std::string, std::string> cases[] = {
        {"<nta><declaration>clock x; <!-- c --> int n = 5;</declaration>",
         "<nta><declaration>clock x;  int n = 5;</declaration>"},
        {"<nta><declaration><!-- head -->clock x; int n<?pi?> = 5;</declaration>",
         "<nta><declaration>clock x; int n = 5;</declaration>"},
        {"<nta><declaration>clock x; <![CDATA[int n = 5 < 6;]]><!--c--> int m;</declaration>",
         "<nta><declaration>clock x; int n = 5 &lt; 6; int m;</declaration>"},
    };
    // This ends inside an open guard label, so a document is made from a declaration, this piece,
    // a guard text and the closing part, in that order.
    const std::string rest = R"(<template><name>P</name><location id="a"/><location id="b"/><init ref="a"/>)"
                             R"(<transition><source ref="a"/><target ref="b"/><label kind="guard">)";
    const std::pair<std::string, std::string> guards[] = {
        {"x &gt;= 2 <!-- not later --> &amp;&amp; x &lt; 1", "x &gt;= 2 &amp;&amp; x &lt; 1"},
        {"<!-- first -->x &gt;= 2", "x &gt;= 2"},
    };
    const std::string end = "</label></transition></template><system>system P;</system></nta>";
    // Each declaration is combined with each guard, giving 3 x 2 = 6 comparisons in which both
    // texts of the commented document are interrupted.
    for (const auto &[commented, plain] : cases) {
        for (const auto &[commentedGuard, plainGuard] : guards) {
            ZEDA::TimedAutomataSystem expected, got;
            EXPECT_EQ(describeBuffer(plain + rest + plainGuard + end, expected),
                      describeBuffer(commented + rest + commentedGuard + end, got))
                << commented << commentedGuard;
            EXPECT_FALSE(got.hasErrors()) << commented << commentedGuard;
        }
    }
    // A comment's line breaks still count: the error is on the text's fourth line.
    ZEDA::TimedAutomataSystem system;
    describeBuffer(
        "<nta><declaration>int a;\n<!-- two\nlines -->\nint b = ;</declaration>" + rest + "1" + end, system);
    ASSERT_EQ(1u, system.getErrors().size());
    EXPECT_EQ("/nta/declaration", system.getErrors()[0].start.path);
    EXPECT_EQ(4, system.getErrors()[0].start.line);
}

TEST(XmlReader, ModelSectionsAfterTheSystemAreReported) {
    const std::string head = R"(<nta><template><name>P</name><location id="a"/><init ref="a"/></template>)"
                             "<system>system P;</system>\n";
    // A null message means that nothing is reported: the queries element may follow the system
    // section, and a system element nested inside it does not count. In the third document two
    // elements follow, yet only the first is reported.
    const std::pair<const char *, const char *> cases[] = {
        {"<system>system P, P;</system>", "$Element_after_the_system_section_is_not_read: system"},
        {"<template><name>Q</name></template>", "$Element_after_the_system_section_is_not_read: template"},
        {"<declaration>int n;</declaration><instantiation/>",
         "$Element_after_the_system_section_is_not_read: declaration"},
        {"<queries><query><formula>A[] true</formula><comment/></query></queries>", nullptr},
        {"<queries><system>kept apart</system></queries>", nullptr},
    };
    for (const auto &[tail, error] : cases) {
        RecordingBuilder builder;
        read(builder, head + tail + "</nta>");
        if (error == nullptr)
            EXPECT_THAT(builder.errorMessages(), IsEmpty()) << tail;
        else
            EXPECT_THAT(errorsWithPaths(builder), ElementsAre(std::string(error) + " @ :2")) << tail;
    }
}

TEST(XmlReader, SystemErrorsNameTheElementAndLine) {
    ZEDA::TimedAutomataSystem system;
    {
        // One builder reads both documents, so their errors gather in the same system in reading
        // order: the unfinished guard of the first, then the XML error of the second.
        ZEDA::SystemBuilder builder(&system);
        ZEDA::readXmlModelBuffer(withTemplate(R"(<location id="a"/><init ref="a"/>)"
                                              R"(<transition><source ref="a"/><target ref="a"/>)"
                                              R"(<label kind="guard">1 +</label></transition>)")
                                     .c_str(),
                                 &builder, true);
        EXPECT_EQ("Unexpected end of XML document",
                  runtimeError("<nta>\n<declaration>int x;</declaration>\n<template>\n</nta>", builder));
    }
    ASSERT_EQ(2u, system.getErrors().size());
    EXPECT_EQ("/nta/template[1]/transition[1]/label[1]", system.getErrors()[0].start.path);
    EXPECT_EQ(1, system.getErrors()[0].start.line);
    EXPECT_EQ("", system.getErrors()[1].start.path);
    EXPECT_EQ(4, system.getErrors()[1].start.line);
    EXPECT_THAT(system.getErrors()[1].message, HasSubstr("$XML_error: "));
}

TEST(XmlReader, MissingFileGivesMinusOne) {
    RecordingBuilder builder;
    // A file that cannot be opened is told apart by the return value, without an exception and
    // without a single builder call, whereas an empty document in a buffer throws.
    EXPECT_EQ(-1, ZEDA::readXmlModelFile(dataPath("no-such-file.xml").c_str(), &builder, true));
    EXPECT_THAT(builder.calls, IsEmpty());
}

TEST(XmlReader, StructuralFaultsEndTheReading) {
    const std::string location = R"(<location id="a"/><init ref="a"/>)";
    // The label is printed when a row fails, since several rows expect the same message and their
    // documents are long.
    struct Case {
        const char *what;
        std::string xml;
        const char *message;
    };
    // Each document has one structural fault that ends the reading with a runtime_error. The
    // prechart at -1 is treated like one that has no location at all. The twenty-digit location is
    // beyond a 64-bit integer, yet it does not stop the reading: the message after it is reached,
    // and its unknown source gives the error. A fault after the system section still counts,
    // although the model was complete by then.
    const Case cases[] = {
        {"empty document", "", "Unexpected end of XML document"},
        {"no system", "<nta><declaration>int x;</declaration></nta>", "Unexpected end of XML document"},
        {"unknown element", "<nta><foo/><system>system P;</system></nta>", "Unknown tag in XML file"},
        {"unknown element in a label",
         withTemplate(R"(<location id="a"><label kind="invariant">x<b>1</b></label></location>)"),
         "Unknown tag in XML file"},
        {"wrong root", "<template><name>P</name></template>", "Missing nta or project element"},
        {"init to an unknown id", withTemplate(R"(<location id="a"/><init ref="b"/>)"), "Missing reference"},
        // Q would start in its own location named like P's.
        {"init to another template's location",
         R"(<nta><template><name>P</name><location id="p"><name>a</name></location><init ref="p"/></template>)"
         R"(<template><name>Q</name><location id="q"><name>a</name></location><init ref="p"/></template>)"
         "<system>system P, Q;</system></nta>",
         "Missing reference"},
        {"transition without source",
         withTemplate(location + R"(<transition><target ref="a"/></transition>)"), "Missing source element"},
        {"transition without target",
         withTemplate(location + R"(<transition><source ref="a"/></transition>)"), "Missing target element"},
        {"source without ref",
         withTemplate(location + R"(<transition><source/><target ref="a"/></transition>)"),
         "Missing reference"},
        {"location without id", withTemplate(R"(<location><name>A</name></location>)"),
         "Missing id attribute"},
        {"condition without anchor",
         withChart(R"(<condition><lsclocation>1</lsclocation><temperature>hot</temperature></condition>)"),
         "Missing anchor element"},
        {"condition without temperature",
         withChart(R"(<instance id="i"><name>P</name></instance>)"
                   R"(<condition><anchor instanceid="i"/><lsclocation>1</lsclocation></condition>)"),
         "Missing temperature"},
        {"update without location",
         withChart(R"(<instance id="i"><name>P</name></instance><update><anchor instanceid="i"/></update>)"),
         "Missing LSC location"},
        {"prechart at -1", withChart("<prechart><lsclocation>-1</lsclocation></prechart>"),
         "Missing LSC location"},
        {"location value out of range",
         withChart("<prechart><lsclocation>99999999999999999999</lsclocation></prechart>"
                   R"(<message><source ref="nowhere"/></message>)"),
         "Missing reference"},
        // The text after the nail was left unread: the guard was x > 1 alone.
        {"element inside a label",
         withTemplate(location +
                      R"(<transition><source ref="a"/><target ref="a"/>)"
                      R"(<label kind="guard">x &gt; 1<nail/> &amp;&amp; x &lt; 0</label></transition>)"),
         "Invalid nesting in XML document"},
        {"element before the text of a name",
         withTemplate(R"(<location id="a"><name><nail/>A</name></location>)"),
         "Invalid nesting in XML document"},
        {"mismatched end tag", "<nta><template><name>P</name></templat><system/></nta>",
         "Unexpected end of XML document"},
        {"broken after the system section", "<nta><system>system P;</system></nta><junk",
         "Unexpected end of XML document"},
        {"entity reference",
         R"(<!DOCTYPE nta [<!ENTITY e SYSTEM "file:///etc/hostname">]><nta><declaration>&e;</declaration>)"
         "<system>system P;</system></nta>",
         "Entity references are not supported in XML file"},
        // Read, the id would expand to 100 times the entity's text.
        {"entity reference in an attribute",
         "<!DOCTYPE nta [<!ENTITY e \"" + std::string(1000, 'e') + "\">]><nta><template><name>P</name>" +
             "<location id=\"" + repeated("&e;", 100) + "\"/><init ref=\"a\"/></template>" +
             "<system>system P;</system></nta>",
         "Entity references are not supported in XML file"},
    };
    for (const Case &c : cases) {
        // A builder that has seen an exception holds a half-read model, so each document gets its
        // own.
        RecordingBuilder builder;
        EXPECT_EQ(c.message, runtimeError(c.xml, builder)) << c.what;
    }
}

TEST(XmlReader, EntityExpansionIsRefused) {
    // Each entity consists of ten references to the one before it, so l1 stands for 10 copies of
    // the first text and l9 for 10^9 copies. Fully expanded, these few lines would make about 3
    // billion characters.
    std::string laughs = "<!DOCTYPE nta [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        // In the first round this is a reference to l0, which ten repetitions turn into the value
        // of l1; the ninth round defines l9 from l8.
        std::string previous = "&l" + std::to_string(i - 1) + ";";
        std::string tenTimes;
        for (int k = 0; k < 10; ++k)
            tenTimes += previous;
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + tenTimes + "\">";
    }
    laughs += "]><nta><declaration>&l9;</declaration><system>system P;</system></nta>";
    // Here the two entities refer to each other, so expansion would never come to an end, however
    // small the document is.
    const std::string loop = "<!DOCTYPE nta [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>"
                             "<nta><declaration>&a;</declaration><system>system P;</system></nta>";
    for (const std::string &xml : {laughs, loop}) {
        RecordingBuilder builder;
        EXPECT_EQ("Unexpected end of XML document", runtimeError(xml, builder));
        // The first error is read by index below, so the test must stop if there is none. A second
        // error would mean that reading went on after the refusal.
        ASSERT_EQ(1u, builder.errors.size());
        EXPECT_THAT(builder.errors[0].message, HasSubstr("$XML_error: "));
        EXPECT_THAT(builder.errors[0].message, HasSubstr("entity"));
        // The error is the only operation in the log, so nothing of the declaration got to the
        // builder before the document was refused.
        EXPECT_THAT(operations(builder), ElementsAre(R"(error(")" + builder.errors[0].message + R"("))"));
    }
}

TEST(XmlReader, LibxmlErrorsAreModelErrorsAtTheirLine) {
    RecordingBuilder builder;
    EXPECT_EQ("Unexpected end of XML document",
              runtimeError("<nta>\n<template>\n<name>P</name></templat>\n<system/></nta>", builder));
    EXPECT_THAT(errorsWithPaths(builder),
                ElementsAre("$XML_error: Opening and ending tag mismatch: template line 2 and templat @ :3"));
}

TEST(XmlReader, DiagnosticsCarryTheirElementPath) {
    RecordingBuilder builder;
    // Three texts are faulty: a parameter without a name, a location name that starts with a
    // digit, and a guard that breaks off. The undeclared channel a causes no error, because the
    // recording builder does not resolve names.
    read(builder, "<nta><template><name>P</name><parameter>int</parameter>"
                  R"(<location id="a"/><init ref="a"/></template>)"
                  R"(<template><name>Q</name><location id="b"/><location id="c"><name>1c</name></location>)"
                  R"(<init ref="b"/><transition><source ref="b"/><target ref="c"/>)"
                  R"(<label kind="synchronisation">a!</label><label kind="guard">x &gt;</label>)"
                  "</transition></template><system>system P;</system></nta>");
    // Errors come in document order. Templates, locations, transitions and labels are numbered
    // from 1 among siblings of their kind, so the guard is label[2] after the synchronisation,
    // while name and parameter carry no number.
    EXPECT_THAT(errorsWithPaths(builder),
                ElementsAre(HasSubstr("@ /nta/template[1]/parameter:1"),
                            "Invalid identifier @ /nta/template[2]/location[2]/name:1",
                            HasSubstr("@ /nta/template[2]/transition[1]/label[2]:1")));
    EXPECT_THAT(builder.errors[0].message, HasSubstr("syntax_error"));
    EXPECT_THAT(builder.errors[2].message, HasSubstr("syntax_error"));
}

TEST(XmlReader, BuilderCallsCarryTheirElementPath) {
    RecordingBuilder builder;
    // The root is project instead of nta here, and the paths have to follow it. A chart written as
    // lsc appears in them as lscTemplate.
    read(builder,
         R"(<project><template><name>P</name><location id="a"/><location id="b"/>)"
         R"(<branchpoint id="c"/><init ref="a"/>)"
         R"(<transition><source ref="a"/><target ref="b"/><label kind="guard">1</label></transition>)"
         R"(<transition><source ref="b"/><target ref="c"/><label kind="guard">2</label></transition>)"
         "</template><template><name>Q</name></template>"
         R"(<lsc><name>C</name><instance id="i"><name>P</name></instance>)"
         R"(<message><source ref="i"/><target ref="i"/><lsclocation>1</lsclocation>)"
         R"(<label kind="message">a</label></message></lsc>)"
         "<system>system P;</system></project>");
    // Each prefix selects the first call that starts with it, so procGuard means the guard of the
    // first transition. Where several calls share a name the first argument is included: the edge
    // beginning at _b is the second transition. The initial location is reported at the template
    // and not at its init element.
    const std::pair<const char *, const char *> expected[] = {
        {"procBegin(\"P\"", "/project/template[1]"},
        {"procState(\"_b\"", "/project/template[1]/location[2]"},
        {"procBranchpoint", "/project/template[1]/branchpoint[1]"},
        {"procStateInit", "/project/template[1]"},
        {"procEdgeBegin(\"_b\"", "/project/template[1]/transition[2]"},
        {"procEdgeEnd(\"_a\"", "/project/template[1]/transition[1]"},
        {"procGuard", "/project/template[1]/transition[1]/label[1]"},
        // The template ends when the reader already stands on the next one.
        {"procEnd", "/project/template[1]"},
        {"procBegin(\"C\"", "/project/lscTemplate[1]"},
        {"procInstanceLine", "/project/lscTemplate[1]/instance[1]"},
        {"procMessage(\"P\"", "/project/lscTemplate[1]/message[1]"},
    };
    for (const auto &[call, path] : expected)
        EXPECT_EQ(path, pathAtCall(builder, call)) << call;
}

TEST(XmlReader, NamesAreSingleIdentifiers) {
    struct Case {
        const char *text;
        const char *name;
        const char *error;
    };
    // Blanks and line breaks around a name are dropped, while a blank or a hyphen inside it is
    // refused. The characters $ and # are allowed after the first letter. A name that holds
    // nothing but a comment counts as absent and causes no error.
    const Case cases[] = {
        {" \n P\t", "P", nullptr},
        {"a$#1", "a$#1", nullptr},
        {"_x", "_x", nullptr},
        {"1P", "", "Invalid identifier"},
        {"a b", "", "Invalid identifier"},
        {"a-b", "", "Invalid identifier"},
        {"int", "", "$Keywords_are_not_allowed_here"},
        {"sup", "", "$Keywords_are_not_allowed_here"},
        {"<!-- none -->", "", nullptr},
    };
    for (const Case &c : cases) {
        RecordingBuilder builder;
        read(builder, std::string("<nta><template><name>") + c.text + "</name>" +
                          R"(<location id="a"/><init ref="a"/></template><system>system P;</system></nta>)");
        // The template is begun in each case. After a refused name it gets an empty one, so its
        // content is still read and checked.
        EXPECT_THAT(operations(builder),
                    ::testing::Contains(std::string("procBegin(\"") + c.name + "\", true, \"\", \"\")"))
            << c.text;
        if (c.error == nullptr)
            EXPECT_THAT(builder.errorMessages(), IsEmpty()) << c.text;
        else
            EXPECT_THAT(errorsWithPaths(builder),
                        ElementsAre(std::string(c.error) + " @ /nta/template[1]/name:1"))
                << c.text;
    }
}

TEST(XmlReader, LocationAndTransitionDefaults) {
    RecordingBuilder builder;
    // Location a has no name element and b has only blanks in it, so both are named by an
    // underscore and their id. The comments label and the empty guard must leave no trace in the
    // log.
    read(builder,
         withTemplate(R"(<location id="a"/><location id="b"><name>  </name><urgent/><committed/></location>)"
                      R"(<branchpoint id="c"/><init ref="a"/>)"
                      R"(<transition><source ref="a"/><target ref="b"/></transition>)"
                      R"(<transition controllable="true" action="go"><source ref="a"/><target ref="c"/>)"
                      R"(<label kind="comments">x</label><label kind="guard"></label></transition>)"
                      R"(<transition controllable="false"><source ref="c"/><target ref="a"/></transition>)"
                      R"(<transition controllable="yes"><source ref="c"/><target ref="b"/></transition>)"));
    EXPECT_THAT(builder.errorMessages(), IsEmpty());
    // For b the commit is logged before the urgent call, the reverse of the order in the document.
    // A transition counts as controllable when the attribute is missing or says true; false and
    // also yes make it uncontrollable. A missing action becomes SKIP.
    EXPECT_THAT(operations(builder),
                ElementsAre(R"(procBegin("P", true, "", ""))", R"(procState("_a", false, false))",
                            R"(procState("_b", false, false))", R"(procStateCommit("_b"))",
                            R"(procStateUrgent("_b"))", R"(procBranchpoint("_c"))", R"(procStateInit("_a"))",
                            R"(procEdgeBegin("_a", "_b", true, "SKIP"))", R"(procEdgeEnd("_a", "_b"))",
                            R"(procEdgeBegin("_a", "_c", true, "go"))", R"(procEdgeEnd("_a", "_c"))",
                            R"(procEdgeBegin("_c", "_a", false, "SKIP"))", R"(procEdgeEnd("_c", "_a"))",
                            R"(procEdgeBegin("_c", "_b", false, "SKIP"))", R"(procEdgeEnd("_c", "_b"))",
                            "procEnd()", R"(process("P"))", "done()"));
}

TEST(XmlReader, UrgentAfterCommittedLeavesTheRestUnread) {
    RecordingBuilder builder;
    read(builder, withTemplate(R"(<location id="a"><committed/><urgent/></location><location id="b"/>)"
                               R"(<init ref="a"/>)"));
    // Urgent is accepted only before committed. In the other order the reader leaves the location
    // at that point, so neither b nor the init element nor the system section is read, and two
    // missing parts are reported. The template is nevertheless ended, done() is called and reading
    // returns 0.
    EXPECT_THAT(errorsWithPaths(builder), ElementsAre("$Missing_initial_location @ /nta/template[1]:1",
                                                      "$Missing_system_tag @ /nta:1"));
    EXPECT_THAT(operations(builder),
                ElementsAre(R"(procBegin("P", true, "", ""))", R"(procState("_a", false, false))",
                            R"(procStateCommit("_a"))", R"(error("$Missing_initial_location"))", "procEnd()",
                            R"(error("$Missing_system_tag"))", "done()"));
}

TEST(XmlReader, TemplateDeclarationsUseTheLocalGrammar) {
    // A template nested in a template's declarations would begin a second template inside the first.
    RecordingBuilder builder;
    read(builder, withTemplate("<declaration>process Q() { state A; init A; }</declaration>"
                               R"(<location id="a"/><init ref="a"/>)"));
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_THAT(errorsWithPaths(builder), ElementsAre(HasSubstr("@ /nta/template[1]/declaration:1")));
    int begins = 0;
    // The comparison adds 0 or 1 for each call. A total of 1 means that only P was begun and the
    // process text inside its declarations was not.
    for (const std::string &call : operations(builder))
        begins += call.rfind("procBegin(", 0) == 0;
    EXPECT_EQ(1, begins);
}

TEST(XmlReader, AmbiguousIdsAndLabelsAreReported) {
    RecordingBuilder builder;
    // The document holds four conflicts: an invariant after the rate, two invariants in one
    // location, an id used twice and two guards on one transition.
    read(builder,
         withTemplate(R"(<location id="a"><name>A</name>)"
                      R"(<label kind="exponentialrate">2</label><label kind="invariant">true</label>)"
                      R"(</location>)"
                      R"(<location id="a"><name>B</name><label kind="invariant">true</label>)"
                      R"(<label kind="invariant">false</label></location>)"
                      R"(<init ref="a"/><transition><source ref="a"/><target ref="a"/>)"
                      R"(<label kind="guard">1</label><label kind="guard">2</label></transition>)"));
    EXPECT_THAT(
        errorsWithPaths(builder),
        ElementsAre("$Invariant_label_must_precede_exponentialrate_label @ "
                    "/nta/template[1]/location[1]/label[2]:1",
                    "$Label_kind_given_more_than_once: invariant @ /nta/template[1]/location[2]/label[2]:1",
                    "$Duplicate_id: a @ /nta/template[1]/location[2]:1",
                    "$Label_kind_given_more_than_once: guard @ /nta/template[1]/transition[1]/label[2]:1"));
    // Expressions are logged before the procState call that takes them, and its two flags tell
    // which ones are there. A has only its rate, because the late invariant is dropped. Of two
    // labels of the same kind the first is kept, so the guard is 1. For a repeated id the later
    // location wins, so the init and both ends of the edge lead to B.
    EXPECT_THAT(operations(builder),
                ElementsAre(R"(procBegin("P", true, "", ""))", "exprNar(2)", HasSubstr("error"),
                            R"(procState("A", false, true))", "exprTrue()", HasSubstr("error"),
                            HasSubstr("error"), R"(procState("B", true, false))", R"(procStateInit("B"))",
                            R"(procEdgeBegin("B", "B", true, "SKIP"))", "exprNar(1)", "procGuard()",
                            HasSubstr("error"), R"(procEdgeEnd("B", "B"))", "procEnd()", R"(process("P"))",
                            "done()"));
}

TEST(XmlReader, IdsAreReusedAcrossTemplatesAndResolveWithinTheirOwn) {
    // Generated models number the locations of every template from id0.
    auto automaton = [](const std::string &name, const std::string &sync) {
        // The ids are the same in both templates, but the names differ, a0 and a1 against b0 and
        // b1. A reference resolved in the wrong template would therefore show in the names
        // compared below.
        const std::string low = name == "A" ? "a" : "b";
        return "<template><name>" + name + "</name>" + R"(<location id="id0"><name>)" + low +
               R"(0</name></location><location id="id1"><name>)" + low + R"(1</name></location>)" +
               R"(<init ref="id0"/><transition><source ref="id0"/><target ref="id1"/>)" +
               R"(<label kind="synchronisation">)" + sync + "</label></transition></template>";
    };
    const std::string xml = "<nta><declaration>chan c;</declaration>" + automaton("A", "c!") +
                            automaton("B", "c?") + "<system>system A, B;</system></nta>";
    ZEDA::TimedAutomataSystem system;
    ASSERT_EQ(0, ZEDA::loadXmlModelString(xml.c_str(), &system, true));
    EXPECT_THAT(system.getErrors(), IsEmpty());
    EXPECT_THAT(system.getWarnings(), IsEmpty());
    // The loop expects exactly two templates in document order, since the prefix changes from a to
    // b after the first one.
    ASSERT_EQ(2u, system.templates.size());
    std::string prefix = "a";
    for (const ZEDA::template_t &t : system.templates) {
        ASSERT_EQ(1u, t.edges.size()) << prefix;
        const ZEDA::edge_t &edge = t.edges.front();
        // The ends are dereferenced a few lines on, so an unresolved one has to stop the test
        // here.
        ASSERT_NE(nullptr, edge.source);
        ASSERT_NE(nullptr, edge.target);
        EXPECT_EQ(prefix + "0", t.initialLocation.getName());
        EXPECT_EQ(prefix + "0", edge.source->symbol.getName());
        EXPECT_EQ(prefix + "1", edge.target->symbol.getName());
        prefix = "b";
    }

    // Within one template or one chart a reused id is still ambiguous; a chart may reuse a template's.
    RecordingBuilder inTemplate;
    // Locations and branch points share one set of ids within a template, so the branch point
    // repeats the location's id and is the one reported.
    read(inTemplate, withTemplate(R"(<location id="id0"/><branchpoint id="id0"/><init ref="id0"/>)"));
    EXPECT_THAT(errorsWithPaths(inTemplate),
                ElementsAre("$Duplicate_id: id0 @ /nta/template[1]/branchpoint[1]:1"));
    RecordingBuilder inChart;
    // The id l already belongs to the location of P. The first instance may take it again, because
    // a chart counts its ids separately, and only the second instance is a duplicate.
    read(inChart, withChart(R"(<name>C</name><instance id="l"><name>P</name></instance>)"
                            R"(<instance id="l"><name>P</name></instance>)"));
    std::vector<std::string> duplicates;
    // Only duplicate ids are compared, so other diagnostics about this small chart do not affect
    // the test.
    for (const std::string &error : errorsWithPaths(inChart))
        if (error.rfind("$Duplicate_id", 0) == 0)
            duplicates.push_back(error);
    EXPECT_THAT(duplicates, ElementsAre("$Duplicate_id: l @ /nta/lscTemplate[1]/instance[2]:1"));
}

TEST(XmlReader, ChartsAreRead) {
    RecordingBuilder builder;
    read(
        builder,
        withChart("<name>C</name><type>eXistential</type><mode>invariant</mode><yloccoord/>"
                  R"(<instance id="i"><name>P</name></instance><instance id="j"><name></name></instance>)"
                  "<prechart><lsclocation>2</lsclocation></prechart>"
                  R"(<message><source ref="i"/><target ref="l"/><lsclocation>1</lsclocation>)"
                  R"(<label kind="message">a</label></message>)"
                  R"(<message><source ref="i"/><target ref="i"/><lsclocation>2</lsclocation></message>)"
                  R"(<condition><anchor instanceid="i"/><anchor instanceid="l"/><lsclocation>3</lsclocation>)"
                  R"(<temperature>hot</temperature><label kind="condition">true</label></condition>)"
                  R"(<update><anchor instanceid="i"/><lsclocation>0</lsclocation>)"
                  R"(<label kind="update">x = 1</label></update>)"));
    EXPECT_THAT(builder.lscTemplateNames, ElementsAre("C"));
    EXPECT_THAT(errorsWithPaths(builder),
                ElementsAre("$Instance_name_is_required @ /nta/lscTemplate[1]/instance[2]:1",
                            "$Existential_charts_must_not_have_prechart @ /nta/lscTemplate[1]/prechart:1",
                            "$Message_label_is_required @ /nta/lscTemplate[1]/message[2]:1"));
    std::vector<std::string> calls = operations(builder);
    // The first four calls belong to the template P that precedes the chart: its beginning, its
    // location, the initial location and its end.
    std::vector<std::string> chart(calls.begin() + 4, calls.end());
    // The last flag of a message or an update tells whether it lies in the prechart, which ends at
    // location 2. The message at 1 and the update at 0 do, while the message at exactly 2 does
    // not. A condition has this flag third and the hot temperature last. The message without a
    // label keeps its opening call but lacks the closing procMessage(0).
    EXPECT_THAT(chart, ElementsAre(R"(procBegin("C", false, "eXistential", "invariant"))",
                                   "procInstanceLine()", R"(instanceName("P", false))",
                                   HasSubstr("Instance_name"), HasSubstr("Existential"), "hasPrechart(true)",
                                   R"(procMessage("P", "_l", 1, true))", R"(exprId("a"))", "procMessage(0)",
                                   R"(procMessage("P", "P", 2, false))", HasSubstr("Message_label"),
                                   R"(procCondition(["P", "_l"], 3, false, true))", "exprTrue()",
                                   "procCondition()", R"(procLscUpdate("P", 0, true))", R"(exprId("x"))",
                                   "exprNar(1)", HasSubstr("exprAssignment"), "procLscUpdate()", "procEnd()",
                                   R"(process("P"))", "done()"));
}

TEST(XmlReader, ChartWithoutPrechartHasNoElementInIt) {
    RecordingBuilder builder;
    // Location -5 would lie before a prechart at 0 or later. As the chart has none, the update
    // still has to be reported as outside.
    read(builder, withChart(R"(<name>C</name><instance id="i"><name>P</name></instance>)"
                            R"(<update><anchor instanceid="i"/><lsclocation>-5</lsclocation>)"
                            R"(<label kind="update">x = 1</label></update>)"));
    EXPECT_THAT(operations(builder), ::testing::Contains("hasPrechart(false)"));
    EXPECT_THAT(operations(builder), ::testing::Contains(R"(procLscUpdate("P", -5, false))"));
}

TEST(XmlReader, ChartElementsFindInstanceLinesNamedAsWritten) {
    // The lines' symbols are named by their parsed form, P(1,2 + 1) and Q; the elements refer to them
    // by the text of the name elements, blanks included.
    const std::string xml =
        "<nta><declaration>chan a; int v;</declaration>"
        R"(<template><name>P</name><parameter>const int i, const int j</parameter><location id="p"/>)"
        R"(<init ref="p"/></template><template><name>Q</name><location id="q"/><init ref="q"/></template>)"
        R"(<lsc><name>C</name><type>Universal</type><mode>invariant</mode>)"
        R"(<instance id="i1"><name> P(1, 2+1) </name></instance><instance id="i2"><name>)"
        "\n  Q\n</name></instance>"
        R"(<message><source ref="i1"/><target ref="i2"/><lsclocation>0</lsclocation>)"
        R"(<label kind="message">a</label></message>)"
        R"(<condition><anchor instanceid="i2"/><anchor instanceid="i1"/><lsclocation>1</lsclocation>)"
        R"(<temperature>cold</temperature><label kind="condition">v == 0</label></condition>)"
        R"(<update><anchor instanceid="i1"/><lsclocation>2</lsclocation><label kind="update">v = 1</label>)"
        "</update></lsc><system>system Q;</system></nta>";
    ZEDA::TimedAutomataSystem system;
    ASSERT_EQ(0, ZEDA::loadXmlModelString(xml.c_str(), &system, true));
    EXPECT_THAT(system.getErrors(), IsEmpty());
    // The chart is stored as a template too, behind P and Q, so it is the last of three.
    ASSERT_EQ(3u, system.templates.size());
    const ZEDA::template_t &chart = system.templates.back();
    ASSERT_EQ(2u, chart.instanceLines.size());
    // The tests below compare addresses, so a message, condition or update must point to the very
    // line stored in the chart and not merely to one with the same name.
    const ZEDA::instanceLine_t *p = &chart.instanceLines.front();
    const ZEDA::instanceLine_t *q = &chart.instanceLines.back();
    EXPECT_EQ("P(1,2 + 1)", p->symbol.getName());
    EXPECT_EQ("Q", q->symbol.getName());
    ASSERT_EQ(1u, chart.messages.size());
    EXPECT_EQ(p, chart.messages.front().source);
    EXPECT_EQ(q, chart.messages.front().target);
    ASSERT_EQ(1u, chart.conditions.size());
    // The anchors keep the order in which the document names them, i2 before i1, and not the order
    // of the instance lines.
    EXPECT_THAT(chart.conditions.front().anchors, ElementsAre(q, p));
    ASSERT_EQ(1u, chart.updates.size());
    EXPECT_EQ(p, chart.updates.front().anchor);

    // A line that names no template stays unnamed, and an element that refers to it is refused.
    std::string unnamed = xml;
    unnamed.replace(unnamed.find(R"(<anchor instanceid="i1"/><lsclocation>2)"), 23,
                    R"(<anchor instanceid="i3"/>)");
    // The additional instance is placed ahead of the first message, together with the other
    // instances. Its name refers to R, for which there is no template.
    unnamed.insert(unnamed.find("<message>"), R"(<instance id="i3"><name>R( 1 )</name></instance>)");
    ZEDA::TimedAutomataSystem other;
    ASSERT_EQ(0, ZEDA::loadXmlModelString(unnamed.c_str(), &other, true));
    // Other errors may stand next to this one, so only its presence is required.
    EXPECT_THAT(support::errorText(other), HasSubstr("No_such_instance_line_(anchor)"));
}

/// Refuses chosen locations and templates as a system builder refuses a duplicate name.
class RefusingBuilder : public RecordingBuilder {
public:
    void procState(const char *name, bool hasInvariant, bool hasExponentialRate) override {
        // The call is recorded before it is refused, so the log shows that the reader made it. The
        // exception then has to be turned into a diagnostic by the reader.
        RecordingBuilder::procState(name, hasInvariant, hasExponentialRate);
        if (std::string(name) == "bad")
            throw ZEDA::TypeException("$Duplicate_definition_of bad");
    }
    void procBegin(const char *name, bool isTimedAutomaton, const std::string &type,
                   const std::string &mode) override {
        RecordingBuilder::procBegin(name, isTimedAutomaton, type, mode);
        // The percent sign has to come through unchanged; a reader that used the message as a
        // format string would alter it or read an argument that does not exist.
        if (std::string(name) == "Bad")
            throw ZEDA::TypeException("$Bad %s template");
    }
};

TEST(XmlReader, RefusedElementIsReportedAndSkipped) {
    RefusingBuilder builder;
    // Both locations are marked as committed, so the log can show that this detail is skipped for
    // the refused one and still handled for the next.
    read(builder, R"(<nta><template><name>P</name><location id="a"><name>bad</name><committed/></location>)"
                  R"(<location id="b"><name>good</name><committed/></location><init ref="b"/></template>)"
                  R"(<template><name>Bad</name><location id="c"/><init ref="c"/></template>)"
                  "<system>system P;</system></nta>");
    EXPECT_THAT(errorsWithPaths(builder),
                ElementsAre("$Duplicate_definition_of bad @ /nta/template[1]/location[1]:1",
                            "$Bad %s template @ /nta/template[2]:1"));
    // After the refusal of bad no procStateCommit follows for it, and reading resumes with the
    // next location. A refused template is skipped as a whole: no location, no initial location
    // and no procEnd appear for it, and the system section is read as usual.
    EXPECT_THAT(operations(builder),
                ElementsAre(R"(procBegin("P", true, "", ""))", R"(procState("bad", false, false))",
                            HasSubstr("error"), R"(procState("good", false, false))",
                            R"(procStateCommit("good"))", R"(procStateInit("good"))", "procEnd()",
                            R"(procBegin("Bad", true, "", ""))", HasSubstr("error"), R"(process("P"))",
                            "done()"));
}

} // namespace

namespace {

TEST(XmlReader, TagTableKnowsExactlyTheFormatsNames) {
    // Each name must lead to its own constant. Names with a common beginning, such as location and
    // lsclocation's ending or template and temperature, make a lookup that inspects only some of
    // the characters risky.
    const std::pair<const char *, ZEDA::tag_t> known[] = {
        {"nta", ZEDA::TAG_NTA},
        {"imports", ZEDA::TAG_IMPORTS},
        {"declaration", ZEDA::TAG_DECLARATION},
        {"template", ZEDA::TAG_TEMPLATE},
        {"instantiation", ZEDA::TAG_INSTANTIATION},
        {"system", ZEDA::TAG_SYSTEM},
        {"name", ZEDA::TAG_NAME},
        {"parameter", ZEDA::TAG_PARAMETER},
        {"location", ZEDA::TAG_LOCATION},
        {"init", ZEDA::TAG_INIT},
        {"transition", ZEDA::TAG_TRANSITION},
        {"urgent", ZEDA::TAG_URGENT},
        {"committed", ZEDA::TAG_COMMITTED},
        {"branchpoint", ZEDA::TAG_BRANCHPOINT},
        {"source", ZEDA::TAG_SOURCE},
        {"target", ZEDA::TAG_TARGET},
        {"label", ZEDA::TAG_LABEL},
        {"nail", ZEDA::TAG_NAIL},
        {"project", ZEDA::TAG_PROJECT},
        {"lsc", ZEDA::TAG_LSC},
        {"type", ZEDA::TAG_TYPE},
        {"mode", ZEDA::TAG_MODE},
        {"yloccoord", ZEDA::TAG_YLOCCOORD},
        {"lsclocation", ZEDA::TAG_LSCLOCATION},
        {"prechart", ZEDA::TAG_PRECHART},
        {"instance", ZEDA::TAG_INSTANCE},
        {"temperature", ZEDA::TAG_TEMPERATURE},
        {"message", ZEDA::TAG_MESSAGE},
        {"condition", ZEDA::TAG_CONDITION},
        {"update", ZEDA::TAG_UPDATE},
        {"anchor", ZEDA::TAG_ANCHOR},
        {"sbml", ZEDA::TAG_SBML},
    };
    for (const auto &[name, expected] : known) {
        // The tag starts from TAG_NONE in each round, so a lookup that succeeds without setting it
        // cannot pass with the value of the round before.
        ZEDA::tag_t tag = ZEDA::TAG_NONE;
        EXPECT_TRUE(ZEDA::Tags::find(name, tag)) << name;
        EXPECT_EQ(expected, tag) << name;
    }
    // Same length and second and third characters as known names, the XPath spellings, other cases.
    for (const char *name :
         {"", "n", "nt", "ntb", "lscTemplate", "ylocoord", "Label", "templates", "queries"}) {
        ZEDA::tag_t tag = ZEDA::TAG_NONE;
        EXPECT_FALSE(ZEDA::Tags::find(name, tag)) << name;
    }
}

} // namespace
