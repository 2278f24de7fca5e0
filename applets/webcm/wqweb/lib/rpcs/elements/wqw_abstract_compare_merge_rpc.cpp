/*
 * Reads the versions a compare or merge request names and resolves them one by one. unmarshal_args
 * turns the request into a view, an optional element path and a list of VersionChoice records;
 * marshal_args then hands each record to WQW_GetVersionRpc. Each record is filled from one of four
 * forms, told apart by the name of its first line. The Loaded lines come after all the records, so
 * they are read in a second pass.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_abstract_compare_merge_rpc.h"

#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

const char k_class[] = "WQW_AbstractCompareMergeRpc";

// "Missing RPC args parameter.\n": a change-set form without its activity.
constexpr int k_msg_missing_args = 3;

}  // namespace

// Zeroing the whole record gives unset flags the value false and unset texts null, so read_choice
// need only fill what its form carries.
VersionChoice WQW_AbstractCompareMergeRpc::empty_choice() {
  VersionChoice choice;
  std::memset(&choice, 0, sizeof choice);
  return choice;
}

// Returns the text after the prefix, pointing into value itself, or null when value does not begin
// with it. The closing parenthesis is still there for the caller to cut.
const char* WQW_AbstractCompareMergeRpc::bracketed(const char* value, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (std::strncmp(value, prefix, length) != 0) return nullptr;
  return value + length;
}

void WQW_AbstractCompareMergeRpc::read_choice(VersionChoice& choice, WQW_RpcArgs& args) {
  char* name = nullptr;
  char* value = nullptr;
  args.parser().next_arg(name, &value, *status());
  if (!status()->is_ok()) return;
  if (std::strcmp(name, "Dbid") == 0) {
    // Reading stops at the first character that is no digit: "12x" gives 12, and text without a
    // leading number gives 0.
    choice.dbid = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  } else if (std::strcmp(name, "VersionSelector") == 0) {
    choice.version_selector = WQW_RPC_STRDUP(*pool(), value, *status());
    pname_to_backslashes_in_place(choice.version_selector);
    choice.prev = args.flag("PrevFlag");
    choice.cs_latest = args.flag("CSLatestFlag");
    choice.cs_pred = args.flag("CSPredFlag");
    choice.activity_selector = args.optional_text("ActivitySelector");
  } else if (std::strcmp(name, "VersionTag") == 0) {
    // Works on a pool copy because the closing parenthesis is overwritten below and version_string
    // keeps pointing into this text.
    char* text = WQW_RPC_STRDUP(*pool(), value, *status());
    if (text == nullptr) return;
    const char* part = nullptr;
    // Stays true only for the two CS- forms, which need an activity. "CS-PRED(\main\3)" sets
    // cs_pred and leaves "\main\3"; "PRED(\main\3)" sets prev and leaves the same text with the
    // activity optional; a text with none of the prefixes is kept whole.
    bool change_set = true;
    if ((part = bracketed(text, "CS-PRED(")) != nullptr) {
      choice.cs_pred = true;
    } else if ((part = bracketed(text, "CS-LATEST(")) != nullptr) {
      choice.cs_latest = true;
    } else {
      change_set = false;
      if ((part = bracketed(text, "PRED(")) != nullptr) choice.prev = true;
    }
    if (part != nullptr) {
      // The closing parenthesis is the last character.
      char* rest = const_cast<char*>(part);
      const size_t length = std::strlen(rest);
      if (length > 0) rest[length - 1] = '\0';
      choice.version_string = rest;
    } else {
      choice.version_string = text;
    }
    if (change_set) {
      choice.activity_selector = args.text("ActivitySelector");
      if (!args.ok()) status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_missing_args);
    } else {
      choice.activity_selector = args.optional_text("ActivitySelector");
    }
  } else if (std::strcmp(name, "Oid") == 0) {
    SUM_Uuid uuid;
    SUM_Uuid::construct_from_string(value, uuid);
    // The record holds the id as raw bytes, not as a SUM_Uuid, so it is copied over in binary
    // form.
    std::memcpy(choice.uuid, &uuid.uuid(), sizeof choice.uuid);
    choice.checked_out = args.flag("CheckedOut");
    choice.hijacked = args.flag("Hijacked");
    choice.prev = args.flag("PrevFlag");
    choice.cs_latest = args.optional_flag("CSLatestFlag", false);
    choice.cs_pred = args.optional_flag("CSPredFlag", false);
    // As in the VersionTag form, either change-set flag makes the activity required.
    if (choice.cs_latest || choice.cs_pred) {
      choice.activity_selector = args.text("ActivitySelector");
    } else {
      choice.activity_selector = args.optional_text("ActivitySelector");
    }
  }
  // Any other line is consumed and leaves the choice empty.
}

void WQW_AbstractCompareMergeRpc::unmarshal_args(SUM_View& view, char*& element_path,
                                                 std::vector<VersionChoice>& choices, WQW_RpcArgs& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  element_path = nullptr;
  choices.clear();
  args.view(view);
  char* given = args.optional_path("ElemPath");
  if (!args.ok()) return;
  if (given != nullptr) {
    // The element must stay in the view: ".." or a link leading out is refused before anything is named.
    SUM_String root;
    if (!status()->set_status(view.view_root(root))) return;
    if (wqw_path_leaves_view(root.string(), given)) {
      wqw_refuse_argument(*status(), "ElemPath");
      return;
    }
    element_path = given;
  }
  const int count = args.count("NumItems", 1);
  for (int i = 0; i < count && args.ok(); ++i) {
    // The record is added before it is read, so after a failure the list may end in a partly
    // filled one; the status must be tested before the list is used.
    choices.push_back(empty_choice());
    read_choice(choices.back(), args);
  }
  if (!args.ok()) return;
  for (VersionChoice& choice : choices) {
    // A separate status keeps running out of Loaded lines from failing the request. With three
    // records and two such lines, the third keeps loaded at its zero value.
    WCM_Status own;
    char* value = nullptr;
    args.parser().get_arg("Loaded", &value, own);
    if (!own.is_ok()) break;
    choice.loaded = text_is_true(value);
  }
}

void WQW_AbstractCompareMergeRpc::marshal_args(const SUM_View& view, const char* element_path,
                                               std::vector<VersionChoice>& choices) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal_args");
  for (VersionChoice& choice : choices) {
    // Each record is passed on in list order, and the first failure stops the loop, so the records
    // after it are not looked up.
    WQW_GetVersionRpc::run(*facade(), view, element_path, choice, *this, *pool(), *status());
    if (!status()->is_ok()) return;
  }
}
