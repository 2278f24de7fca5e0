// The handlers of the "vob" properties: those of a repository resource.
#include <memory>

#include "applets/webcm/wqweb/lib/props/wqw_prop_handler_shapes.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_handlers.h"
#include "platform/vcstore/vob/sum/sum_vob_cursor.h"
#include "platform/vcstore/vob/vob_ob_cursor.h"

namespace {

// The type lists: the repository's objects of one kind, read in batches of 32 through a cursor.
class TypeListBase : public WQW_ListValuedPropHandler {
 public:
  TypeListBase(const WQW_PropContext& context, int kind) : WQW_ListValuedPropHandler(context), kind_(kind) {}

  // Keeps its own SUM_Vob for the later batches, starts a new cursor and reads the first batch at
  // once, so that has_next() can answer before the first next_value(). The status returned is that
  // of this first batch.
  int fetch(const WQW_Resource& resource) override {
    vob_ = resource.vob();
    cursor_.reset(new SUM_VobCursor(vob_));
    return read_batch();
  }
  int status() override { return status_; }
  // read_batch() stops only with ids waiting, a failure or a null cursor, so a zero status with a
  // live cursor means batch_[index_] holds an id. Before fetch() there is no cursor and the answer
  // is false.
  bool has_next() override { return status_ == 0 && cursor_ && !cursor_->is_null(); }
  int next_value(WQW_PropValue& value) override {
    // The object is made before the refill, which overwrites batch_ and index_. With 32 ids, the
    // call at index 31 raises index_ to 32 and reads the next batch. A failure there shows in
    // status() and ends has_next(); this call still answers for the id it took.
    const SUM_VobObject object(vob_.handle(), batch_[index_]);
    if (++index_ >= count_) read_batch();
    return value.set_vob_object(object);
  }

 private:
  static constexpr int k_batch = 32;

  // A live cursor may answer empty batches: reading goes on until ids come, a failure or the end.
  int read_batch() {
    do {
      count_ = 0;
      status_ = vob_ob_next_objs(vob_.handle(), kind_, cursor_->handle(), k_batch, batch_, &count_);
    } while (status_ == 0 && !cursor_->is_null() && count_ == 0);
    index_ = 0;
    return status_;
  }

  const int kind_;
  SUM_Vob vob_;
  // Declared after vob_, so it is destroyed first, while the repository it was made from still
  // exists.
  std::unique_ptr<SUM_VobCursor> cursor_;
  vob_dbid_t batch_[k_batch] = {};
  int count_ = 0;
  int index_ = 0;
  int status_ = 0;
};

// Makes the kind part of the type, so each kind can be registered as a class whose constructor
// takes just the context.
template <int Kind>
class TypeList : public TypeListBase {
 public:
  explicit TypeList(const WQW_PropContext& context) : TypeListBase(context, Kind) {}
};

using ElementTypeList = TypeList<13>;
using BranchTypeList = TypeList<14>;
using AttributeTypeList = TypeList<15>;
using HyperlinkTypeList = TypeList<16>;
using TriggerTypeList = TypeList<17>;
using LabelTypeList = TypeList<20>;

// Supplies the two steps specific to components, making the iterator and writing one item; the
// walk is left to IteratorPropHandler.
class ComponentList : public IteratorPropHandler<SUM_Component> {
 public:
  using IteratorPropHandler::IteratorPropHandler;

 protected:
  int make(const WQW_Resource& resource, SUM_ComponentIter*& out) override {
    return SUM_Component::list_components(resource.vob(), out);
  }
  int set_item(const SUM_Component& item, WQW_PropValue& value) override {
    return value.set_vob_object(item);
  }
};

class IsProjectVob : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    bool answer = false;
    if (int code = context().resource.vob().is_sum_pvob(&answer)) return code;
    return value.set_boolean(answer ? 1 : 0);
  }
};

class RootProjectFolder : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    const SUM_Vob& vob = context().resource.vob();
    bool project = false;
    if (int code = vob.is_sum_pvob(&project)) return code;
    // For a repository that is not a project one the answer is a successful null value, not an
    // error status, and the root folder is never asked for.
    if (!project) return value.set_null();
    SUM_Folder root;
    if (int code = SUM_Folder::root_folder(vob, root)) return code;
    return value.set_vob_object(root);
  }
};

class Tag : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_String tag;
    if (int code = context().resource.vob().tag(tag)) return code;
    return value.set_string(tag.string());
  }
};

}  // namespace

// The classes above are local to this source file, so they are reached by name only through their
// entries here, and a new handler needs its own line.
int register_vob_handlers() {
  WQW_PropHandler::register_handler("vob:attribute-type-list", wqw_new_prop_handler<AttributeTypeList>);
  WQW_PropHandler::register_handler("vob:branch-type-list", wqw_new_prop_handler<BranchTypeList>);
  WQW_PropHandler::register_handler("vob:component-list", wqw_new_prop_handler<ComponentList>);
  WQW_PropHandler::register_handler("vob:element-type-list", wqw_new_prop_handler<ElementTypeList>);
  WQW_PropHandler::register_handler("vob:hyperlink-type-list", wqw_new_prop_handler<HyperlinkTypeList>);
  WQW_PropHandler::register_handler("vob:is-project-vob", wqw_new_prop_handler<IsProjectVob>);
  WQW_PropHandler::register_handler("vob:label-type-list", wqw_new_prop_handler<LabelTypeList>);
  WQW_PropHandler::register_handler("vob:root-project-folder", wqw_new_prop_handler<RootProjectFolder>);
  WQW_PropHandler::register_handler("vob:tag", wqw_new_prop_handler<Tag>);
  WQW_PropHandler::register_handler("vob:trigger-type-list", wqw_new_prop_handler<TriggerTypeList>);
  return 0;
}
