// One web request as the web operations see it: named parameters, each with an ordered list of text values,
// gathered from the body or query string, the cookies and the variables that came with the request. It
// parses lazily: the first question parses the whole request once, and a parse failure never stops the
// object from answering: status() tells what went wrong and every parameter read before it stays available.
//
// Parameter names from the body, query string and cookies are stored in lower case; variable names keep
// their case. Every name is compared byte for byte. Strings live in the request's pool until it goes.
// Remembered answers (protocol, url, browser versions, platform, domain buffer, script root) are
// process-wide: one request at a time is served in a process.
#ifndef WQWEB_WCM_REQUEST_H
#define WQWEB_WCM_REQUEST_H

#include <istream>
#include <ostream>

#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "applets/webcm/wqweb/lib/request/wcm_param_store.h"

class WCM_MemPool;

class WCM_Request {
 public:
  // Over a body stream and the request's variables (copied); nothing is read yet.
  WCM_Request(int argc, char** argv, std::istream& in, const WCM_Variables& variables, WCM_MemPool& pool);
  // Over standard input and no variables: parsing then reads one line interactively.
  WCM_Request(int argc, char** argv, WCM_MemPool& pool);
  virtual ~WCM_Request();

  // Called for every body or query parameter while the table is built; may rewrite the value in place and
  // returns it. The base leaves it as it is.
  virtual char* process_param(const char* name, char* value);
  // The libraries' product folder for "web/bin" (process-wide buffer).
  virtual const char* product_dir();

  WCM_MemPool& mempool() { return *pool_; }

  WCM_RequestStatus status();
  // Value i (from 0) of the parameter, or NULL.
  const char* param(const char* name, int i);
  int num_values(const char* name);
  // The names of the body, query and variable parameters, in table order, in a new array the caller
  // deletes (delete[]); NULL and 0 when there are none.
  void cgi_param_names(const char**& names, int& count);
  void add_param(const char* name, const char* value);
  void remove_param(const char* name);

  const char* session();
  bool is_logged_in();
  const char* username();
  const char* domain();
  const char* password();
  // The file of the request's file part, as the parser stored it (never a parameter of the client); NULL
  // when there is none.
  const char* upload_pname();
  // Removes the request's upload files now (the request removes them anyway when it goes).
  void remove_uploads();
  const char* user_language();
  const char* protocol();
  const char* url();
  const char* server_name();
  const char* client_platform();

  bool IE_version(int& major, int& minor);
  bool NS4_version(int& major, int& minor);
  bool NS7_version(int& major, int& minor);
  bool Mozilla_version(int& major, int& minor);
  bool Safari_version(int& major, int& minor);

  void dump_html(std::ostream& out);
  // New texts (delete[]) describing the parameters that failed conversion; NULL without a table.
  char* dump_parsing_error_text();
  char* dump_parsing_error_html();

  static bool server_is_CGI();
  const char* script_root();

 protected:
  void parse();

 private:
  WCM_Request(const WCM_Request&);
  WCM_Request& operator=(const WCM_Request&);

  char* dump_parsing_errors(bool html);
  const char* user_agent();

  WCM_MemPool* pool_;
  WCM_ParamStore* store_;
  int argc_;
  char** argv_;
};

#endif  // WQWEB_WCM_REQUEST_H
