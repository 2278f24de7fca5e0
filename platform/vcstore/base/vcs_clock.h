// The one clock and sleep service of the stand-in. Every wait given in seconds goes through vcstore_sleep,
// scaled by the setting VCSTORE_TIME_SCALE (a factor, default 1; 0.01 makes a second last 10 ms), so that
// tests never wait real seconds. The libraries call this service `sleep`; the plain name is the C library's.
#ifndef VCSTORE_VCS_CLOCK_H
#define VCSTORE_VCS_CLOCK_H

#ifdef __cplusplus
extern "C" {
#endif

// The factor in force: VCSTORE_TIME_SCALE read at each call; unset gives 1; a value that is not a number
// from 0 to 1000000 is refused (envsettings::SettingError).
double vcstore_time_scale(void);
// Waits `seconds` (a fraction allowed) times the factor; 0 or less returns at once.
void vcstore_sleep(double seconds);
// The service's clock in seconds: monotonic time since the process first asked, divided by the factor (a
// factor of 0 counts as 0.000001), so that a period given in seconds passes as fast as vcstore_sleep waits.
double vcstore_clock_seconds(void);

#ifdef __cplusplus
}
#endif

#endif
