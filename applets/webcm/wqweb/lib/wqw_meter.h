// Points the client metering library of the version-control side at a metering file by putting
// WQASE_METERING_OPTIONS into the process environment:
//   WQASE_METERING_OPTIONS=-destination "<log dir>/meter/WQRC_meter_<user>_s<session>_<pid>.ascii" -format
//   ascii
// The request entry calls it only while metering is switched on, which no operation does.
#ifndef WQWEB_WQW_METER_H
#define WQWEB_WQW_METER_H

void set_meter_options(const char* user, int session, int pid);

#endif  // WQWEB_WQW_METER_H
