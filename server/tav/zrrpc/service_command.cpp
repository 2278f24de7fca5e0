#include "service_command.h"

#include "sso_password_file.h"

#include <cstring>

namespace ZrRpc {

bool service_command(int argc, char** argv, int index)
{
    if (argc <= 0 || argv == nullptr || index >= argc || argv[index] == nullptr) {
        return false;
    }
    const char* option = argv[index];
    if (strcmp(option, "-sso_password") == 0) {
        sso_password_command(argc, argv, index);
    }
    return false;
}

}  // namespace ZrRpc
