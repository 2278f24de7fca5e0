// The XML requests (XmlEcho, GetHandle, GetGeneralProperties) through the real program as a client calls
// them: log in, then post "rpc" and "rpcargs" = "xmlRequest=" and the document with its newlines written
// "%0A". Every response is handed to Python's mail parser, and every document sent whole to xmllint.
#include "server/tav/wqrpc/post_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "lib/pellutil/test_support.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::url_encoded;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

// A response to an XML request as the client reads it.
struct XmlResponse {
  // Tests compare this list whole, so a missing, extra or reordered part fails them. Whether a
  // document was finished is read here, from "xmlEndDocument" standing before "Status".
  std::vector<std::string> ids;     // the Content-ID of every part, in order
  // Kept apart from the joined text because the split is tested too: a general-properties answer
  // puts one property element in each piece, with the root's open tag in front of the first.
  std::vector<std::string> pieces;  // the bodies of the "xmlContinueDocument" parts
  // Its text alone does not tell whether the request succeeded: a request with a wrong version
  // also gets both root tags, and then status 1072.
  std::string document;             // those bodies joined
  // Kept as text and left empty when no Status part came, so that a comparison with "0" fails
  // then.
  std::string status;               // the "Status" header of the Status part
  std::string status_text;          // its body
};

// What xmllint says of a document: "" when it is well formed.
std::string xmllint_problems(const std::string& document) {
  // Declared at function level so that the directory outlives the xmllint run. The stream on the
  // next line is a temporary: it is flushed and closed at the end of its statement, before xmllint
  // opens the file.
  kesh_test::ScratchDir scratch;
  { std::ofstream(scratch.path() + "/doc.xml", std::ios::binary) << document; }
  // "--noout" keeps the parsed document out of the output, and "2>&1" is needed because popen
  // reads standard output only while xmllint writes its complaints to standard error.
  const std::string command = "xmllint --noout '" + scratch.path() + "/doc.xml' 2>&1";
  // A null result means that the pipe or the shell could not be made. A missing xmllint is
  // different: the shell starts, fails to find it and ends with a nonzero status, which the last
  // line reports.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "xmllint could not be started";
  std::string out;
  char buffer[4096];
  // Reads until fread gives 0, so the output is drained before pclose waits for the child. Closing
  // early could end xmllint on a broken pipe and turn a good document into a failure.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int rc = pclose(pipe);
  // The exit status decides, not the output: warnings with status 0 still count as well formed.
  // The prefix keeps the result non-empty when xmllint fails without printing anything, so a
  // failure cannot pass for "".
  return rc == 0 ? std::string() : "xmllint: " + out;
}

// A request document: the envelope around `body` (written in lines).
std::string request(const std::string& name, const std::string& version, const std::string& body) {
  // Name, version and body go in as they are, without escaping, so a caller can pass markup or
  // entity references and must itself write "&amp;" where it means an ampersand.
  return "<xmlreq:request>\n  <xmlreq:name>" + name + "</xmlreq:name>\n  <xmlreq:version>" + version +
         "</xmlreq:version>\n" + body + "</xmlreq:request>\n";
}

// Writes the type before the selector. Tests that need another order, a missing child or a third
// one write the element by hand.
std::string resource(const std::string& type, const std::string& selector) {
  return "<resource><resource:type>" + type + "</resource:type><resource:selector>" + selector +
         "</resource:selector></resource>\n";
}

// `nested` goes inside the element after its name, so calls can be stacked: property("a",
// property("b")) asks b of whatever a gives.
std::string property(const std::string& name, const std::string& nested = "") {
  return "<property><property:name>" + name + "</property:name>" + nested + "</property>\n";
}

// The rpcargs line of a document: its newlines written "%0A".
std::string xml_rpcargs(const std::string& document) {
  // For example "<a>\n</a>\n" becomes "xmlRequest=<a>%0A</a>%0A" and one real newline, which ends
  // the argument line. Without the escape the server would read the first line of the document
  // alone. post_rpcargs then applies url_encoded to the whole line.
  std::string escaped;
  for (char c : document) escaped += c == '\n' ? std::string("%0A") : std::string(1, c);
  return "xmlRequest=" + escaped + "\n";
}

// The text form of a response element at depth 1 ("property" or "resource"), as tests expect it.
std::string lines(const std::vector<std::pair<int, std::string>>& indented) {
  // Two spaces for each level: {2, "x"} gives four spaces, "x" and a line end. A text that already
  // ends in a newline therefore shows up followed by an empty line, which the tests of captured
  // messages count on.
  std::string out;
  for (const auto& line : indented)
    out += std::string(static_cast<size_t>(2 * line.first), ' ') + line.second + "\n";
  return out;
}

// Covers three levels, from `depth` for the element itself to depth + 2 for the texts. A handle
// answer stands at depth 1, the resource inside a property element at depth 2.
std::string resource_lines(int depth, const std::string& type, const std::string& selector) {
  return lines({{depth, "<resource>"},
                {depth + 1, "<resource:type>"},
                {depth + 2, type},
                {depth + 1, "</resource:type>"},
                {depth + 1, "<resource:selector>"},
                {depth + 2, selector},
                {depth + 1, "</resource:selector>"},
                {depth, "</resource>"}});
}

// A value element of a property as the general-properties request writes it.
std::string value_lines(const std::string& name, const std::string& value, const std::string& type,
                        const std::string& resource_type, const std::string& resource_selector) {
  // The order is fixed, since callers compare the whole text: name, value, type, then the resource
  // the property was asked of.
  std::string out = lines({{1, "<property>"}, {2, "<property:name>"}, {3, name}, {2, "</property:name>"}});
  out += lines({{2, "<property:value>"}});
  // An empty value has no text line at all. Passing it to lines() would produce a line of six
  // spaces instead.
  if (!value.empty()) out += lines({{3, value}});
  out += lines({{2, "</property:value>"}, {2, "<property:type>"}, {3, type}, {2, "</property:type>"}});
  return out + resource_lines(2, resource_type, resource_selector) + lines({{1, "</property>"}});
}

// One "property" element of a response, read back: its children's texts by name (status messages, value,
// type, ...) and its resource's type and selector.
struct PropertyElement {
  // Filled by read_property. `form` is derived from the markup; the other fields are raw texts and
  // hold "(none)" where the piece lacks the element.
  std::string name, value, type, messages, form, resource_type, resource_selector;
};

// The text of the first `<tag>` line's content in `piece` (the line after it), or "" when it has none.
std::string text_of(const std::string& piece, const std::string& tag) {
  // The newline is part of the search, so only a tag alone at the end of its line matches. With
  // several elements of that name the first one wins.
  const size_t open = piece.find("<" + tag + ">\n");
  // An absent element gives "(none)" and a present but empty one gives "". Tests use the
  // difference, for instance to prove that an element carries no status messages.
  if (open == std::string::npos) return "(none)";
  // The 3 counts "<", ">" and the newline. For "property:name", 13 characters long, the content
  // starts 16 characters after the "<".
  const size_t start = open + tag.size() + 3;
  const size_t close = piece.find("</" + tag + ">", start);
  // What is cut out runs up to the close tag and so includes that tag's indentation, for example "
  // Sample\n    ". The steps below reduce it to "Sample".
  std::string text = piece.substr(start, close - start);
  // The text line's indentation and line end, and the close tag's indentation.
  const size_t first = text.find_first_not_of(' ');
  // An empty element leaves nothing but the close tag's indentation here. No other character is
  // found then, and the text becomes "".
  text = first == std::string::npos ? std::string() : text.substr(first);
  while (!text.empty() && (text.back() == ' ')) text.pop_back();
  // Takes off one line end and no more. A captured message that ends in its own newline keeps it,
  // which is why expected messages in the tests end in "\n".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Expects a piece holding one property element. Text around it, such as the root's open tag in a
// first piece, does no harm, as the fields are searched by tag.
PropertyElement read_property(const std::string& piece) {
  PropertyElement p;
  p.name = text_of(piece, "property:name");
  p.value = text_of(piece, "property:value");
  p.type = text_of(piece, "property:type");
  p.messages = text_of(piece, "property:status-messages");
  // The order matters: the exception and not-supported markers are looked for first, whatever the
  // type says. After them a type text of "list" marks the heading of a list, and what remains is a
  // single value.
  p.form = piece.find("<property:exception>") != std::string::npos            ? "exception"
           : piece.find("<property:prop-not-supported>") != std::string::npos ? "not supported"
           : p.type == "list"                                                 ? "list"
                                                                              : "value";
  // This is the resource the property was asked of, not the one its value designates: for
  // stream:project it names the stream, while `value` holds the project's selector.
  p.resource_type = text_of(piece, "resource:type");
  p.resource_selector = text_of(piece, "resource:selector");
  return p;
}

// The helpers come in two groups. post_rpcargs, xml and properties send requests, each built on
// the one before. The selector helpers read the site directly in the test process, so expected
// values do not come from the server under test.
class XmlRequests : public PostOverTheWire {
 protected:
  // Logging in belongs here so that each test body starts with a user already logged in on its
  // connection.
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
  }

  // Takes the raw argument lines so that tests can also send broken ones. Failures are reported
  // with EXPECT and ADD_FAILURE, because the ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  XmlResponse post_rpcargs(const std::string& rpc, const std::string& rpcargs) {
    const std::string text = post(get("rpc=" + rpc + "&rpcargs=" + url_encoded(rpcargs)), {}, 4096).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    XmlResponse out;
    for (const ResponsePart& part : response_parts(text)) {
      out.ids.push_back(part.header("Content-ID"));
      // Pieces are joined in the order they arrive. The start and end parts appear in `ids` alone,
      // and their bodies are not added to the document.
      if (out.ids.back() == "xmlContinueDocument") {
        out.pieces.push_back(part.body);
        out.document += part.body;
      }
      if (out.ids.back() == "Status") {
        out.status = part.header("Status");
        out.status_text = part.body;
      }
    }
    // Reported before back() is used below, which would be undefined on an empty list.
    EXPECT_FALSE(out.ids.empty()) << text;
    if (!out.ids.empty() && out.ids.back() == "xmlEndDocument") ADD_FAILURE() << "no Status part";
    // A document sent whole (up to its root's close tag) is well formed.
    const std::string close = "</xmlreq:response>\n";
    // A refused or cut-off document would fail xmllint for being incomplete, so only one that ends
    // in the root's close tag is checked. The size comparison comes first because the subtraction
    // is unsigned and would wrap for a shorter text.
    if (out.document.size() >= close.size() &&
        out.document.compare(out.document.size() - close.size(), close.size(), close) == 0) {
      EXPECT_EQ(xmllint_problems(out.document), "") << out.document;
    }
    return out;
  }
  // The usual way in for a well-built argument line. Tests of the line itself call post_rpcargs
  // instead.
  XmlResponse xml(const std::string& rpc, const std::string& document) {
    return post_rpcargs(rpc, xml_rpcargs(document));
  }

  // Stand-in reads of the site, as the server makes them.
  template <class Body>
  void with_site(Body&& body) {
    // Sets the variable in the test process, for the library calls made by `body`. Calls must not
    // be nested: the inner one would unset the variable while the outer body still needs it. An
    // ASSERT inside a body leaves that lambda only, and the test goes on.
    setenv("VCSTORE_HOME", site_.home().c_str(), 1);
    body();
    vob_ob_close_idle();
    unsetenv("VCSTORE_HOME");
  }
  // The "vob" selector of a repository: "vobuuid:" and its replica's uuid.
  std::string vob_selector(const char* tag) {
    // Goes from tag to handle to replica uuid. If a step fails, the lambda returns early and the
    // result is "", besides the failure already recorded.
    std::string out;
    with_site([&] {
      vob_vob_h_t vob = nullptr;
      tbs_uuid_t replica;
      char text[TBS_UUID_STR_SIZE];
      ASSERT_EQ(vob_ob_tag_to_vobh(tag, &vob), 0) << tag;
      ASSERT_EQ(vob_ob_get_replica_uuid(vob, &replica), 0);
      out = std::string("vobuuid:") + tbs_uuid_to_str(&replica, text);
    });
    return out;
  }
  // The selector resources give an object named by a selector or "\tag\path" name.
  std::string object_selector(const char* name) {
    // Built in two halves. With an object numbered 42 the first is "dbid:42@", and the second is
    // the selector of its repository, giving "dbid:42@vobuuid:..." as a whole.
    std::string out;
    with_site([&] {
      vob_vob_h_t vob = nullptr;
      vob_dbid_t dbid = 0;
      ASSERT_EQ(vob_resolve_vob_obj(name, 0, 0, &vob, &dbid), 0) << name;
      char tag[256];
      ASSERT_EQ(vob_ob_get_tag(vob, 0, sizeof tag, tag), 0);
      out = "dbid:" + std::to_string(dbid) + "@";
    });
    // The repository's tag is cut out of the name. "lbtype:REL1@\sample" has an "@", so the tag is
    // what follows it. "\sample\README^^" has none, so the tag ends before the second backslash,
    // at index 7. The search starts at 1 to step over the leading backslash.
    const std::string text = name;
    const size_t at = text.find('@');
    const std::string tag =
        at != std::string::npos ? text.substr(at + 1) : text.substr(0, text.find('\\', 1));
    // Called after the block above has ended, because vob_selector opens a with_site of its own.
    return out + vob_selector(tag.c_str());
  }
  // The prefix is nine characters long; the test of resource forms cuts it off with substr(9) to
  // put another in its place.
  std::string view_selector(const char* tag) { return "viewuuid:" + wqrpc_test::view_uuid(site_, tag); }
  // The view's directory on disk, used to resolve a file as the view shows it and to plant a link
  // inside the view.
  std::string view_root(const char* tag) const { return site_.home() + "/views/" + tag; }

  // The property elements answering one property of a resource.
  std::vector<PropertyElement> properties(const std::string& type, const std::string& selector,
                                          const std::string& properties_xml, const std::string& extra = "") {
    // For requests that must succeed, since any status but "0" is recorded as a failure. `extra`
    // goes between the resource and the properties and carries further children such as a
    // name-resolver view.
    const XmlResponse r =
        xml("GetGeneralProperties",
            request("GetGeneralProperties", "1.0", resource(type, selector) + extra + properties_xml));
    EXPECT_EQ(r.status, "0") << r.status_text;
    std::vector<PropertyElement> out;
    for (size_t i = 0; i < r.pieces.size(); ++i) {
      // Skips the piece with the root's close tag. "<property>" with its ">" does not match
      // "<property:name>", so only a piece with a whole element is read.
      if (r.pieces[i].find("<property>") != std::string::npos) out.push_back(read_property(r.pieces[i]));
    }
    return out;
  }
};

// ---- The frame and XmlEcho

TEST_F(XmlRequests, EchoWritesTheRequestsChildrenInTheTextForm) {
  // The uuid is read from the site, so the expected document does not depend on a fixed value.
  const std::string uuid = wqrpc_test::view_uuid(site_, "alice_Sample_dev");
  struct Case {
    const char* title;
    std::string body;
    std::string document;
  };
  // In the text form each tag and each text starts a line of its own, two spaces deeper per level,
  // and "<b/>" becomes an open and a close line. "&quot;" comes back as a plain quote, while "&",
  // "<" and ">" are escaped again. Only the first line of a longer text is indented. The
  // envelope's name and version are not echoed.
  const Case cases[] = {
      {"a resource: ten lines", resource("view", "viewuuid:" + uuid),
       "<xmlreq:response>\n  <resource>\n    <resource:type>\n      view\n    </resource:type>\n"
       "    <resource:selector>\n      viewuuid:" +
           uuid + "\n    </resource:selector>\n  </resource>\n</xmlreq:response>\n"},
      {"a text and an empty element: seven lines", "<a>x<b/></a>",
       "<xmlreq:response>\n  <a>\n    x\n    <b>\n    </b>\n  </a>\n</xmlreq:response>\n"},
      {"entities", "<a>&amp;&lt;&gt;&quot;</a>",
       "<xmlreq:response>\n  <a>\n    &amp;&lt;&gt;\"\n  </a>\n</xmlreq:response>\n"},
      {"a text of several lines goes in one piece", "<a>one\ntwo</a>",
       "<xmlreq:response>\n  <a>\n    one\ntwo\n  </a>\n</xmlreq:response>\n"},
      {"no children", "", "<xmlreq:response>\n</xmlreq:response>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const XmlResponse r = xml("XmlEcho", request("XmlEcho", "1.0", c.body));
    // An echoed document travels in a single xmlContinueDocument part, however many children it
    // has.
    EXPECT_EQ(r.ids, (std::vector<std::string>{"xmlStartDocument", "xmlContinueDocument", "xmlEndDocument",
                                               "Status"}));
    EXPECT_EQ(r.document, c.document);
    EXPECT_EQ(r.status, "0") << r.status_text;
  }
}

// The envelope's children are found wherever they stand; only the first of each name counts, and the rest
// of the request reaches the operation.
TEST_F(XmlRequests, EnvelopeChildrenAreFoundAnywhere) {
  // Here the version stands between two other children and before the name, and a second name
  // follows the first.
  const XmlResponse r =
      xml("XmlEcho",
          "<xmlreq:request><a/><xmlreq:version>1.0</xmlreq:version><b/>"
          "<xmlreq:name>XmlEcho</xmlreq:name><xmlreq:name>Other</xmlreq:name></xmlreq:request>");
  EXPECT_EQ(r.status, "0") << r.status_text;
  // The version and the first name are gone from the echo, the other children keep their order,
  // and the second name is echoed like an ordinary child.
  EXPECT_EQ(r.document,
            "<xmlreq:response>\n  <a>\n  </a>\n  <b>\n  </b>\n  <xmlreq:name>\n    Other\n  </xmlreq:name>\n"
            "</xmlreq:response>\n");
}

// Two codes are told apart: 1001 for an argument line that is missing or has the wrong name, and
// 1072 for a document that arrives but cannot be accepted. In both cases the answer is the Status
// part alone, without even xmlStartDocument.
TEST_F(XmlRequests, RefusedRequestsWriteNoDocument) {
  struct Case {
    const char* title;
    // The whole argument text and not just a document, since some cases break the line around it.
    std::string rpcargs;
    const char* status;
    // An empty string here is found in any text, so such a case checks the parts and the code but
    // not the wording.
    const char* text_has;  // in the Status part's body
  };
  // Both document-type cases must fail, whether the entity is defined inline or points to a file.
  // In the case of the real newline the server sees just "<xmlreq:request>", an unclosed root, and
  // reports the same code as for other malformed XML.
  const Case cases[] = {
      {"another first line", "other=1\n" + xml_rpcargs(request("XmlEcho", "1.0", "")), "1001",
       "Expected arg \"xmlRequest\".  Got arg \"other\""},
      {"no rpcargs at all", "", "1001", "premature end of arg list"},
      {"a document type",
       xml_rpcargs("<!DOCTYPE r [<!ENTITY x 'y'>]>" + request("XmlEcho", "1.0", "<a>&x;</a>")), "1072",
       "The XML request cannot be read"},
      {"an outside entity",
       xml_rpcargs("<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>" +
                   request("XmlEcho", "1.0", "<a>&x;</a>")),
       "1072", "The XML request cannot be read"},
      {"not well formed", xml_rpcargs("<xmlreq:request><a></xmlreq:request>"), "1072", "The XML request"},
      // A real newline ends the argument: only the document's first line is read.
      {"a real newline", "xmlRequest=" + request("XmlEcho", "1.0", "") + "\n", "1072", "The XML request"},
      {"another root",
       xml_rpcargs("<request><xmlreq:name>XmlEcho</xmlreq:name>"
                   "<xmlreq:version>1.0</xmlreq:version></request>"),
       "1072", ""},
      {"no name", xml_rpcargs("<xmlreq:request><xmlreq:version>1.0</xmlreq:version></xmlreq:request>"),
       "1072", ""},
      {"an empty version", xml_rpcargs(request("XmlEcho", "", "")), "1072", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const XmlResponse r = post_rpcargs("XmlEcho", c.rpcargs);
    EXPECT_EQ(r.ids, std::vector<std::string>{"Status"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.status_text.find(c.text_has), std::string::npos) << r.status_text;
  }
}

// The response is an XML 1.0 document: a character an XML 1.1 request may carry as a reference, but XML 1.0
// cannot carry at all, is refused with the frame's 1072 instead of reaching the document raw. The characters
// XML 1.0 has are written as ever.
TEST_F(XmlRequests, ACharacterTheResponseCannotCarryIsRefused) {
  // The 1.1 declaration is what lets these requests through the parser. Under XML 1.0 a reference
  // such as "&#x1;" is itself an error, and the test would not get as far as writing the response.
  const std::string prolog = "<?xml version=\"1.1\" encoding=\"UTF-8\"?>";
  // The lowest and the highest control character below the space, and one between them.
  for (const char* reference : {"&#x1;", "&#x1F;", "&#x7;"}) {
    SCOPED_TRACE(reference);
    const XmlResponse r =
        xml("XmlEcho", prolog + request("XmlEcho", "1.0", std::string("<a>x") + reference + "y</a>"));
    EXPECT_EQ(r.status, "1072") << r.status_text;
    // Other parts may have gone out before the character was met, so the test demands only that
    // the document is not declared finished.
    EXPECT_EQ(std::count(r.ids.begin(), r.ids.end(), "xmlEndDocument"), 0);
    // "c > 0" leaves out the bytes of multi-byte UTF-8 characters, which are negative where char
    // is signed: 0xC3 is -61 there. Tab, line feed and carriage return are the three control
    // characters XML 1.0 allows.
    for (char c : r.document) EXPECT_FALSE(c > 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r');
  }
  // A tab, and a letter that takes the two bytes C3 A9 in UTF-8. In the expected literal the "y"
  // ends the "\xA9" escape because it is no hex digit; a letter from a to f in its place would be
  // read as part of the number.
  const XmlResponse kept = xml("XmlEcho", prolog + request("XmlEcho", "1.0", "<a>x&#x9;&#xE9;y</a>"));
  EXPECT_EQ(kept.status, "0") << kept.status_text;
  EXPECT_EQ(kept.document, "<xmlreq:response>\n  <a>\n    x\t\xC3\xA9y\n  </a>\n</xmlreq:response>\n");
}

// A request name or version the operation does not answer: the root's two tag lines, no end of document.
TEST_F(XmlRequests, AWrongVersionLeavesTheDocumentUnfinished) {
  // Name and version are checked separately: the second case has a version that would do, but the
  // name of another request than the one called by "rpc".
  const struct {
    const char* rpc;
    std::string document;
  } cases[] = {
      {"XmlEcho", request("XmlEcho", "1.1", "<a/>")},
      {"XmlEcho", request("GetHandle", "1.0", "<a/>")},
      {"GetHandle", request("GetHandle", "1.1", "<view-tag>x</view-tag>")},
      {"GetGeneralProperties", request("GetGeneralProperties", "2.0", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const XmlResponse r = xml(c.rpc, c.document);
    // Both root tags arrive, so the document would even pass xmllint. The client learns of the
    // refusal from the absent xmlEndDocument and from the status.
    EXPECT_EQ(r.ids, (std::vector<std::string>{"xmlStartDocument", "xmlContinueDocument", "Status"}));
    EXPECT_EQ(r.document, "<xmlreq:response>\n</xmlreq:response>\n");
    EXPECT_EQ(r.status, "1072");
  }
}

// ---- GetHandle

TEST_F(XmlRequests, HandlesOfSelectorsAndPaths) {
  // Resolved here without "^^", while the request below asks with it. Both must lead to the same
  // element.
  const std::string readme = object_selector("\\sample\\README");
  // The path through the view leads to the version that the view selects. object_selector cannot
  // build this value, since it expects the repository's tag in the name, so the number is read
  // here and the repository added afterwards.
  std::string readme_version;
  with_site([&] {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    ASSERT_EQ(
        vob_resolve_vob_obj((view_root("alice_Sample_dev") + "/sample/README").c_str(), 0, 0, &vob, &dbid),
        0);
    readme_version = "dbid:" + std::to_string(dbid) + "@";
  });
  // Outside the block above, because vob_selector uses with_site itself and would unset the
  // variable too early.
  readme_version += vob_selector("\\sample");
  const std::string alice = view_selector("alice_Sample_dev");
  struct Case {
    const char* title;
    std::string body;
    std::string type;      // of the resource; "" when another answer is expected
    std::string selector;  // of the resource, or the answer's whole text form
  };
  // Precedence is tested by pairing a good choice with one that could not work: the object
  // selector is used although the path is "nope", and the view tag although the view selector is
  // nonsense. A missing object or view gives object-not-found, and a request that names too little
  // gives an exception. All of them are answered with status 0.
  const Case cases[] = {
      {"a repository", "<object-selector>vob:\\sample</object-selector>", "vob", vob_selector("\\sample")},
      {"\"/\" stands for \"\\\"", "<object-selector>vob:/sample</object-selector>", "vob",
       vob_selector("\\sample")},
      {"a label type", "<object-selector>lbtype:REL1@\\sample</object-selector>", "lbtype",
       object_selector("lbtype:REL1@\\sample")},
      {"a stream", "<object-selector>stream:alice_Sample_dev@\\samplepvob</object-selector>", "stream",
       object_selector("stream:alice_Sample_dev@\\samplepvob")},
      {"an element", "<object-selector>\\sample\\README^^</object-selector>", "element", readme},
      {"a view by its uuid", "<object-selector>" + alice + "</object-selector>", "view", alice},
      {"the selector wins over a path",
       "<view-relative-path>nope</view-relative-path><object-selector>vob:\\sample</object-selector>", "vob",
       vob_selector("\\sample")},
      {"a path",
       "<view-tag>alice_Sample_dev</view-tag><view-relative-path>sample/README</view-relative-path>",
       "version", readme_version},
      {"a path with a leading \"/\"",
       "<view-tag>alice_Sample_dev</view-tag><view-relative-path>/sample/README</view-relative-path>",
       "version", readme_version},
      {"a path with backslashes",
       "<view-relative-path>\\sample\\README</view-relative-path><view-selector>" + alice +
           "</view-selector>",
       "version", readme_version},
      {"the tag wins over the view selector",
       "<view-tag>alice_Sample_dev</view-tag><view-selector>viewuuid:nonsense</view-selector>"
       "<view-relative-path>sample/README</view-relative-path>",
       "version", readme_version},
      {"no object",
       "<view-tag>alice_Sample_dev</view-tag><view-relative-path>sample/NOPE</view-relative-path>", "",
       lines({{1, "<object-not-found>"}, {1, "</object-not-found>"}})},
      {"no such view", "<view-tag>nobody</view-tag><view-relative-path>sample/README</view-relative-path>",
       "", lines({{1, "<object-not-found>"}, {1, "</object-not-found>"}})},
      {"neither selector nor path", "<view-tag>alice_Sample_dev</view-tag>", "",
       lines({{1, "<exception>"}, {1, "</exception>"}})},
      {"a path without view", "<view-relative-path>sample/README</view-relative-path>", "",
       lines({{1, "<exception>"}, {1, "</exception>"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const XmlResponse r = xml("GetHandle", request("GetHandle", "1.0", c.body));
    // The answer always takes two pieces here, the root's open tag together with the one answer
    // element, then the close tag.
    EXPECT_EQ(r.ids, (std::vector<std::string>{"xmlStartDocument", "xmlContinueDocument",
                                               "xmlContinueDocument", "xmlEndDocument", "Status"}));
    EXPECT_EQ(r.status, "0") << r.status_text;
    ASSERT_EQ(r.pieces.size(), 2u);
    // An empty type marks the rows whose `selector` column already holds the complete text of the
    // answer.
    EXPECT_EQ(r.pieces[0],
              "<xmlreq:response>\n" + (c.type.empty() ? c.selector : resource_lines(1, c.type, c.selector)));
    EXPECT_EQ(r.pieces[1], "</xmlreq:response>\n");
  }
}

// A path that leaves the view is refused before anything is resolved: an exception carrying 1072's message.
TEST_F(XmlRequests, HandlePathsStayInsideTheView) {
  // The link sits inside one view and points into another. "sample/out/README" therefore leaves
  // the view without any ".." in it, which a check of the path's text alone would not notice.
  const std::string outside = view_root("bob_base") + "/sample";
  ASSERT_EQ(symlink(outside.c_str(), (view_root("alice_Sample_dev") + "/sample/out").c_str()), 0);
  // Three ways out: upwards at once, upwards after a step inside, and through the link.
  for (const char* path : {"../README", "sample/../../bob_base/sample/README", "sample/out/README"}) {
    SCOPED_TRACE(path);
    const XmlResponse r = xml("GetHandle", request("GetHandle", "1.0",
                                                   std::string("<view-tag>alice_Sample_dev</view-tag>"
                                                               "<view-relative-path>") +
                                                       path + "</view-relative-path>"));
    // The refusal is an answer of the operation, so the request itself still succeeds and the
    // reason stands in the document.
    EXPECT_EQ(r.status, "0") << r.status_text;
    ASSERT_EQ(r.pieces.size(), 2u);
    // The text is the captured message, its own line end included.
    EXPECT_EQ(r.pieces[0], "<xmlreq:response>\n" +
                               lines({{1, "<exception>"},
                                      {2, std::string("An invalid argument was used for \"") + path + "\"\n"},
                                      {1, "</exception>"}}));
  }
}

// ---- Resources

TEST_F(XmlRequests, ResourcesAreReadInEveryFormAndWrittenBack) {
  const std::string alice = view_selector("alice_Sample_dev");
  const std::string sample = vob_selector("\\sample");
  const std::string version = object_selector("\\sample\\src\\hello.c^^/trunk/2");
  // The same file as the line above without the branch and version: "^^" alone names the element,
  // "^^/trunk/2" one version of it.
  const std::string element = object_selector("\\sample\\src\\hello.c^^");
  struct Case {
    const char* title;
    std::string resource_xml;
    std::string status;
    // The type comes back as it was asked. The selector may change its form: a stream asked for by
    // name is written back as "dbid:...".
    std::string type, selector;  // of the resource written back
  };
  // The code tells what was wrong: 1072 for a malformed resource or selector, 1001 for an unknown
  // type name, 1002 for an object that does not exist. Type names and the "viewuuid:" prefix are
  // compared with their case. A version's selector given with type "element" is accepted, so the
  // type is not checked against the object there.
  const Case cases[] = {
      {"a view", resource("view", alice), "0", "view", alice},
      {"a repository", resource("vob", sample), "0", "vob", sample},
      {"a repository by tag", resource("vob", "vob:\\sample"), "1072", "", ""},
      {"an element", resource("element", element), "0", "element", element},
      {"a version", resource("version", version), "0", "version", version},
      {"a version read as an element", resource("element", version), "0", "element", version},
      {"an object by its own selector", resource("stream", "stream:alice_Sample_dev@\\samplepvob"), "0",
       "stream", object_selector("stream:alice_Sample_dev@\\samplepvob")},
      {"the selector first",
       "<resource><resource:selector>" + alice +
           "</resource:selector><resource:type>view</resource:type>"
           "</resource>\n",
       "0", "view", alice},
      {"a third child",
       "<resource><resource:type>view</resource:type><resource:selector>" + alice +
           "</resource:selector><x/></resource>\n",
       "1072", "", ""},
      {"no type", "<resource><resource:selector>" + alice + "</resource:selector></resource>\n", "1072", "",
       ""},
      {"\"viewuuid:\" alone", resource("view", "viewuuid:"), "1072", "", ""},
      {"\"VIEWUUID:\"", resource("view", "VIEWUUID:" + alice.substr(9)), "1072", "", ""},
      {"an unknown type", resource("vobs", sample), "1001", "", ""},
      {"a type in capitals", resource("VIEW", alice), "1001", "", ""},
      {"no such object", resource("version", "dbid:999999@" + sample), "1002", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // This property gives the same constant text for each resource accepted here, so differences
    // between the answers come from the resource alone.
    const XmlResponse r = xml("GetGeneralProperties", request("GetGeneralProperties", "1.0",
                                                              c.resource_xml + property("example:example")));
    EXPECT_EQ(r.status, c.status) << r.status_text;
    if (c.status != "0") {
      // A resource that is refused still leaves both root tags, but no property element.
      EXPECT_EQ(r.document, "<xmlreq:response>\n</xmlreq:response>\n");
      continue;
    }
    ASSERT_EQ(r.pieces.size(), 2u) << r.document;
    EXPECT_EQ(r.pieces[0],
              "<xmlreq:response>\n" + value_lines("example:example",
                                                  "this is an example of a single-valued string property",
                                                  "string", c.type, c.selector));
  }
  // An unknown type name is printed.
  const XmlResponse r =
      xml("GetGeneralProperties", request("GetGeneralProperties", "1.0", resource("vobs", sample)));
  // The request asks for no property, so the message can only come from reading the resource.
  EXPECT_NE(r.status_text.find("Unsupported resource type: \"vobs\"."), std::string::npos) << r.status_text;
}

// ---- GetGeneralProperties

// One element of the answer: its form ("value", "list", "exception", "not supported"), type and value.
struct Expected {
  // A reduced view of PropertyElement, small enough to write out in a table. For any form but
  // "value" the other two fields are empty.
  std::string form, type, value;
};

std::vector<Expected> forms(const std::vector<PropertyElement>& elements) {
  std::vector<Expected> out;
  for (const PropertyElement& e : elements) {
    // Type and value are blanked unless the form is "value", so a row can say {"list", "", ""}
    // without stating what the heading holds in those places.
    out.push_back({e.form, e.form == "value" ? e.type : "", e.form == "value" ? e.value : ""});
  }
  return out;
}

// Lets EXPECT_EQ compare whole vectors. It has to stay in the namespace of Expected, where
// argument-dependent lookup finds it.
bool operator==(const Expected& a, const Expected& b) {
  return a.form == b.form && a.type == b.type && a.value == b.value;
}

// GoogleTest picks this up to print the elements of a failed comparison; without it they would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << "{" << e.form << ", " << e.type << ", " << e.value << "}";
}

// One or two properties of every family, asked of the sample's objects: the forms, types and values of
// the elements, each element naming the property and the resource asked.
TEST_F(XmlRequests, PropertiesOfEveryFamily) {
  // All selectors are read from the site before the table is built, so the rows hold no object
  // numbers or uuids that change with the sample.
  const std::string sample = vob_selector("\\sample");
  const std::string pvob = vob_selector("\\samplepvob");
  const std::string alice = view_selector("alice_Sample_dev");
  const std::string bob = view_selector("bob_base");
  auto object = [this](const char* name) { return object_selector(name); };
  const std::string readme = object("\\sample\\README^^/trunk/1");
  const std::string rel1 = object("lbtype:REL1@\\sample"), rel2 = object("lbtype:REL2@\\sample");
  const std::string dev = object("stream:alice_Sample_dev@\\samplepvob");
  const std::string integration = object("stream:Sample_Integration@\\samplepvob");
  const std::string sample_project = object("project:Sample@\\samplepvob");
  const std::string tracked = object("project:Tracked@\\samplepvob");
  const std::string products = object("folder:Products@\\samplepvob");
  const std::string root_folder = object("folder:RootFolder@\\samplepvob");
  const std::string component = object("component:sample@\\samplepvob");
  const std::string bl1 = object("baseline:Sample_BL1@\\samplepvob");
  const std::string initial = object("baseline:sample_INITIAL@\\samplepvob");
  const std::string fix = object("activity:fix_greeting@\\samplepvob");
  // A list is answered by this heading and then one value element per entry. An empty list is the
  // heading alone.
  const Expected list{"list", "", ""};
  const Expected exception{"exception", "", ""};
  auto value = [](const std::string& type, const std::string& text) { return Expected{"value", type, text}; };
  // The property exists but there is nothing to name, as with the parent of an integration stream.
  // This differs from an empty text, which has type "string", as the comment of a stream shows.
  const Expected null = value("null", "");
  const Expected yes = value("boolean", "true"), no = value("boolean", "false");
  struct Row {
    std::string type, selector, property;
    std::vector<Expected> expected;
    std::string extra = "";  // further request children
  };
  // A version's path relative to a view can only be told with a view to resolve it in. The row
  // without this child expects an exception.
  const std::string resolver = "<name-resolver-view><resource:type>view</resource:type><resource:selector>" +
                               alice + "</resource:selector></name-resolver-view>";
  // Entries of a list are compared in order, so a row fixes their sequence as well. An exception
  // answers a known property asked of the wrong kind of resource, "not supported" a name nobody
  // handles. Names must match exactly: capitals or a trailing space make them unknown.
  const Row rows[] = {
      // vob
      {"vob", sample, "vob:tag", {value("string", "\\sample")}},
      {"vob", sample, "vob:is-project-vob", {no}},
      {"vob", sample, "vob:root-project-folder", {null}},
      {"vob", pvob, "vob:root-project-folder", {value("folder", root_folder)}},
      {"vob", sample, "vob:label-type-list", {list, value("lbtype", rel1), value("lbtype", rel2)}},
      {"vob",
       sample,
       "vob:branch-type-list",
       // the development stream's branch type comes with the stream
       {list, value("brtype", object("brtype:trunk@\\sample")),
        value("brtype", object("brtype:dev@\\sample")), value("brtype", object("brtype:west_dev@\\sample")),
        value("brtype", object("brtype:alice_Sample_dev@\\sample"))}},
      {"vob", sample, "vob:trigger-type-list", {list}},
      {"vob", sample, "vob:component-list", {list}},
      {"vob", pvob, "vob:component-list", {list, value("component", component)}},
      {"view", alice, "vob:tag", {exception}},
      // vob-object
      {"lbtype", rel2, "vob-object:vob", {value("vob", sample)}},
      {"stream", dev, "vob-object:comment", {value("string", "")}},
      // view
      {"view", alice, "view:tag", {value("string", "alice_Sample_dev")}},
      {"view", alice, "view:stream", {value("stream", dev)}},
      {"view", bob, "view:stream", {null}},
      // version
      {"version", readme, "version:version-id", {value("string", "/trunk/1")}},
      {"version", readme, "version:element", {value("element", object("\\sample\\README^^"))}},
      {"version", readme, "version:view-relative-path", {value("path", "sample/README")}, resolver},
      {"version", readme, "version:view-relative-path", {exception}},
      // type-object
      {"lbtype", rel2, "type-object:scope", {value("string", "global")}},
      {"lbtype", rel2, "type-object:has-shared-mastership", {yes}},
      {"lbtype", rel1, "type-object:scope", {value("string", "none")}},
      {"lbtype", rel1, "type-object:has-shared-mastership", {no}},
      // stream
      {"stream", dev, "stream:project", {value("project", sample_project)}},
      {"stream", dev, "stream:parent-stream", {value("stream", integration)}},
      {"stream", integration, "stream:parent-stream", {null}},
      {"stream", dev, "stream:is-integration-stream", {no}},
      {"stream", dev, "stream:foundation-baseline-list", {list, value("baseline", bl1)}},
      {"stream", integration, "stream:substream-list", {list, value("stream", dev)}},
      {"stream", dev, "stream:view-list", {list, value("view", alice)}},
      // project
      {"project", sample_project, "project:is-zelvor-enabled", {no}},
      {"project", sample_project, "project:zelvor-user-database", {null}},
      {"project", tracked, "project:is-zelvor-enabled", {yes}},
      {"project", tracked, "project:zelvor-user-database", {value("string", "/DEFCT")}},
      {"project", sample_project, "project:integration-stream", {value("stream", integration)}},
      {"project",
       sample_project,
       "project:stream-list",
       {list, value("stream", integration), value("stream", dev)}},
      {"project", sample_project, "project:project-folder", {value("folder", products)}},
      {"project", sample_project, "project:recommended-baseline-list", {list, value("baseline", bl1)}},
      // project-folder
      {"folder", products, "project-folder:is-root", {no}},
      {"folder", products, "project-folder:parent-folder", {value("folder", root_folder)}},
      {"folder", root_folder, "project-folder:parent-folder", {null}},
      {"folder", root_folder, "project-folder:subfolder-list", {list, value("folder", products)}},
      {"folder",
       products,
       "project-folder:project-list",
       {list, value("project", sample_project), value("project", tracked)}},
      // component
      {"component", component, "component:has-root-directory-element", {yes}},
      {"component", component, "component:initial-baseline", {value("baseline", initial)}},
      {"component",
       component,
       "component:root-directory-element",
       {value("element", object("\\sample\\.^^"))}},
      // baseline
      {"baseline", bl1, "baseline:component", {value("component", component)}},
      {"baseline", bl1, "baseline:stream", {value("stream", integration)}},
      {"baseline", initial, "baseline:stream", {null}},
      {"baseline", initial, "baseline:is-initial", {yes}},
      // activity: its own stream; on a baseline the same as baseline:stream
      {"activity", fix, "activity:headline", {value("string", "Fix the greeting")}},
      {"activity", fix, "activity:stream", {value("stream", dev)}},
      {"baseline", bl1, "activity:stream", {value("stream", integration)}},
      // named-object, example
      {"stream", dev, "named-object:name", {value("string", "alice_Sample_dev")}},
      {"vob",
       sample,
       "example:example",
       {value("string", "this is an example of a single-valued string property")}},
      {"view",
       bob,
       "example:list-valued-example",
       {list, value("string", "prop value #1"), value("string", "prop value #2"),
        value("string", "prop value #3"), value("string", "prop value #4"),
        value("string", "prop value #5")}},
      // names without a handler
      {"vob", sample, "VOB:TAG", {{"not supported", "", ""}}},
      {"vob", sample, "vob:tag ", {{"not supported", "", ""}}},
      {"vob", sample, "vob:nothing", {{"not supported", "", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type + " " + row.property);
    const std::vector<PropertyElement> elements =
        properties(row.type, row.selector, property(row.property), row.extra);
    EXPECT_EQ(forms(elements), row.expected);
    for (const PropertyElement& e : elements) {
      // Holds for each element, so every entry of a list repeats the name and the resource that
      // its heading gave.
      EXPECT_EQ(e.name, row.property);
      EXPECT_EQ(e.resource_type, row.type);
      EXPECT_EQ(e.resource_selector, row.selector);
      // The exceptions in this table carry no messages either. Those that do are tested with
      // failing libraries further down.
      EXPECT_EQ(e.messages, "(none)");
    }
  }
}

// Nested properties follow each value they are asked of, evaluated on the resource that value designates.
TEST_F(XmlRequests, NestedPropertiesFollowTheirValues) {
  // These objects serve on both sides of the table: as the value of one element and as the
  // resource that the elements nested under it were asked of.
  const std::string dev = object_selector("stream:alice_Sample_dev@\\samplepvob");
  const std::string integration = object_selector("stream:Sample_Integration@\\samplepvob");
  const std::string project = object_selector("project:Sample@\\samplepvob");
  const std::string name = property("named-object:name");
  struct Element {
    // The resource the element was evaluated on. For a nested element it is the value of the
    // element it belongs to.
    std::string form, name, value, resource_selector;
  };
  struct Case {
    const char* title;
    std::string resource_type, resource_selector, properties;
    std::vector<Element> expected;
  };
  // The order is depth first: each entry of a list is followed by its nested answers before the
  // next entry comes. With the malformed nested property the heading and the first stream are
  // written, the failure then drops the second stream, and the next property at the top is still
  // answered.
  const Case cases[] = {
      {"a value's nested property, on the value's object",
       "stream",
       dev,
       property("stream:project", name),
       {{"value", "stream:project", project, dev}, {"value", "named-object:name", "Sample", project}}},
      {"each entry of a list is followed by its own",
       "project",
       project,
       property("project:stream-list", name + property("stream:is-integration-stream")),
       {{"list", "project:stream-list", "", project},
        {"value", "project:stream-list", integration, project},
        {"value", "named-object:name", "Sample_Integration", integration},
        {"value", "stream:is-integration-stream", "true", integration},
        {"value", "project:stream-list", dev, project},
        {"value", "named-object:name", "alice_Sample_dev", dev},
        {"value", "stream:is-integration-stream", "false", dev}}},
      {"to any depth",
       "stream",
       dev,
       property("stream:project", property("project:integration-stream", name)),
       {{"value", "stream:project", project, dev},
        {"value", "project:integration-stream", integration, project},
        {"value", "named-object:name", "Sample_Integration", integration}}},
      // A value that designates no resource has no nested properties; the next property is still asked.
      {"a string value stops its nesting",
       "stream",
       dev,
       property("named-object:name", property("stream:project")) + property("stream:is-read-only"),
       {{"value", "named-object:name", "alice_Sample_dev", dev},
        {"value", "stream:is-read-only", "false", dev}}},
      // A failure among the nested properties stops the rest of the list, not the request.
      {"a malformed nested property",
       "project",
       project,
       property("project:stream-list", "<other/>") + property("project:is-single-stream"),
       {{"list", "project:stream-list", "", project},
        {"value", "project:stream-list", integration, project},
        {"value", "project:is-single-stream", "false", project}}},
      {"a nested name without handler",
       "stream",
       dev,
       property("stream:project", property("project:nothing")),
       {{"value", "stream:project", project, dev}, {"not supported", "project:nothing", "", project}}},
      {"two names: the second is a nested element that fails",
       "stream",
       dev,
       "<property><property:name>stream:project</property:name><property:name>x</property:name></property>" +
           property("stream:is-read-only"),
       {{"value", "stream:project", project, dev}, {"value", "stream:is-read-only", "false", dev}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const XmlResponse r =
        xml("GetGeneralProperties", request("GetGeneralProperties", "1.0",
                                            resource(c.resource_type, c.resource_selector) + c.properties));
    EXPECT_EQ(r.status, "0") << r.status_text;
    // The root's open tag, one part per property element, the root's close tag.
    ASSERT_EQ(r.pieces.size(), c.expected.size() + 1) << r.document;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      // Piece i is element i. The first piece also has the root's open tag, which read_property
      // passes over.
      const PropertyElement e = read_property(r.pieces[i]);
      EXPECT_EQ(e.form, c.expected[i].form);
      EXPECT_EQ(e.name, c.expected[i].name);
      // For the other forms the table leaves the value empty, while the element read back may hold
      // "(none)" or another text there.
      if (e.form == "value") {
        EXPECT_EQ(e.value, c.expected[i].value);
      }
      EXPECT_EQ(e.resource_selector, c.expected[i].resource_selector);
    }
    EXPECT_EQ(r.pieces.back(), "</xmlreq:response>\n");
  }
}

// What ends a request before or while its properties are evaluated.
TEST_F(XmlRequests, GeneralPropertiesRequestFailures) {
  // Also the resource expected in each element written, including the case that names a second
  // resource.
  const std::string dev = object_selector("stream:alice_Sample_dev@\\samplepvob");
  const std::string sample = vob_selector("\\sample");
  const std::string empty_document = "<xmlreq:response>\n</xmlreq:response>\n";
  struct Case {
    const char* title;
    std::string body;
    const char* status;
    // Counts those written before the failure, which shows how far the request got.
    std::vector<std::string> names;  // the property elements written, by name
  };
  // A bad name-resolver view ends the request before any property is answered, although the
  // property asked does not need it. A property without a name is met later, so the one before it
  // is already written and the one after it is not reached.
  const Case cases[] = {
      {"no property: the root alone, finished", resource("stream", dev), "0", {}},
      {"no resource", property("stream:project"), "1072", {}},
      {"a name-resolver view of another type",
       resource("stream", dev) + "<name-resolver-view><resource:type>vob</resource:type><resource:selector>" +
           sample + "</resource:selector></name-resolver-view>" + property("stream:project"),
       "1072",
       {}},
      {"a name-resolver view that cannot be read",
       resource("stream", dev) +
           "<name-resolver-view><resource:type>view</resource:type></name-resolver-view>" +
           property("stream:project"),
       "1072",
       {}},
      {"a property without name ends the request after those before it",
       resource("stream", dev) + property("stream:is-read-only") + "<property><property:name/></property>" +
           property("stream:project"),
       "1072",
       {"stream:is-read-only"}},
      {"the first resource counts",
       resource("stream", dev) + resource("vob", sample) + property("named-object:name"),
       "0",
       {"named-object:name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const XmlResponse r = xml("GetGeneralProperties", request("GetGeneralProperties", "1.0", c.body));
    EXPECT_EQ(r.status, c.status) << r.status_text;
    // The formula fits both shapes: without elements the two root tags share one piece, and with n
    // elements there are n pieces and one for the close tag.
    ASSERT_EQ(r.pieces.size(), c.names.size() + 1) << r.document;
    for (size_t i = 0; i < c.names.size(); ++i) {
      const PropertyElement e = read_property(r.pieces[i]);
      EXPECT_EQ(e.name, c.names[i]);
      EXPECT_EQ(e.resource_selector, dev);
    }
    if (c.names.empty()) {
      EXPECT_EQ(r.pieces[0], empty_document);
    }
    const bool finished = std::string(c.status) == "0";
    // Status comes last, so the end part can only stand just before it. It must be there for
    // status 0 and missing for the others, even when elements were written.
    EXPECT_EQ(r.ids[r.ids.size() - 2] == "xmlEndDocument", finished);
  }
}

// The stand-in made to fail where a handler must tell of it: the captured messages go with the element.
class XmlRequestsOverFailingLibraries : public XmlRequests {
 protected:
  // The first setting serves the component and the change set in the test below, the second the
  // list of label types.
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"VCSTORE_FAIL=SUM_Component::crde.unavailable,SUM_Activity::change_set.unavailable",
         "VCSTORE_EMPTY_BATCHES=3"});
  }
};

TEST_F(XmlRequestsOverFailingLibraries, FailuresBecomeExceptionsWithTheirMessages) {
  const std::string component = object_selector("component:sample@\\samplepvob");
  std::vector<PropertyElement> e =
      properties("component", component, property("component:root-directory-element"));
  // An ASSERT, because the lines after it index the first element.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].form, "exception");
  // The newline at the end belongs to the captured message; text_of removed only the one that ends
  // the text's line.
  EXPECT_EQ(e[0].messages, "Could not retrieve root directory element for component: \"sample\".\n");
  EXPECT_EQ(e[0].resource_selector, component);
  // The change set that could not be listed whole has one entry more, which designates nothing.
  const std::string fix = object_selector("activity:fix_greeting@\\samplepvob");
  // The number of versions is left open; the first and the last element are checked. They cannot
  // be one and the same, since no element has both forms.
  e = properties("activity", fix, property("activity:change-set-version-list"));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front().form, "list");
  EXPECT_EQ(e.back().form, "exception");
  // A type enumeration whose first batches come empty reads on until its objects come.
  const std::string sample = vob_selector("\\sample");
  e = properties("vob", sample, property("vob:label-type-list"));
  // Taking an empty batch for the end of the enumeration would leave the heading alone here.
  ASSERT_EQ(forms(e), (std::vector<Expected>{{"list", "", ""},
                                             {"value", "lbtype", object_selector("lbtype:REL1@\\sample")},
                                             {"value", "lbtype", object_selector("lbtype:REL2@\\sample")}}));
}

// Nested properties can ask for answers that double with every level: the document's bound stops them, and
// the request is refused instead of answered in part.
class XmlRequestsWithASmallDocumentBound : public XmlRequests {
 protected:
  std::vector<std::string> environment() const override {
    // Small enough to be reached after a few dozen elements, so the test need not produce a large
    // answer.
    return site_.environment({"WQWEB_XML_RESPONSE_MAX_BYTES=20000"});
  }
};

TEST_F(XmlRequestsWithASmallDocumentBound, AnAnswerBeyondTheBoundIsRefused) {
  // Every label type's repository, whose label types, ... 2^40 elements when nothing stops it.
  std::string nested = property("vob:tag");
  // Built from the inside out. The sample repository has two label types, and each leads back to
  // the repository, so a level doubles the answer while the request grows by just one pair of
  // elements.
  for (int level = 0; level < 40; ++level) {
    nested = property("vob:label-type-list", property("vob-object:vob", nested));
  }
  const std::string sample = vob_selector("\\sample");
  const XmlResponse big =
      xml("GetGeneralProperties", request("GetGeneralProperties", "1.0", resource("vob", sample) + nested));
  // The bound is reported as a bad argument, although the request is well formed and its resource
  // exists.
  EXPECT_EQ(big.status, "1001");
  EXPECT_NE(big.status_text.find("An invalid argument was used for \"xmlRequest\""), std::string::npos)
      << big.status_text;
  EXPECT_EQ(big.ids.back(), "Status");
  EXPECT_EQ(std::count(big.ids.begin(), big.ids.end(), "xmlEndDocument"), 0);
  // What was sent stays within the bound, and the missing close tag and end part show a client
  // that it is incomplete.
  EXPECT_LE(big.document.size(), 20000u);
  EXPECT_EQ(big.document.find("</xmlreq:response>"), std::string::npos);
  // Shows that the failure came while the answer was being written: pieces sent before the bound
  // was reached have already gone to the client.
  EXPECT_GT(big.pieces.size(), 10u);
  // Within the bound the same request is answered whole.
  const XmlResponse small =
      xml("GetGeneralProperties",
          request("GetGeneralProperties", "1.0",
                  resource("vob", sample) + property("vob:label-type-list", property("vob-object:vob"))));
  // One level gives five elements: the heading, two label types, and the repository after each of
  // them.
  EXPECT_EQ(small.status, "0") << small.status_text;
  EXPECT_EQ(small.ids[small.ids.size() - 2], "xmlEndDocument");
}

}  // namespace
