// A stored query or chart definition of the workspace, as the object model loads it by database id.
#pragma once

#include "platform/zrstore/ad_session.h"

#include <memory>
#include <string>

class AdQueryDef;
using AdQueryDefPtr = std::shared_ptr<AdQueryDef>;

class AdQueryDef {
 public:
  AdQueryDef(AdSessionPtr session, int dbid, std::u16string name, unsigned type, const AdEntityDef* primary,
             std::u16string definition);

  // The session the definition was loaded in.
  const AdSessionPtr& GetSession() const { return session_; }
  int GetDbId() const { return dbid_; }
  const std::u16string& GetName() const { return name_; }
  // zr_bucket_type::kQuery or kChart.
  unsigned GetType() const { return type_; }
  bool IsChart() const;
  // The primary record type; null when the stored item names none.
  const AdEntityDef* GetPrimaryEntityDef() const { return primary_; }
  // The stored definition text.
  const std::u16string& GetDefinition() const { return definition_; }

 private:
  AdSessionPtr session_;
  int dbid_;
  std::u16string name_;
  unsigned type_;
  const AdEntityDef* primary_;
  std::u16string definition_;
};

// The query or chart with that database id that the user may see. Any other workspace item, or none, fails
// with zr_msg::kNotFound. The mode is accepted for the callers' sake and has no effect.
AdQueryDefPtr GetQueryOrChartByDbId(const AdSessionPtr& session, int dbid, int mode);
