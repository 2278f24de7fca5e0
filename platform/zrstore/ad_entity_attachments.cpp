/*
 * Turns the attachments of one field into line-separated entry texts, with the free-form
 * description last so that its own line breaks cannot shift the dbid, name and size lines.
 */
#include "platform/zrstore/ad_entity.h"

#include "platform/zrstore/store_entry.h"
#include "platform/zrstore/store_text.h"

std::vector<std::u16string> AdEntity::GetAttachmentEntries(const std::u16string& field_name) const {
  return zrstore::ad_entry([&] {
    std::vector<std::u16string> entries;
    for (const AdAttachmentInfo& a : GetAttachments(field_name)) {
      entries.push_back(zrstore::decimal(a.dbid) + u"\n" + a.file_name + u"\n" + zrstore::decimal(a.size) +
                        u"\n" + a.description);
    }
    return entries;
  });
}
