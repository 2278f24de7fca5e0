// The session layer's view of a record type or family. It keeps the user database whose schema holds the
// definition open for as long as it lives.
#pragma once

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/ad_metadata.h"

#include <memory>
#include <string>
#include <vector>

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

 private:
  ZREntityDef(const AdEntityDef* def, std::shared_ptr<const void> keeper)
      : def_(def), keeper_(std::move(keeper)) {}
  const AdEntityDef* def_;
  std::shared_ptr<const void> keeper_;
};
