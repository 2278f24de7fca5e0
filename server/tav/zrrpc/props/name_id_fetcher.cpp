#include "server/tav/zrrpc/props/name_id_fetcher.h"

#include "server/tav/zrrpc/object_model_text.h"

#include <string>

#include "lib/pellutil/selector.h"
#include "platform/zrstore/metadata/ad_metadata.h"

namespace ZrRpc {

NameIdFetcher::~NameIdFetcher() = default;

Kesh::UString RecordNameIdFetcher::name() {
  // Only the record's own name is escaped: the "/" after the record type separates the two parts.
  Kesh::UString text = from_om_text(record_->GetEntityDef()->GetName());
  text += utext("/");
  text += Kesh::Selector::encode_segment(from_om_text(record_->GetDisplayName()));
  return text;
}

Kesh::UString RecordNameIdFetcher::id() {
  return utext(std::to_string(static_cast<int>(record_->GetEntityDef()->GetDbId())) + "/" +
               std::to_string(static_cast<int>(record_->GetDbId())));
}

}  // namespace ZrRpc
