// "WQW_WQase::mkstream_rpc": makes a stream under a project (its integration stream or a development stream
// of it) or under a parent stream, and may recommend the new stream's foundation baselines at once.
// Arguments, all required: Stream (a name, made a selector in the parent's repository, or a selector),
// Project (the parent project's or parent stream's selector), Integration, ReadOnly, DefStream (a default
// deliver stream's selector, or empty), Recommend, Comment. Part "newStream" with "selector". A stream that
// exists already: 100005 and wqw_rpcs 87.
#ifndef WQWEB_RPCS_WQW_MKSTREAM_RPC_H
#define WQWEB_RPCS_WQW_MKSTREAM_RPC_H

#include <string>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_MkstreamRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::mkstream_rpc"; }
  void send_response_body() override;

 private:
  struct Args {
    std::string stream;
    std::string project;         // the parent's full selector once read
    std::string parent_project;  // the project the new stream belongs to
    bool parent_is_stream = false;
    bool integration = false;
    bool read_only = false;
    std::string default_stream;
    bool recommend = false;
    std::string comment;
  };
  void unmarshal_args(Args& args);
  void mkstream(const Args& args);
};

#endif  // WQWEB_RPCS_WQW_MKSTREAM_RPC_H
