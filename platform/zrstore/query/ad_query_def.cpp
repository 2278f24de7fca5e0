/*
 * Holds the filter tree, display fields and declared SQL of a query, and turns them into XML and
 * back. Filters enter the tree through the builder methods, which test field and operator first.
 * GetStoredForm writes the XML, PutQueryDef and BuildBucket hand its bytes to a workspace bucket,
 * and GetQueryOrChartByDbId reads them back through StoredFormReader, which calls the same
 * builders. Writer and reader share element names, attribute names and defaults, so a change on
 * one side needs its match on the other. GetSQL gives a readable text and plays no part in
 * storing.
 */
#include "platform/zrstore/query/ad_query_def.h"

#include "platform/storecommon/store_text.h"
#include "platform/storecommon/xml_parser_setup.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <xercesc/dom/DOM.hpp>

#include <string>

namespace x = xercesc;

namespace {

// Filters of a stored form nest at most this deep; the bound keeps a damaged form from exhausting the stack.
constexpr int kMaxStoredFilterDepth = 64;

// Throws in every case, so callers use the tested value after it without an else branch.
[[noreturn]] void invalid(const std::u16string& text) {
  throw PaMsgException(zr_msg::kInvalidArgument, text);
}

// The bytes carry no terminating zero; the vector's size is the exact length of the UTF-8 text.
std::vector<unsigned char> utf8_bytes(const std::u16string& text) {
  const std::string bytes = zrstore::to_utf8(text);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace

AdQueryDef::AdQueryDef(AdSessionPtr session, const AdEntityDef* primary)
    : session_(std::move(session)), primary_(primary) {}

AdQueryDef::~AdQueryDef() = default;

bool AdQueryDef::IsChart() const { return type_ == zr_bucket_type::kChart; }

bool AdQueryDef::IsMultiType() const { return primary_ != nullptr && primary_->IsFamily(); }

// Replacing the tree destroys the old one, so node pointers handed out before are dead afterwards.
// A null parent replaces the tree even when top is 0.
AdFilterNode* AdQueryDef::BuildFilter(AdFilterNode* parent, int bool_op, int top) {
  if (top != 0 || parent == nullptr) {
    top_.reset(new AdFilterNode(nullptr, bool_op));
    return top_.get();
  }
  return parent->AddChild(std::unique_ptr<AdFilterNode>(new AdFilterNode(parent, bool_op)));
}

// The filter must already name its final parent: null when it becomes the root, otherwise the
// given parent, as AddChild requires. Both casts hold because the node returned is the very filter
// passed in.
AdFieldFilter* AdQueryDef::AddFieldFilter(AdFilterNode* parent, std::unique_ptr<AdFieldFilter> filter,
                                          int top) {
  if (top != 0 || parent == nullptr) {
    top_ = std::move(filter);
    return static_cast<AdFieldFilter*>(top_.get());
  }
  return static_cast<AdFieldFilter*>(parent->AddChild(std::move(filter)));
}

AdFieldFilter* AdQueryDef::BuildFilter(AdFilterNode* parent, const AdFieldPathPtr& path, int comp_op,
                                       const std::u16string* text, int top) {
  // Both tests run before a node is made, so a refused filter leaves the present tree as it was,
  // even when top asks for a replacement.
  if (!IsFieldPathLegalForFilter(path)) invalid(u"The field cannot be filtered on.");
  if (!AdIsCompOpLegalForDataKind(comp_op, path->GetDataKind()))
    invalid(u"The operator " + zrstore::decimal(comp_op) + u" does not suit the field " + path->GetText() +
            u".");
  // With top set the given parent is ignored, and the new root must not point to a node of the
  // tree it is about to replace.
  std::unique_ptr<AdFieldFilter> filter(new AdFieldFilter(top != 0 ? nullptr : parent, path, comp_op));
  // A null text means no value at all, while a pointer to an empty string adds one empty value.
  if (text != nullptr) filter->AddValue(*text);
  return AddFieldFilter(parent, std::move(filter), top);
}

// There is no path to test here: a unique key compares as text, so only the operator is checked,
// against the text kind.
AdFieldFilter* AdQueryDef::BuildUniqueKeyFilter(AdFilterNode* parent, int comp_op, const std::u16string* text,
                                                int top) {
  if (!AdIsCompOpLegalForDataKind(comp_op, AdFieldPath::kText))
    invalid(u"The operator " + zrstore::decimal(comp_op) + u" does not suit the unique key.");
  std::unique_ptr<AdFieldFilter> filter(new AdFieldFilter(top != 0 ? nullptr : parent, nullptr, comp_op));
  if (text != nullptr) filter->AddValue(*text);
  return AddFieldFilter(parent, std::move(filter), top);
}

// Every node pointer of this tree that a caller still holds is dead after this call.
void AdQueryDef::UnbuildFilter() { top_.reset(); }

// Walks the tree with a stack of its own instead of recursion. The pointers returned belong to the
// tree and last no longer than it does.
std::vector<AdFieldFilter*> AdQueryDef::GetPromptedFilters() const {
  std::vector<AdFieldFilter*> prompted;
  std::vector<AdFilterNode*> pending;
  if (top_) pending.push_back(top_.get());
  while (!pending.empty()) {
    AdFilterNode* node = pending.back();
    pending.pop_back();
    if (node->IsFieldFilter()) {
      AdFieldFilter* filter = static_cast<AdFieldFilter*>(node);
      if (!filter->GetPrompt().empty()) prompted.push_back(filter);
      continue;
    }
    // Pushed last to first because the stack pops the newest entry: for children A and B it pushes
    // B, then A, and so visits A and all below it before B.
    for (int i = node->NumChildren() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
  }
  return prompted;
}

bool AdQueryDef::IsFieldPathLegalForFilter(const AdFieldPathPtr& path) const {
  return AdIsFieldPathLegalForFilter(session_, path);
}

bool AdQueryDef::IsFieldPathLegalForQuery(const AdFieldPathPtr& path) const {
  return AdIsFieldPathLegalForQuery(path);
}

// Positions count from 1 and the vector from 0: with three fields, position 3 gives index 2, while
// 0 and 4 give null.
AdQueryFieldDef* AdQueryDef::GetField(int position) const {
  return position >= 1 && position <= GetNumFields() ? fields_[static_cast<size_t>(position - 1)].get()
                                                     : nullptr;
}

// Position count + 1 appends: with three fields, 4 is allowed and 5 throws. The vector owns each
// field through a pointer, so a returned field keeps its address when later inserts shift or
// regrow the vector.
AdQueryFieldDef* AdQueryDef::InsertField(int position, bool unique_key) {
  if (position < 1 || position > GetNumFields() + 1)
    invalid(u"There is no display field position " + zrstore::decimal(position) + u".");
  auto at = fields_.insert(fields_.begin() + (position - 1),
                           std::unique_ptr<AdQueryFieldDef>(new AdQueryFieldDef(unique_key)));
  return at->get();
}

AdQueryFieldDef* AdQueryDef::AddFieldAt(int position) { return InsertField(position, false); }

AdQueryFieldDef* AdQueryDef::AddUniqueKeyFieldAt(int position) { return InsertField(position, true); }

// Destroys the field, so pointers to it die, and moves later fields down by one: after removing
// position 1 of three, the old position 2 answers to 1.
void AdQueryDef::RemoveFieldAt(int position) {
  if (position < 1 || position > GetNumFields())
    invalid(u"There is no display field position " + zrstore::decimal(position) + u".");
  fields_.erase(fields_.begin() + (position - 1));
}

// Compares addresses, not contents, so a field taken from a copy of this definition gives 0 even
// if it looks the same.
int AdQueryDef::GetResultPositionByField(const AdQueryFieldDef* field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].get() == field) return static_cast<int>(i + 1);
  return 0;
}

bool AdQueryDef::IsAggregated() const {
  for (const auto& field : fields_)
    if (field->GetAggregate() != zr_aggregate::kNone || field->GetIsGroupBy()) return true;
  return false;
}

void AdQueryDef::SetDeclaredSQL(const std::u16string& sql) {
  const unsigned writers = zr_privilege::kRawSqlWriter | zr_privilege::kSuperUser;
  // Either privilege bit is enough, and a missing session counts as having neither. Clearing the
  // text needs no right, and a refusal throws before the old text is touched.
  if (!sql.empty() && !(session_ && (session_->GetSessionUserPrivileges() & writers) != 0))
    throw PaMsgException(zr_msg::kMissingPrivileges,
                         u"Declaring SQL for a query needs the raw SQL writer right.");
  sql_ = sql;
}

namespace {

// Indexed directly by the zr_comp_op number, so the order must follow those constants: 7 gives
// LIKE, 14 gives NOT IN.
const char16_t* const kCompOpWords[] = {u"?",           u"=",       u"<>",          u"<",        u"<=",
                                        u">",           u">=",      u"LIKE",        u"NOT LIKE", u"BETWEEN",
                                        u"NOT BETWEEN", u"IS NULL", u"IS NOT NULL", u"IN",       u"NOT IN"};

// Appends to the text, recursing through boolean nodes, each in its own parentheses. A prompt
// shows as a question mark after the values: operator 1 on Priority with a prompt and no value
// gives "Priority = ?".
void describe_filter(const AdFilterNode* node, std::u16string& out) {
  if (node->IsFieldFilter()) {
    const AdFieldFilter* filter = static_cast<const AdFieldFilter*>(node);
    out += filter->IsUniqueKeyFilter() ? u"id" : filter->GetFieldPath()->GetText();
    const int op = filter->GetCompOp();
    out += u" ";
    // The range test keeps an operator outside the table from reading past its ends.
    out += op >= 0 && op <= 14 ? kCompOpWords[op] : u"?";
    for (const std::u16string& value : filter->GetValues()) out += u" '" + value + u"'";
    if (!filter->GetPrompt().empty()) out += u" ?";
    return;
  }
  out += u"(";
  for (int i = 0; i < node->NumChildren(); ++i) {
    if (i > 0) out += node->GetBoolOp() == zr_bool_op::kAnd ? u" AND " : u" OR ";
    describe_filter(node->GetChild(i), out);
  }
  out += u")";
}

}  // namespace

std::u16string AdQueryDef::GetSQL() const {
  // Declared SQL stands in place of the fields and filters, which are then not described.
  if (!sql_.empty()) return sql_;
  std::u16string text = u"SELECT ";
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) text += u", ";
    text += fields_[i]->GetName();
  }
  text += u" FROM " + (primary_ ? primary_->GetName() : std::u16string());
  if (top_) {
    text += u" WHERE ";
    describe_filter(top_.get(), text);
  }
  return text;
}

AdQueryDefPtr BuildQueryDef(const AdSessionPtr& session, const AdEntityDef* primary, int) {
  return zrstore::ad_read_entry([&] {
    if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session was given.");
    // Called after the null test, and its result is not used here.
    zrstore::logged_on_state(session);
    if (primary == nullptr) invalid(u"A query needs a record type.");
    return std::make_shared<AdQueryDef>(session, primary);
  });
}

// The source must not be null. Session and record type are shared with it, while fields and filter
// nodes are made anew. Private members are set directly, so declared SQL comes along without
// passing through SetDeclaredSQL.
AdQueryDefPtr CopyQueryDef(const AdQueryDefPtr& source) {
  AdQueryDefPtr copy = std::make_shared<AdQueryDef>(source->session_, source->primary_);
  copy->dbid_ = source->dbid_;
  copy->name_ = source->name_;
  copy->type_ = source->type_;
  copy->definition_ = source->definition_;
  copy->sql_ = source->sql_;
  // The cloned root gets a null parent, as a root has; a source without a tree leaves the copy
  // without one.
  if (source->top_) copy->top_ = source->top_->Clone(nullptr);
  for (const auto& field : source->fields_) copy->fields_.emplace_back(new AdQueryFieldDef(*field));
  return copy;
}

// ---- the stored form

namespace {

// An absent attribute reads as an empty string in the DOM, so callers cannot tell it from one that
// is present but empty.
std::u16string attr(const x::DOMElement* element, const char16_t* name) {
  return std::u16string(element->getAttribute(name));
}

// Takes decimal digits only, so a sign or a space throws; an absent attribute gives 0, which is
// what number() below relies on when it leaves zeros out.
int number_attr(const x::DOMElement* element, const char16_t* name) {
  const std::u16string text = attr(element, name);
  if (text.empty()) return 0;
  long value = 0;
  for (char16_t c : text) {
    // Tested before the multiplication, so the result always fits an int: from 100000000 one more
    // digit gives at most 1000000009, while from 100000001 a further digit throws.
    if (c < u'0' || c > u'9' || value > 100000000)
      throw PaMsgException(zr_msg::kStoreFailure, u"bad number " + text);
    value = value * 10 + (c - u'0');
  }
  return static_cast<int>(value);
}

std::u16string element_text(const x::DOMElement* element) {
  const XMLCh* text = element->getTextContent();
  return text == nullptr ? std::u16string() : std::u16string(text);
}

// Fills the definition through its own builder methods, so stored filters meet the same field and
// operator tests as new ones. The definition must have a primary record type, since field names
// are resolved through it without a null test.
class StoredFormReader {
 public:
  explicit StoredFormReader(AdQueryDef& def) : def_(def) {}

  void read(const x::DOMElement* root) {
    // Takes the children in document order and passes over elements of other names. A later top
    // filter or compare replaces an earlier one, since both are built with top set.
    for (x::DOMElement* child = root->getFirstElementChild(); child; child = child->getNextElementSibling()) {
      const std::u16string name(child->getTagName());
      if (name == u"display") {
        read_display(child);
      } else if (name == u"filter") {
        read_filter(child, nullptr, 1);
      } else if (name == u"compare") {
        read_compare(child, nullptr);
      } else if (name == u"sql") {
        sql_ = element_text(child);
      }
    }
  }

  const std::u16string& sql() const { return sql_; }

 private:
  void read_display(const x::DOMElement* element) {
    // One past the present count, so each field is appended and columns keep the order of the
    // document.
    const int position = def_.GetNumFields() + 1;
    AdQueryFieldDef* field = nullptr;
    if (attr(element, u"unique-key") == u"true") {
      field = def_.AddUniqueKeyFieldAt(position);
    } else {
      AdFieldPathPtr path = def_.GetPrimaryEntity()->GetFieldPath(attr(element, u"field"), 0);
      if (!path) fail(u"no field " + attr(element, u"field"));
      field = def_.AddFieldAt(position);
      field->SetFieldPath(path);
    }
    field->SetLabel(attr(element, u"label"));
    // Only the exact text "true" hides a field; without the attribute it is shown, matching the
    // writer, which marks hidden fields alone.
    field->SetIsShown(attr(element, u"hidden") == u"true" ? 0 : 1);
    field->SetSortType(number_attr(element, u"sort-type"));
    field->SetSortOrder(number_attr(element, u"sort-order"));
    field->SetIsGroupBy(attr(element, u"group-by") == u"true" ? 1 : 0);
    field->SetAggregate(number_attr(element, u"aggregate"));
    field->SetFunction(number_attr(element, u"function"));
  }

  // Depth is 1 at the top, so 64 nested filters load and the 65th throws before its node is built.
  void read_filter(const x::DOMElement* element, AdFilterNode* parent, int depth) {
    if (depth > kMaxStoredFilterDepth) fail(u"filters nest too deep");
    // The node joins the tree before its children are read, because each child names it as parent.
    AdFilterNode* node = def_.BuildFilter(parent, number_attr(element, u"bool"), parent == nullptr ? 1 : 0);
    for (x::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
      const std::u16string name(child->getTagName());
      if (name == u"filter") read_filter(child, node, depth + 1);
      if (name == u"compare") read_compare(child, node);
    }
  }

  void read_compare(const x::DOMElement* element, AdFilterNode* parent) {
    const int op = number_attr(element, u"op");
    const int top = parent == nullptr ? 1 : 0;
    AdFieldFilter* filter = nullptr;
    if (attr(element, u"unique-key") == u"true") {
      // No value is passed to the builder: the values come from the child elements below, and an
      // operator may have none or several.
      filter = def_.BuildUniqueKeyFilter(parent, op, nullptr, top);
    } else {
      AdFieldPathPtr path = def_.GetPrimaryEntity()->GetFieldPath(attr(element, u"field"), 0);
      if (!path) fail(u"no field " + attr(element, u"field"));
      filter = def_.BuildFilter(parent, path, op, nullptr, top);
    }
    filter->SetPrompt(attr(element, u"prompt"));
    for (x::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling())
      if (std::u16string(child->getTagName()) == u"value") filter->AddValue(element_text(child));
  }

  [[noreturn]] void fail(const std::u16string& why) {
    throw PaMsgException(zr_msg::kStoreFailure, u"The stored query cannot be read: " + why + u".");
  }

  AdQueryDef& def_;
  std::u16string sql_;
};

}  // namespace

namespace {

// A text of the query as XML character data or attribute value.
std::u16string query_text(const std::u16string& text) {
  return zrstore::xml_escaped<PaMsgException>(text, u"query");
}

// Zero is left out because number_attr reads an absent attribute as 0: a sort type of 1 is
// written, 0 adds nothing.
void number(std::u16string& out, const char16_t* name, int value) {
  if (value != 0) out += std::u16string(u" ") + name + u"=\"" + zrstore::decimal(value) + u"\"";
}

// The counterpart of read_filter and read_compare. The numbers of operators go out even when they
// are 0, unlike the optional attributes of a display field.
void write_node(const AdFilterNode* node, std::u16string& out) {
  if (!node->IsFieldFilter()) {
    out += u"<filter bool=\"" + zrstore::decimal(node->GetBoolOp()) + u"\">";
    for (int i = 0; i < node->NumChildren(); ++i) write_node(node->GetChild(i), out);
    out += u"</filter>";
    return;
  }
  const AdFieldFilter* filter = static_cast<const AdFieldFilter*>(node);
  out += u"<compare";
  if (filter->IsUniqueKeyFilter()) {
    out += u" unique-key=\"true\"";
  } else {
    out += u" field=\"" + query_text(filter->GetFieldPath()->GetText()) + u"\"";
  }
  out += u" op=\"" + zrstore::decimal(filter->GetCompOp()) + u"\"";
  if (!filter->GetPrompt().empty()) out += u" prompt=\"" + query_text(filter->GetPrompt()) + u"\"";
  out += u">";
  for (const std::u16string& value : filter->GetValues()) out += u"<value>" + query_text(value) + u"</value>";
  out += u"</compare>";
}

}  // namespace

std::u16string AdQueryDef::GetStoredForm() const {
  std::u16string out =
      u"<query-def primary=\"" + query_text(primary_ ? primary_->GetName() : std::u16string()) + u"\">";
  for (const std::unique_ptr<AdQueryFieldDef>& field : fields_) {
    out += u"<display";
    if (field->IsUniqueKey()) {
      out += u" unique-key=\"true\"";
    } else if (field->GetFieldPath()) {
      out += u" field=\"" + query_text(field->GetFieldPath()->GetText()) + u"\"";
    }
    if (!field->GetLabel().empty()) out += u" label=\"" + query_text(field->GetLabel()) + u"\"";
    if (field->GetIsShown() == 0) out += u" hidden=\"true\"";
    number(out, u"sort-type", field->GetSortType());
    number(out, u"sort-order", field->GetSortOrder());
    if (field->GetIsGroupBy() != 0) out += u" group-by=\"true\"";
    number(out, u"aggregate", field->GetAggregate());
    number(out, u"function", field->GetFunction());
    out += u"/>";
  }
  if (top_) write_node(top_.get(), out);
  if (!sql_.empty()) out += u"<sql>" + query_text(sql_) + u"</sql>";
  return out + u"</query-def>";
}

AdQueryDefPtr GetQueryOrChartByDbId(const AdSessionPtr& session, int dbid, int) {
  return zrstore::ad_entry([&] {
    if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session was given.");
    AdBucketPtr bucket = AdWorkspaceMgr(session).LookupBucket(dbid);
    // A missing item and an item of another type fail with the same message and id.
    if (!bucket ||
        (bucket->GetType() != zr_bucket_type::kQuery && bucket->GetType() != zr_bucket_type::kChart))
      throw PaMsgException(zr_msg::kNotFound,
                           u"No query or chart has the database id " + zrstore::decimal(dbid) + u".");
    const std::vector<unsigned char>& bytes = bucket->GetContent();
    // The record type comes from the bucket; the primary attribute of the stored XML is not read
    // back.
    AdQueryDefPtr def = std::make_shared<AdQueryDef>(session, bucket->GetEntityDef());
    def->dbid_ = dbid;
    def->name_ = bucket->GetName();
    def->type_ = bucket->GetType();
    def->definition_ = zrstore::from_utf8(std::string(bytes.begin(), bytes.end()));
    // Without a record type no field name can be resolved, so the definition returns with id,
    // name, type and stored text but no fields, filters or SQL.
    if (def->primary_ == nullptr) return def;
    zrstore::XmlParserSetup parser;
    x::DOMDocument* document = parser.parse(bytes.data(), bytes.size(), "query");
    if (!document)
      throw PaMsgException(zr_msg::kStoreFailure, u"The stored query cannot be read: " + parser.failure());
    x::DOMElement* root = document->getDocumentElement();
    if (!root || std::u16string(root->getTagName()) != u"query-def")
      throw PaMsgException(zr_msg::kStoreFailure, u"The stored query is not a <query-def> element.");
    // If reading throws, the partly filled definition goes away with its shared pointer and the
    // caller never sees it.
    StoredFormReader reader(*def);
    reader.read(root);
    // Stored SQL was checked when it was stored; loading it needs no right.
    def->sql_ = reader.sql();
    return def;
  });
}

// A definition goes into the workspace here, beside its stored form, so that the workspace needs nothing of
// the query definition.
void AdBucket::PutQueryDef(const AdQueryDefPtr& query) {
  zrstore::ad_entry([&] {
    if (!query) throw PaMsgException(zr_msg::kInvalidArgument, u"No query definition was given.");
    // The new bytes are complete before the assignment, so a failure while writing the form leaves
    // the bucket's old content in place.
    content_ = utf8_bytes(query->GetStoredForm());
    entity_def_ = query->GetPrimaryEntity();
  });
}

AdBucketPtr AdWorkspaceMgr::BuildBucket(int owner, const std::u16string& name, unsigned type, int,
                                        const AdBucketPtr& parent, const AdEntityDef* entity_def,
                                        const AdQueryDefPtr& query) const {
  return zrstore::ad_entry([&] {
    if (!query) throw PaMsgException(zr_msg::kInvalidArgument, u"No query definition was given.");
    const std::vector<unsigned char> bytes = utf8_bytes(query->GetStoredForm());
    // Files the record type the caller gives, not the query's own primary. Loading resolves field
    // names against the filed one, so the two should agree.
    return BuildBucket(owner, name, type, 0, parent, entity_def, bytes.data(),
                       static_cast<int>(bytes.size()));
  });
}
