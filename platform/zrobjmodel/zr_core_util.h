// Per-call preparation of the calling thread for the object model.
#ifndef ZROBJMODEL_ZR_CORE_UTIL_H
#define ZROBJMODEL_ZR_CORE_UTIL_H

// Makes the calling thread ready for object-model work; called at the start of every call, any number of
// times on one thread. Returns 0 on success. Nothing needs preparing on this platform.
long callCoInitializeEx();

#endif
