// Messages of the query and folder procedures: find_record (procedure 23).
#ifndef ZRRPC_QUERY_MESSAGES_H
#define ZRRPC_QUERY_MESSAGES_H

#include "ad_entity.h"
#include "ad_session.h"
#include "ustring.h"
#include "xdr_object.h"

namespace ZrRpc {

// The most record types one find_record request may search.
constexpr int MAX_FIND_RECORD_LOCATIONS = 4096;

// Own fields of find_record up to its location count: the record by database id or by display name, the
// object model's find mode and the number of record types that follow.
class FindRecordArgs {
public:
    bool is_dbid() const { return is_dbid_; }
    // 0 when the record is named by name.
    int dbid() const { return dbid_; }
    Kesh::UString name() const { return name_; }
    int find_mode() const { return find_mode_; }
    int num_loc() const { return num_loc_; }

    // Reads is_dbid, the database id (int) or the name (string), find_mode and num_loc. A location count
    // below 0, above MAX_FIND_RECORD_LOCATIONS or larger than the request could hold fails the decode.
    bool_t xdr_find_fields(XDR* xdrs);

private:
    bool is_dbid_ = false;
    int dbid_ = 0;
    Kesh::UString name_;
    int find_mode_ = 0;
    int num_loc_ = 0;
};

// Reply of find_record: FALSE when nothing was found; else TRUE and the record as a reference by database
// ids: the enum 2, the record type's database id, the record's.
class FindRecordResp : public XdrObject {
public:
    explicit FindRecordResp(const AdEntityPtr& record) : record_(record) {}
    bool_t xdr(XDR* xdrs) override;

private:
    AdEntityPtr record_;
};

}  // namespace ZrRpc

#endif
