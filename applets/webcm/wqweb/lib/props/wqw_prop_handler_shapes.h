// The shapes the property handlers share. Single-valued handlers read the object of their context's
// resource as the library class of their kind (object_as); list-valued ones walk what the library gives:
//
//   IteratorPropHandler  a library iterator (SUM_StreamIter, ...): fetch takes a new one and starts it,
//                        has_next until its end, next_value the current item, then advance
//   ArrayPropHandler     a library list (SUM_BaselineList, ...): fetch fills it (its result is the status),
//                        has_next while the status is 0 and entries are left
//
// A subclass says how the list is had (make, fill) and how an entry becomes a value (set_item, mostly
// set_vob_object).
#ifndef WQWEB_PROPS_WQW_PROP_HANDLER_SHAPES_H
#define WQWEB_PROPS_WQW_PROP_HANDLER_SHAPES_H

#include <memory>
#include <type_traits>
#include <utility>

#include "applets/webcm/wqweb/lib/props/wqw_prop_handler.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_value.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_oxa.h"

// The object of a resource as the library class T (null when the resource holds none).
template <class T>
T object_as(const WQW_Resource& resource) {
  return T(resource.object().vob(), resource.object().dbid());
}

template <class Item>
class IteratorPropHandler : public WQW_ListValuedPropHandler {
 public:
  using WQW_ListValuedPropHandler::WQW_ListValuedPropHandler;
  int fetch(const WQW_Resource& resource) override {
    iterator_.reset();
    SUM_ObjectIter<Item>* made = nullptr;
    status_ = make(resource, made);
    iterator_.reset(made);
    if (status_ != 0 || !iterator_) return status_ != 0 ? status_ : TBS_ST_ERROR;
    status_ = iterator_->start();
    return status_;
  }
  int status() override { return iterator_ ? iterator_->status() : status_; }
  bool has_next() override { return iterator_ && !iterator_->at_end(); }
  int next_value(WQW_PropValue& value) override {
    const Item item = iterator_->current();
    iterator_->advance();
    return set_item(item, value);
  }

 protected:
  // A new iterator (not started) from the library call of the property.
  virtual int make(const WQW_Resource& resource, SUM_ObjectIter<Item>*& out) = 0;
  virtual int set_item(const Item& item, WQW_PropValue& value) = 0;

 private:
  std::unique_ptr<SUM_ObjectIter<Item>> iterator_;
  int status_ = 0;
};

template <class List>
class ArrayPropHandler : public WQW_ListValuedPropHandler {
 public:
  using WQW_ListValuedPropHandler::WQW_ListValuedPropHandler;
  using Entry = typename std::decay<decltype(std::declval<List>().at(0))>::type;
  int fetch(const WQW_Resource& resource) override {
    index_ = 0;
    list_.clear();
    status_ = fill(resource, list_);
    return status_;
  }
  int status() override { return status_; }
  bool has_next() override { return status_ == 0 && index_ < list_.count(); }
  int next_value(WQW_PropValue& value) override { return set_item(list_.at(index_++), value); }

 protected:
  virtual int fill(const WQW_Resource& resource, List& list) = 0;
  virtual int set_item(const Entry& entry, WQW_PropValue& value) = 0;

 private:
  List list_;
  int index_ = 0;
  int status_ = 0;
};

#endif  // WQWEB_PROPS_WQW_PROP_HANDLER_SHAPES_H
