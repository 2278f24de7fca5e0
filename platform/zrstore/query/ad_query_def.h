// A query definition of the object model: the primary record type, a filter tree, the display fields shown
// in result columns, and optionally SQL declared in place of both. Built empty for a record type
// (BuildQueryDef), copied deeply (CopyQueryDef), or loaded from a stored query or chart of the workspace.
//
// Stored form (the content of a workspace query or chart):
//   <query-def primary="Defect">
//     <display field="Project.Name" | unique-key="true" label="..." hidden="true" sort-type="1"
//              sort-order="2" group-by="true" aggregate="1" function="2"/>   one per display field
//     <filter bool="1|2"> ...<filter> and <compare> children... </filter>   or one <compare> at the top
//     <compare field="Owner" | unique-key="true" op="1" prompt="..."><value>alice</value>...</compare>
//     <sql>declared SQL</sql>
//   </query-def>
// Operators, boolean operators, sort types, aggregates and functions are the numbers of zr_comp_op and its
// neighbours; a variable value is held as its text ("[TODAY]").
#ifndef ZRSTORE_AD_QUERY_DEF_H
#define ZRSTORE_AD_QUERY_DEF_H

#include "platform/zrstore/query/ad_filter_node.h"
#include "platform/zrstore/query/ad_query_field_def.h"
#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <vector>

class AdQueryDef;
using AdQueryDefPtr = std::shared_ptr<AdQueryDef>;

class AdQueryDef {
 public:
  AdQueryDef(AdSessionPtr session, const AdEntityDef* primary);
  virtual ~AdQueryDef();
  AdQueryDef(const AdQueryDef&) = delete;
  AdQueryDef& operator=(const AdQueryDef&) = delete;

  // The session the definition was built or loaded in.
  const AdSessionPtr& GetSession() const { return session_; }
  // The workspace item it was loaded from; 0, empty and 0 for a built definition.
  int GetDbId() const { return dbid_; }
  const std::u16string& GetName() const { return name_; }
  // zr_bucket_type::kQuery or kChart.
  unsigned GetType() const { return type_; }
  bool IsChart() const;
  // The stored text it was loaded from.
  const std::u16string& GetDefinition() const { return definition_; }

  const AdEntityDef* GetPrimaryEntity() const { return primary_; }
  const AdEntityDef* GetPrimaryEntityDef() const { return primary_; }
  // The primary record type is a family.
  bool IsMultiType() const;

  // ---- filter tree
  AdFilterNode* GetTopFilterNode() const { return top_.get(); }
  // A boolean node: with `top` set it replaces the whole tree, else it is added under `parent`.
  AdFilterNode* BuildFilter(AdFilterNode* parent, int bool_op, int top);
  // A field filter on `path` with the operator and, when `text` is given, that value. Throws PaMsgException
  // (zr_msg::kInvalidArgument) for a path the query may not filter on or an operator that does not suit it.
  AdFieldFilter* BuildFilter(AdFilterNode* parent, const AdFieldPathPtr& path, int comp_op,
                             const std::u16string* text, int top);
  AdFieldFilter* BuildUniqueKeyFilter(AdFilterNode* parent, int comp_op, const std::u16string* text, int top);
  // Drops the whole tree.
  void UnbuildFilter();
  // Field filters with a non-empty prompt, depth first, children in order.
  std::vector<AdFieldFilter*> GetPromptedFilters() const;
  bool IsFieldPathLegalForFilter(const AdFieldPathPtr& path) const;
  bool IsFieldPathLegalForQuery(const AdFieldPathPtr& path) const;

  // ---- display fields, at positions from 1
  int GetNumFields() const { return static_cast<int>(fields_.size()); }
  // Null outside 1..GetNumFields().
  AdQueryFieldDef* GetField(int position) const;
  // A new display field at `position` (1..count + 1), later ones moving up; PaMsgException outside.
  virtual AdQueryFieldDef* AddFieldAt(int position);
  virtual AdQueryFieldDef* AddUniqueKeyFieldAt(int position);
  virtual void RemoveFieldAt(int position);
  // Every display field is a result column, in position order.
  int GetNumResultColumns() const { return GetNumFields(); }
  // The result column of a display field of this definition; 0 for another.
  int GetResultPositionByField(const AdQueryFieldDef* field) const;
  // A display field aggregates or groups.
  bool IsAggregated() const;

  // ---- declared SQL
  const std::u16string& GetDeclaredSQL() const { return sql_; }
  // Needs the raw-SQL-writer privilege (PaMsgException zr_msg::kMissingPrivileges) unless the text is empty.
  void SetDeclaredSQL(const std::u16string& sql);
  // A readable description of the query as SQL; it is never run.
  std::u16string GetSQL() const;
  // The stored form above, as a workspace query or chart holds it.
  std::u16string GetStoredForm() const;

 private:
  friend AdQueryDefPtr CopyQueryDef(const AdQueryDefPtr& source);
  friend AdQueryDefPtr GetQueryOrChartByDbId(const AdSessionPtr& session, int dbid, int mode);
  AdFieldFilter* AddFieldFilter(AdFilterNode* parent, std::unique_ptr<AdFieldFilter> filter, int top);
  AdQueryFieldDef* InsertField(int position, bool unique_key);

  AdSessionPtr session_;
  const AdEntityDef* primary_;
  int dbid_ = 0;
  std::u16string name_;
  unsigned type_ = 0;
  std::u16string definition_;
  std::unique_ptr<AdFilterNode> top_;
  std::vector<std::unique_ptr<AdQueryFieldDef>> fields_;
  std::u16string sql_;
};

// An empty definition on the record type (or family) of the session. The mode is accepted for the callers'
// sake.
AdQueryDefPtr BuildQueryDef(const AdSessionPtr& session, const AdEntityDef* primary, int mode);
// A deep copy: filters, display fields and declared SQL of its own.
AdQueryDefPtr CopyQueryDef(const AdQueryDefPtr& source);

// The query or chart with that database id that the user may see, read from its stored form. Any other
// workspace item, or none, fails with zr_msg::kNotFound; a stored form that cannot be read with
// zr_msg::kStoreFailure. The mode is accepted for the callers' sake and has no effect.
AdQueryDefPtr GetQueryOrChartByDbId(const AdSessionPtr& session, int dbid, int mode);

#endif  // ZRSTORE_AD_QUERY_DEF_H
