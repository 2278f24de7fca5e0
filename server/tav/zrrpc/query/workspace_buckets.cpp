/*
 * Turns workspace items into the paths, codes and selectors that stand for them, and finds items
 * again from paths. Building a path climbs from the item through parent ids to its top folder,
 * while look-up matches the first segment against the two top names and leaves the remainder to
 * the object model. Both directions take the top names from the same two functions, so a path
 * built in a session starts with a name that look-up in that session recognises. The kind mappings
 * read nothing but the type value of an item.
 */
#include "server/tav/zrrpc/query/workspace_buckets.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/resource_type.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

// These bits serve both as masks in the tag and folder tests and as whole values in the switches,
// so a new kind has to be placed in both.
constexpr unsigned kQueryBit = 0x1;
constexpr unsigned kChartBit = 0x2;
constexpr unsigned kFolderBit = 0x4;
constexpr unsigned kReportBit = 0x100;
constexpr unsigned kReportFormatBit = 0x200;

// The same values select a top folder to name or open and are compared with GetFolderType.
constexpr int kPublicFolder = 1;
constexpr int kPersonalFolder = 2;
// Opens a top folder as its owner would, for administration.
constexpr int kOpenForAdministration = 1;
// The object model's message for a public folder the user may not open for administration.
constexpr int OM_PERM_DENIED_PUBLIC_FOLDER_ADMIN = 13585;

constexpr int MSG_CANNOT_LOAD_QUERY_DEF = 5;
constexpr int MSG_FOREIGN_REPOSITORY = 28;

// Reference kinds of the fetch stream.
constexpr int REF_QUERY = 35;
constexpr int REF_QUERY_FOLDER = 36;
constexpr int REF_REPORT = 37;
constexpr int REF_REPORT_FORMAT = 38;

// Answers 0 when the exception carries no message, which never equals the one tolerated refusal,
// so such a failure is still raised.
int first_message_id(const PaMsgException& e) {
  const PaMessage* first = e.GetExcpMsg().First();
  return first != nullptr ? first->GetID() : 0;
}

// Being noreturn lets a catch block end with this call without a return value. Only the text of
// the object model's message is carried over.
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
  // The name is escaped before the separator is added, so a "/" inside a name stays distinct from
  // the one between segments.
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

// Works from the item upwards: for a query in a personal folder the path grows from "Bob's Query"
// to "Drafts/Bob's Query" and then to "Personal Queries/Drafts/Bob's Query".
Kesh::UString bucket_path_name(const AdSessionPtr& session, const AdBucketPtr& bucket) {
  Kesh::UString path;
  AdBucketPtr current = bucket;
  try {
    AdWorkspaceMgrPtr workspace = session->GetWorkspaceMgr();
    // A parent id of 0 marks the top folder, so the loop stops there without adding that folder's
    // own name.
    while (current && current->GetParentDbId() != 0) {
      prepend_segment(path, from_om_text(current->GetName()));
      current = workspace->LookupBucket(current->GetParentDbId());
    }
  } catch (const PaMsgException& e) {
    raise_object_model_error(e);
  }
  // The top folder is named by its top name, whatever its own item is called.
  const bool personal = current && current->GetFolderType() == kPersonalFolder;
  // If the climb ends without an item, the public top name is used.
  prepend_segment(path, personal ? personal_top_folder_name(session) : public_top_folder_name(session));
  return path;
}

bool find_bucket_by_path(const AdSessionPtr& session, const Kesh::UString& path, AdBucketPtr& out) {
  // Cleared first so that an item left over from the caller is never mistaken for a result when
  // the function returns early.
  out.reset();
  // Escaped "/" inside names become separators here, as the object model's look-up expects.
  Kesh::UString plain = Kesh::Selector::decode_string(path);
  const Kesh::UString slash = utext("/");
  // For "/Public Queries/All Defects" start is 1 and end is 15, which gives the top "Public
  // Queries" and the rest "All Defects". Without a further "/" the rest stays empty and the top
  // folder itself is the result.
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
    // Any other message leaves the function here, so the trace below is reached only for the
    // tolerated refusal.
    if (first_message_id(e) != OM_PERM_DENIED_PUBLIC_FOLDER_ADMIN) {
      raise_object_model_error(e);
    }
    server_trace(
        1, "Ignoring Exception: GetTopWorkspaceFolder PUBLIC_FOLDER PERM_DENIED_PUBLIC_FOLDER_ADMIN: %s",
        utf8_text(from_om_text(e.GetMessageText())).c_str());
    out.reset();
  }
  // The rest is looked up relative to the opened top folder, so a refused folder skips this step
  // and stays null.
  if (out && !rest.empty()) {
    try {
      out = session->GetWorkspaceMgr()->LookupBucketByPath(out, om_text(rest));
    } catch (const PaMsgException& e) {
      raise_object_model_error(e);
    }
  }
  // Tells which top folder was named, even when nothing was found; callers have to test the item
  // separately.
  return personal;
}

Kesh::UString bucket_dbid_string(const AdBucketPtr& bucket) { return to_ustring(bucket->GetDbId()); }

bool is_folder_bucket(const AdBucketPtr* bucket) {
  return bucket != nullptr && *bucket && ((*bucket)->GetType() & kFolderBit) != 0;
}

// The order of the tests decides for combined bits: 0x5 is a folder despite its query bit, and
// 0x300 is a report because that bit is tested before the report format.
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

Kesh::UString bucket_folder_selector(const AdBucketPtr& bucket) {
  Kesh::UString repository;
  try {
    const AdSessionPtr& session = bucket->GetSession();
    repository = from_om_text(session->GetSessionDbSetName()) + utext("/") +
                 from_om_text(session->GetSessionDatabase()->GetDatabaseName());
  } catch (const PaMsgException& e) {
    raise_object_model_error(e);
  }
  return Kesh::Selector(Kesh::XmlTag::RES_ZR_QUERYFOLDER, bucket_dbid_string(bucket),
                        Kesh::Selector::DOMAIN_ZR, repository)
      .to_string_with_domain();
}

int bucket_reference_kind(const AdBucketPtr& bucket) {
  switch (bucket->GetType()) {
    case kFolderBit: return REF_QUERY_FOLDER;
    case kReportBit: return REF_REPORT;
    case kReportFormatBit: return REF_REPORT_FORMAT;
    default: return REF_QUERY;
  }
}

// These codes lie one above the reference kinds of the same type, a folder being 37 here and 36
// there, so the two results are not interchangeable.
int bucket_type_to_resource_type(unsigned type) {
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
    // The handle is assigned only once the load has returned, so a failure leaves the caller's
    // value as it was.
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

// The mask also governs the descent: without the folder bit no subfolder is listed, and the walk
// stays among the direct children. The starting folder itself is not visited.
bool for_each_descendent(const AdBucketPtr& folder, unsigned mask,
                         const std::function<bool(const AdBucketPtr&)>& visit) {
  AdWorkspaceMgrPtr workspace = folder->GetSession()->GetWorkspaceMgr();
  // Folders still to list, each with the position of its next child; the last one is listed first.
  std::vector<std::pair<std::vector<unsigned>, size_t>> pending;
  pending.emplace_back(std::vector<unsigned>(), 0);
  folder_child_bucket_ids(folder, mask, pending.back().first);
  while (!pending.empty()) {
    if (pending.back().second == pending.back().first.size()) {
      pending.pop_back();
      continue;
    }
    // The position is advanced before a subfolder is pushed, because growing the vector may move
    // its entries; the id is a copy for the same reason.
    const unsigned id = pending.back().first[pending.back().second++];
    AdBucketPtr item = workspace->GetBucket(static_cast<int>(id));
    // A false answer ends the whole walk, not just this branch.
    if (!visit(item)) {
      return false;
    }
    if (is_folder_bucket(&item)) {
      pending.emplace_back(std::vector<unsigned>(), 0);
      folder_child_bucket_ids(item, mask, pending.back().first);
    }
  }
  return true;
}

void check_selector_repository(LoginSession& login, const Kesh::Selector& selector) {
  // The whole repository name is compared, so another database of the same set is refused too.
  if (selector.repository_name() != login.repository_name()) {
    throw Kesh::TAVException(REASON_BAD_REQUEST,
                             Kesh::UMessage(zrrpc_catalogue, MSG_FOREIGN_REPOSITORY,
                                            Kesh::UMessage::Arg(selector.to_string_with_domain()),
                                            Kesh::UMessage::Arg(login.repository_name())));
  }
}

}  // namespace ZrRpc
