// The single sign-on password file: -sso_password prints the encrypted client password and writes it to
// "sso.properties.temp"; every start reads the stored text from "sso.properties" in the current directory,
// and the login checks a single sign-on request against it.
#ifndef ZRRPC_SSO_PASSWORD_FILE_H
#define ZRRPC_SSO_PASSWORD_FILE_H

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

// -sso_password with its value at argv[index + 1]: checks, encrypts and prints the password, writes the
// file and ends the process (0, or -1 for a refused or unusable password).
[[noreturn]] void sso_password_command(int argc, char** argv, int index);

// Writes the text as one line to "sso.properties.temp" (owner-only) and ends the process: 0, or -1 when
// the file cannot be written.
[[noreturn]] void write_sso_password_file(const Kesh::UString& text);

// Reads the first word of "sso.properties" as the stored single sign-on text; a missing file leaves it
// empty. Start-up calls it before any worker exists.
void read_sso_password_file();

// A copy of the stored text; empty when single sign-on is off.
Kesh::UString stored_sso_password();

// The single sign-on check of a login into `dbset`: refuses with a LoginException (reason 47) when the
// server has no stored text, or when `password` is not that text (compared in constant time); otherwise
// returns the client password decrypted from it, for the object model's single sign-on logon.
Kesh::UString check_sso_client_password(const Kesh::UString& password, const Kesh::UString& dbset);

}  // namespace ZrRpc

#endif
