// The client locale of the call that the current worker thread serves: set by the request header while the
// arguments are decoded, read by whatever formats a message for the client, so each error reply speaks the
// language of its own request.
#ifndef ZRRPC_CLIENT_LOCALE_H
#define ZRRPC_CLIENT_LOCALE_H

namespace Kesh {
class UString;
}

namespace ZrRpc {

// Bytes of the per-thread buffer, terminating zero included.
constexpr unsigned CLIENT_LOCALE_BUFFER_SIZE = 128;

// Creates the thread key; false (after a diagnostic) when it cannot be made. Called once at start-up.
bool init_client_locale_key();

// Stores the locale's UTF-8 text in the thread's buffer, made on the thread's first call. A text longer than
// the buffer is cut at a character boundary. False (after a diagnostic) when the key refuses the buffer.
bool tavrpc_abstract_set_client_locale(const Kesh::UString& locale);

// The locale of the thread's current call, or "en_US" when no call on this thread has set one.
const char* tavrpc_abstract_get_client_locale();

}  // namespace ZrRpc

#endif
