/*
 * Turns the XML layout text of a record form into a tree of MForm pages and typed MFormItem
 * controls, and hands out that tree. CopyFrom finds the stored layout through the session and
 * passes it to read_form_layout, which empties the target, runs MFormLayoutReader and turns the
 * reader's Fault into a PaMsgException. form_layout_problem runs the same reader on a scratch
 * form, so checking and loading apply the same rules. The reader appends to the vectors it fills,
 * so it needs an empty form, and a Fault can leave that form half filled.
 */
#include "platform/zrstore/metadata/m_form.h"

#include "platform/storecommon/xml_parser_setup.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

#include <xercesc/dom/DOM.hpp>

namespace x = xercesc;

// Forms hold items as unique_ptr<MFormItem>, so the destructor must be virtual for a list box or
// edit box to release its own strings and vectors.
MFormItem::~MFormItem() = default;

// Reads the layout description into an MForm; every fault throws the reason as a plain text.
class MFormLayoutReader {
 public:
  // Carries a reason from anywhere in the reader to the two functions that run it. The text is a
  // phrase without a full stop, because read_form_layout sets it after a colon and adds the stop
  // itself.
  struct Fault {
    std::u16string why;
  };

  explicit MFormLayoutReader(const std::u16string& record_type_name) : record_type_name_(record_type_name) {}

  void read(const std::u16string& layout, MForm& form) {
    const std::string bytes = zrstore::to_utf8(layout);
    // The parser stays in scope until the walk ends, because every element visited below belongs
    // to the document it returned.
    zrstore::XmlParserSetup parser;
    x::DOMDocument* document = parser.parse(bytes.data(), bytes.size(), "form layout");
    if (!document) throw Fault{parser.failure()};
    x::DOMElement* root = document->getDocumentElement();
    if (!root || tag(root) != u"form") throw Fault{u"the layout is not a <form> element"};
    // The header comes before the pages, because read_page takes its default data source from
    // form.data_source_.
    read_header(root, form, record_type_name_);
    for (x::DOMElement* child = root->getFirstElementChild(); child; child = child->getNextElementSibling()) {
      if (tag(child) != u"page") throw Fault{u"unexpected <" + tag(child) + u"> in <form>"};
      auto page = std::make_unique<MForm>();
      read_page(child, *page, form);
      // A page joins the form only once it is completely read; a Fault before this point frees it
      // through the unique_ptr.
      form.pages_.push_back(std::move(page));
    }
  }

 private:
  static std::u16string tag(const x::DOMElement* element) { return std::u16string(element->getTagName()); }

  // The fallback applies only to an absent attribute. One that is present but empty gives the
  // empty text, so data-source="" on a page does not inherit the form's value.
  static std::u16string text(const x::DOMElement* element, const char16_t* name,
                             const std::u16string& fallback = std::u16string()) {
    return element->hasAttribute(name) ? std::u16string(element->getAttribute(name)) : fallback;
  }

  // A decimal integer, possibly negative, of at most nine digits; absent means `fallback`.
  static int number(const x::DOMElement* element, const char16_t* name, int fallback = 0) {
    if (!element->hasAttribute(name)) return fallback;
    const std::u16string value(element->getAttribute(name));
    const bool negative = !value.empty() && value[0] == u'-';
    // Nine digits keep the result inside a 32-bit int with no overflow check in the loop. Leading
    // zeros count as digits, and a lone "-" has none and is refused.
    const size_t digits = value.size() - (negative ? 1 : 0);
    if (digits == 0 || digits > 9) throw Fault{bad_number(element, name, value)};
    long result = 0;
    for (size_t i = negative ? 1 : 0; i < value.size(); ++i) {
      if (value[i] < u'0' || value[i] > u'9') throw Fault{bad_number(element, name, value)};
      result = result * 10 + (value[i] - u'0');
    }
    return static_cast<int>(negative ? -result : result);
  }

  static std::u16string bad_number(const x::DOMElement* element, const char16_t* name,
                                   const std::u16string& value) {
    return u"<" + tag(element) + u"> has " + name + u"=\"" + value + u"\", which is no number";
  }

  static int flag(const x::DOMElement* element, const char16_t* name) {
    const int value = number(element, name);
    if (value != 0 && value != 1) throw Fault{u"<" + tag(element) + u"> has " + name + u" other than 0 or 1"};
    return value;
  }

  // Right and bottom are derived, so left 100 and width 220 give right 320. The sums cannot
  // overflow: the largest is 999999999 + 999999999 = 1999999998, below the int limit of
  // 2147483647. Positions may be negative, sizes may not. In this body x is an attribute name, not
  // the Xerces alias.
  static MRect rect(const x::DOMElement* element, const char16_t* x, const char16_t* y, const char16_t* width,
                    const char16_t* height) {
    MRect r;
    r.left = number(element, x);
    r.top = number(element, y);
    const int w = number(element, width);
    const int h = number(element, height);
    if (w < 0 || h < 0) throw Fault{u"<" + tag(element) + u"> has a negative size"};
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
  }

  // Serves both the form and its pages; only the default data source differs, the record type's
  // name for the form and the form's own source for a page. A missing version reads as 1, although
  // a cleared form has 0.
  static void read_header(const x::DOMElement* element, MForm& form, const std::u16string& data_source) {
    form.version_ = number(element, u"version", 1);
    form.x_ = number(element, u"x");
    form.y_ = number(element, u"y");
    form.width_ = number(element, u"width");
    form.height_ = number(element, u"height");
    form.tabbed_ = flag(element, u"tabbed");
    form.caption_ = text(element, u"caption");
    form.data_source_ = text(element, u"data-source", data_source);
  }

  // Groups and items may be mixed freely; each list keeps its own document order. Pages do not
  // nest, so a <page> in here is a Fault.
  void read_page(const x::DOMElement* element, MForm& page, const MForm& form) {
    read_header(element, page, form.data_source_);
    for (x::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
      if (tag(child) == u"group") {
        page.groups_.push_back(text(child, u"name"));
      } else if (tag(child) == u"item") {
        page.items_.push_back(read_item(child));
      } else {
        throw Fault{u"unexpected <" + tag(child) + u"> in <page>"};
      }
    }
    // A page names the groups that see it, or is seen by every user.
    page.all_groups_ = page.groups_.empty() ? 1 : 0;
  }

  std::unique_ptr<MFormItem> read_item(const x::DOMElement* element) {
    // The fallback of -1 makes a missing type fail the same range check as a wrong one.
    const int type = number(element, u"type", -1);
    if (type < 0 || type > 23) throw Fault{u"<item> has no type from 0 to 23"};
    // The subclass and its children are read first and the common values are filled in afterwards,
    // so code run by make_item cannot rely on name_, type_ or field_source_ yet.
    std::unique_ptr<MFormItem> item = make_item(element, type);
    item->type_ = type;
    item->name_ = text(element, u"name");
    item->rect_ = rect(element, u"x", u"y", u"width", u"height");
    item->caption_ = text(element, u"caption");
    item->field_source_ = text(element, u"field");
    item->separate_caption_ = flag(element, u"separate-caption");
    // Without the flag the caption attributes are not even parsed, and caption_rect_ stays all
    // zero.
    if (item->separate_caption_)
      item->caption_rect_ = rect(element, u"caption-x", u"caption-y", u"caption-width", u"caption-height");
    // Passing the current values as fallbacks keeps the CFontScheme defaults for whatever the
    // layout leaves out.
    item->font_.family_ = text(element, u"font", item->font_.family_);
    item->font_.point_size_ = number(element, u"point-size", item->font_.point_size_);
    item->font_.style_ = number(element, u"style");
    return item;
  }

  // Chooses the subclass by type number and reads the attributes only that kind has. The type
  // ranges here must agree with those in read_item_children, which casts the item back by the same
  // numbers.
  std::unique_ptr<MFormItem> make_item(const x::DOMElement* element, int type) {
    // Points into the new item for kinds that have a context menu and stays null for the others.
    // Moving the unique_ptr into made does not move the item, so the pointer remains valid.
    MFormContextMenuHooks* menu_target = nullptr;
    std::unique_ptr<MFormItem> made;
    if (type == 0) {
      auto b = std::make_unique<MFormBtn>();
      b->button_type_ = number(element, u"button-type");
      b->pre_click_ = text(element, u"pre-click-hook");
      b->post_click_ = text(element, u"post-click-hook");
      b->pre_click_web_ = flag(element, u"pre-click-web");
      b->post_click_web_ = flag(element, u"post-click-web");
      b->associated_control_ = text(element, u"control");
      made = std::move(b);
    } else if (type == 2) {
      auto e = std::make_unique<MFormEBox>();
      // The order is the index order of flags_, which the MFormEBox getters read by position:
      // "password" fills flags_[0] and "expand-on-request" fills flags_[7]. Reordering one side
      // alone would silently swap settings.
      static const char16_t* const flags[] = {u"password",      u"multi-line",       u"auto-hscroll",
                                              u"auto-vscroll",  u"hscrollbar",       u"vscrollbar",
                                              u"no-data-entry", u"expand-on-request"};
      for (int i = 0; i < 8; ++i) e->flags_[i] = flag(element, flags[i]);
      e->date_.date_code_ = number(element, u"date-code");
      e->date_.time_code_ = number(element, u"time-code");
      menu_target = &e->menu_;
      made = std::move(e);
    } else if (type == 4) {
      auto c = std::make_unique<MFormChkBox>();
      c->value_ = text(element, u"value");
      c->unchecked_value_ = text(element, u"unchecked-value");
      made = std::move(c);
    } else if (type == 6) {
      auto o = std::make_unique<MFormOpBtn>();
      o->group_ = text(element, u"group");
      o->value_ = text(element, u"value");
      made = std::move(o);
    } else if (type >= 7 && type <= 10) {
      auto l = std::make_unique<MFormLBox>();
      l->auto_sort_ = flag(element, u"auto-sort");
      l->selection_ = number(element, u"selection");
      l->sub_dialog_ = flag(element, u"sub-dialog");
      l->selection_hook_ = text(element, u"selection-hook");
      l->double_click_hook_ = text(element, u"double-click-hook");
      l->sub_dialog_hook_ = text(element, u"sub-dialog-hook");
      menu_target = &l->menu_;
      made = std::move(l);
    } else if (type == 12) {
      auto l = std::make_unique<MFormListControl>();
      l->selection_hook_ = text(element, u"selection-hook");
      l->double_click_hook_ = text(element, u"double-click-hook");
      menu_target = &l->menu_;
      made = std::move(l);
    } else if (type == 13) {
      auto a = std::make_unique<MFormActiveXItem>();
      a->registered_name_ = text(element, u"registered-name");
      a->initialize_hook_ = text(element, u"initialize-hook");
      a->entity_hook_ = text(element, u"entity-hook");
      made = std::move(a);
    } else {
      // Types 1, 3, 5, 11 and 14 to 23 have nothing beyond the common values, so the base class
      // serves them.
      made = std::make_unique<MFormItem>();
    }
    read_item_children(element, type, *made, menu_target);
    return made;
  }

  // Context menus (edit boxes, list boxes, list controls), web-dependent fields (list boxes) and columns
  // (list controls).
  void read_item_children(const x::DOMElement* element, int type, MFormItem& item,
                          MFormContextMenuHooks* menu) {
    bool menu_seen = false;
    for (x::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
      const std::u16string name = tag(child);
      // A second <context-menu>, or one on a kind without a menu, falls through to the Fault at
      // the end of the chain.
      if (name == u"context-menu" && menu != nullptr && !menu_seen) {
        menu_seen = true;
        menu->controller_ = text(child, u"controller-hook");
        menu->entity_navigation_ = flag(child, u"entity-navigation");
        for (x::DOMElement* hook = child->getFirstElementChild(); hook;
             hook = hook->getNextElementSibling()) {
          if (tag(hook) != u"hook") throw Fault{u"unexpected <" + tag(hook) + u"> in <context-menu>"};
          menu->hooks_.push_back(text(hook, u"name"));
        }
      } else if (name == u"web-dependent" && type >= 7 && type <= 10) {
        // The cast relies on make_item having built an MFormLBox for exactly types 7 to 10; the
        // column branch relies likewise on type 12.
        static_cast<MFormLBox&>(item).web_dependent_.push_back(text(child, u"field"));
      } else if (name == u"column" && type == 12) {
        auto& list = static_cast<MFormListControl&>(item);
        CColumnInfo column;
        column.width_percent_ = number(child, u"width-percent");
        column.field_path_ = text(child, u"field");
        column.label_ = text(child, u"label");
        // Read from the element because the item's field_source_ is not set yet. A list on
        // "Related" with column field "Project.Name" gives "Related.Project.Name"; an unbound list
        // leaves the column path as it is.
        const std::u16string source = text(element, u"field");
        column.complete_path_ = source.empty() ? column.field_path_ : source + u"." + column.field_path_;
        list.columns_.push_back(column);
      } else {
        throw Fault{u"unexpected <" + name + u"> in an <item> of type " + zrstore::decimal(type)};
      }
    }
  }

  // The data source of a <form> that names none.
  std::u16string record_type_name_;
};

MForm::MForm() = default;
MForm::~MForm() = default;

// Restores the values of a newly constructed form, which is why all_groups_ goes back to 1 while
// the numbers go to 0. Pages and items are destroyed, so pointers handed out earlier by
// GetFormList or GetFormItems dangle.
void MForm::clear() {
  version_ = x_ = y_ = width_ = height_ = tabbed_ = 0;
  caption_.clear();
  data_source_.clear();
  all_groups_ = 1;
  groups_.clear();
  pages_.clear();
  items_.clear();
}

// Failures leave as exceptions, so false is never returned from the body. Both lookups come before
// read_form_layout touches this form: an unknown record type or form name leaves the old content
// in place, while an unreadable layout leaves the form empty.
bool MForm::CopyFrom(const std::u16string& entity_def_name, const std::u16string& form_name,
                     const AdSessionPtr& session) {
  return zrstore::ad_entry([&] {
    if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session was given.");
    const AdEntityDef* def = LookupEntityDefOrFamily(session, entity_def_name);
    if (def == nullptr)
      throw PaMsgException(zr_msg::kNotFound, u"No record type is named " + entity_def_name + u".");
    const AdFormDef* form = def->LookupFormDef(form_name);
    if (form == nullptr)
      throw PaMsgException(zr_msg::kNotFound,
                           u"The record type " + entity_def_name + u" has no form named " + form_name + u".");
    zrstore::read_form_layout(form->GetLayout(), entity_def_name, *this);
    return true;
  });
}

// Builds a new vector of borrowed pointers on each call; they last until the form is reloaded or
// destroyed.
std::vector<MForm*> MForm::GetFormList() const {
  std::vector<MForm*> pages;
  for (const auto& page : pages_) pages.push_back(page.get());
  return pages;
}

std::vector<MFormItem*> MForm::GetFormItems() const {
  std::vector<MFormItem*> items;
  for (const auto& item : items_) items.push_back(item.get());
  return items;
}

namespace zrstore {

// The scratch form is thrown away; only the Fault's text matters here.
std::u16string form_layout_problem(const std::u16string& layout, const std::u16string& record_type_name) {
  MForm form;
  try {
    MFormLayoutReader(record_type_name).read(layout, form);
  } catch (const MFormLayoutReader::Fault& fault) {
    return fault.why;
  }
  return std::u16string();
}

void read_form_layout(const std::u16string& layout, const std::u16string& record_type_name, MForm& form) {
  // Needed because the reader appends: without it a second load would add its pages behind the old
  // ones.
  form.clear();
  try {
    MFormLayoutReader(record_type_name).read(layout, form);
  } catch (const MFormLayoutReader::Fault& fault) {
    // Drops the pages read before the Fault, so a caller that catches the exception never sees
    // part of a layout.
    form.clear();
    throw PaMsgException(zr_msg::kStoreFailure,
                         u"The stored form layout cannot be read: " + fault.why + u".");
  }
}

}  // namespace zrstore
