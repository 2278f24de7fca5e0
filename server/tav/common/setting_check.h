// What a server checks before it reads its options: every setting the process reads (declared through
// platform/envsettings) holds a value it can use. A bad one ends the start, named, instead of failing the
// first request that reads it, or being read in part, or replaced by its default.
#ifndef TAVCOMMON_SETTING_CHECK_H
#define TAVCOMMON_SETTING_CHECK_H

namespace TavCommon {

// Writes "<program>: <refusal>" on standard error, a line each, for every bad setting, the program named by
// the last part of its path `program`; true when there was none.
bool settings_usable(const char* program);

}  // namespace TavCommon

#endif  // TAVCOMMON_SETTING_CHECK_H
