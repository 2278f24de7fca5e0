// The argument bases that every request of zrrpc starts with: the client's ARM correlator, the client's
// locale and trace thread id, and the session handle of a logged-in client.
//
// Common header of a session request, in wire order: ARM correlator (unsigned length and that many opaque
// bytes; 0 for none), session handle, client locale (string), wtid (int), then the request's own fields.
#ifndef ZRRPC_REQUEST_HEADER_H
#define ZRRPC_REQUEST_HEADER_H

#include "xdr_object.h"

#include <memory>
#include <string>

#include "arm4.h"
#include "ustring.h"
#include "zr_object_model.h"

namespace Kesh {
class ArmBuffer;
}

namespace ZrRpc {

class LoginSession;

// Longest correlator a request may carry.
constexpr unsigned ARM_CORRELATOR_MAX = ARM_CORR_MAX_LENGTH;

class ArmCorrelatorArg : public XdrObject {
public:
    ArmCorrelatorArg();
    // Releases the thread's base correlator when this request filled it.
    ~ArmCorrelatorArg() override;
    ArmCorrelatorArg(const ArmCorrelatorArg&) = delete;
    ArmCorrelatorArg& operator=(const ArmCorrelatorArg&) = delete;

    bool_t xdr(XDR* xdrs) override = 0;
    // Adds the request's URI, when it has one, to the buffer of the procedure's ARM transaction.
    virtual void add_arm_context(Kesh::ArmBuffer& buffer);
    virtual Kesh::UString arm_user();
    virtual Kesh::UString arm_uri();
    // True for the requests whose header form reads the correlator before anything else of their own.
    virtual bool omits_correlator() const;

    // Reads the correlator into the thread's ARM base correlator (into a scratch buffer, dropped, when the
    // thread has none). A length above 512 fails. Other directions succeed without doing anything.
    bool_t xdr_correlator(XDR* xdrs);
    // The thread's base correlator when this request filled it, else null.
    arm_correlator_t* correlator() const { return correlator_; }

private:
    arm_correlator_t* correlator_;
};

class ContextArg : public ArmCorrelatorArg {
public:
    ContextArg();

    virtual Kesh::UString client_locale() const { return locale_; }
    virtual Kesh::UString client_time_zone() const { return time_zone_; }
    // The request's own fields.
    virtual bool_t xdr_operation(XDR* xdrs) = 0;

    // Reads the client locale, replacing "en_US".
    bool_t xdr_context(XDR* xdrs);
    // Reads the client time zone; only login requests carry one.
    bool_t xdr_time_zone(XDR* xdrs);

private:
    Kesh::UString locale_;
    Kesh::UString time_zone_;
};

class TraceInfo {
public:
    TraceInfo();
    // "wtid:<wtid in hexadecimal>"; request classes extend it with their own fields.
    virtual std::string trace_string();
    virtual ~TraceInfo();

    // Reads the wtid on a decoding stream; any other stream gives 0.
    bool_t xdr_trace_info(XDR* xdrs);
    int wtid() const { return wtid_; }

private:
    int wtid_;
};

class SessionArg : public ContextArg, public TraceInfo {
public:
    SessionArg();
    ~SessionArg() override;

    // The common header, then xdr_operation. A handle that names no login session is not a failure here.
    bool_t xdr(XDR* xdrs) override;
    Kesh::UString arm_user() override;
    // "<wtid text> :: session:(<description>)", or "<wtid text> :: no session".
    std::string trace_string() override;

    // The caller's login session; "Invalid Pointer" (ZRInternalErrorException) when the request named none.
    LoginSession& login_session() const;
    // Its user session's metadata session (null for an administration login), with the same failure.
    AdSessionPtr ad_session() const;
    // The login session, or null; the request shares ownership of it for the call.
    const std::shared_ptr<LoginSession>& login_session_ptr() const { return login_session_; }

private:
    std::shared_ptr<LoginSession> login_session_;
};

// Reads the session handle into a login session: null when the handle names none or names another kind of
// state item.
bool_t xdr_login_session_handle(XDR* xdrs, std::shared_ptr<LoginSession>* session);

// Raises ZRInternalErrorException "Invalid Pointer", the failure of a handle that names no live item.
[[noreturn]] void raise_invalid_pointer();

}  // namespace ZrRpc

#endif
