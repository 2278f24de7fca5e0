/*
 * Matches one argument against the service options and runs its action; the process then ends with
 * status 0 even if the action printed a failure, since the actions return no result.
 */
#include "server/tav/zrrpc/service_command.h"

#include "server/tav/common/process_end.h"
#include "server/tav/zrrpc/process_tmp_folder.h"
#include "server/tav/zrrpc/service_mode.h"
#include "server/tav/zrrpc/sso_password_file.h"

#include <cstring>

namespace ZrRpc {

bool service_command(int argc, char** argv, int& index) {
  if (argc <= 0 || argv == nullptr || index >= argc || argv[index] == nullptr) {
    return false;
  }
  const char* option = argv[index];
  if (strcmp(option, "-sso_password") == 0) {
    sso_password_command(argc, argv, index);
  }
  if (strcmp(option, "-install_service") == 0) {
    install_service(argc, argv);
  } else if (strcmp(option, "-remove_service") == 0) {
    remove_service();
  } else if (strcmp(option, "-help") == 0) {
    print_usage();
  } else if (strcmp(option, "-start_service") == 0) {
    // The port must be parsed before the dispatcher runs, because service_main builds the server's
    // command line from it.
    parse_service_port(argc, argv);
    start_service_dispatcher();
    // The stopped service ends at once, its server still inside its loop; its temporary folder goes first.
    remove_process_tmp_folder();
  } else {
    return false;
  }
  TavCommon::exit_process(0);
}

}  // namespace ZrRpc
