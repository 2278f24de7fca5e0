// Reports of the references that object-model handles add and drop, sent to diagnostic 36 ("Refs") while
// it is on: the handle's object type, the object's address, "+" or "-", and the count.
#ifndef ZRRPC_REFERENCE_REPORTS_H
#define ZRRPC_REFERENCE_REPORTS_H

namespace ZrRpc {

constexpr int DIAG_REFERENCES = 36;

// Connects the handles' reference reports to the diagnostics; called once at start-up, before any object
// of the object model exists.
void install_reference_reports();

}  // namespace ZrRpc

#endif
