// A record form as the object model describes it: MForm (the form, and each of its pages), its items
// (MFormItem and one subclass per kind of control that carries more than the common values), fonts,
// date codes, context-menu hooks and list columns. MForm::CopyFrom loads a form from the stored layout of
// a record type's form definition (the layout description is in the README); a layout that cannot be read
// fails with PaMsgException.
#ifndef ZRSTORE_M_FORM_H
#define ZRSTORE_M_FORM_H

#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <vector>

class MForm;

namespace zrstore {
void read_form_layout(const std::u16string& layout, const std::u16string& record_type_name, MForm& form);
}

// A rectangle in form units; right and bottom are exclusive edges (left + width, top + height).
struct MRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class CFontScheme {
 public:
  const std::u16string& GetFamilyName() const { return family_; }
  int GetPointSize() const { return point_size_; }
  int GetStyle() const { return style_; }

 private:
  friend class MFormLayoutReader;
  std::u16string family_ = u"MS Sans Serif";
  int point_size_ = 8;
  int style_ = 0;
};

class MFormDate {
 public:
  int GetDateCode() const { return date_code_; }
  int GetTimeCode() const { return time_code_; }

 private:
  friend class MFormLayoutReader;
  int date_code_ = 0;
  int time_code_ = 0;
};

class MFormContextMenuHooks {
 public:
  const std::vector<std::u16string>& GetContextHooks() const { return hooks_; }
  const std::u16string& GetControllerHook() const { return controller_; }
  int GetEntityNavigation() const { return entity_navigation_; }

 private:
  friend class MFormLayoutReader;
  std::vector<std::u16string> hooks_;
  std::u16string controller_;
  int entity_navigation_ = 0;
};

// One column of a list control.
class CColumnInfo {
 public:
  int GetWidthInPercent() const { return width_percent_; }
  // The column's field, dotted from the list's record type. The argument is accepted for the callers'
  // sake and has no effect.
  const std::u16string& GetFieldPath(bool) const { return field_path_; }
  const std::u16string& GetColumnLabel() const { return label_; }
  // The column's field dotted from the page's record type: the list's field source, ".", the field path.
  const std::u16string& GetCompleteFieldPath() const { return complete_path_; }

 private:
  friend class MFormLayoutReader;
  int width_percent_ = 0;
  std::u16string field_path_;
  std::u16string label_;
  std::u16string complete_path_;
};

class MFormItem {
 public:
  virtual ~MFormItem();
  // 0 button, 1 static text, 2 edit box, 3 group box, 4 check box, 5 option group, 6 option button,
  // 7 to 10 list boxes (simple, drop-down, drop-down list, combo), 11 picture, 12 list control,
  // 13 embedded control, 14 to 23 other controls.
  int GetType() const { return type_; }
  const std::u16string& GetName() const { return name_; }
  const MRect& GetRect() const { return rect_; }
  const std::u16string& GetCaption() const { return caption_; }
  // The dotted field path the item shows, from the page's record type; empty for an unbound item.
  const std::u16string& GetFieldSource() const { return field_source_; }
  int HasSeparateCaption() const { return separate_caption_; }
  const MRect& GetCaptionRect() const { return caption_rect_; }
  const CFontScheme& GetFontScheme() const { return font_; }

 private:
  friend class MFormLayoutReader;
  int type_ = 1;
  std::u16string name_;
  MRect rect_;
  std::u16string caption_;
  std::u16string field_source_;
  int separate_caption_ = 0;
  MRect caption_rect_;
  CFontScheme font_;
};

class MFormBtn : public MFormItem {
 public:
  int GetButtonType() const { return button_type_; }
  const std::u16string& GetPreClickHook() const { return pre_click_; }
  const std::u16string& GetPostClickHook() const { return post_click_; }
  int IsPreClickHookEnabledForWeb() const { return pre_click_web_; }
  int IsPostClickHookEnabledForWeb() const { return post_click_web_; }
  const std::u16string& GetAssociatedControlName() const { return associated_control_; }

 private:
  friend class MFormLayoutReader;
  int button_type_ = 0;
  std::u16string pre_click_;
  std::u16string post_click_;
  int pre_click_web_ = 0;
  int post_click_web_ = 0;
  std::u16string associated_control_;
};

class MFormEBox : public MFormItem {
 public:
  int GetIsPassword() const { return flags_[0]; }
  int GetMultiLine() const { return flags_[1]; }
  int GetAutoHScroll() const { return flags_[2]; }
  int GetAutoVScroll() const { return flags_[3]; }
  int GetHScrollBar() const { return flags_[4]; }
  int GetVScrollBar() const { return flags_[5]; }
  int GetDisableDataEntry() const { return flags_[6]; }
  int GetExpandOnRequest() const { return flags_[7]; }
  const MFormDate& GetFormDate() const { return date_; }
  const MFormContextMenuHooks& GetContextMenuHooks() const { return menu_; }

 private:
  friend class MFormLayoutReader;
  int flags_[8] = {};
  MFormDate date_;
  MFormContextMenuHooks menu_;
};

class MFormChkBox : public MFormItem {
 public:
  const std::u16string& GetValue() const { return value_; }
  const std::u16string& GetUncheckedValue() const { return unchecked_value_; }

 private:
  friend class MFormLayoutReader;
  std::u16string value_;
  std::u16string unchecked_value_;
};

class MFormOpBtn : public MFormItem {
 public:
  const std::u16string& GetGrpName() const { return group_; }
  const std::u16string& GetValue() const { return value_; }

 private:
  friend class MFormLayoutReader;
  std::u16string group_;
  std::u16string value_;
};

class MFormLBox : public MFormItem {
 public:
  int GetAutoSort() const { return auto_sort_; }
  int GetSelection() const { return selection_; }
  int UsesSubDialog() const { return sub_dialog_; }
  const std::u16string& GetSelectionHook() const { return selection_hook_; }
  const std::u16string& GetDblClickHook() const { return double_click_hook_; }
  const std::u16string& GetSubDlgHook() const { return sub_dialog_hook_; }
  // Dotted field paths, from the page's record type, that the web form refreshes with the list.
  const std::vector<std::u16string>& GetWebDependentFields() const { return web_dependent_; }
  const MFormContextMenuHooks& GetContextMenuHooks() const { return menu_; }

 private:
  friend class MFormLayoutReader;
  int auto_sort_ = 0;
  int selection_ = 0;
  int sub_dialog_ = 0;
  std::u16string selection_hook_;
  std::u16string double_click_hook_;
  std::u16string sub_dialog_hook_;
  std::vector<std::u16string> web_dependent_;
  MFormContextMenuHooks menu_;
};

class MFormListControl : public MFormItem {
 public:
  const std::u16string& GetSelectionHook() const { return selection_hook_; }
  const std::u16string& GetDblClickHook() const { return double_click_hook_; }
  const std::vector<CColumnInfo>& GetColInfoArray() const { return columns_; }
  const MFormContextMenuHooks& GetContextMenuHooks() const { return menu_; }

 private:
  friend class MFormLayoutReader;
  std::u16string selection_hook_;
  std::u16string double_click_hook_;
  std::vector<CColumnInfo> columns_;
  MFormContextMenuHooks menu_;
};

class MFormActiveXItem : public MFormItem {
 public:
  const std::u16string& GetRegisteredName() const { return registered_name_; }
  const std::u16string& GetInitializeHook() const { return initialize_hook_; }
  const std::u16string& GetSetEntityHook() const { return entity_hook_; }

 private:
  friend class MFormLayoutReader;
  std::u16string registered_name_;
  std::u16string initialize_hook_;
  std::u16string entity_hook_;
};

// A form, or one page of a form: the same values describe both.
class MForm {
 public:
  MForm();
  ~MForm();
  MForm(const MForm&) = delete;
  MForm& operator=(const MForm&) = delete;

  // Replaces this form with the stored layout of the named form of the named record type. Fails with
  // zr_msg::kNotFound when either is missing and zr_msg::kStoreFailure when the layout cannot be read.
  // Answers true.
  bool CopyFrom(const std::u16string& entity_def_name, const std::u16string& form_name,
                const AdSessionPtr& session);

  int GetVersionNum() const { return version_; }
  int GetxPos() const { return x_; }
  int GetyPos() const { return y_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int IsTabbedForm() const { return tabbed_; }
  const std::u16string& GetCaption() const { return caption_; }
  // The name of the record type whose fields the form or page shows.
  const std::u16string& GetDataSource() const { return data_source_; }
  // Of a page: whether every user sees it, else the names of the groups whose members do.
  int IsAllUserGroups() const { return all_groups_; }
  const std::vector<std::u16string>& GetUserGroups() const { return groups_; }
  // The pages, in order (owned by the form).
  std::vector<MForm*> GetFormList() const;
  // The items, in order (owned by the form or page).
  std::vector<MFormItem*> GetFormItems() const;

 private:
  friend class MFormLayoutReader;
  friend void zrstore::read_form_layout(const std::u16string&, const std::u16string&, MForm&);
  void clear();

  int version_ = 0;
  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  int tabbed_ = 0;
  std::u16string caption_;
  std::u16string data_source_;
  int all_groups_ = 1;
  std::vector<std::u16string> groups_;
  std::vector<std::unique_ptr<MForm>> pages_;
  std::vector<std::unique_ptr<MFormItem>> items_;
};

namespace zrstore {

// Checks a stored layout as MForm::CopyFrom reads it; the empty text when it reads, else why not.
std::u16string form_layout_problem(const std::u16string& layout, const std::u16string& record_type_name);
// Replaces `form` with a layout text as MForm::CopyFrom reads a stored one, the form's data source
// defaulting to `record_type_name`; fails like CopyFrom (zr_msg::kStoreFailure).
void read_form_layout(const std::u16string& layout, const std::u16string& record_type_name, MForm& form);

}  // namespace zrstore

#endif  // ZRSTORE_M_FORM_H
