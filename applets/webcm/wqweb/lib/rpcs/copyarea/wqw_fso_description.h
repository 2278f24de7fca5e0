// The description of one file-system object that the web operations send: the versions a copy area has
// loaded ("frozen") and the view selects now ("unfrozen"), the rule that selects it, size and times (whole
// seconds), the link text, and, when present, the checkout in the view and the repository facts of an entry
// that stands for a repository tag. Listings of the facade fill it; the operations send it through marshal,
// which adds these header lines to a part the operation owns and writes:
//   Isdir, FrozenVersionOid, FrozenVersion, UnfrozenVersionOid, UnfrozenVersion, ConfigSpecRule, Mtime, Size,
//   SlinkText (only for a link's non-empty text), CheckedOut and Reserved (only for a checkout), Vob, Root,
//   Public (only for a repository tag) and Replicated (only then, and only when the caller asks for it).
// A text that is none goes out as an empty value. Texts and the two records belong to the producer.
#ifndef WQWEB_RPCS_WQW_FSO_DESCRIPTION_H
#define WQWEB_RPCS_WQW_FSO_DESCRIPTION_H

#include <cstdint>

#include "platform/vcstore/vob/sum/sum_oid.h"

class WQW_MultipartData;

class WQW_FsoDescription {
 public:
  // The checkout of an element in a view.
  struct Checkout {
    unsigned char reserved;     // 1 for a reserved checkout
    unsigned char needs_merge;  // 1 when the checkout is not of the latest version
    SUM_Oid predecessor_oid;
    char* predecessor_version;  // version id text, "/" separators
    int64_t predecessor_mtime;  // seconds
    int64_t predecessor_size;
  };
  // Facts of an entry that stands for a repository tag.
  struct VobInfo {
    unsigned char root;           // 1 when the entry is itself a repository's root
    unsigned char is_public;      // the tag is public
    unsigned char is_replicated;  // filled only when asked for
  };

  SUM_Oid element_oid;  // the element or symbolic-link object
  SUM_Oid frozen_version_oid;
  char* frozen_version;
  SUM_Oid unfrozen_version_oid;
  char* unfrozen_version;
  char* config_spec_rule;  // the selecting rule, "/" separators, or "CHECKEDOUT"; NULL when none
  int64_t size;
  int64_t mtime;
  int64_t time2;       // the time after the modification time in the attribute record
  bool is_dir;         // a directory, or a symbolic link to one
  char* slink_text;    // the empty text for entries that are not links
  Checkout* checkout;  // NULL when not checked out in the view
  VobInfo* vob_info;   // NULL unless the entry stands for a repository tag

  // Null ids, no texts or records, zero sizes and times, no directory.
  WQW_FsoDescription();
  void marshal(WQW_MultipartData& part, bool with_replication) const;
};

#endif  // WQWEB_RPCS_WQW_FSO_DESCRIPTION_H
