// The session layer's view of a record: its content as an XML document.
#ifndef ZRSTORE_ZR_ENTITY_H
#define ZRSTORE_ZR_ENTITY_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/zr_session.h"

#include <string>
#include <vector>

class ZREntity : public ZRObject {
 public:
  // Wraps a record of the session's user database; an empty record gives an empty handle.
  static ZRSmartPtr<ZREntity> Build(const AdEntityPtr& entity, const ZRSmartPtr<ZRSession>& session);

  // The record as XML:
  //   <record type="T" name="N" dbid="D" state="S"><field name="F" type="t"><value>...</value>...</field>...
  //   </record>
  // with every field of its type in definition order, or only those named (in that order) when the list is
  // not empty; an unknown name fails with ZRException. Attachment fields list their file names. `flags` must
  // be 0. Characters are escaped as XML needs; a character XML 1.0 cannot carry fails.
  std::u16string GetAsXML(const std::vector<std::u16string>& field_names, int flags) const;

  // Null for an entity that is no record (a replica).
  const AdEntityPtr& GetReal() const { return entity_; }
  // The record's name, or the replica's.
  std::u16string get_Name() const;

 private:
  friend class ZRSession;
  ZREntity(AdEntityPtr entity, ZRSmartPtr<ZRSession> session)
      : entity_(std::move(entity)), session_(std::move(session)) {}
  // A replica, known by its name alone.
  explicit ZREntity(std::u16string replica_name) : name_(std::move(replica_name)) {}
  AdEntityPtr entity_;
  ZRSmartPtr<ZRSession> session_;
  std::u16string name_;
};

#endif  // ZRSTORE_ZR_ENTITY_H
