// ks: the start-up call of the libraries' system layer. On this platform it has nothing to set up.
#ifndef VCSTORE_KS_SYSTEM_H
#define VCSTORE_KS_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

void ks_system_init(void);

#ifdef __cplusplus
}
#endif

#endif
