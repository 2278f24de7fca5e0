/*
 * Translates between buckets of the object model's workspace and the paths, ids, tags and resource
 * types that zrrpc uses. Paths are built by climbing from a bucket to its top folder, and resolved
 * by matching the first segment against the two top names and handing the remainder to the
 * workspace manager. Where a function catches the object model's PaMsgException, it raises
 * ZRInternalErrorException instead, except for one permission message that find_bucket_by_path
 * tolerates. No state is kept here; each path call works through the session it is given.
 */
#include "server/tav/zrrpc/workspace_buckets.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/value_conversions.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/selector.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

// Single bits of a bucket's type, so a mask can select several kinds at once.
constexpr unsigned kQueryBit = 0x1;
constexpr unsigned kChartBit = 0x2;
constexpr unsigned kFolderBit = 0x4;
constexpr unsigned kReportBit = 0x100;
constexpr unsigned kReportFormatBit = 0x200;

constexpr int kPublicFolder = 1;
constexpr int kPersonalFolder = 2;
// Opens a top folder as its owner would, for administration.
constexpr int kOpenForAdministration = 1;
// The object model's message for a public folder the user may not open for administration.
constexpr int OM_PERM_DENIED_PUBLIC_FOLDER_ADMIN = 13585;

// An index into zrrpc_catalogue, not the number printed in the message.
constexpr int MSG_CANNOT_LOAD_QUERY_DEF = 5;

// Gives 0 for an exception without messages, which matches no identifier tested here.
int first_message_id(const PaMsgException& e) {
  const PaMessage* first = e.GetExcpMsg().First();
  return first != nullptr ? first->GetID() : 0;
}

// Being noreturn, it lets a catch block end a function that returns a value without a return of
// its own.
[[noreturn]] void raise_object_model_error(const PaMsgException& e) {
  throw ZRInternalErrorException(from_om_text(e.GetMessageText()), nullptr);
}

Kesh::UString top_folder_name(const AdSessionPtr& session, int folder_type) {
  try {
    return from_om_text(session->GetWorkspaceMgr()->FolderTypeToTopName(folder_type));
  } catch (const PaMsgException& e) {
    raise_object_model_error(e);
  }
}

// Prepends one escaped segment to a path.
void prepend_segment(Kesh::UString& path, const Kesh::UString& name) {
  // Encoded before joining, so that a "/" inside a name is not taken for a separator. With path
  // "B" and name "A" the result is "A/B"; an empty path gets no trailing slash.
  Kesh::UString segment = Kesh::Selector::encode_segment(name);
  if (!path.empty()) {
    segment += utext("/");
  }
  path.insert(0, segment);
}

}  // namespace

Kesh::UString public_top_folder_name(const AdSessionPtr& session) {
  return top_folder_name(session, kPublicFolder);
}

Kesh::UString personal_top_folder_name(const AdSessionPtr& session) {
  return top_folder_name(session, kPersonalFolder);
}

Kesh::UString bucket_path_name(const AdSessionPtr& session, const AdBucketPtr& bucket) {
  Kesh::UString path;
  AdBucketPtr current = bucket;
  try {
    AdWorkspaceMgrPtr workspace = session->GetWorkspaceMgr();
    // Climbs until the bucket has no parent (id 0), which leaves the top folder itself out of the
    // path. For B inside A inside the top folder, path goes from "B" to "A/B", and the top name is
    // put in front after the loop.
    while (current && current->GetParentDbId() != 0) {
      prepend_segment(path, from_om_text(current->GetName()));
      current = workspace->LookupBucket(current->GetParentDbId());
    }
  } catch (const PaMsgException& e) {
    raise_object_model_error(e);
  }
  // The top folder is named by its top name, whatever its own item is called.
  const bool personal = current && current->GetFolderType() == kPersonalFolder;
  prepend_segment(path, personal ? personal_top_folder_name(session) : public_top_folder_name(session));
  return path;
}

// The result tells only whether the path lies under the personal top folder. Whether a bucket was
// found is told by `out`, which stays empty for an unknown top name or a refused public folder.
bool find_bucket_by_path(const AdSessionPtr& session, const Kesh::UString& path, AdBucketPtr& out) {
  out.reset();
  // Escaped "/" inside names become separators here, as the object model's look-up expects.
  Kesh::UString plain = Kesh::Selector::decode_string(path);
  const Kesh::UString slash = utext("/");
  // One leading slash is optional. For "/Top/A/B", start is 1 and end is 4, so top is "Top" and
  // rest is "A/B"; for "Top" alone, end is npos and rest is empty.
  unsigned start = (!plain.empty() && plain[0] == slash[0]) ? 1 : 0;
  unsigned end = plain.find(slash, start);
  Kesh::UString top = plain.substr(start, end == Kesh::UString::npos ? Kesh::UString::npos : end - start);
  Kesh::UString rest = end == Kesh::UString::npos ? Kesh::UString() : plain.substr(end + 1);

  bool personal = false;
  int folder_type = 0;
  if (top == personal_top_folder_name(session)) {
    personal = true;
    folder_type = kPersonalFolder;
  } else if (top == public_top_folder_name(session)) {
    folder_type = kPublicFolder;
  } else {
    return false;
  }
  try {
    out = GetTopWorkspaceFolder(session, folder_type, kOpenForAdministration);
  } catch (const PaMsgException& e) {
    // Only the administration refusal is tolerated: it is traced and leaves `out` empty, so the
    // look-up below is skipped. Any other message is raised.
    if (first_message_id(e) != OM_PERM_DENIED_PUBLIC_FOLDER_ADMIN) {
      raise_object_model_error(e);
    }
    server_trace(
        1, "Ignoring Exception: GetTopWorkspaceFolder PUBLIC_FOLDER PERM_DENIED_PUBLIC_FOLDER_ADMIN: %s",
        utf8_text(from_om_text(e.GetMessageText())).c_str());
    out.reset();
  }
  // With no rest, the path names the top folder itself, which `out` already holds.
  if (out && !rest.empty()) {
    try {
      out = session->GetWorkspaceMgr()->LookupBucketByPath(out, om_text(rest));
    } catch (const PaMsgException& e) {
      raise_object_model_error(e);
    }
  }
  return personal;
}

Kesh::UString bucket_dbid_string(const AdBucketPtr& bucket) { return to_ustring(bucket->GetDbId()); }

// Accepts both a null pointer and a pointer to an empty AdBucketPtr, answering false.
bool is_folder_bucket(const AdBucketPtr* bucket) {
  return bucket != nullptr && *bucket && ((*bucket)->GetType() & kFolderBit) != 0;
}

// Tests bits in order, so the folder bit wins over the others; a type with none of the known bits
// is tagged as a query.
Kesh::XmlTag::Id bucket_resource_tag(const AdBucketPtr& bucket) {
  const unsigned type = bucket->GetType();
  if (type & kFolderBit) {
    return Kesh::XmlTag::RES_ZR_QUERYFOLDER;
  }
  if (type & (kQueryBit | kChartBit)) {
    return Kesh::XmlTag::RES_ZR_QUERY;
  }
  if (type & kReportBit) {
    return Kesh::XmlTag::RES_ZR_REPORT;
  }
  if (type & kReportFormatBit) {
    return Kesh::XmlTag::RES_ZR_REPORT_FORMAT;
  }
  return Kesh::XmlTag::RES_ZR_QUERY;
}

int bucket_type_to_resource_type(unsigned type) {
  // Compares the whole value, not single bits: 0x4 gives RT_QUERY_FOLDER, while queries (0x1),
  // charts (0x2) and combinations of bits give RT_QUERY.
  switch (type) {
    case kFolderBit: return RT_QUERY_FOLDER;
    case kReportBit: return RT_REPORT;
    case kReportFormatBit: return RT_REPORT_FORMAT;
    default: return RT_QUERY;
  }
}

int bucket_resource_type(const AdBucketPtr& bucket) {
  return bucket_type_to_resource_type(bucket->GetType());
}

void bucket_query_def(const AdBucketPtr& bucket, AdQueryDefPtr& out) {
  try {
    out = GetQueryOrChartByDbId(bucket->GetSession(), bucket->GetDbId(), 1);
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, MSG_CANNOT_LOAD_QUERY_DEF,
                                                  Kesh::UMessage::Arg(from_om_text(e.GetMessageText())),
                                                  Kesh::UMessage::Arg::nil));
  }
}

void folder_child_bucket_ids(const AdBucketPtr& bucket, unsigned mask, std::vector<unsigned>& ids) {
  AdFolder::LookupFolderFromBucket(bucket)->GetChildBucketIds(ids, mask);
}

}  // namespace ZrRpc
