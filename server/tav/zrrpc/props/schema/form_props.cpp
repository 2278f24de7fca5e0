/*
 * Answers property requests for one record form and turns its layout into an XML document.
 * `fetch_prop` offers each id to the shared name writer first, then handles the record type and
 * the layout itself and leaves the rest to the base class. For the layout a fresh MForm is loaded,
 * and the tree is built downwards from form to pages to items, with `write_item` and
 * `write_children` calling each other for nested controls. The record type found in a page's
 * header is passed down the whole way, because field references, hooks and date values are
 * resolved against it.
 */
#include "server/tav/zrrpc/props/schema/form_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema/form_item_node.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/field_path_element.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <sstream>

#include "lib/keshxml/xml_doc.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/umessage.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;
using Elem = Kesh::XmlDoc::Elem;

// Message number in `zrrpc_catalogue`; its argument is the object model's own error text.
constexpr int MSG_CANNOT_READ_FORM = 57;
// The field type whose values `item_value` converts; values of other types are written unchanged.
constexpr int FIELD_TYPE_DATE_TIME = 4;

// The set is built on the first call and then kept, so the reference that `supported_props` hands
// out stays valid.
const std::set<int>& form_props_set() {
  static const std::set<int> props =
      with_base_props({T::TEAM_DISPLAY_NAME, T::CTG_OBJECT_NAME, T::TEAMPVT_OBJECT_ID, T::TEAMPVT_DBID,
                       T::CTG_PARENT_RECORD_TYPE, T::CTG_FORM_DATA_AS_XML});
  return props;
}

// The record type a list control lists: from the page's record type along the reference fields of its
// field source. An empty field source lists the page's record type; a step that names no field, or a
// field that references no record type, leaves the list without a record type (its columns then write no
// field path).
const AdEntityDef* list_record_type(const AdEntityDef* data_source, const std::u16string& field_source) {
  // With the source "a.b" the first step looks up "a" on the page's record type and moves to the
  // type it references; the second looks up "b" there. The answer is the type that "b" references,
  // not the one that holds it.
  const AdEntityDef* current = data_source;
  size_t start = 0;
  while (current != nullptr && !field_source.empty()) {
    const size_t dot = field_source.find(u'.', start);
    // The length is counted from `start`, since `dot` is a position in the whole string. The last
    // step has no dot and takes everything to the end.
    const AdFieldDef* field = current->LookupFieldDef(
        field_source.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
    // Null ends the loop at its next test, so no later step is looked up on a missing record type.
    current = field != nullptr ? field->GetReferenceEntityDef() : nullptr;
    if (dot == std::u16string::npos) {
      break;
    }
    start = dot + 1;
  }
  return current;
}

// Attribute order counts when the layout test compares documents, so keep x, y, width, height in
// this sequence.
void add_rect_attrs(Elem& element, int left, int top, int width, int height) {
  element.add_attr(T::FRM_X, FormProps::number_text(left));
  element.add_attr(T::FRM_Y, FormProps::number_text(top));
  element.add_attr(T::FRM_WIDTH, FormProps::number_text(width));
  element.add_attr(T::FRM_HEIGHT, FormProps::number_text(height));
}

}  // namespace

// The object model's flags are ints, so any non-zero value, also a negative one, counts as set.
Kesh::UString bool_text(int flag) { return utext(flag != 0 ? "1" : "0"); }

// The form definition is kept as a plain pointer and not deleted here, so it must outlive this
// provider.
FormProps::FormProps(LoginSession* login_session, const AdFormDef* form_def)
    : PropsResource(login_session), form_def_(form_def) {}

FormProps::~FormProps() = default;

// Integers pass through double, so 120 gives "120". Beyond six digits the stream rounds and
// switches to an exponent: 1234567 gives "1.23457e+06".
Kesh::UString FormProps::number_text(double value) {
  std::ostringstream out;
  out << value;
  return utext(out.str());
}

// Copes with a missing form definition or record type, whereas `fetch_prop` dereferences both
// without a check.
std::string FormProps::describe() const {
  const AdEntityDef* owner = form_def_ != nullptr ? form_def_->GetEntityDef() : nullptr;
  return "FormProps: (name:" + (owner != nullptr ? om_utf8(owner->GetName()) : std::string("NULL")) + "/" +
         (form_def_ != nullptr ? om_utf8(form_def_->GetName()) : std::string("NULL")) + ")";
}

const std::set<int>& FormProps::supported_props() const { return form_props_set(); }

// `write_schema_names` answers true when it has dealt with the id. Returning then keeps the
// property from being answered a second time below.
void FormProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  const AdEntityDef* owner = form_def_->GetEntityDef();
  if (write_schema_names(responses, prop_id, from_om_text(owner->GetName()), owner->GetDbId(),
                         from_om_text(form_def_->GetName()), form_def_->GetDbId())) {
    return;
  }
  switch (prop_id) {
    case T::CTG_PARENT_RECORD_TYPE:
      responses.record_resource(REF_RECORD_TYPE, owner->GetDbId(), 0, 0, 0);
      break;
    case T::CTG_FORM_DATA_AS_XML: write_form_document(responses); break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

// The tree is completed before anything is recorded, so a failure halfway leaves one error for
// this property and no partial document. Exceptions of types other than the two caught here go on
// to the caller.
void FormProps::write_form_document(FetchPropResponses& responses) {
  try {
    MForm form;
    // Loads the layout by record type and form name through the caller's session, into a form that
    // lives only for this call.
    form.CopyFrom(form_def_->GetEntityDef()->GetName(), form_def_->GetName(), login().ad_session());
    Elem root(T::CTG_FORM_DATA_AS_XML);
    root.add_elem(form_element(form));
    responses.record_xml(Kesh::XmlDoc(root));
  } catch (const Kesh::TAVException& e) {
    responses.property_error(e);
  } catch (const PaMsgException& e) {
    // The object model's exception is not one that `property_error` is given directly, so its text
    // is wrapped in an internal error from the server's catalogue.
    const ZRInternalErrorException error(Kesh::UMessage(zrrpc_catalogue, MSG_CANNOT_READ_FORM,
                                                        Kesh::UMessage::Arg(from_om_text(e.GetMessageText())),
                                                        Kesh::UMessage::Arg::nil));
    responses.property_error(error);
  }
}

// A page the caller may not see is skipped together with its items, and the remaining pages keep
// their order. The record type answered by the form's own header is not used, because each page's
// header supplies its own.
Elem FormProps::form_element(const MForm& form) {
  Elem element(T::FRM_M_FORM);
  write_form_header(element, form, true);
  for (const MForm* page : form.GetFormList()) {
    if (may_see(*page)) {
      write_page(element.add_elem(T::FRM_M_FORM_PAGE), *page);
    }
  }
  return element;
}

// Pages are MForm objects too, so one writer serves both. Only the form itself gets a name, and
// that comes from the definition, not from the loaded layout. The tests find page captions by
// `isTabbed` and `caption` being the first two children, so their place matters.
const AdEntityDef* FormProps::write_form_header(Elem& element, const MForm& form, bool with_name) {
  if (with_name) {
    element.add_attr(T::FRM_NAME, from_om_text(form_def_->GetName()));
  }
  element.add_attr(T::FRM_VERSION, number_text(form.GetVersionNum()));
  element.add_attr(T::FRM_X, number_text(form.GetxPos()));
  element.add_attr(T::FRM_Y, number_text(form.GetyPos()));
  element.add_attr(T::FRM_WIDTH, number_text(form.GetWidth()));
  element.add_attr(T::FRM_HEIGHT, number_text(form.GetHeight()));
  element.add_elem(T::FRM_IS_TABBED, number_text(form.IsTabbedForm()));
  element.add_elem(T::FRM_CAPTION, from_om_text(form.GetCaption()));
  const AdEntityDef* data_source = LookupEntityDefOrFamily(login().ad_session(), form.GetDataSource());
  Kesh::UString href;
  if (data_source != nullptr) {
    href = Kesh::Selector(T::RES_ZR_RECTYPE, to_ustring(data_source->GetDbId()), Kesh::Selector::DOMAIN_ZR,
                          login().repository_name())
               .to_string_with_domain();
  }
  // Written even when no record type was found; the href is then empty.
  element.add_elem(T::FRM_DATA_SOURCE).add_elem(T::TEAM_HREF, href);
  return data_source;
}

// Membership in a single listed group is enough. A page that is not open to all groups and lists
// none is hidden from everyone.
bool FormProps::may_see(const MForm& page) const {
  if (page.IsAllUserGroups()) {
    return true;
  }
  const AdSessionPtr session = login().ad_session();
  for (const std::u16string& group : page.GetUserGroups()) {
    if (session->IsSessionUserInGroup(group)) {
      return true;
    }
  }
  return false;
}

// The vector of nodes owns the tree, while the sorted list and the parent and child links only
// point into it. Everything must therefore be written before this method returns.
void FormProps::write_page(Elem& element, const MForm& page) {
  const AdEntityDef* data_source = write_form_header(element, page, false);
  std::vector<std::unique_ptr<FormItemNode>> nodes = nest_form_items(page.GetFormItems());
  std::vector<FormItemNode*> all;
  for (const auto& node : nodes) {
    all.push_back(node.get());
  }
  // All items are sorted first and the nested ones skipped afterwards; their containers write
  // them. The comparison is not transitive, so sorting only the top-level items could give another
  // order when tops chain within the point size.
  for (const FormItemNode* node : in_reading_order(all)) {
    if (node->is_top_level()) {
      write_item(element.add_elem(T::FRM_M_FORM_ITEM), *node, data_source);
    }
  }
}

// Writes the parts common to all items, then those of the type, then the tab order. Containers
// come back here through `write_children`, so a nested item has the same form as a top-level one.
void FormProps::write_item(Elem& element, const FormItemNode& node, const AdEntityDef* data_source) {
  const MFormItem& item = *node.item;
  const int type = item.GetType();
  element.add_attr(T::FRM_ITEM_TYPE, number_text(type));
  element.add_attr(T::FRM_NAME, from_om_text(item.GetName()));
  // The node holds edges and the document wants sizes: left 10 and right 110 are written as x 10
  // and width 100.
  add_rect_attrs(element, node.left, node.top, node.right - node.left, node.bottom - node.top);
  element.add_elem(T::FRM_CAPTION, from_om_text(item.GetCaption()));
  // Without a field source the element is left out altogether, unlike a hook, whose element is
  // written even when empty.
  if (!item.GetFieldSource().empty()) {
    add_field_reference_elem(login(), data_source, element.add_elem(T::FRM_FIELD_SOURCE),
                             from_om_text(item.GetFieldSource()));
  }
  element.add_elem(T::FRM_HAS_SEPARATE_CAPTION, bool_text(item.HasSeparateCaption()));
  if (item.HasSeparateCaption()) {
    const MRect& caption = item.GetCaptionRect();
    add_rect_attrs(element.add_elem(T::FRM_CAPTION_RECT), caption.left, caption.top,
                   caption.right - caption.left, caption.bottom - caption.top);
  }
  const CFontScheme& font = item.GetFontScheme();
  Elem& font_element = element.add_elem(T::FRM_FONT_SCHEME);
  font_element.add_elem(T::FRM_FAMILY_NAME, from_om_text(font.GetFamilyName()));
  font_element.add_elem(T::FRM_POINT_SIZE, number_text(font.GetPointSize()));
  font_element.add_elem(T::FRM_STYLE, number_text(font.GetStyle()));

  // The type number picks the branch, but the object's class is what the writer needs. A failed
  // cast raises an error here, before the null pointer could be dereferenced.
  auto subclass = [&](auto* typed) {
    if (typed == nullptr) {
      raise_internal_error(utext("A form item does not match its type"), nullptr);
    }
    return typed;
  };
  switch (type) {
    case 0: write_button(element, *subclass(dynamic_cast<const MFormBtn*>(&item)), data_source); break;
    case 2: write_edit_box(element, *subclass(dynamic_cast<const MFormEBox*>(&item)), data_source); break;
    // Groups and option groups need no cast, because they write only their children, which hang on
    // the node.
    case 3: write_group(element, node, data_source); break;
    case 4: write_check_box(element, *subclass(dynamic_cast<const MFormChkBox*>(&item)), data_source); break;
    case 5: write_option_group(element, node, data_source); break;
    case 6:
      write_option_button(element, *subclass(dynamic_cast<const MFormOpBtn*>(&item)), data_source);
      break;
    // The simple list box, both drop-down types and the combo share one class and one set of
    // elements.
    case 7:
    case 8:
    case 9:
    case 10: write_list_box(element, *subclass(dynamic_cast<const MFormLBox*>(&item)), data_source); break;
    case 12: write_list_control(element, node, data_source); break;
    case 13:
      write_activex_item(element, *subclass(dynamic_cast<const MFormActiveXItem*>(&item)), data_source);
      break;
    // Types without a branch, such as 1, 11 or 22, get the common part only. Type 22 still
    // receives its tab order below.
    default: break;
  }
  // The test is on the type, not on the number, so the 0 of items outside the tab sequence is
  // never written.
  if (FormItemNode::takes_tab_order(type)) {
    element.add_elem(T::FRM_TAB_ORDER, number_text(node.tab_order));
  }
}

// The associated control name is written even when the button already stands under that list
// control, and also when no control of that name exists.
void FormProps::write_button(Elem& element, const MFormBtn& button, const AdEntityDef* data_source) {
  element.add_elem(T::FRM_BTN_TYPE, number_text(button.GetButtonType()));
  add_hook(element, T::FRM_PRE_CLICK_HOOK, button.GetPreClickHook(), data_source);
  add_hook(element, T::FRM_POST_CLICK_HOOK, button.GetPostClickHook(), data_source);
  element.add_elem(T::FRM_ASSOCIATED_CONTROL_NAME, from_om_text(button.GetAssociatedControlName()));
  element.add_elem(T::FRM_IS_PRECLICK_HOOK_ENABLED_FOR_WEB, bool_text(button.IsPreClickHookEnabledForWeb()));
  element.add_elem(T::FRM_IS_POSTCLICK_HOOK_ENABLED_FOR_WEB,
                   bool_text(button.IsPostClickHookEnabledForWeb()));
}

void FormProps::write_edit_box(Elem& element, const MFormEBox& box, const AdEntityDef* data_source) {
  element.add_elem(T::FRM_IS_PASSWORD, bool_text(box.GetIsPassword()));
  element.add_elem(T::FRM_IS_MULTI_LINE, bool_text(box.GetMultiLine()));
  element.add_elem(T::FRM_IS_AUTO_HSCROLL, bool_text(box.GetAutoHScroll()));
  element.add_elem(T::FRM_IS_AUTO_VSCROLL, bool_text(box.GetAutoVScroll()));
  element.add_elem(T::FRM_IS_HSCROLLBAR, bool_text(box.GetHScrollBar()));
  element.add_elem(T::FRM_IS_VSCROLLBAR, bool_text(box.GetVScrollBar()));
  Elem& date = element.add_elem(T::FRM_FORM_DATE);
  date.add_elem(T::FRM_DATE_CODE, number_text(box.GetFormDate().GetDateCode()));
  date.add_elem(T::FRM_TIME_CODE, number_text(box.GetFormDate().GetTimeCode()));
  element.add_elem(T::FRM_IS_DATA_ENTRY_DISABLED, bool_text(box.GetDisableDataEntry()));
  element.add_elem(T::FRM_IS_EXPAND_ON_REQUEST, bool_text(box.GetExpandOnRequest()));
  element.add_elem(context_menu_hooks_element(box.GetContextMenuHooks(), data_source));
}

void FormProps::write_group(Elem& element, const FormItemNode& node, const AdEntityDef* data_source) {
  write_children(element, node, T::FRM_ITEM, data_source);
}

// Both values go through `item_value`, because a check box bound to a date field stores dates as
// its values.
void FormProps::write_check_box(Elem& element, const MFormChkBox& box, const AdEntityDef* data_source) {
  element.add_elem(T::FRM_VALUE, item_value(box, box.GetValue(), data_source));
  element.add_elem(T::FRM_UN_CHECKED_VALUE, item_value(box, box.GetUncheckedValue(), data_source));
}

void FormProps::write_option_group(Elem& element, const FormItemNode& node, const AdEntityDef* data_source) {
  write_children(element, node, T::FRM_OPT_BUTTON, data_source);
}

// The group name is written wherever the button ended up: one whose name differs in case from its
// option group is nested elsewhere but still shows the name.
void FormProps::write_option_button(Elem& element, const MFormOpBtn& button, const AdEntityDef* data_source) {
  element.add_elem(T::FRM_GRP_NAME, from_om_text(button.GetGrpName()));
  element.add_elem(T::FRM_VALUE, item_value(button, button.GetValue(), data_source));
}

void FormProps::write_list_box(Elem& element, const MFormLBox& box, const AdEntityDef* data_source) {
  element.add_elem(T::FRM_IS_AUTO_SORT, bool_text(box.GetAutoSort()));
  element.add_elem(T::FRM_SELECTION, number_text(box.GetSelection()));
  element.add_elem(T::FRM_USES_SUBDIALOG, bool_text(box.UsesSubDialog()));
  element.add_elem(context_menu_hooks_element(box.GetContextMenuHooks(), data_source));
  add_hook(element, T::FRM_SELECTION_HOOK, box.GetSelectionHook(), data_source);
  add_hook(element, T::FRM_DBL_CLICK_HOOK, box.GetDblClickHook(), data_source);
  add_hook(element, T::FRM_SUB_DLG_HOOK, box.GetSubDlgHook(), data_source);
  // One element for each dependent field, so an empty list leaves no element at all.
  for (const std::u16string& field : box.GetWebDependentFields()) {
    add_field_reference_elem(login(), data_source, element.add_elem(T::FRM_WEB_DEPENDENT_FIELDS),
                             from_om_text(field));
  }
}

// Takes the node and casts for itself, since it needs both the list's own data and the buttons
// nested under it.
void FormProps::write_list_control(Elem& element, const FormItemNode& node, const AdEntityDef* data_source) {
  const auto* list = dynamic_cast<const MFormListControl*>(node.item);
  if (list == nullptr) {
    raise_internal_error(utext("A form item does not match its type"), nullptr);
  }
  add_hook(element, T::FRM_SELECTION_HOOK, list->GetSelectionHook(), data_source);
  add_hook(element, T::FRM_DBL_CLICK_HOOK, list->GetDblClickHook(), data_source);
  write_children(element, node, T::FRM_BUTTON, data_source);
  // Column paths start at the record type being listed, so they are resolved against `listed`. The
  // hooks and buttons of the control still belong to the page's record type.
  const AdEntityDef* listed = list_record_type(data_source, list->GetFieldSource());
  for (const CColumnInfo& column : list->GetColInfoArray()) {
    Elem& info = element.add_elem(T::FRM_COLUMN_INFO);
    info.add_elem(T::FRM_WIDTH_IN_PERCENT, number_text(column.GetWidthInPercent()));
    add_field_reference_elem(login(), listed, info.add_elem(T::FRM_FIELD_PATH),
                             from_om_text(column.GetFieldPath(false)));
    info.add_elem(T::FRM_FIELD_LABEL, from_om_text(column.GetColumnLabel()));
    info.add_elem(T::FRM_COMPLETE_FIELD_PATH, from_om_text(column.GetCompleteFieldPath()));
  }
  element.add_elem(context_menu_hooks_element(list->GetContextMenuHooks(), data_source));
}

void FormProps::write_activex_item(Elem& element, const MFormActiveXItem& control,
                                   const AdEntityDef* data_source) {
  // This is a child element with the control's registered name, in addition to the name attribute
  // that `write_item` has already set.
  element.add_elem(T::FRM_NAME, from_om_text(control.GetRegisteredName()));
  add_hook(element, T::FRM_INITIALIZE_HOOK, control.GetInitializeHook(), data_source);
  add_hook(element, T::FRM_ENTITY_HOOK, control.GetSetEntityHook(), data_source);
}

// The caller's tag tells the role of the child, and the item inside has the usual form. A node
// without children adds nothing, which ends the recursion.
void FormProps::write_children(Elem& element, const FormItemNode& node, int tag,
                               const AdEntityDef* data_source) {
  for (const FormItemNode* child : in_reading_order(node.children)) {
    write_item(element.add_elem(T::Id(tag)).add_elem(T::FRM_M_FORM_ITEM), *child, data_source);
  }
}

Elem FormProps::context_menu_hooks_element(const MFormContextMenuHooks& hooks,
                                           const AdEntityDef* data_source) {
  Elem element(T::FRM_CONTEXT_MENU_HOOKS);
  for (const std::u16string& hook : hooks.GetContextHooks()) {
    element.add_elem(T::FRM_HOOK).add_elem(hook_reference_element(hook, data_source));
  }
  add_hook(element, T::FRM_CONTROLLER_HOOK, hooks.GetControllerHook(), data_source);
  element.add_elem(T::FRM_IS_ENTITY_NAVIGATION, bool_text(hooks.GetEntityNavigation()));
  return element;
}

// The holder is added before the test, so a hook that is not set shows as an empty element.
void FormProps::add_hook(Elem& element, int tag, const std::u16string& hook, const AdEntityDef* data_source) {
  Elem& holder = element.add_elem(T::Id(tag));
  if (!hook.empty()) {
    holder.add_elem(hook_reference_element(hook, data_source));
  }
}

// Each part is encoded by itself and joined afterwards, so the slash between them remains the
// separator. Without a record type the part before the slash comes from an empty name.
Elem FormProps::hook_reference_element(const std::u16string& hook, const AdEntityDef* data_source) {
  const Kesh::UString record_type =
      data_source != nullptr ? from_om_text(data_source->GetName()) : Kesh::UString();
  const Kesh::UString name = Kesh::Selector::encode_segment(record_type) + utext("/") +
                             Kesh::Selector::encode_segment(from_om_text(hook));
  return Elem(T::TEAM_HREF, Kesh::Selector(Kesh::Selector::NS_HOOK, name, Kesh::Selector::DOMAIN_ZR,
                                           login().repository_name())
                                .to_string_with_domain());
}

// The whole field source is looked up in one step, not walked part by part as for a list control.
// When the record type, the field source or the field is missing, the value goes out as plain
// text.
Kesh::UString FormProps::item_value(const MFormItem& item, const std::u16string& value,
                                    const AdEntityDef* data_source) const {
  const AdFieldDef* field = data_source != nullptr && !item.GetFieldSource().empty()
                                ? data_source->LookupFieldDef(item.GetFieldSource())
                                : nullptr;
  if (field != nullptr && field->GetFieldType() == FIELD_TYPE_DATE_TIME) {
    return core_to_iso_datetime(from_om_text(value), false);
  }
  return from_om_text(value);
}

}  // namespace ZrRpc
