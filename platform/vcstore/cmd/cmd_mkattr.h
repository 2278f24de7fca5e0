// cmd_mkattr: attaches an attribute of one attribute type to objects. With `pname` each name is a path in a
// copy area (the version the view shows there, or with a version selector the element's version it picks;
// "<path>^^" the element itself) or a version-extended path; otherwise an object selector ("vob:\sample",
// "brtype:dev@\sample"). The attribute type is looked up in each object's repository. A text value may be
// given in double quotes, which are not stored. An object carries one value of a type: changing it needs
// `replace`. The command checks every name first and changes nothing when one fails.
#ifndef VCSTORE_CMD_MKATTR_H
#define VCSTORE_CMD_MKATTR_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MKATTR_KIND = 9 };

typedef struct cmd_mkattr_args_s {
  int kind;  // CMD_MKATTR_KIND
  stg_area_t area;
  const char* const* names;
  int count;
  int pname;              // the names are paths, not selectors
  const char* attr_type;  // the attribute type's name
  const char* value;      // not read with use_default
  const char* version;    // NULL: the object each name names; else as cmd_mklabel takes it
  int use_default;        // the type's default value
  int recurse;            // a folder: also every object below it
  int replace;            // change a value the object has
  const char* comment;    // NULL: none
} cmd_mkattr_args_t;

// 0, with a note per object. Failures print an error per name and change nothing: 1002 for a name that
// names nothing or a repository without the attribute type; 1001 for an object that has a value of the type
// without `replace`, or a type without a default value; 1072 for no value, a value the type's kind does not
// take or a checked-out version; 1021 and 1042 for an object that may not change.
int cmd_mkattr(cmd_mkattr_args_t* args);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

#include "platform/vcstore/site/site_registry.h"

namespace vcstore {

// Gives an attribute type its default value (the site builder's), stored as cmd_mkattr stores values.
void set_attype_default(const VobRecord& r, long long type, const std::string& value);

}  // namespace vcstore
#endif

#endif
