// The provider of a record form (resource type 41): its names and ids, its record type, and the whole
// layout as an XML document (CTG:form-data-as-xml): the form, the pages the caller's groups may see and
// on each page its controls, nested into their group boxes, option groups and list controls and written
// in reading order, fields as field paths and hooks as selectors. Every put is refused.
#ifndef ZRRPC_FORM_PROPS_H
#define ZRRPC_FORM_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

#include <string>

#include "lib/keshxml/xml_doc_elem.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

struct FormItemNode;

class FormProps : public PropsResource {
 public:
  FormProps(LoginSession* login_session, const AdFormDef* form_def);
  ~FormProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "FormProps: (name:<record type>/<form>)", "NULL" for what is missing.
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

  // The FRM:mForm element of a loaded form.
  Kesh::XmlDoc::Elem form_element(const MForm& form);
  // A number as layout text: general notation, at most six significant digits.
  static Kesh::UString number_text(double value);

 private:
  // The factory makes providers for logged-on requests only.
  LoginSession& login() const { return *login_session(); }
  void write_form_document(FetchPropResponses& responses);
  // Writes the header attributes and elements; answers the data-source record type (null when the data
  // source names none).
  const AdEntityDef* write_form_header(Kesh::XmlDoc::Elem& element, const MForm& form, bool with_name);
  bool may_see(const MForm& page) const;
  void write_page(Kesh::XmlDoc::Elem& element, const MForm& page);
  void write_item(Kesh::XmlDoc::Elem& element, const FormItemNode& node, const AdEntityDef* data_source);
  void write_button(Kesh::XmlDoc::Elem& element, const MFormBtn& button, const AdEntityDef* data_source);
  void write_edit_box(Kesh::XmlDoc::Elem& element, const MFormEBox& box, const AdEntityDef* data_source);
  void write_group(Kesh::XmlDoc::Elem& element, const FormItemNode& node, const AdEntityDef* data_source);
  void write_check_box(Kesh::XmlDoc::Elem& element, const MFormChkBox& box, const AdEntityDef* data_source);
  void write_option_group(Kesh::XmlDoc::Elem& element, const FormItemNode& node,
                          const AdEntityDef* data_source);
  void write_option_button(Kesh::XmlDoc::Elem& element, const MFormOpBtn& button,
                           const AdEntityDef* data_source);
  void write_list_box(Kesh::XmlDoc::Elem& element, const MFormLBox& box, const AdEntityDef* data_source);
  void write_list_control(Kesh::XmlDoc::Elem& element, const FormItemNode& node,
                          const AdEntityDef* data_source);
  void write_activex_item(Kesh::XmlDoc::Elem& element, const MFormActiveXItem& control,
                          const AdEntityDef* data_source);
  // Each child in reading order, as an element of `tag` holding its FRM:mFormItem.
  void write_children(Kesh::XmlDoc::Elem& element, const FormItemNode& node, int tag,
                      const AdEntityDef* data_source);
  Kesh::XmlDoc::Elem context_menu_hooks_element(const MFormContextMenuHooks& hooks,
                                                const AdEntityDef* data_source);
  // An element of `tag` holding the hook's TEAM:href when the name is not empty.
  void add_hook(Kesh::XmlDoc::Elem& element, int tag, const std::u16string& hook,
                const AdEntityDef* data_source);
  Kesh::XmlDoc::Elem hook_reference_element(const std::u16string& hook, const AdEntityDef* data_source);
  // An item value as written: a date item's value in UTC form, any other as it is.
  Kesh::UString item_value(const MFormItem& item, const std::u16string& value,
                           const AdEntityDef* data_source) const;

  const AdFormDef* form_def_;
};

// "1" for a non-zero object-model flag, "0" otherwise.
Kesh::UString bool_text(int flag);

}  // namespace ZrRpc

#endif
