/*
 * Answers property requests about the server process from its surroundings: the registry's default
 * region, environment variables, the process's primary group and the product's version file.
 * fetch_prop picks the source by id, turns native text into wire strings and hands them to the
 * sink, leaving other ids to the base class. Nothing fetched is kept, so each request reads its
 * source again. supported_properties is a separate list, so a new case in the switch does not
 * appear there by itself.
 */
#include "server/tav/wqrpc/props/site/domain_server_props.h"

#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/rgy.h"
#include "server/tav/common/fetch_value_type.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// Read in pieces of this many bytes.
constexpr size_t kVersionPiece = 255;

Kesh::UString text_of(const std::string& bytes) { return ustring_from_native(bytes.c_str()); }

// The lines of the product's version file, as they are; empty when it cannot be read.
std::string product_version() {
  char folder[4096];
  if (tbs_product_dir(nullptr, folder, sizeof folder) != 0) return std::string();
  const std::string path = std::string(folder) + "/install/version";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  if (!file) return std::string();
  std::string text;
  // The extra byte is for the terminator fgets writes. A longer line comes in pieces that join up
  // again: 600 bytes arrive as 255, 255 and 90. Line ends are kept.
  char piece[kVersionPiece + 1];
  while (std::fgets(piece, sizeof piece, file.get()) != nullptr) text += piece;
  return text;
}

}  // namespace

std::vector<std::string> split_nonempty(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // With ";writers;;readers;" the separators are found at 0, 8, 9 and 17; only 1 to 8 and 10 to 17
  // are not empty, giving two pieces.
  while (start <= text.size()) {
    size_t end = separator.empty() ? std::string::npos : text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    // An empty separator yields the whole text as one piece; stepping on by 1 then ends the loop,
    // which would otherwise stay at the end forever.
    start = end + (separator.empty() ? 1 : separator.size());
  }
  return pieces;
}

DomainServerProps::DomainServerProps() = default;

DomainServerProps::~DomainServerProps() = default;

void DomainServerProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  switch (prop_id) {
    case Tag::WQ_DEFAULT_REGISTRY_REGION: {
      const char* region = nullptr;
      if (rgy_get_default_region(&region) != 0 || region == nullptr) {
        sink.record_empty(Tag::MPT_RESOURCE);
      } else {
        sink.record_region(ustring_from_native(region));
      }
      break;
    }
    case Tag::WQ_LOCALE: {
      const char* lang = std::getenv("LANG");
      sink.record_ustring(text_of(lang != nullptr && lang[0] != '\0' ? lang : "EN_US"));
      break;
    }
    case Tag::WQ_WIQMAR_GROUP_LIST: {
      const char* groups = std::getenv("WIQMAR_GROUPS");
      if (groups == nullptr || groups[0] == '\0') {
        sink.record_empty(Tag::MPT_RESOURCE_LIST);
        break;
      }
      // A value of separators alone, such as ";", gets here and gives a list without items, not
      // the empty value above.
      sink.start_list_property_values(TavCommon::FVT_STRING);
      for (const std::string& group : split_nonempty(groups, ";")) sink.record_ustring(text_of(group));
      sink.end_list_property_values();
      break;
    }
    case Tag::WQ_WIQMAR_PRIMARY_GROUP: {
      const credutl_sid_t* group = credutl_getgsid();
      const char* name = group != nullptr ? credutl_getgrsid(group) : nullptr;
      if (name == nullptr) {
        sink.record_empty(Tag::MPT_RESOURCE);
      } else {
        sink.record_ustring(ustring_from_native(name));
      }
      break;
    }
    case Tag::TEAM_PRODUCT_VERSION_STRING: sink.record_ustring(text_of(product_version())); break;
    case Tag::WQ_PATHNAME_SEPARATOR:
      sink.record_ustring(Kesh::UString(Kesh::Utf8String(std::string("\\"))));
      break;
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& DomainServerProps::supported_properties() const {
  // Built on the first call and shared by all instances; the lambda uses this only then. The
  // qualified call takes the base class's ids instead of calling this override again.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = PropsResource::supported_properties();
    own.insert({Tag::WQ_DEFAULT_REGISTRY_REGION, Tag::WQ_PATHNAME_SEPARATOR, Tag::TEAM_PRODUCT_VERSION_STRING,
                Tag::WQ_EXTENDED_NAMING_SYMBOL, Tag::TEAMPVT_OBJECT_ID_SELECTOR,
                Tag::CTG_OBJECT_NAME_SELECTOR, Tag::CTG_OBJECT_STABLE_LOCATION, Tag::CTG_RESOURCE_ID,
                Tag::CTG_RESOURCE_TYPE, Tag::TEAM_DISPLAY_NAME, Tag::WQ_SERVER_VERSION_STRING});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
