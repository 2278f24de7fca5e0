/*
 * Wraps a stored record in a handle and renders it as XML text. Build makes the handle, and
 * GetAsXML reads the type, names, state and field values through the wrapped record. A handle may
 * instead stand for a replica, which has a name but no record. The public methods do their work
 * inside zr_read_entry.
 */
#include "platform/zrstore/records/zr_entity.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

namespace {

// Text as XML character data or attribute value.
std::u16string escaped(const std::u16string& text) {
  return zrstore::xml_escaped<ZRException>(text, u"record");
}

}  // namespace

ZRSmartPtr<ZREntity> ZREntity::Build(const AdEntityPtr& entity, const ZRSmartPtr<ZRSession>& session) {
  return zrstore::zr_read_entry([&] {
    if (!entity) return ZRSmartPtr<ZREntity>();
    return ZRSmartPtr<ZREntity>(new ZREntity(entity, session));
  });
}

std::u16string ZREntity::GetAsXML(const std::vector<std::u16string>& field_names, int flags) const {
  return zrstore::zr_read_entry([&] {
    // Flags are checked before the record is read, so a bad call fails without building any text.
    if (flags != 0) throw ZRException(zr_msg::kInvalidArgument, u"Unknown flags for the record's XML.");
    std::vector<std::u16string> names = field_names.empty() ? entity_->GetFieldNames() : field_names;
    std::u16string xml = u"<record type=\"" + escaped(entity_->GetEntityDefName()) + u"\" name=\"" +
                         escaped(entity_->GetDisplayName()) + u"\" dbid=\"" +
                         zrstore::decimal(entity_->GetDbId()) + u"\" state=\"" +
                         escaped(entity_->GetStateName()) + u"\">";
    for (const std::u16string& name : names) {
      AdFieldInfoPtr field = entity_->GetFieldValue(name);
      xml += u"<field name=\"" + escaped(name) + u"\" type=\"" + zrstore::decimal(field->GetType()) + u"\">";
      // Each list item gets its own value element, so an empty list leaves a field element with no
      // children.
      for (const std::u16string& value : field->GetValueAsList())
        xml += u"<value>" + escaped(value) + u"</value>";
      xml += u"</field>";
    }
    return xml + u"</record>";
  });
}

std::u16string ZREntity::get_Name() const {
  // A replica handle has no record, so its name comes from name_.
  return zrstore::zr_read_entry([&] { return entity_ ? entity_->GetDisplayName() : name_; });
}
