// The name text and the id text of a newly made object, sent after the reply of mkresource so that the
// client can name the object at once.
#ifndef ZRRPC_NAME_ID_FETCHER_H
#define ZRRPC_NAME_ID_FETCHER_H

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/records/ad_entity.h"

namespace ZrRpc {

class NameIdFetcher {
 public:
  virtual ~NameIdFetcher();
  virtual Kesh::UString name() = 0;
  virtual Kesh::UString id() = 0;
};

// Of a record: "<record type>/<record name>" with the record name escaped as a selector segment, and
// "<record type dbid>/<record dbid>". The record is not owned.
class RecordNameIdFetcher : public NameIdFetcher {
 public:
  explicit RecordNameIdFetcher(const AdEntity* record) : record_(record) {}
  Kesh::UString name() override;
  Kesh::UString id() override;

 private:
  const AdEntity* record_;
};

}  // namespace ZrRpc

#endif
