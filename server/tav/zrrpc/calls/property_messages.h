// Messages of the property requests: fetch_props (procedure 3), put_props (4), mkresource (8), copy_query
// (20) and create_user (30).
//
// A fetch names its target, the properties wanted, the dynamic property names and then its options: a
// reserved flag that must be false and, optionally, the state item the fetch continues from.
//
// A put names its target, the values to set, the dynamic property names and the options atomic and
// register_callback. The three requests that create something carry values exactly like a put, after fields
// of their own, and read the plain session header (no domain flag). Their replies apply the values to the new
// object while they are encoded.
#ifndef ZRRPC_PROPERTY_MESSAGES_H
#define ZRRPC_PROPERTY_MESSAGES_H

#include "server/tav/zrrpc/calls/request_header.h"

#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/props/put_props_iter.h"
#include "server/tav/zrrpc/props/requested_prop.h"
#include "server/tav/zrrpc/state_item.h"

namespace ZrRpc {

class FetchPropsArgs : public virtual PropsOpArgs {
 public:
  typedef std::vector<RequestedProp> PropList;

  // The list of property ids.
  bool_t xdr_items(XDR* xdrs, int count) override { return xdr_prop_names(xdrs, count); }
  // The reserved flag, which must be false, then has_state and the state handle when it is set.
  bool_t xdr_options(XDR* xdrs) override;
  std::string trace_string() override;

  // Reads one enum ahead, also for an empty list: each entry is the enum read ahead, followed, when the
  // next enum is -1, by its nested ids up to -2 and one more enum. The last enum read is not used.
  bool_t xdr_prop_names(XDR* xdrs, int count);

  const PropList& props() const { return props_; }
  // The state item to continue from; null when none was sent or the handle names none.
  const StateItemPtr& state_handle() const { return state_handle_; }

 private:
  PropList props_;
  StateItemPtr state_handle_;
};

class BasePropValue;
class NameIdFetcher;
class QueryItemStateItem;

// The most entries the two lists of a copy_query request may carry: database ids to leave out, and new or
// modified items. Both lists are reserved for their counts before their entries are read.
constexpr int MAX_COPY_QUERY_DONOTCOPY = 65536;
constexpr int MAX_COPY_QUERY_NEW_OR_MODIFIED = 4096;

class PutPropsArgs : public virtual PropsOpArgs {
 public:
  typedef std::vector<BasePropValue*> Values;

  PutPropsArgs();
  // Deletes every value.
  ~PutPropsArgs() override;

  bool_t xdr_items(XDR* xdrs, int count) override { return xdr_values(xdrs, count); }
  bool_t xdr_options(XDR* xdrs) override { return xdr_put_options(xdrs); }
  // "(<PropsOpArgs text>) (atomic:<T|F> :: register_callback:<T|F>)".
  std::string trace_string() override;

  // `count` times a property id (enum), a value-type code (enum) and the value; a count below 0 or larger
  // than the request could hold, a value type without a value class, or a failed read fails the decode.
  bool_t xdr_values(XDR* xdrs, int count);
  // The value of the type, read; null for a type without a value class or a failed read.
  static BasePropValue* xdr_value(XDR* xdrs, int prop_id, int value_type);
  // atomic, then register_callback.
  bool_t xdr_put_options(XDR* xdrs);

  const Values& values() const { return values_; }
  bool atomic() const { return atomic_; }
  bool register_callback() const { return register_callback_; }

 private:
  Values values_;
  bool atomic_;
  bool register_callback_;
};

// Request of mkresource: the record type (for a record or a query) or object the new one is made for, the
// type of the new resource, the folder that receives a query, folder or report, and its name with path; a
// record carries no name. Then the initial values.
class CreateResourceArgs : public PutPropsArgs {
 public:
  CreateResourceArgs();

  bool omits_correlator() const override { return false; }
  bool_t xdr_operation(XDR* xdrs) override;
  // "(has_parent:<T|F> :: full_name:<name> :: m_parent: (<parent target text>) (<PutPropsArgs text>))".
  std::string trace_string() override;

  int resource_type() const { return resource_type_; }
  bool has_parent() const { return has_parent_; }
  Kesh::UString full_name() const { return full_name_; }
  // The parent folder; an empty target of type 0 when has_parent is false.
  const GenericOpArgs& parent() const { return m_parent_; }
  // The parent resolved as a workspace folder in the request's session; failures as any resolution.
  AdBucketPtr parent_bucket();

 private:
  int resource_type_;
  bool has_parent_;
  GenericOpArgs m_parent_;
  Kesh::UString full_name_;
};

// Request of copy_query: the query, chart, report, report format or folder to copy, the destination, the
// database ids of stored items to leave out, and the client's new or modified items to add in their current
// state. Then the values for the copy.
class CopyQueryArgs : public PutPropsArgs {
 public:
  typedef std::vector<TargetResourceArg>::const_iterator ItemIter;

  CopyQueryArgs();
  ~CopyQueryArgs() override;

  bool omits_correlator() const override { return false; }
  bool_t xdr_operation(XDR* xdrs) override;
  // "<PutPropsArgs text> :: AdQueryDef(..) :: AdBucket(..) :: dest:<name> :: donotcopy[<ids>] ::
  // new_or_modified[(<target text>)...]".
  std::string trace_string() override;

  Kesh::UString name() const { return name_; }
  ItemIter items_begin() const { return new_or_modified_.begin(); }
  ItemIter items_end() const { return new_or_modified_.end(); }
  const std::vector<int>& donotcopy() const { return donotcopy_; }
  bool has_dbid(int dbid) const;
  int target_type() const { return GenericOpArgs::resource_type(); }

  // The source, given by the state handle of a QueryItemStateItem or by name or ids of a workspace item.
  // A handle naming another kind of item raises the checked-cast failure naming "QueryItemStateItem".
  //
  // The target resolved as a workspace item in the request's session, once; kept for the request's life.
  AdBucketPtr source_bucket();
  // Empty for a folder; the item's definition for a handle; else the definition stored for the source
  // item, loaded into the request's holder.
  AdQueryDefPtr source_query_def();
  // The object model's workspace item type: 4 for a folder; the item's kind for a handle; else, after
  // loading the definition as source_query_def does, the stored item's type.
  int source_item_type();
  // The item's report definition for a handle; else the definition of the stored report, through the
  // workspace of the request's login session. Object-model failures leave as ZRException.
  ZRSmartPtr<ZRReportDef> source_report_def();
  // The item's name for a handle; else the path of the stored item.
  Kesh::UString source_name();

 private:
  // The object texts of the cached source definition and folder.
  std::string source_text() const;
  // The source's state item, which must be a QueryItemStateItem.
  QueryItemStateItem* source_item() const;

  AdBucketPtr source_bucket_;
  AdQueryDefPtr query_def_;
  Kesh::UString name_;
  std::vector<int> donotcopy_;
  std::vector<TargetResourceArg> new_or_modified_;
};

// Request of create_user: the target the handler works on, the login name of the new user, then its
// initial properties.
class CreateUserArgs : public PutPropsArgs {
 public:
  bool omits_correlator() const override { return false; }
  bool_t xdr_operation(XDR* xdrs) override;
  // "<PutPropsArgs text> :: name:<name>".
  std::string trace_string() override;

  Kesh::UString name() const { return name_; }

 private:
  Kesh::UString name_;
};

// Reply of mkresource: the handle of the new object's state item, the put results of the initial values,
// then, for a record, TRUE and its name text and id text (else FALSE alone).
class CreateResourceResp : public PutPropsIter {
 public:
  // Takes the fetcher (may be null) and the provider.
  CreateResourceResp(NameIdFetcher* fetcher, const StateItemPtr& new_item, PropsResource* provider,
                     const Values* values, bool register_callback);
  ~CreateResourceResp() override;

  bool_t xdr(XDR* xdrs) override;

 private:
  std::unique_ptr<NameIdFetcher> fetcher_;
  StateItemPtr new_item_;
};

// One item made by copy_query: its name, its state item and its resource type (36 query or chart, 37 folder,
// 38 report, 39 report format).
struct CopiedItem {
  Kesh::UString name;
  StateItemPtr item;
  int item_type;
};

// Reply of copy_query: the items copied from the stored source, each as handle, name, type; the items made
// from the request's new or modified entries, each as name, handle, type (the opposite order, which clients
// rely on); then the put results. Each list is a count and its entries.
class CopyQueryResp : public PutPropsIter {
 public:
  typedef std::vector<CopiedItem> Items;

  // Takes the provider; the lists are copied.
  CopyQueryResp(const Items& copied_items, const Items& copied_new_or_modified, PropsResource* provider,
                const Values* values);
  ~CopyQueryResp() override;

  bool_t xdr(XDR* xdrs) override;

 private:
  Items copied_items_;
  Items copied_new_or_modified_;
};

// Reply of create_user: the put results alone. Keeps the new user alive until the reply is gone.
class CreateUserResp : public PutPropsIter {
 public:
  CreateUserResp(PropsResource* provider, const Values* values, const ZRSmartPtr<ZRUser>& user);
  ~CreateUserResp() override;

 private:
  ZRSmartPtr<ZRUser> user_;
};

}  // namespace ZrRpc

#endif
