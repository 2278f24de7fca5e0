/*
 * Decodes the header that requests share and keeps what the handlers need from it. SessionArg::xdr
 * fixes the order: correlator, session handle, locale, wtid, then the request's own fields through
 * xdr_operation. Each part takes its bytes from the same stream, so a part read out of turn would
 * shift all that follow. Later calls use the decoded session for the ARM user, the trace text and
 * the object-model session.
 */
#include "request_header.h"

#include "client_locale.h"
#include "handle_registry.h"
#include "login_session.h"
#include "object_model_text.h"
#include "zrrpc_exceptions.h"

#include <cstdio>

#include "arm_application.h"
#include "arm_buffer.h"
#include "arm_per_thread_operation_stack.h"
#include "arm_trans_context_buffer.h"

namespace ZrRpc {

void raise_invalid_pointer()
{
    throw ZRInternalErrorException(utext("Invalid Pointer"), nullptr);
}

// ---- ArmCorrelatorArg

ArmCorrelatorArg::ArmCorrelatorArg() : correlator_(nullptr) {}

ArmCorrelatorArg::~ArmCorrelatorArg()
{
    // The base correlator belongs to the thread, so only the request that filled it gives it up.
    if (correlator_ != nullptr) {
        Kesh::ArmPerThreadOperationStack::release_base_correlator();
    }
}

void ArmCorrelatorArg::add_arm_context(Kesh::ArmBuffer& buffer)
{
    Kesh::UString uri = arm_uri();
    // The base class gives an empty URI, so a context is added only for a request class that
    // overrides arm_uri.
    if (!uri.empty()) {
        Kesh::ArmTransContextBuffer context;
        context.set_uri(uri);
        buffer.add_buffer(context);
    }
}

Kesh::UString ArmCorrelatorArg::arm_user()
{
    return Kesh::UString();
}

Kesh::UString ArmCorrelatorArg::arm_uri()
{
    return Kesh::UString();
}

bool ArmCorrelatorArg::omits_correlator() const
{
    return false;
}

bool_t ArmCorrelatorArg::xdr_correlator(XDR* xdrs)
{
    if (xdrs->x_op != XDR_DECODE) {
        return 1;
    }
    unsigned length = 0;
    if (!xdr_u_int(xdrs, &length)) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    // Checked before any bytes are read, because the scratch buffer holds no more than this: a
    // length of 512 is read, 513 fails.
    if (length > ARM_CORRELATOR_MAX) {
        return 0;
    }
    arm_correlator_t* base = Kesh::ArmPerThreadOperationStack::get_base_correlator();
    // Without a base correlator the bytes must still be consumed, or the session handle would be
    // read from the middle of the correlator.
    if (base == nullptr) {
        char scratch[ARM_CORRELATOR_MAX];
        return xdr_opaque(xdrs, scratch, length);
    }
    // Set before the read, so the destructor releases the base correlator even when the read fails
    // halfway.
    correlator_ = base;
    return xdr_opaque(xdrs, reinterpret_cast<char*>(base->opaque), length);
}

// ---- ContextArg

ContextArg::ContextArg() : locale_(utext("en_US")) {}

bool_t ContextArg::xdr_context(XDR* xdrs)
{
    return xdr_ustring(xdrs, &locale_);
}

bool_t ContextArg::xdr_time_zone(XDR* xdrs)
{
    return xdr_ustring(xdrs, &time_zone_);
}

// ---- TraceInfo

TraceInfo::TraceInfo() : wtid_(-1) {}

TraceInfo::~TraceInfo() = default;

std::string TraceInfo::trace_string()
{
    char text[32];
    // The cast prints the initial -1 as wtid:ffffffff; a wtid of 26 gives wtid:1a.
    snprintf(text, sizeof text, "wtid:%x", static_cast<unsigned>(wtid_));
    return text;
}

bool_t TraceInfo::xdr_trace_info(XDR* xdrs)
{
    if (xdrs->x_op != XDR_DECODE) {
        return 0;
    }
    return xdr_int(xdrs, &wtid_);
}

// ---- SessionArg

bool_t xdr_login_session_handle(XDR* xdrs, std::shared_ptr<LoginSession>* session)
{
    StateItemPtr item = *session;
    if (!xdr_state_handle(xdrs, &item)) {
        return 0;
    }
    // The cast gives null for another kind of state item, and the call still succeeds;
    // login_session() raises the failure later, when a handler needs the session.
    if (xdrs->x_op == XDR_DECODE) {
        *session = std::dynamic_pointer_cast<LoginSession>(item);
    }
    return 1;
}

SessionArg::SessionArg() = default;

SessionArg::~SessionArg() = default;

bool_t SessionArg::xdr(XDR* xdrs)
{
    if (!omits_correlator() && !xdr_correlator(xdrs)) {
        return 0;
    }
    if (!xdr_login_session_handle(xdrs, &login_session_)) {
        return 0;
    }
    if (!xdr_context(xdrs)) {
        return 0;
    }
    // Set before xdr_operation, so the locale is in place while the request's own fields are read.
    tavrpc_abstract_set_client_locale(client_locale());
    xdr_trace_info(xdrs);
    return xdr_operation(xdrs);
}

Kesh::UString SessionArg::arm_user()
{
    if (!login_session_) {
        return Kesh::UString();
    }
    AdSessionPtr session = login_session_->ad_session();
    // An administration login has no user session, so its administration session supplies the user
    // instead.
    if (!session) {
        session = login_session_->is_admin_login() ? login_session_->admin_ad_session() : session;
    }
    if (!session) {
        return Kesh::UString();
    }
    // Levels 1 and 2 report the login name and level 3 the full name, empty when the user is not
    // found; other levels give no user.
    switch (Kesh::ArmApplication::level()) {
    case 1:
    case 2:
        return from_om_text(session->GetSessionUserLoginName());
    case 3: {
        AdMasterUserPtr user = session->LookupMasterUser(session->GetSessionUserId());
        return user ? from_om_text(user->GetFullName()) : Kesh::UString();
    }
    default:
        return Kesh::UString();
    }
}

std::string SessionArg::trace_string()
{
    std::string text = TraceInfo::trace_string();
    if (login_session_) {
        return text + " :: session:(" + login_session_->describe() + ")";
    }
    return text + " :: no session";
}

LoginSession& SessionArg::login_session() const
{
    if (!login_session_) {
        raise_invalid_pointer();
    }
    return *login_session_;
}

AdSessionPtr SessionArg::ad_session() const
{
    return login_session().ad_session();
}

}  // namespace ZrRpc
