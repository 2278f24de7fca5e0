// The session layer's view of a record type or family. It keeps the user database whose schema holds the
// definition open for as long as it lives.
#ifndef ZRSTORE_ZR_ENTITY_DEF_H
#define ZRSTORE_ZR_ENTITY_DEF_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/metadata/ad_metadata.h"

#include <memory>
#include <string>
#include <vector>

class ZREntityDef;

// Record types of the session layer: a count and the items by index from 0.
class ZREntityDefs : public ZRObject {
 public:
  explicit ZREntityDefs(std::vector<ZRSmartPtr<ZREntityDef>> items) : items_(std::move(items)) {}
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Null for an index outside 0 to GetCount() - 1.
  ZRSmartPtr<ZREntityDef> GetItem(int index) const;

 private:
  std::vector<ZRSmartPtr<ZREntityDef>> items_;
};

class ZREntityDef : public ZRObject {
 public:
  // Wraps a definition borrowed from a session; null gives an empty handle.
  static ZRSmartPtr<ZREntityDef> Build(const AdEntityDef* entity_def);

  const std::u16string& GetName() const { return def_->GetName(); }
  int GetDbId() const { return def_->GetDbId(); }
  // zr_entity_kind: 1 stateful, 2 stateless.
  int GetType() const { return def_->GetType(); }
  bool IsFamily() const { return def_->IsFamily(); }
  std::vector<std::u16string> GetStateDefNames() const { return def_->GetStateDefNames(); }
  const AdEntityDef* GetReal() const { return def_; }
  bool CanBeSecurityContext() const { return def_->CanBeSecurityContext(); }
  bool IsSecurityContext() const { return def_->IsSecurityContext(); }
  // The members of a family in their order; none for a record type.
  ZRSmartPtr<ZREntityDefs> GetFamilyMembers() const;

 private:
  ZREntityDef(const AdEntityDef* def, std::shared_ptr<const void> keeper)
      : def_(def), keeper_(std::move(keeper)) {}
  const AdEntityDef* def_;
  std::shared_ptr<const void> keeper_;
};

#endif  // ZRSTORE_ZR_ENTITY_DEF_H
