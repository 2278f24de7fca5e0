// The limits of the line-comparison engine that its callers and its stages both keep to.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_LIMITS_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_LIMITS_H

constexpr int vexdel_max_files = 32;

#endif
